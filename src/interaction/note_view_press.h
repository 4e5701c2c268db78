// What a press in the note view leaves behind for the next one: the state
// of the selection's span that Shift-clicks extend, that the rows area
// marks and that a switch to another Rip carries over. Main thread only,
// changed under the DocumentLock.
#pragma once

#include <array>
#include <cstdint>

#include "document/note_selection.h"

// Which end of the selection span (or of the index range) the next
// Shift-click moves: 0 the end, 1 the start.
extern uint8_t SpanAnchorFlag;
// Set when the selection span was made by a click in the rows area rather
// than in the note area.
extern uint8_t ClickSpanFlag;
// The start and end times, seconds, from which Shift-clicks extend the
// span; -1 when none.
extern float SpanAnchorStart;
extern float SpanAnchorEnd;

// The selected bars of the current Rip, by index; a click on a bar line
// makes it the single selected bar.
inline constexpr int32_t kMaxSelectedBars = 3072;
extern int32_t SelectedBarCount;
extern std::array<int32_t, kMaxSelectedBars> SelectedBarIndices;

// Time-span-valid: the selection's span is a time span. It is the
// document's time-range mode of the selection, which clearing the
// selection with its range also clears.
inline bool TimeSpanValid()
{
    return selectionModes().timeRange != 0;
}
inline void SetTimeSpanValid(bool valid)
{
    selectionModes().timeRange = valid ? 1 : 0;
}

// The lowest and highest note index of the selection; both -1 when it is
// empty.
struct SelectionIndexBounds {
    int32_t lowest = -1;
    int32_t highest = -1;
};
SelectionIndexBounds SelectionIndexRange();
