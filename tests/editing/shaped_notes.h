// Notes of track 0 whose harmonics carry levels given frame by frame, for
// the timbre removal and note mean tests.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tone_notes.h"

// levels[frame][harmonic]: one layer per harmonic.
using FrameLevels = std::vector<std::vector<double>>;

class ShapedNoteTest : public ToneNoteTest {
 protected:
  // Appends a note of track 0 lasting one frame duration per row of levels,
  // at the pitch given per frame (220 Hz without one), harmonic h at
  // (h + 1) x the pitch.
  static uint32_t AddShapedNote(const FrameLevels& levels, std::vector<float> pitch = {}, bool percussion = false)
  {
    const size_t frames = levels.size();
    if (pitch.empty()) pitch = Steady(frames, 220.0f);
    RecordCurves curves(pitch);
    curves.Harmonics(static_cast<int32_t>(levels[0].size()));
    if (percussion) curves.Percussion();
    std::unique_ptr<HarmonicRecord> record = BuildHarmonicRecord(curves);
    for (size_t f = 0; f < frames; ++f) {
      for (size_t h = 0; h < levels[f].size(); ++h) {
        record->harmonics[h]->amplitudes[f] = static_cast<uint16_t>(levels[f][h]);
      }
    }
    record->noteId = TakeNoteId();
    const uint32_t index = AddNote(0, 0.0f, static_cast<float>(frames) * kFrameSeconds);
    Note(0, index).analysis = std::move(record);
    Note(0, index).analysisCount = 1;
    return index;
  }

  static void RemoveNotesOfTrack0()
  {
    while (TrackAt(0)->noteArrays[0].count > 0) WVRemoveNote(0, 0);
  }

  // n frames of the same levels.
  static FrameLevels SteadyLevels(size_t n, std::vector<double> levels) { return FrameLevels(n, levels); }

  // The levels of layer 0 of every harmonic, frame by frame.
  static FrameLevels LevelsOf(uint32_t note)
  {
    const HarmonicRecord& record = Record(note);
    FrameLevels levels;
    for (int32_t f = record.firstFrame; f < record.endFrame; ++f) {
      std::vector<double>& row = levels.emplace_back();
      for (int32_t h = 0; h < record.harmonicCount; ++h) row.push_back(record.harmonics[h]->amplitudes[f]);
    }
    return levels;
  }
};

inline void ExpectLevelsNear(const FrameLevels& actual, const FrameLevels& expected, double tolerance,
                             const char* name)
{
  ASSERT_EQ(actual.size(), expected.size()) << name;
  for (size_t f = 0; f < actual.size(); ++f) {
    ASSERT_EQ(actual[f].size(), expected[f].size()) << name << ", frame " << f;
    for (size_t h = 0; h < actual[f].size(); ++h) {
      EXPECT_NEAR(actual[f][h], expected[f][h], tolerance) << name << ", frame " << f << ", harmonic " << h;
    }
  }
}
