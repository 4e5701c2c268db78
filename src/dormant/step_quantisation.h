#pragma once
// Moving the current Rip's notation starts and ends onto the step grid:
// QuantiseToSteps sorts the notes, finds triplets on the beats and stores
// each start as a step position and each end as a step of the caller's
// array; ShiftOffbeatNotes moves isolated off-beat starts of one voice onto
// the next coarser grid point; StepsToTimes turns the steps back into times,
// growing the bar grid where a step lies beyond it. Only notation fields, the
// order of the records (with every reference) and the bar grid change; a
// note the grid cannot hold keeps its sounding times as notation times.
// Nothing changes for a metre without a step grid.
//
// Threads: none of its own; the caller holds the DocumentLock for a whole
// run (the records move under the PlaybackRenderLock).

#include <cstdint>

#include "dormant/note_sorts.h"

namespace dormant {

// Sizes endSteps to the note count (every entry none), sorts, then writes
// step positions, end steps and triplet flags. False when memory runs out
// (nothing changed then).
bool QuantiseToSteps(EndSteps& endSteps);

// One level (1 .. the grid levels of a beat) of off-beat smoothing for one
// staff and voice.
void ShiftOffbeatNotes(int32_t level, uint8_t staff, uint8_t voice, EndSteps& endSteps);

// Writes notation times from the step positions, then sorts by start;
// answers the note count.
int32_t StepsToTimes(EndSteps& endSteps);

}  // namespace dormant
