// The fixture of the timbre scoring, instrument matching and timbre training
// tests: one current track at 44.1 kHz listing the built-in instruments, the
// built-in model rows, and notes and training groups made from level shapes.
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "../support/harmonic_record_builder.h"
#include "document/level_tables.h"
#include "document/track_timing.h"
#include "instrument_fixture.h"
#include "notes/timbre_scoring.h"
#include "notes/track_instruments.h"

inline constexpr uint16_t kFlute = 9;
inline constexpr uint16_t kTrumpet = 10;

// One current track at 44.1 kHz (512-sample frames, 0.0116 s) listing the
// built-in instruments, the built-in model rows and empty training tables.
class TimbreTest : public InstrumentTest {
 protected:
  void SetUp() override
  {
    InstrumentTest::SetUp();
    BuildLevelTables();
    ASSERT_EQ(WVAddTrack(0, 1, 0, 1, 1, 0), 0);
    trackStore().current = 0;
    TrackAt(0)->waveFormat.sampleRate = 44100;
    SetAnalysisFrameTiming(0);
    AddBuiltinInstrumentsToTrack(0);
  }

  void TearDown() override
  {
    GlobalTimbreStore().groups.clear();
    GlobalTimbreStore().descriptions.clear();
    trackStore().current = -1;
    AnalysisTiming = {};
    InstrumentTest::TearDown();
  }

  static double Hop() { return TrackAt(0)->secondsPerFrame; }
  static size_t Frames(double seconds) { return static_cast<size_t>(std::lround(seconds / Hop())); }

  // A note of `harmonics` harmonics whose level at each frame is
  // level x shape(k) for harmonic k (1-based), with phases that advance with
  // each harmonic's frequency.
  static std::unique_ptr<HarmonicRecord> Note(std::vector<float> pitch, std::vector<float> level,
                                              const std::function<float(int)>& shape, int32_t harmonics = 8)
  {
    auto note = BuildHarmonicRecord(RecordCurves(pitch).Harmonics(harmonics));
    const int32_t frames = HarmonicFrameCount(*note);
    for (int32_t h = 0; h < harmonics; ++h) {
      HarmonicLayers& harmonic = *note->harmonics[h];
      double phase = 0.3 * h;
      for (int32_t i = 0; i < frames; ++i) {
        harmonic.amplitudes[i] = static_cast<uint16_t>(level[static_cast<size_t>(i)] * shape(h + 1));
        PackPhasePair(harmonic.phases[i], phase, phase);
        phase += 2.0 * std::numbers::pi * Hop() * harmonic.frequencies[i];
      }
    }
    return note;
  }

  // From frame `from` (counted from the note's first) on, every frame keeps
  // its level exactly but spreads it over the harmonics by the shape.
  static void Reshape(HarmonicRecord& note, int32_t from, const std::function<float(int)>& shape)
  {
    float shapeSum = 0.0f;
    for (int32_t h = 0; h < note.harmonicCount; ++h) shapeSum += shape(h + 1);
    const int32_t frames = HarmonicFrameCount(note);
    for (int32_t i = from; i < frames; ++i) {
      int32_t level = 0;
      for (int32_t h = 0; h < note.harmonicCount; ++h) level += note.harmonics[h]->amplitudes[i];
      int32_t spread = 0;
      for (int32_t h = 0; h < note.harmonicCount; ++h) {
        note.harmonics[h]->amplitudes[i] = static_cast<uint16_t>(static_cast<float>(level) * shape(h + 1) / shapeSum);
        spread += note.harmonics[h]->amplitudes[i];
      }
      note.harmonics[0]->amplitudes[i] = static_cast<uint16_t>(note.harmonics[0]->amplitudes[i] + level - spread);
    }
  }

  // One taught window in its own group: the instrument's note taught at a
  // level, described by its harmonics' levels.
  static void AddTaughtWindow(TimbreStore& store, int32_t instrument, uint8_t noteNumber, uint8_t level,
                              const std::vector<float>& levels)
  {
    auto group = std::make_unique<TimbreGroup>();
    group->instrument = instrument;
    group->noteNumber = noteNumber;
    group->level = level;
    store.groups.push_back(std::move(group));
    auto description = std::make_unique<TimbreDescription>();
    description->harmonicCount = static_cast<uint8_t>(levels.size());
    std::copy(levels.begin(), levels.end(), description->levels);
    description->group = static_cast<int32_t>(store.groups.size() - 1);
    store.descriptions.push_back(std::move(description));
  }

  static float Falling(int k) { return 1.0f / static_cast<float>(k); }
  static float Steep(int k) { return 1.0f / static_cast<float>(k * k); }

  // Teaches every two-frame window of a note as one group of an
  // instrument, keeping a copy of the note as its model note when asked.
  static int32_t Teach(const HarmonicRecord& note, uint16_t instrument, uint8_t noteNumber, uint8_t level = 5,
                       bool keepModelNote = false)
  {
    TimbreStore& store = GlobalTimbreStore();
    auto group = std::make_unique<TimbreGroup>();
    group->noteNumber = noteNumber;
    group->instrument = instrument;
    group->level = level;
    if (keepModelNote) group->modelNote = DuplicateNote(&note, false, false);
    store.groups.push_back(std::move(group));
    const auto index = static_cast<int32_t>(store.groups.size() - 1);
    for (int32_t p = note.firstFrame; p + 2 <= note.endFrame; p += 2) {
      TimbreVector v;
      int32_t position = p;
      if (!ComputeWindowTimbre(v, note, position, 2, -1.0f, -1.0f)) continue;
      auto description = std::make_unique<TimbreDescription>();
      description->harmonicCount = v.harmonicCount;
      std::copy(v.levels, v.levels + kMaxTimbreHarmonics, description->levels);
      std::copy(v.phaseOffsets, v.phaseOffsets + kMaxTimbreHarmonics, description->phaseOffsets);
      description->inharmonicityRatio = v.inharmonicityRatio;
      description->group = index;
      store.descriptions.push_back(std::move(description));
    }
    return index;
  }

  // Flute taught the 1/k shape, Trumpet the 1/k^2 shape, both at 440 Hz.
  void TeachTwoShapes()
  {
    const auto level = Steady(Frames(0.5), 3000.0f);
    Teach(*Note(Steady(level.size(), 440.0f), level, Falling), kFlute, 69);
    Teach(*Note(Steady(level.size(), 440.0f), level, Steep), kTrumpet, 69);
  }
};
