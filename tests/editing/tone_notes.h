// Notes of steady or stepping tones on the note-track fixture's track 0, with
// phases that advance consistently with their frequencies, for the phase
// continuity and reversing tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "../support/harmonic_record_builder.h"
#include "../support/note_track_fixture.h"
#include "document/harmonic_record.h"
#include "document/note_harmonics.h"

inline constexpr double kTwoPi = 2.0 * std::numbers::pi;
inline constexpr float kFrameSeconds = 0.01f;

struct Phases {
  double a = 0.0;
  double b = 0.0;
};

inline Phases PhasesAt(const HarmonicRecord& record, int32_t harmonic, int32_t frame, int32_t layer)
{
  Phases phases;
  UnpackPhasePair(GetHarmonicPhasePair(&record, harmonic, frame, layer), phases.a, phases.b);
  return phases;
}

// The distance of two angles around the circle.
inline double AngleDistance(double x, double y)
{
  const double d = std::fmod(std::fabs(x - y), kTwoPi);
  return std::min(d, kTwoPi - d);
}

// Gives every layer phases that start at (a + layer, b + layer) and advance
// by 2 pi x its frequency x secondsPerFrame from frame to frame.
inline void AdvancePhases(HarmonicRecord& record, double secondsPerFrame, double a, double b)
{
  for (int32_t h = 0; h < record.harmonicCount; ++h) {
    for (int32_t l = 0; l < record.layerCounts[h]; ++l) {
      double x = a + l;
      double y = b + l;
      for (int32_t frame = record.firstFrame; frame < record.endFrame; ++frame) {
        uint32_t packed = 0;
        PackPhasePair(packed, x, y);
        SetHarmonicPhasePair(record, h, frame, packed, l);
        const double step = kTwoPi * WVGetHarmonicFrequency(&record, static_cast<uint32_t>(h), frame, l) *
                            secondsPerFrame;
        x += step;
        y += step;
      }
    }
  }
}

// Every packed phase pair of a record, in layout order.
inline std::vector<uint32_t> AllPhases(const HarmonicRecord& record)
{
  std::vector<uint32_t> phases;
  for (int32_t h = 0; h < record.harmonicCount; ++h) {
    for (int32_t l = 0; l < record.layerCounts[h]; ++l) {
      for (int32_t frame = record.firstFrame; frame < record.endFrame; ++frame) {
        phases.push_back(GetHarmonicPhasePair(&record, h, frame, l));
      }
    }
  }
  return phases;
}

class ToneNoteTest : public NoteTrackTest {
 protected:
  void SetUp() override
  {
    NoteTrackTest::SetUp();
    TrackAt(0)->secondsPerFrame = kFrameSeconds;
  }

  // Appends a note of track 0 lasting one frame duration per pitch value,
  // with two harmonics of one layer and phases starting at phase.
  static uint32_t AddTone(float start, const std::vector<float>& pitch, double phase, bool percussion = false)
  {
    RecordCurves curves(pitch);
    curves.Harmonics(2);
    if (percussion) curves.Percussion();
    std::unique_ptr<HarmonicRecord> record = BuildHarmonicRecord(curves);
    AdvancePhases(*record, kFrameSeconds, phase, phase + 0.5);
    const float end = start + static_cast<float>(pitch.size()) * kFrameSeconds;
    const uint32_t index = AddNote(0, start, end);
    Note(0, index).analysis = std::move(record);
    Note(0, index).analysisCount = 1;
    return index;
  }

  static HarmonicRecord& Record(uint32_t note) { return *Note(0, note).analysis; }

  // Whether every layer of `later` starts where the same layer of `earlier`
  // leaves off: its last phases advanced by one frame (of frameSeconds) at
  // its last frequency.
  static bool ContinuesFrom(uint32_t later, uint32_t earlier, float frameSeconds = kFrameSeconds)
  {
    const HarmonicRecord& a = Record(earlier);
    const HarmonicRecord& b = Record(later);
    const int32_t last = a.endFrame - 1;
    for (int32_t h = 0; h < b.harmonicCount; ++h) {
      const double step = kTwoPi * WVGetHarmonicFrequency(&a, static_cast<uint32_t>(h), last, 0) * frameSeconds;
      const Phases end = PhasesAt(a, h, last, 0);
      const Phases start = PhasesAt(b, h, b.firstFrame, 0);
      if (AngleDistance(start.a, end.a + step) > 2e-4 || AngleDistance(start.b, end.b + step) > 2e-4) return false;
    }
    return true;
  }
};
