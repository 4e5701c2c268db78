#pragma once
// The RipList drop area: a strip along the bottom of the main view that
// shows the bars of a target Rip or RipCut as a row of blocks. Notes dragged
// in time onto it are copied into the target's bars, into new bars inserted
// in a gap, or into a new Rip that becomes the target; dragging further right
// multiplies the copy. Shown only while DropAreaEnabled is set, which no
// command of the program does. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "editing/note_clipboard.h"
#include "platform/rects.h"

// While false the strip has no height and takes no pointer.
extern bool DropAreaEnabled;

// The two hover indices of the strip: the target's bar under the pointer,
// and the gap under it (before bar k; k = the bar count appends). -1 none.
extern int32_t DropDestBar;
extern int32_t DropInsertGap;

// The strip: the main rectangle's width, ending 3 pixels above the status
// area; without height while the area is off.
extern LongRect DropStripRect;

// The Rip or RipCut the notes go into: entry -1 none; ripCut -1 the Rip.
struct DropTargetRef {
  int32_t entry = -1;
  int32_t ripCut = -1;
};
extern DropTargetRef DropTarget;

// How many copies of the dragged span are made; whether the pointer is on
// the strip or several copies are pending; the x at which the position was
// found; the target's saved position when the strip was pressed (seconds).
extern int32_t CopyCount;
extern bool DropActive;
extern int32_t DropPressX;
extern float DropStripPosition;

// What a note drag carries: the selected notes (times relative to the
// selection's start), that start, the bar span of the selection and the
// source Rip's time signature. held: the copy was made.
struct DraggedNotes {
  NoteArrayCopy notes;
  bool held = false;
  float selectionStart = 0.0f;
  float spanStart = 0.0f;
  float spanEnd = 0.0f;
  int32_t firstBar = 0;
  int32_t barCount = 0;
  uint16_t numerator = 0;
  uint16_t denominator = 0;
};
DraggedNotes& draggedNotes();

// The widths of the two hint texts (the first plus 4).
extern int32_t DropHintWidth;
extern int32_t DropHintTailWidth;

inline constexpr const char16_t* kDropHintText =
    u"Drag notes here to build loops for a new Rip, or another by first clicking";
inline constexpr const char16_t* kDropHintTailText = u" in RipList";

inline constexpr int32_t kDropPixelsPerSecond = 20;
inline constexpr int32_t kDropBlockGap = 20;
inline constexpr int32_t kMaxDropCopyBars = 256;

// The calls a press on the strip makes, replaceable by tests.
struct DropAreaCalls {
  void (*StartMouseTool)(int32_t kind);
};
DropAreaCalls& dropAreaCalls();

// The mouse tool a press on the strip starts.
inline constexpr int32_t kDropStripTool = 5;

// --- Layout and position -----------------------------------------------------

// The strip's rectangle and, while the area is on, the hint texts' widths.
bool LayoutRipListDropText();
// Whether the area shows.
bool IsDropAreaShown();

// The target's track, or -1 when it names no loaded Rip or RipCut.
int32_t DropTargetTrack();
// The target's name; empty without a target.
std::u16string DropTargetName();

// One bar of the target as the strip shows it: x and width, view points.
struct DropBlock {
  int32_t x = 0;
  int32_t width = 0;
};
// The target's bars laid out from DropStripOrigin, 20 pixels per second,
// with 20-pixel gaps; empty without a target track.
std::vector<DropBlock> DropStripBlocks();
// The x of the first block: the strip's middle without a target; else the
// block holding the time at the middle of the target's view sits with that
// time at the middle of the main rectangle.
int32_t DropStripOrigin();
// The bar (bar) or gap (gap) under a point, -1 each when none.
void DropInsertPosition(int32_t x, int32_t y, int32_t& bar, int32_t& gap);
// 8-bit alpha of the strip, from the playback, the drags and the pointer.
int32_t DropStripAlpha();

// --- Pointer, drop and strip drag ------------------------------------------

// The copies for a pointer dx pixels right of where the position was found,
// limited to 256 bars of a span of spanBars bars (a span without bars
// counts as one).
int32_t CopyCountForOffset(int32_t dx, int32_t spanBars);
// The hover and drag step: whether the strip takes the pointer.
bool UpdateCopyToBarsCount(int32_t x, int32_t y);
// A note drag starts: keeps a copy of the selected notes with their span.
void CaptureDraggedNotes(bool skipPercussion);
// The release of a note drag over the strip: the copy into the target. True
// when the drop was taken (the caller then resets the state).
bool ApplyCopyToBars();
// Count 0, positions -1, inactive.
void ResetDropArea();
// A press on the strip: a double press selects the target; a single press
// starts the strip drag.
void DropAreaPress(int32_t x, int32_t y, bool doublePress);
// The strip drag: the target's saved position moves by -dx / 20 seconds.
void DragDropStrip(int32_t dx);

// --- The target as a reference into the RipList -------------------------

bool IsDropTargetEntry(int32_t entry);
void ResetDropTarget();
void DropTargetEntryRemoved(int32_t index);
void DropTargetEntryMoved(int32_t from, int32_t to);
