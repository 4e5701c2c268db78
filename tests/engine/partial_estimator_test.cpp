// The partial estimator: phase, amplitude and strength of generated tones on
// every kind of signal, the frequency search, the fixed-frequency
// measurement and the band bins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "document/harmonic_record.h"
#include "document/level_helpers.h"
#include "engine/band_table.h"
#include "estimator_fixture.h"

namespace {

using enginetest::AngleDistance;
using enginetest::Decibels;
using enginetest::Energy;
using enginetest::EstimatorTest;
using enginetest::SteadySine;
using testsignal::kTwoPi;

// The measured frame and the 13 whole frames (0.15 s, the longest
// measurement window) centred on it.
constexpr int32_t kFrame = 100;
constexpr int32_t kFirst = kFrame - 6;
constexpr int32_t kEnd = kFrame + 7;

TEST(ParabolaTest, VertexClampsTheAmplitudeButGivesTheValueAtTheMinimum)
{
  const struct {
    double vertex;  // where the minimum lies
    double expected;
  } cases[] = {{1000.0, 1000.0}, {40000.0, 32767.0}, {-50.0, 0.0}};
  for (const auto& c : cases) {
    // y = 2 (x - v)^2 + 7.
    const Parabola p{2.0, -4.0 * c.vertex, 2.0 * c.vertex * c.vertex + 7.0};
    double value = 0.0;
    EXPECT_NEAR(ParabolaVertex(p, value), c.expected, 1e-6) << c.vertex;
    EXPECT_NEAR(value, 7.0, 1e-3) << c.vertex;
  }
}

TEST(ParabolaTest, AFitWithoutAMinimumGivesNothing)
{
  for (const double a : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    double value = 1.0;
    EXPECT_EQ(ParabolaVertex({a, -4.0, 3.0}, value), 0.0) << a;
    EXPECT_EQ(value, 0.0) << a;
  }
}

// How a tone is measured: on which signal, and whether weighted.
enum class Signal { kRaw, kStage, kFullRate };

TEST_F(EstimatorTest, APureSineGivesItsPhaseAmplitudeAndEnergyOnEverySignal)
{
  MakeContext();
  for (const double frequency : {60.0, 440.0, 3000.0, 9000.0}) {
    const SteadySine sine{frequency, 8000.0, 1.2};
    Fill(0, sine);
    double rawAmplitude = 0.0;
    for (const Signal signal : {Signal::kRaw, Signal::kStage, Signal::kFullRate}) {
      for (const bool weighted : {false, true}) {
        const std::string label = std::to_string(frequency) + " Hz, signal " +
                                  std::to_string(static_cast<int>(signal)) + (weighted ? " weighted" : "");
        const int32_t stage = signal == Signal::kRaw ? -1 : StageForFrequency(true, static_cast<float>(frequency));
        PartialEstimate estimate = EstimateOver(kFirst, kEnd, static_cast<float>(frequency), stage);
        const PartialMeasurement m =
            MeasurePartial(Source(), kFrame, estimate, weighted, signal == Signal::kFullRate, false);
        EXPECT_TRUE(m.found) << label;
        EXPECT_EQ(m.framesAdvanced, kFrame - kFirst) << label;
        EXPECT_LT(AngleDistance(estimate.phase, sine.PhaseAt(kFrame * FrameLength)), 0.01) << label;
        EXPECT_NEAR(estimate.amplitude, 8000.0, 40.0) << label;
        const double energy =
            weighted ? AmplitudeFit(Source(), estimate.spanStart, estimate.spanEnd, nullptr, kFrame,
                                    estimate.frequency, sine.PhaseAt(kFirst * FrameLength),
                                    signal == Signal::kFullRate ? BandStageCount : stage, true)
                           .energy
                     : Energy(context_->samples[0].get(), estimate.spanStart, estimate.spanEnd);
        EXPECT_NEAR(estimate.strength / energy, 1.0, 0.01) << label;
        if (signal == Signal::kRaw && !weighted) rawAmplitude = estimate.amplitude;
        if (signal == Signal::kStage && !weighted) {
          EXPECT_LT(std::abs(Decibels(estimate.amplitude / rawAmplitude)), 0.2) << label;
        }
      }
    }
  }
}

TEST_F(EstimatorTest, SilenceAndSpansWithoutWeightMeasureNothing)
{
  MakeContext();
  const SteadySine sine{440.0, 8000.0, 0.0};
  Fill(0, sine);
  const struct {
    const char* name;
    int32_t frame;
    int32_t start;
    int32_t end;
    bool weighted;
  } cases[] = {
      {"empty span", kFrame, kFrame * 512, kFrame * 512, true},
      {"empty span unweighted", kFrame, kFrame * 512, kFrame * 512, false},
      // The window's far edge: every weight is 0.
      {"frame long before the span", kFrame - 60, kFirst * 512, kEnd * 512, true},
      {"span ending before the buffer", kFrame, -4096, -1024, false},
      {"span past the buffer", kFrame, 1 << 20, (1 << 20) + 1024, false},
  };
  for (const auto& c : cases) {
    PartialEstimate estimate = EstimateOver(0, 0, 440.0f, -1);
    estimate.spanStart = c.start;
    estimate.spanEnd = c.end;
    const PartialMeasurement m = MeasurePartial(Source(), c.frame, estimate, c.weighted, false, true);
    EXPECT_FALSE(m.found) << c.name;
    EXPECT_EQ(estimate.strength, 0.0) << c.name;
    EXPECT_EQ(estimate.amplitude, 0.0) << c.name;
  }

  // A span far before its frame's centre lies on the window's rising edge:
  // a small, finite measurement.
  PartialEstimate early = EstimateOver(kFirst, kEnd, 440.0f, -1);
  MeasurePartial(Source(), kFrame + 60, early, true, false, true);
  EXPECT_TRUE(std::isfinite(early.strength));
  EXPECT_GE(early.amplitude, 0.0);
  EXPECT_LE(early.amplitude, 32767.0);

  Fill(0, [](int32_t) { return 0.0; });
  PartialEstimate silent = EstimateOver(kFirst, kEnd, 440.0f, -1);
  EXPECT_FALSE(MeasurePartial(Source(), kFrame, silent, true, false, false).found);
  EXPECT_EQ(silent.strength, 0.0);
  EXPECT_EQ(silent.amplitude, 0.0);
}

// A linear glide from 440 to 460 Hz over the span, and its increment track:
// the frequency step of each frame's mean frequency.
class GlideTest : public EstimatorTest {
 protected:
  static constexpr double kFrom = 440.0;
  static constexpr double kTo = 460.0;
  static constexpr double kAmplitude = 8000.0;

  void SetUp() override
  {
    EstimatorTest::SetUp();
    MakeContext();
    const double start = kFirst * FrameLength;
    const double length = (kEnd - kFirst) * FrameLength;
    const double slope = (kTo - kFrom) / length;  // Hz per sample
    Fill(0, [=](int32_t i) {
      const double t = i - start;
      return kAmplitude * std::sin(kTwoPi * (kFrom * t + slope * t * t / 2.0) / SampleRate);
    });
    frameStep_ = slope * FrameLength;
  }

  // The estimate with (or without) the increments of the glide.
  PartialEstimate Glide(bool withIncrements, int32_t stage) const
  {
    PartialEstimate estimate = EstimateOver(kFirst, kEnd, static_cast<float>(kFrom + frameStep_ / 2.0), stage);
    if (withIncrements) {
      for (int32_t k = 0; k < kEnd - kFirst; ++k) estimate.track[k] = FrameChirp(kFrom, kFrom + frameStep_);
    } else {
      estimate.frequency = static_cast<float>((kFrom + kTo) / 2.0);
    }
    return estimate;
  }

  double frameStep_ = 0.0;
};

TEST_F(GlideTest, TheIncrementTrackFollowsAGlideOnTheRawSamplesAndOnItsStage)
{
  for (const int32_t stage : {-1, StageForFrequency(true, 450.0f)}) {
    PartialEstimate followed = Glide(true, stage);
    MeasurePartial(Source(), kFrame, followed, false, false, false);
    EXPECT_NEAR(followed.amplitude / kAmplitude, 1.0, 0.01) << stage;

    PartialEstimate steady = Glide(false, stage);
    MeasurePartial(Source(), kFrame, steady, false, false, false);
    EXPECT_LT(steady.amplitude / kAmplitude, 0.95) << stage;
  }
}

TEST_F(GlideTest, AWorkingSpanOutsideTheSpanStartsAtItsOwnFrameOfTheTrack)
{
  // The span covers the glide's first two frames; the measurement covers
  // frames 2 .. 6 of the track, whose frequency at their start is the
  // track's value there.
  PartialEstimate estimate = Glide(true, -1);
  estimate.spanEnd = (kFirst + 2) * FrameLength;
  estimate.workingStart = (kFirst + 2) * FrameLength;
  estimate.workingEnd = kEnd * FrameLength;
  MeasurePartial(Source(), kFrame, estimate, false, false, false);
  EXPECT_NEAR(estimate.frequency, kFrom + 2.5 * frameStep_, 0.01);
  EXPECT_NEAR(estimate.amplitude / kAmplitude, 1.0, 0.01);
}

// Two measurements walked together must each be the single measurement to
// the last bit: on the raw samples and on a stage, with different chirps,
// over different spans (walked apart), over stretches of odd length, and
// with a chirp so steep that the phase passes 2^31 table steps.
TEST_F(GlideTest, AMeasuredPairIsEachMeasurementAloneToTheLastBit)
{
  const int32_t stage = StageForFrequency(true, 450.0f);
  struct Case {
    const char* name;
    PartialEstimate first;
    PartialEstimate second;
  };
  PartialEstimate shorter = Glide(true, -1);
  shorter.spanStart += FrameLength;
  PartialEstimate higher = Glide(true, -1);
  higher.frequency += 3.0f;
  PartialEstimate steep = Glide(false, -1);
  std::fill_n(steep.track, kEnd - kFirst, 1.0);
  // Spans that start one sample on: stretches of odd length.
  PartialEstimate offByOne = Glide(true, -1);
  offByOne.spanStart += 1;
  PartialEstimate higherOffByOne = higher;
  higherOffByOne.spanStart += 1;
  const Case cases[] = {
      {"raw, one with the chirp", Glide(true, -1), Glide(false, -1)},
      {"stage, one with the chirp", Glide(false, stage), Glide(true, stage)},
      {"raw, two frequencies", Glide(true, -1), higher},
      {"different spans", Glide(true, -1), shorter},
      {"a steep chirp", Glide(true, -1), steep},
      {"odd stretches, two frequencies", offByOne, higherOffByOne},
  };
  for (const Case& c : cases) {
    PartialEstimate first = c.first;
    PartialEstimate second = c.second;
    MeasurePartialPair(Source(), kFrame, first, second);
    for (auto [paired, alone] : {std::pair{first, c.first}, std::pair{second, c.second}}) {
      MeasurePartial(Source(), kFrame, alone, true, false, false);
      EXPECT_GT(alone.strength, 0.0) << c.name;
      EXPECT_EQ(paired.strength, alone.strength) << c.name;
      EXPECT_EQ(paired.amplitude, alone.amplitude) << c.name;
      EXPECT_EQ(paired.phase, alone.phase) << c.name;
      EXPECT_EQ(paired.frequency, alone.frequency) << c.name;
    }
  }
}

// One estimate measured on both sides at once must give each side's
// measurement alone to the last bit: on the raw samples, on a stage with a
// chirp, on the full-rate copy over a working span, and with two estimates
// that differ (walked apart).
TEST_F(EstimatorTest, AMeasurementOnBothSidesIsEachSideAloneToTheLastBit)
{
  MakeContext(2);
  Fill(1, SteadySine{440.0, 3000.0, 0.3});
  Fill(2, [](int32_t i) {
    return 5000.0 * std::sin(kTwoPi * 441.5 * i / SampleRate + 1.1) +
           300.0 * std::sin(kTwoPi * 1234.0 * i / SampleRate);
  });
  const int32_t stage = StageForFrequency(true, 440.0f);
  PartialEstimate chirped = EstimateOver(kFirst, kEnd, 439.0f, stage);
  for (int32_t k = 0; k < kEnd - kFirst; ++k) chirped.track[k] = FrameChirp(439.0, 439.3);
  PartialEstimate working = EstimateOver(kFirst, kEnd, 440.5f, stage);
  working.workingStart = (kFirst + 2) * FrameLength;
  working.workingEnd = (kEnd - 1) * FrameLength;
  const struct {
    const char* name;
    PartialEstimate estimate;
    bool fullRate;
    bool keepSpan;
    float secondOffset;  // Hz added to the second side's frequency
  } cases[] = {
      {"raw samples", EstimateOver(kFirst, kEnd, 440.0f, -1), false, false, 0.0f},
      {"a stage, with a chirp", chirped, false, false, 0.0f},
      {"the full-rate copy over a working span", working, true, true, 0.0f},
      {"two frequencies", EstimateOver(kFirst, kEnd, 440.0f, -1), false, false, 1.5f},
  };
  for (const auto& c : cases) {
    PartialEstimate left = c.estimate;
    PartialEstimate right = c.estimate;
    right.frequency += c.secondOffset;
    const PartialEstimate rightInputs = right;
    MeasurePartialOnTwoChannels(Source(1), Source(2), kFrame, left, right, c.fullRate, c.keepSpan);
    for (auto [both, alone, channel] : {std::tuple{left, c.estimate, 1}, std::tuple{right, rightInputs, 2}}) {
      MeasurePartial(Source(channel), kFrame, alone, true, c.fullRate, c.keepSpan);
      EXPECT_GT(alone.strength, 0.0) << c.name << ", channel " << channel;
      EXPECT_EQ(both.strength, alone.strength) << c.name << ", channel " << channel;
      EXPECT_EQ(both.amplitude, alone.amplitude) << c.name << ", channel " << channel;
      EXPECT_EQ(both.phase, alone.phase) << c.name << ", channel " << channel;
      EXPECT_EQ(both.frequency, alone.frequency) << c.name << ", channel " << channel;
    }
  }
}

// Every build of the walks must give the plain build's results to the last
// bit: weighted and not, on the raw samples and on a stage, with a chirp,
// with one so steep that the phase passes 2^31 table steps, over stretches
// of odd length, on both sides at once, as a pair of trials and through a
// whole refinement.
TEST_F(EstimatorTest, EveryBuildOfTheWalksGivesThePlainResults)
{
  MakeContext(2);
  Fill(1, [](int32_t i) {
    return 7000.0 * std::sin(kTwoPi * 440.0 * i / SampleRate + 0.4) + 900.0 * std::sin(kTwoPi * 1250.0 * i / SampleRate);
  });
  Fill(2, SteadySine{441.5, 5000.0, 1.1});
  const int32_t stage = StageForFrequency(true, 440.0f);
  PartialEstimate chirped = EstimateOver(kFirst, kEnd, 439.0f, stage);
  for (int32_t k = 0; k < kEnd - kFirst; ++k) chirped.track[k] = FrameChirp(439.0, 439.4);
  PartialEstimate steep = EstimateOver(kFirst, kEnd, 440.0f, -1);
  std::fill_n(steep.track, kEnd - kFirst, 1.0);
  PartialEstimate odd = EstimateOver(kFirst, kEnd, 440.5f, -1);
  odd.spanStart += 1;
  const auto measureAll = [&] {
    std::vector<PartialEstimate> results;
    for (const PartialEstimate& estimate : {chirped, steep, odd}) {
      for (const bool weighted : {true, false}) {
        PartialEstimate alone = estimate;
        MeasurePartial(Source(1), kFrame, alone, weighted, false, false);
        results.push_back(alone);
      }
      PartialEstimate left = estimate;
      PartialEstimate right = estimate;
      MeasurePartialOnTwoChannels(Source(1), Source(2), kFrame, left, right, false, false);
      PartialEstimate first = estimate;
      PartialEstimate second = estimate;
      second.frequency += 2.0f;
      MeasurePartialPair(Source(1), kFrame, first, second);
      results.insert(results.end(), {left, right, first, second});
    }
    PartialEstimate refined = EstimateOver(kFirst, kEnd, 440.0f, stage);
    RefinePartialFrequency(Source(1), kFrame, refined, 4, 425.0f, 439.0f, 0.1f, 0.0f);
    results.push_back(refined);
    return results;
  };
  UsePlainWalks(true);
  const std::vector<PartialEstimate> plain = measureAll();
  UsePlainWalks(false);
  const std::vector<PartialEstimate> built = measureAll();
  ASSERT_EQ(built.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_GT(plain[i].strength, 0.0) << "measurement " << i;
    EXPECT_EQ(built[i].strength, plain[i].strength) << "measurement " << i;
    EXPECT_EQ(built[i].amplitude, plain[i].amplitude) << "measurement " << i;
    EXPECT_EQ(built[i].phase, plain[i].phase) << "measurement " << i;
    EXPECT_EQ(built[i].frequency, plain[i].frequency) << "measurement " << i;
  }
}

// A worker keeps the window weights of the walks it made: a measurement
// must come out as on a fresh worker whatever was measured before it.
TEST_F(EstimatorTest, AWeightedMeasurementIsTheSameAfterOthersAsOnAFreshWorker)
{
  MakeContext();
  Fill(0, SteadySine{440.0, 8000.0, 0.3});
  const auto measure = [&](int32_t frame, int32_t first, int32_t end) {
    PartialEstimate estimate = EstimateOver(first, end, 441.0f, -1);
    MeasurePartial(Source(), frame, estimate, true, false, false);
    return estimate;
  };
  PartialEstimate fresh;
  std::thread([&] { fresh = measure(kFrame, kFirst, kEnd); }).join();
  const struct {
    const char* name;
    int32_t frame;
    int32_t first;
    int32_t end;
  } before[] = {
      {"the frame off the span's middle", kFrame + 2, kFirst, kEnd},
      {"a span a frame longer", kFrame, kFirst, kEnd + 1},
      {"a span a frame shorter", kFrame, kFirst + 1, kEnd},
  };
  const auto expectFresh = [&](const char* name) {
    const PartialEstimate again = measure(kFrame, kFirst, kEnd);
    EXPECT_EQ(again.strength, fresh.strength) << name;
    EXPECT_EQ(again.amplitude, fresh.amplitude) << name;
    EXPECT_EQ(again.phase, fresh.phase) << name;
  };
  for (const auto& c : before) {
    measure(c.frame, c.first, c.end);
    expectFresh(c.name);
  }
  // Eighty placements, more than the worker keeps, push the first out.
  for (int32_t k = 0; k < 80; ++k) measure(kFrame, kFirst - k % 4, kEnd + k / 4);
  expectFresh("after more placements than are kept");
}

TEST_F(EstimatorTest, RefinementFindsTheToneInsideItsWindowOrReportsTheEdge)
{
  MakeContext();
  Fill(0, SteadySine{440.0, 8000.0, 0.3});
  const struct {
    float low;
    float high;
    int32_t steps;
    int32_t result;
    double frequency;  // where the estimate ends
    double within;
  } cases[] = {
      {433.0f, 447.0f, 1, kPeakInside, 440.0, 0.25},
      {420.0f, 434.0f, 1, kPeakAtHighEnd, 434.0, 0.5},
      {446.0f, 460.0f, 1, kPeakNotInside, 446.0, 0.5},
      {420.0f, 434.0f, 4, kPeakInside, 440.0, 0.25},  // the first iteration walks up to the tone
  };
  for (const auto& c : cases) {
    PartialEstimate estimate = EstimateOver(kFirst, kEnd, 440.0f, -1);
    for (int32_t k = 0; k < kEnd - kFirst; ++k) estimate.track[k] = 440.0;
    const int32_t result = RefinePartialFrequency(Source(), kFrame, estimate, c.steps, c.low, c.high, 0.1f, 0.0f);
    EXPECT_EQ(result, c.result) << c.low << " .. " << c.high;
    EXPECT_NEAR(estimate.frequency, c.frequency, c.within) << c.low << " .. " << c.high;
    EXPECT_GT(estimate.amplitude, 0.0);
  }
}

// The estimate a refinement ends with is the measurement of its best trial,
// the phase carried to the measured frame six frames into the span, to the
// last bit: when the narrowing finds it and when the first iteration walks
// the window to it, up or down (each trial beyond the window measured in
// one pass with the next one inside, which a window that stays throws away).
TEST_F(EstimatorTest, ARefinedEstimateIsItsBestTrialMeasuredAloneToTheLastBit)
{
  MakeContext();
  Fill(0, SteadySine{440.0, 8000.0, 1.3});
  const int32_t stage = StageForFrequency(true, 440.0f);
  const struct {
    float low;
    float high;
    int32_t steps;
    int32_t stage;
  } cases[] = {{433.0f, 447.0f, 1, -1},
               {433.0f, 447.0f, 1, stage},
               {420.0f, 434.0f, 4, -1},
               {446.0f, 460.0f, 4, -1},
               {446.0f, 460.0f, 4, stage}};
  for (const auto& c : cases) {
    PartialEstimate refined = EstimateOver(kFirst, kEnd, 440.0f, c.stage);
    RefinePartialFrequency(Source(), kFrame, refined, c.steps, c.low, c.high, 0.1f, 0.0f);
    PartialEstimate alone = EstimateOver(kFirst, kEnd, refined.frequency, c.stage);
    MeasurePartial(Source(), kFrame, alone, true, false, false);
    EXPECT_GT(alone.strength, 0.0) << c.low << ", stage " << c.stage;
    EXPECT_EQ(refined.strength, alone.strength) << c.low << ", stage " << c.stage;
    EXPECT_EQ(refined.amplitude, alone.amplitude) << c.low << ", stage " << c.stage;
    EXPECT_EQ(refined.phase, alone.phase) << c.low << ", stage " << c.stage;
  }
}

// A refinement's trials share what it read of the samples; the next
// refinement over the same span must read them as they are by then.
TEST_F(EstimatorTest, ARefinementReadsTheSamplesAsTheyAreWhenItStarts)
{
  MakeContext();
  for (const double frequency : {440.0, 436.0}) {
    Fill(0, SteadySine{frequency, 8000.0, 0.3});
    PartialEstimate estimate = EstimateOver(kFirst, kEnd, 440.0f, -1);
    EXPECT_EQ(RefinePartialFrequency(Source(), kFrame, estimate, 1, 433.0f, 447.0f, 0.1f, 0.0f), kPeakInside);
    EXPECT_NEAR(estimate.frequency, frequency, 0.25);
  }
}

// A worker keeps the spans its refinements read: a refinement must come out
// as on a fresh worker after others over the same span, after one sample
// of the span changed or the signal was cut short, and after more spans
// than are kept.
TEST_F(EstimatorTest, ARefinementIsTheSameAfterOthersAsOnAFreshWorker)
{
  MakeContext();
  Fill(0, SteadySine{440.0, 8000.0, 0.3});
  const auto refine = [&](float frequency, int32_t first, int32_t end, int32_t stage) {
    PartialEstimate estimate = EstimateOver(first, end, frequency, stage);
    RefinePartialFrequency(Source(), kFrame, estimate, 2, frequency - 7.0f, frequency + 7.0f, 0.1f, 0.0f);
    return estimate;
  };
  const auto expectFresh = [&](const char* name) {
    PartialEstimate fresh;
    std::thread([&] { fresh = refine(441.0f, kFirst, kEnd, -1); }).join();
    const PartialEstimate again = refine(441.0f, kFirst, kEnd, -1);
    EXPECT_GT(fresh.strength, 0.0) << name;
    EXPECT_EQ(again.frequency, fresh.frequency) << name;
    EXPECT_EQ(again.strength, fresh.strength) << name;
    EXPECT_EQ(again.amplitude, fresh.amplitude) << name;
    EXPECT_EQ(again.phase, fresh.phase) << name;
  };
  refine(441.0f, kFirst, kEnd, -1);
  refine(437.0f, kFirst, kEnd, -1);
  expectFresh("after refinements over the same span");
  Source().slots[0][kFrame * FrameLength + 5] += 300.0f;
  expectFresh("after a sample of the span changed");
  context_->sources[0].sampleCount = (kEnd - 2) * FrameLength;
  expectFresh("after the signal was cut short within the span");
  context_->sources[0].sampleCount = 0;
  const int32_t stage = StageForFrequency(true, 441.0f);
  for (int32_t k = 0; k < 20; ++k) refine(441.0f, kFirst - k % 4, kEnd + k / 4, k % 2 == 0 ? -1 : stage);
  expectFresh("after more spans than are kept");
}

TEST_F(EstimatorTest, RefinementOfSilenceFindsNothing)
{
  MakeContext();
  Fill(0, [](int32_t) { return 0.0; });
  PartialEstimate estimate = EstimateOver(kFirst, kEnd, 440.0f, -1);
  estimate.strength = 5.0;
  estimate.amplitude = 5.0;
  EXPECT_EQ(RefinePartialFrequency(Source(), kFrame, estimate, 2, 433.0f, 447.0f, 0.1f, 0.0f), kPeakNotInside);
  EXPECT_EQ(estimate.strength, 0.0);
  EXPECT_EQ(estimate.amplitude, 0.0);
}

TEST_F(EstimatorTest, FixedFrequencyMeasurementCoversTheAnalysedChannels)
{
  MakeContext(2);
  Fill(1, SteadySine{1000.0, 3000.0, 0.5});
  Fill(2, SteadySine{1000.0, 6000.0, 2.0});
  for (const bool raw : {true, false}) {
    PartialEstimate estimates[3] = {};
    estimates[0].amplitude = -1.0;  // channel 0 is not analysed in stereo
    EXPECT_TRUE(MeasureAtFrequency(Sources(), kFrame + 5, 5, estimates, raw, 1000.0f));
    EXPECT_EQ(estimates[0].amplitude, -1.0);
    EXPECT_NEAR(estimates[1].amplitude, 3000.0, 15.0) << raw;
    EXPECT_NEAR(estimates[2].amplitude, 6000.0, 30.0) << raw;
    EXPECT_EQ(estimates[1].spanEnd - estimates[1].spanStart, 2 * FrameLength);
    EXPECT_EQ(estimates[1].stage, raw ? -1 : StageForFrequency(true, 1000.0f));
  }
}

class BandBinsTest : public EstimatorTest {
 protected:
  void TearDown() override
  {
    BuildBandTable();
    EstimatorTest::TearDown();
  }

  // A band table of one band of three bins, the second on 1 kHz.
  static void OneBand()
  {
    const float width = static_cast<float>(SampleRate) / (2.0f * FrameLength);
    AnalysisBands[0] = {kFirstBandId, 1000.0f - width, 1000.0f + 2.0f * width, 3.0f};
    AnalysisBands[1] = {};
  }
};

TEST_F(BandBinsTest, EveryOwnFrameGetsTheBinsMeanAmplitudeAndPan)
{
  MakeContext(2);
  OneBand();
  Fill(1, SteadySine{1000.0, 3000.0, 0.5});
  Fill(2, SteadySine{1000.0, 6000.0, 2.0});
  MeasureBandBins(*context_);

  const int32_t t = context_->job.firstFrame;
  const int32_t w = context_->job.endFrame;
  EXPECT_EQ(context_->largestBandBinCount, 3);
  // The frames beside the own ones are the neighbouring blocks'.
  EXPECT_EQ(context_->bandEntryCounts[0], 0);
  EXPECT_EQ(context_->bandEntryCounts[w - (t - 1)], 0);
  for (int32_t frame = t; frame < w; ++frame) {
    ASSERT_EQ(context_->bandEntryCounts[frame - (t - 1)], 3) << frame;
    const BandEntry& entry = BandEntriesAt(*context_, frame)[1];
    EXPECT_FLOAT_EQ(entry.frequency, 1000.0f);
    EXPECT_FLOAT_EQ(entry.frequencyAgain, 1000.0f);
    EXPECT_EQ(entry.bandId, kFirstBandId);
    EXPECT_EQ(entry.flag, 1);
    EXPECT_NEAR(entry.leftAmplitude, 3000.0f, 15.0f);
    EXPECT_NEAR(entry.rightAmplitude, 6000.0f, 30.0f);
    EXPECT_NEAR(entry.amplitude, 4500.0f, 25.0f);
    EXPECT_EQ(entry.pan, StereoPanningFromLevels({entry.leftAmplitude, entry.rightAmplitude}));
    EXPECT_NEAR(entry.pan, 10922, 150);
    double left = 0.0;
    double right = 0.0;
    UnpackPhasePair(entry.phases, left, right);
    EXPECT_NEAR(left, entry.leftPhase, 1e-3);
    EXPECT_NEAR(right, entry.rightPhase, 1e-3);
  }

  // The next job starts without the last block's entries.
  AnalysisJob job;
  job.position = context_->job;
  LoadAnalysisJob(*context_, job);
  EXPECT_EQ(context_->bandEntryCounts[0], 0);
}

// The bins are measured several bins and frames at a time; every entry must
// still be the single measurement at its frequency, to the last bit. Groups
// of four bins go through in pairs where the processor allows: three bins
// fill part of one group, seven one group and part of the next, eleven a
// pair of groups and then part of a group alone. Samples that end two
// frames before the block does leave the last rows shorter, down to none.
class BandBinGroupsTest : public BandBinsTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(BandBinGroupsTest, EveryEntryIsTheMeasurementAtItsFrequencyToTheLastBit)
{
  const int32_t bins = GetParam();
  MakeContext(2);
  const float width = static_cast<float>(SampleRate) / (2.0f * FrameLength);
  AnalysisBands[0] = {kFirstBandId, 1000.0f - width, 1000.0f + (bins - 1) * width, static_cast<float>(bins)};
  AnalysisBands[1] = {};
  uint32_t state = 12345;
  const auto noise = [&state](int32_t) {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / (1 << 24) * 400.0 - 200.0;
  };
  const auto tone = SteadySine{1030.0, 2500.0, 0.3};
  Fill(1, [&](int32_t i) { return tone(i) + noise(i); });
  Fill(2, [&](int32_t i) { return 0.5 * tone(i) + noise(i); });

  for (const int32_t sampleCount : {0, (context_->job.endFrame - 2) * FrameLength}) {
    SCOPED_TRACE(sampleCount);
    for (const int32_t channel : {1, 2}) context_->sources[channel].sampleCount = sampleCount;
    MeasureBandBins(*context_);

    ASSERT_EQ(context_->largestBandBinCount, bins);
    for (int32_t frame = context_->job.firstFrame; frame < context_->job.endFrame; ++frame) {
      ASSERT_EQ(context_->bandEntryCounts[frame - (context_->job.firstFrame - 1)], bins) << frame;
      for (int32_t bin = 0; bin < bins; ++bin) {
        const BandEntry& entry = BandEntriesAt(*context_, frame)[bin];
        PartialEstimate single[kMaxChannelBuffers] = {};
        MeasureAtFrequency(Sources(), frame, 0, single, true, entry.frequency);
        EXPECT_EQ(entry.leftAmplitude, static_cast<float>(single[1].amplitude)) << frame << " bin " << bin;
        EXPECT_EQ(entry.rightAmplitude, static_cast<float>(single[2].amplitude)) << frame << " bin " << bin;
        EXPECT_EQ(entry.leftPhase, single[1].phase) << frame << " bin " << bin;
        EXPECT_EQ(entry.rightPhase, single[2].phase) << frame << " bin " << bin;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BinCounts, BandBinGroupsTest, ::testing::Values(3, 7, 11));

TEST_F(BandBinsTest, OneChannelBufferGivesItsOwnValuesOnBothSidesAndNoPan)
{
  MakeContext(1);
  OneBand();
  Fill(0, SteadySine{1000.0, 3000.0, 0.5});
  MeasureBandBins(*context_);
  const BandEntry& entry = BandEntriesAt(*context_, context_->job.firstFrame)[1];
  EXPECT_NEAR(entry.amplitude, 3000.0f, 15.0f);
  EXPECT_EQ(entry.leftAmplitude, entry.amplitude);
  EXPECT_EQ(entry.rightAmplitude, entry.amplitude);
  EXPECT_EQ(entry.leftPhase, entry.rightPhase);
  EXPECT_EQ(entry.pan, 0);
}

}  // namespace
