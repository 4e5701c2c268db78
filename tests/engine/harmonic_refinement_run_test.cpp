// The refinement end to end: generated chords through the front end, the
// set search, the main pass and track building on the worker pool; each
// block's points are taken just before and just after the refinement.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "../support/engine_driver.h"
#include "../support/signal_generator.h"
#include "document/sine_table.h"
#include "engine/analysis_context.h"
#include "engine/analysis_passes.h"
#include "engine/analysis_sections.h"
#include "engine/engine_params.h"
#include "engine/harmonic_refinement.h"
#include "engine/note_tracks.h"
#include "engine/set_overlap.h"
#include "platform/system_info.h"

namespace enginetest {
namespace {

// One pitched point of a block's own frames, before and after.
struct RefinedPoint {
  int32_t frame = 0;  // absolute
  float setFrequency = 0.0f;
  int32_t harmonic = 0;
  std::array<double, 2> before{};
  std::array<double, 2> after{};

  auto Key() const { return std::tie(frame, setFrequency, harmonic, before, after); }
  friend bool operator<(const RefinedPoint& a, const RefinedPoint& b) { return a.Key() < b.Key(); }
  friend bool operator==(const RefinedPoint& a, const RefinedPoint& b) { return a.Key() == b.Key(); }
};

class RefinementRunTest : public EngineTest {
 protected:
  std::vector<RefinedPoint> Run(const testsignal::Signal& signal, int32_t processors) {
    BuildSineTable();
    const EngineInput input = InputFromSignal(signal, 16);
    AddAnalysisTrack(input);
    LogicalProcessorCount = processors;
    SectionLimit = 1;
    MaxNotesRipOption = 8;
    points_.clear();
    analysisPasses().RefineHarmonicTables = RefineAndRecord;
    WithWatchdog(900, [&] { EXPECT_TRUE(RunSectioned(input)); });
    std::sort(points_.begin(), points_.end());
    return points_;
  }

  static int32_t Frame(double seconds) { return static_cast<int32_t>(seconds / SecondsPerFrame); }

 private:
  static bool Recorded(const NoteTrack& track) {
    return (track.flags & kTrackDone) == 0 && track.points != nullptr && track.mode == kPitchedMode;
  }

  // The track's frames within first .. end - 1.
  static std::pair<int32_t, int32_t> OwnFramesOf(const NoteTrack& track, int32_t first, int32_t end) {
    return {std::max<int32_t>(first, track.firstFrame), std::min(end, track.firstFrame + track.pointCount)};
  }

  static void RefineAndRecord(AnalysisContext& context, int32_t first, int32_t end) {
    // Tracks keep their records; a set grown backward gains a point before
    // the first, so points are matched by frame.
    std::map<std::pair<int32_t, int32_t>, std::array<double, 2>> before;
    for (int32_t t = 0; t < context.noteTrackCount; ++t) {
      const NoteTrack& track = context.noteTracks[t];
      if (!Recorded(track)) continue;
      const auto [from, to] = OwnFramesOf(track, first, end);
      for (int32_t frame = from; frame < to; ++frame) {
        before[{t, frame}] = SideLevelSums(track.points[frame - track.firstFrame]);
      }
    }
    ::RefineHarmonicTables(context, first, end);
    std::lock_guard lock(mutex_);
    for (int32_t t = 0; t < context.noteTrackCount; ++t) {
      const NoteTrack& track = context.noteTracks[t];
      if (!Recorded(track)) continue;
      const auto [from, to] = OwnFramesOf(track, first, end);
      for (int32_t frame = from; frame < to; ++frame) {
        RefinedPoint point;
        point.frame = context.job.startFrame + frame - first;
        point.setFrequency = track.points[frame - track.firstFrame].fundamental;
        point.harmonic = track.harmonicNumber;
        const auto found = before.find({t, frame});
        if (found != before.end()) point.before = found->second;
        point.after = SideLevelSums(track.points[frame - track.firstFrame]);
        points_.push_back(point);
      }
    }
  }

  static inline std::mutex mutex_;
  static inline std::vector<RefinedPoint> points_;
};

testsignal::Tone ToneOf(double fundamental, double firstAmplitude, double start = 0.25) {
  testsignal::Tone tone;
  tone.fundamental = fundamental;
  tone.start = start;
  tone.duration = 1.5;
  for (int32_t k = 1; k <= 8; ++k) tone.harmonics.push_back({firstAmplitude / k, 0.0});
  return tone;
}

struct Chord {
  const char* name;
  double upper;  // the lower tone is 220 Hz, from 0.25 s
  // An upper octave whose every partial lies on the lower tone's partials is
  // one set with it when both start together (the lower tone with strong
  // even harmonics sounds just so); it is a set of its own only when it
  // was heard alone first.
  double upperStart;  // seconds
  // Harmonic numbers of the lower and the upper tone that share a partial.
  std::vector<std::pair<int32_t, int32_t>> shared;
};

// |dB| of a level against the generated one. A partial 40 dB or more below
// its tone counts as missing, however small the remnant: moving a remnant
// of a few units is no error of its own.
double DecibelError(double level, double generated) {
  constexpr double kMissing = 40.0;
  return std::min(kMissing, std::fabs(20.0 * std::log10(std::max(1.0, level) / generated)));
}

TEST_F(RefinementRunTest, AChordsSharedPartialsComeCloserToTheirTonesAndNoAmplitudeIsMade) {
  const Chord chords[] = {{"fifth", 330.0, 0.25, {{3, 2}, {6, 4}}},
                          {"octave", 440.0, 0.1, {{2, 1}, {4, 2}, {6, 3}, {8, 4}}}};
  constexpr double kLevel = 8000.0;
  for (const Chord& chord : chords) {
    SCOPED_TRACE(chord.name);
    testsignal::Signal signal = testsignal::MakeSignal(44100, 2.0);
    testsignal::AddTone(signal, ToneOf(220.0, kLevel));
    testsignal::AddTone(signal, ToneOf(chord.upper, kLevel, chord.upperStart));
    const std::vector<RefinedPoint> points = Run(signal, 2);
    ASSERT_FALSE(points.empty());

    // Per frame and side, the total over all sets does not grow.
    std::map<int32_t, std::array<double, 4>> totals;
    for (const RefinedPoint& point : points) {
      std::array<double, 4>& total = totals[point.frame];
      for (size_t side = 0; side < 2; ++side) {
        total[side] += point.before[side];
        total[2 + side] += point.after[side];
      }
    }
    for (const auto& [frame, total] : totals) {
      EXPECT_LE(total[2], total[0] * (1.0 + 1e-5) + 0.01) << frame;
      EXPECT_LE(total[3], total[1] * (1.0 + 1e-5) + 0.01) << frame;
    }

    // The summed error at the shared partials over the steady middle.
    const auto level = [&](const RefinedPoint& point, bool after) { return after ? point.after[0] : point.before[0]; };
    double error[2] = {0.0, 0.0};
    int32_t counted = 0;
    for (const RefinedPoint& low : points) {
      if (std::fabs(low.setFrequency - 220.0f) > 3.0f || low.frame < Frame(0.6) || low.frame > Frame(1.6)) continue;
      for (const auto& [lowHarmonic, highHarmonic] : chord.shared) {
        if (low.harmonic != lowHarmonic) continue;
        const auto high = std::find_if(points.begin(), points.end(), [&](const RefinedPoint& candidate) {
          return candidate.frame == low.frame && candidate.harmonic == highHarmonic &&
                 std::fabs(candidate.setFrequency - static_cast<float>(chord.upper)) < 3.0f;
        });
        if (high == points.end()) continue;
        ++counted;
        for (int32_t after = 0; after < 2; ++after) {
          error[after] += DecibelError(level(low, after != 0), kLevel / lowHarmonic) +
                          DecibelError(level(*high, after != 0), kLevel / highHarmonic);
        }
      }
    }
    ASSERT_GT(counted, Frame(0.5)) << "the two tones' shared partials were not found";
    EXPECT_LE(error[1], error[0] + 1e-6) << "before " << error[0] << " dB, after " << error[1] << " dB";
  }
}

TEST_F(RefinementRunTest, TheResultDoesNotDependOnTheWorkers) {
  testsignal::Signal signal = testsignal::MakeSignal(44100, 1.2);
  testsignal::AddTone(signal, ToneOf(220.0, 8000.0));
  testsignal::AddTone(signal, ToneOf(440.0, 6000.0));
  const std::vector<RefinedPoint> one = Run(signal, 1);
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(Run(signal, 4), one);
}

}  // namespace
}  // namespace enginetest
