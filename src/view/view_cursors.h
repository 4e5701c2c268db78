// The view's cursors: eight made from the cursor images of the resources,
// two standing for the system's pointing hand and I-beam.
#pragma once

#include <cstdint>

#include "platform/panel_cursor.h"

// The slots, named for the pointer's situations that choose them.
enum ViewCursorSlot : int32_t {
    kDetailCursorSlot,
    kSplitCursorSlot,
    kSideArrowsCursorSlot,
    kSelectCursorSlot,
    kWestEastCursorSlot,
    kNorthSouthCursorSlot,
    kNorthWestSouthEastCursorSlot,
    kSouthWestNorthEastCursorSlot,
    kPointingHandCursorSlot,
    kIBeamCursorSlot,
    kAdjustCursorSlot,
    kRipScriptCursorSlot,
    kViewCursorSlotCount
};

// kNoCursor in a slot whose image could not be made into a cursor.
extern CursorHandle ViewCursors[kViewCursorSlotCount];

// Makes the cursors of the slots from the images in the resources' "cursors"
// folder, releasing the cursors made before; an image that is missing or
// unreadable leaves its slot empty. Always true.
bool LoadCursorImages();

// Hands the image cursors back and empties their slots.
void ReleaseCursorImages();
