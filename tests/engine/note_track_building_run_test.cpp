// Track building end to end: generated audio through the front end, the set
// search and the main pass on the worker pool, and the measured partials of
// every block's own frames compared with the generated ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <tuple>
#include <vector>

#include "../support/engine_driver.h"
#include "../support/signal_generator.h"
#include "document/audio_hooks.h"
#include "document/level_helpers.h"
#include "document/sine_table.h"
#include "engine/analysis_context.h"
#include "engine/analysis_passes.h"
#include "engine/analysis_sections.h"
#include "engine/band_cascade.h"
#include "engine/engine_params.h"
#include "engine/note_track_building.h"
#include "engine/note_tracks.h"
#include "platform/system_info.h"

namespace enginetest {
namespace {

// One measured point of a block's own frames, by content.
struct MeasuredPoint {
  float setFrequency = 0.0f;
  int32_t harmonic = 0;
  int32_t frame = 0;  // absolute
  int32_t layers = 0;
  std::array<std::array<float, 4>, 3> values{};  // per layer: frequency, side amplitudes, side-0 phase

  float Amplitude(int32_t side) const {
    float sum = 0.0f;
    for (int32_t layer = 0; layer < std::min(layers, 3); ++layer) sum += values[layer][1 + side];
    return sum;
  }
  auto Key() const { return std::tie(frame, harmonic, setFrequency, layers, values); }
  friend bool operator<(const MeasuredPoint& a, const MeasuredPoint& b) { return a.Key() < b.Key(); }
  friend bool operator==(const MeasuredPoint& a, const MeasuredPoint& b) { return a.Key() == b.Key(); }
};

class TrackBuildingRunTest : public EngineTest {
 protected:
  // Analyses the signal on one section; answers every pitched point of the
  // blocks' own frames as track building left it, in a fixed order.
  std::vector<MeasuredPoint> Run(const testsignal::Signal& signal, int32_t processors = 2) {
    analysisPasses().BuildNoteTracks = BuildAndRecord;
    return Analyse(signal, processors);
  }

  // Every point of every kind of track of the blocks' own frames once the
  // second pass has run; with spoilt, the second side's stage 0 signal is
  // made NaN as track building starts, so that any later reader shows.
  std::vector<MeasuredPoint> RunToSecondPass(const testsignal::Signal& signal, bool spoilt) {
    analysisPasses().BuildNoteTracks = spoilt ? SpoilSecondSideStageZeroAndBuild : ::BuildNoteTracks;
    analysisPasses().SecondAnalysisPass = SecondPassAndRecord;
    return Analyse(signal, 2);
  }

  static int32_t Frame(double seconds) { return static_cast<int32_t>(seconds / SecondsPerFrame); }

  // The points of the set near the fundamental with the harmonic number,
  // at the frames first .. last.
  static std::vector<MeasuredPoint> PointsOf(const std::vector<MeasuredPoint>& points, float fundamental,
                                             int32_t harmonic, double first, double last) {
    std::vector<MeasuredPoint> found;
    for (const MeasuredPoint& point : points) {
      if (std::fabs(point.setFrequency - fundamental) < 3.0f && point.harmonic == harmonic &&
          point.frame >= Frame(first) && point.frame <= Frame(last)) {
        found.push_back(point);
      }
    }
    return found;
  }

 private:
  std::vector<MeasuredPoint> Analyse(const testsignal::Signal& signal, int32_t processors) {
    BuildSineTable();
    const EngineInput input = InputFromSignal(signal, 16);
    AddAnalysisTrack(input);
    if (input.channels == 2) document::audioHooks().ChannelBufferCount = [] { return 3; };
    LogicalProcessorCount = processors;
    SectionLimit = 1;
    points_.clear();
    WithWatchdog(900, [&] { EXPECT_TRUE(RunSectioned(input)); });
    std::sort(points_.begin(), points_.end());
    return points_;
  }

  static void BuildAndRecord(AnalysisContext& context) {
    ::BuildNoteTracks(context);
    Record(context, true);
  }

  static void SpoilSecondSideStageZeroAndBuild(AnalysisContext& context) {
    ASSERT_GE(BandStageCount, 2);
    std::fill_n(context.sources[2].slots[1], BandStages[0].stage.bufferLength,
                std::numeric_limits<float>::quiet_NaN());
    ::BuildNoteTracks(context);
  }

  static void SecondPassAndRecord(AnalysisContext& context, int32_t value) {
    ::SecondAnalysisPass(context, value);
    Record(context, false);
  }

  static void Record(const AnalysisContext& context, bool pitchedOnly) {
    const BlockPosition& job = context.job;
    std::lock_guard lock(mutex_);
    for (int32_t i = 0; i < context.noteTrackCount; ++i) {
      const NoteTrack& track = context.noteTracks[i];
      if ((track.flags & kTrackDone) != 0 || track.points == nullptr) continue;
      if (pitchedOnly && track.mode != kPitchedMode) continue;
      for (int32_t j = 0; j < track.pointCount; ++j) {
        const int32_t frame = track.firstFrame + j;
        if (frame < job.firstFrame || frame >= job.endFrame) continue;
        const NoteTrackPoint& source = track.points[j];
        MeasuredPoint point;
        point.setFrequency = source.fundamental;
        point.harmonic = track.harmonicNumber;
        point.frame = job.startFrame + frame - job.firstFrame;
        point.layers = source.layerCount;
        for (int32_t layer = 0; layer < 3; ++layer) {
          const NoteTrackLayer& measured = source.layers[layer];
          point.values[layer] = {measured.frequency, measured.amplitude[0], measured.amplitude[1], measured.phase[0]};
        }
        points_.push_back(point);
      }
    }
  }

  static inline std::mutex mutex_;
  static inline std::vector<MeasuredPoint> points_;
};

testsignal::Tone ToneOf(double fundamental, int32_t harmonics, double firstAmplitude, double start,
                        double duration) {
  testsignal::Tone tone;
  tone.fundamental = fundamental;
  tone.start = start;
  tone.duration = duration;
  for (int32_t k = 1; k <= harmonics; ++k) tone.harmonics.push_back({firstAmplitude / k, 0.0});
  return tone;
}

double DecibelsBetween(double a, double b) { return 20.0 * std::log10(a / b); }

TEST_F(TrackBuildingRunTest, EveryHarmonicOfAPannedToneIsMeasuredAtItsLevelFrequencyAndPan) {
  testsignal::Signal signal = testsignal::MakeSignal(44100, 2.5, 2);
  testsignal::Tone tone = ToneOf(440.0, 10, 16384.0, 0.25, 2.0);
  tone.leftLevel = 0.5;
  tone.rightLevel = 1.0;
  testsignal::AddTone(signal, tone);
  const std::vector<MeasuredPoint> points = Run(signal);
  const int16_t pan = StereoPanningFromLevels({1.0, 2.0});
  for (int32_t k = 1; k <= 10; ++k) {
    SCOPED_TRACE(k);
    const std::vector<MeasuredPoint> steady = PointsOf(points, 440.0f, k, 0.6, 1.9);
    ASSERT_GE(steady.size(), static_cast<size_t>(Frame(1.2))) << "harmonic " << k << " is not measured";
    const double right = 16384.0 / k;
    for (const MeasuredPoint& point : steady) {
      SCOPED_TRACE(point.frame);
      EXPECT_NEAR(DecibelsBetween(point.Amplitude(0), right / 2.0), 0.0, 0.5);
      EXPECT_NEAR(DecibelsBetween(point.Amplitude(1), right), 0.0, 0.5);
      EXPECT_NEAR(point.values[0][0], 440.0f * k, 0.5f);
      EXPECT_NEAR(StereoPanningFromLevels({point.Amplitude(0), point.Amplitude(1)}), pan, 600);
    }
  }
}

TEST_F(TrackBuildingRunTest, CloseSinesGetASecondLayerAndASteadyToneNoThird) {
  struct Case {
    const char* name;
    double beat;          // Hz of a second sine beside harmonic 3 (0 none)
    double vibratoDepth;  // semitones
    int32_t layers;       // the most any point may have
  };
  const Case cases[] = {{"steady", 0.0, 0.0, 2}, {"two sines", 3.0, 0.0, 2}, {"vibrato", 0.0, 0.34, 3}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    testsignal::Signal signal = testsignal::MakeSignal(44100, 1.5);
    testsignal::Tone tone = ToneOf(440.0, 6, 12000.0, 0.25, 1.0);
    tone.vibratoRate = row.vibratoDepth > 0.0 ? 5.0 : 0.0;
    tone.vibratoDepth = row.vibratoDepth;
    testsignal::AddTone(signal, tone);
    if (row.beat > 0.0) {
      testsignal::Tone beside = ToneOf(3.0 * 440.0 + row.beat, 1, 4000.0, 0.25, 1.0);
      testsignal::AddTone(signal, beside);
    }
    const std::vector<MeasuredPoint> points = Run(signal);
    ASSERT_FALSE(points.empty());
    for (const MeasuredPoint& point : points) EXPECT_LE(point.layers, row.layers) << point.frame;
    if (row.vibratoDepth > 0.0) continue;
    // Two sines too close for one window beat; what the first layer leaves
    // of them is clearly more than a steady partial's remainder.
    const std::vector<MeasuredPoint> third = PointsOf(points, 440.0f, 3, 0.5, 1.0);
    ASSERT_FALSE(third.empty());
    const auto layered = std::count_if(third.begin(), third.end(), [](const MeasuredPoint& point) {
      return point.layers >= 2 && point.values[1][1] > 10.0f;
    });
    if (row.beat > 0.0) {
      EXPECT_GT(layered, static_cast<long>(third.size() / 2));
    } else {
      EXPECT_EQ(layered, 0);
    }
  }
}

TEST_F(TrackBuildingRunTest, APartialTwoSetsShareIsNotCountedTwice) {
  testsignal::Signal signal = testsignal::MakeSignal(44100, 1.5);
  testsignal::AddTone(signal, ToneOf(220.0, 6, 8000.0, 0.25, 1.0));
  testsignal::AddTone(signal, ToneOf(330.0, 6, 8000.0, 0.25, 1.0));
  MaxNotesRipOption = 8;
  const std::vector<MeasuredPoint> points = Run(signal);
  // Both tones start together, so their 660 Hz partials add in phase.
  const double shared = 8000.0 / 3.0 + 8000.0 / 2.0;
  const std::vector<MeasuredPoint> lower = PointsOf(points, 220.0f, 3, 0.5, 1.0);
  const std::vector<MeasuredPoint> upper = PointsOf(points, 330.0f, 2, 0.5, 1.0);
  ASSERT_FALSE(lower.empty());
  ASSERT_FALSE(upper.empty());
  for (const MeasuredPoint& point : lower) {
    SCOPED_TRACE(point.frame);
    const auto other = std::find_if(upper.begin(), upper.end(),
                                    [&](const MeasuredPoint& candidate) { return candidate.frame == point.frame; });
    if (other == upper.end()) continue;
    EXPECT_NEAR(DecibelsBetween(point.Amplitude(0) + other->Amplitude(0), shared), 0.0, 1.0);
  }
}

TEST_F(TrackBuildingRunTest, TheMeasurementsDoNotDependOnTheWorkersOrTheRun) {
  testsignal::Signal signal = testsignal::MakeSignal(44100, 1.0);
  testsignal::AddTone(signal, ToneOf(220.0, 8, 8000.0, 0.1, 0.8));
  testsignal::AddTone(signal, ToneOf(330.0, 8, 6000.0, 0.35, 0.5));
  MaxNotesRipOption = 8;
  const std::vector<MeasuredPoint> one = Run(signal, 1);
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(Run(signal, 4), one);
  EXPECT_EQ(Run(signal, 4), one);
}

// Track building is the last pass to read stage signals before the next
// block's cascade, and it reads the second side's at the full rate only, so
// it leaves that side's stage 0 as it was: nothing after it may read it.
TEST_F(TrackBuildingRunTest, NothingFromTrackBuildingOnReadsTheSecondSidesStageZero) {
  testsignal::Signal signal = testsignal::MakeSignal(44100, 1.0, 2);
  for (const auto& [fundamental, start, left] : {std::tuple{1500.0, 0.1, 1.0}, std::tuple{2300.0, 0.3, 0.3}}) {
    testsignal::Tone tone = ToneOf(fundamental, 8, 8000.0, start, 0.6);
    tone.leftLevel = left;
    testsignal::AddTone(signal, tone);
  }
  MaxNotesRipOption = 8;
  const std::vector<MeasuredPoint> plain = RunToSecondPass(signal, false);
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(RunToSecondPass(signal, true), plain);
}

}  // namespace
}  // namespace enginetest
