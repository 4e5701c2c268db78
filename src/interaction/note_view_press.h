// What a press in the note view leaves behind for the next one: the state
// of the selection's span that Shift-clicks extend, that the rows area
// marks and that a switch to another Rip carries over. Main thread only,
// changed under the DocumentLock.
#pragma once

#include <array>
#include <cstdint>

#include "document/note_selection.h"
#include "platform/input.h"
#include "platform/view_state.h"
#include "view/main_view.h"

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

// The press point: the last pointer position at a single click.
extern LongPoint PressPoint;
// The last press was taken by a script binding.
extern uint8_t PressConsumedFlag;
// Set when a plain click lands on a note of a selection covering its time:
// the release then selects that note alone unless a drag happened.
extern uint8_t PendingReselectFlag;

// The lowest and highest rounded note number among the selection's entries
// of one note; (255, 0) when none.
struct NoteNumberRange {
    int32_t low = 255;
    int32_t high = 0;
};
NoteNumberRange SelectedNoteNumberRange(int32_t note);

// Selects, instead of the selection's notes, the enabled notes of the
// current Rip inside the selection's span (or overlapping it), keeping the
// span. The time-span-valid flag stays as the caller set it.
void SelectNotesInSpan(bool overlapping);

// The four selection bytes that undo steps keep: time-span-valid, click
// span, pending reselect and the span anchor flag. An undo restore leaves
// the pending reselect as it is: it belongs to the press in progress.
std::array<uint8_t, 4> SelectionBytes();
void SetSelectionBytes(std::array<uint8_t, 4> bytes);

// The selected bars, copied out (at most capacity; answers the count) and
// in (at most kMaxSelectedBars).
int32_t CopySelectedBars(int32_t* bars, int32_t capacity);
void SetSelectedBars(const int32_t* bars, int32_t count);

// The press, the drags and the pointer read-out back to idle, with the rows
// area unscrolled.
void ResetTransientEditState();

// A press that reaches the note view: a click selects notes, bar lines,
// Rip rows or time spans; the drag-start record the tracking delivers once
// the pointer moved starts a drag. 1 when a cue action took the press.
int32_t NoteViewMouseDown(const ViewClickEvent& event);
