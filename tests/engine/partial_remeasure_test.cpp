// Re-measuring a partial near a known frequency: the search's settings, the
// channels searched and measured, and the track's bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/partial_remeasure.h"
#include "estimator_fixture.h"

namespace {

using enginetest::Decibels;
using enginetest::EstimatorTest;
using enginetest::SteadySine;

constexpr int32_t kRemeasureFrame = 100;

class RemeasureTest : public EstimatorTest {
 protected:
  // A track of the frequency over frames kRemeasureFrame - 10 .. kRemeasureFrame + 10.
  void SetTrack(float frequency, int32_t length = 21)
  {
    values_.assign(static_cast<size_t>(length), frequency);
    track_ = {values_.data(), kRemeasureFrame - 10, length};
  }

  // Re-measures at kRemeasureFrame with the search window of 0.15 s and the
  // measurement window of two frames centred on the frame.
  float Remeasure(bool refine, bool noStage = false, float vibrato = 0.0f)
  {
    for (PartialEstimate& result : results_) result.amplitude = -1.0;  // untouched marks
    return WVRemeasurePartial(Sources(), kRemeasureFrame, track_, (kRemeasureFrame - 6) * FrameLength, (kRemeasureFrame + 7) * FrameLength,
                              vibrato, kRemeasureFrame * FrameLength - FrameLength / 2, kRemeasureFrame * FrameLength + 3 * FrameLength / 2,
                              results_, refine, noStage);
  }

  std::vector<float> values_;
  FrequencyTrack track_;
  PartialEstimate results_[3] = {};
};

TEST_F(RemeasureTest, TheSearchSettingsFollowTheFrequencyTheTrackAndTheVibrato)
{
  MakeContext();
  const struct {
    float expected;
    double deviation;
    float vibrato;
    int32_t order;
    float low;
    float high;
    float toleranceFrequency;  // tolerance x 17732.766
  } cases[] = {
      {60.0f, 0.0, 0.0f, 1, 53.0f, 67.0f, 53.0f},
      {60.0f, 9.0, 0.0f, 1, 53.0f, 67.0f, 53.0f},       // below 75 Hz the order stays 1
      {25.0f, 0.0, 0.0f, 1, 20.6f, 32.0f, 20.6f},       // the band floor bounds the window
      {440.0f, 3.0, 0.0f, 1, 433.0f, 447.0f, 433.0f},
      {440.0f, 7.0, 0.0f, 2, 433.0f, 447.0f, 426.0f},
      {440.0f, 0.0, 28.0f, 4, 433.0f, 447.0f, 412.0f},  // vibrato raises the order
      {440.0f, 9.0, 3.0f, 2, 433.0f, 447.0f, 426.0f},   // round(3 / 7) = 0 keeps 2
      {22045.0f, 0.0, 0.0f, 1, 22038.0f, 22050.0f, 22038.0f},  // the Nyquist limit too
  };
  for (const auto& c : cases) {
    const RemeasureSearch search = RemeasureSearchFor(c.expected, c.deviation, c.vibrato);
    EXPECT_EQ(search.order, c.order) << c.expected << " " << c.deviation << " " << c.vibrato;
    EXPECT_NEAR(search.low, c.low, 1e-3) << c.expected;
    EXPECT_NEAR(search.high, c.high, 1e-3) << c.expected;
    EXPECT_NEAR(search.tolerance * 17732.766f, c.toleranceFrequency, 1e-2) << c.expected;
  }
}

TEST_F(RemeasureTest, ARefinedSearchFindsTheToneAndWritesItIntoTheTrack)
{
  MakeContext();
  Fill(0, SteadySine{440.0, 8000.0, 0.7});
  SetTrack(437.0f);

  const float kept = Remeasure(false);
  EXPECT_EQ(kept, 437.0f);
  EXPECT_EQ(values_[10], 437.0f);
  const double keptAmplitude = results_[0].amplitude;

  const float found = Remeasure(true);
  EXPECT_NEAR(found, 440.0f, 0.5f);
  EXPECT_EQ(values_[10], found);
  EXPECT_LT(std::abs(Decibels(results_[0].amplitude / 8000.0)), 0.5);
  EXPECT_GT(results_[0].amplitude, keptAmplitude);
  // The chirp of the track around the frame: the refined value moved one step.
  EXPECT_NE(results_[0].track[0], 0.0);
}

TEST_F(RemeasureTest, AFailedSearchKeepsTheExpectedFrequency)
{
  MakeContext();
  Fill(0, [](int32_t) { return 0.0; });
  SetTrack(437.0f);
  EXPECT_EQ(Remeasure(true), 437.0f);
  EXPECT_EQ(values_[10], 437.0f);
  EXPECT_EQ(results_[0].amplitude, 0.0);
}

TEST_F(RemeasureTest, StereoSearchesTheLeftChannelAndMeasuresBothSides)
{
  MakeContext(2);
  Fill(0, SteadySine{444.0, 8000.0, 0.0});  // the mix is never read in stereo
  Fill(1, SteadySine{440.0, 3000.0, 0.2});
  Fill(2, SteadySine{440.0, 6000.0, 1.4});
  SetTrack(437.0f);
  EXPECT_NEAR(Remeasure(true), 440.0f, 0.5f);
  EXPECT_EQ(results_[0].amplitude, -1.0);
  EXPECT_LT(std::abs(Decibels(results_[1].amplitude / 3000.0)), 0.5);
  EXPECT_LT(std::abs(Decibels(results_[2].amplitude / 6000.0)), 0.5);
  for (int32_t channel : {1, 2}) {
    EXPECT_EQ(results_[channel].stage, BandStageCount);
    EXPECT_EQ(results_[channel].workingEnd - results_[channel].workingStart, 2 * FrameLength);
  }
  Remeasure(true, true);
  EXPECT_EQ(results_[1].stage, -1);
}

TEST_F(RemeasureTest, ChirpsStayInsideTheEstimateAndTheCallersTrack)
{
  MakeContext();
  Fill(0, SteadySine{440.0, 8000.0, 0.0});
  const struct {
    const char* name;
    int32_t trackStart;
    int32_t trackLength;
    int32_t measureFirst;  // frames
    int32_t measureEnd;
  } cases[] = {
      {"window of 100 frames over a longer track", kRemeasureFrame - 60, 200, kRemeasureFrame - 50, kRemeasureFrame + 50},
      {"track shorter than the window", kRemeasureFrame - 1, 3, kRemeasureFrame - 20, kRemeasureFrame + 20},
      {"window starting before the track", kRemeasureFrame - 2, 30, kRemeasureFrame - 5, kRemeasureFrame + 5},
  };
  for (const auto& c : cases) {
    // The guard values after the caller's track must stay as they are.
    std::vector<float> values(static_cast<size_t>(c.trackLength) + 8, -5.0f);
    for (int32_t i = 0; i < c.trackLength; ++i) values[static_cast<size_t>(i)] = 430.0f + 0.1f * i;
    PartialEstimate results[3] = {};
    WVRemeasurePartial(Sources(), kRemeasureFrame, {values.data(), c.trackStart, c.trackLength}, c.measureFirst * FrameLength,
                       c.measureEnd * FrameLength, 0.0f, c.measureFirst * FrameLength, c.measureEnd * FrameLength,
                       results, true, false);
    for (size_t i = static_cast<size_t>(c.trackLength); i < values.size(); ++i) EXPECT_EQ(values[i], -5.0f) << c.name;
    // Frames before the track's start give no chirp; the first chirp is at
    // the track's first frame pair inside the window.
    const int32_t firstChirp = std::max(c.trackStart, c.measureFirst) - c.measureFirst;
    for (int32_t k = 0; k < firstChirp && k < kEstimateTrackFrames; ++k) EXPECT_EQ(results[0].track[k], 0.0) << c.name;
    EXPECT_NE(results[0].track[firstChirp], 0.0) << c.name;
    EXPECT_TRUE(std::isfinite(results[0].strength)) << c.name;
  }
}

}  // namespace
