// The transcription end to end as the tests run it (no caller exists in the
// program): overlaps trimmed first, so that legato does not split a line
// into two voices, then chord sets, voices, minimum lengths, steps, the
// off-beat shift at every level, times and the alignment of voice ends.
#pragma once

#include <cstdint>

#include "document/track_store.h"
#include "dormant/grid_lookups.h"
#include "dormant/notation_transcriber.h"
#include "dormant/overlap_trimming.h"
#include "dormant/step_grid.h"
#include "dormant/step_quantisation.h"
#include "dormant/voice_assignment_drivers.h"
#include "dormant/voice_end_alignment.h"

inline void TranscribeEndToEnd(dormant::TranscriptionSettings settings, int32_t flag, int32_t voiceCount)
{
  using namespace dormant;
  TrimOverlaps(trackStore().current);
  StartOrder notes;
  PrepareTranscriptionNotes(notes);
  ChordSetCollection collection;
  BuildChordSets(collection, notes, notes.begin(), notes.end(), settings);
  SetStaffCount(voiceCount, settings);
  TranscribeNotes(0, notes, notes.begin(), notes.end(), collection, settings, flag);
  ExtendNotesToMinimum();
  EndSteps endSteps;
  QuantiseToSteps(endSteps);
  const StepGrid grid = CurrentStepGrid();
  const int32_t levels = GridLevelsOfBeat(grid.stepsPerBeat, grid.compound);
  for (uint8_t staff = 0; staff < 2; ++staff) {
    for (uint8_t voice = 0; voice < 4; ++voice) {
      for (int32_t level = 1; level <= levels; ++level) ShiftOffbeatNotes(level, staff, voice, endSteps);
    }
  }
  StepsToTimes(endSteps);
  const TrackRecord& track = *TrackAt(-1);
  const int32_t barRange[2] = {0, std::max(TrackBarCount(track) - 1, 0)};
  AlignVoiceEnds(barRange, TrackTimeSignature(track));
}
