// The time span an operation acts on, and where a recording starts. Main
// thread only.
#pragma once

#include <cstdint>

struct NoteList;

// Both outputs start at -1. The list (null: the selection) with neither
// notes nor selected bars: its range with result 1 when both ends are 0 or
// more, else 0. With notes: their earliest start and latest end, result 2.
// With selected bars and no notes: the times of the lowest and highest
// selected bar, result 2.
int32_t GetSelectionSpan(float& start, float& end, const NoteList* list);

// The edit start when it lies more than 0.001 s before the current Rip's
// end; else the span's start anchor when it is 0 or more; else the end of
// the last bar of the Rip with the most bar lines (0 without bars).
float RecordingStartTime();
