#pragma once
// What the view, the menus, the recording code and the RipCuts ask about the
// note selection: whether there is one, its time span, the bars it covers
// and where a time lies within its bar.

#include <cstdint>

struct NoteList;

// Whether notes are selected; with timeRangeAllowed and no notes, whether a
// time range of some length starting at 0 or later is set.
bool HasSelection(bool timeRangeAllowed);

// Makes the selection a time range that covers its notes (with reset,
// starting from no range). The time-selection flag is set in every case.
void FitSelectionTimeRange(bool reset);

// The start of what an edit works on: the time range's start, or the start
// of the selected note with the lowest index; without either 0, or the
// Rip's duration with toEndWhenNone.
float EditStartTime(bool toEndWhenNone);
// The end of what an edit works on: the time range's end, or the end of
// the selected note with the highest index; without either the Rip's
// duration.
float EditEndTime();

// The lowest and highest index of the view's selected bars; 0 and 0 when no
// bar is selected.
void SelectedBarBounds(int32_t& lowest, int32_t& highest);

// The bar-aligned span of the starts of a list's notes (null: the
// selection) in the current Rip's bars. A tolerance other than 0 lets a note
// that starts up to one beat of the bar before a line count for the bar
// after it. An empty list gives start = end = -1 and leaves the bars alone.
void BarSpanOfNotes(float& start, float& end, int32_t& firstBar, int32_t& barCount, float tolerance,
                    const NoteList* list);

// Where a time lies between the shown bar lines around it (0..1), in the
// longest track's bars or the current Rip's; 0 when no line follows it or
// the lines around it do not enclose a span.
float BarPositionAtTime(bool useLongest, float time);
