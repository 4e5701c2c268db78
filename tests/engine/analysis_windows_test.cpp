// The measurement windows without a context.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../support/engine_driver.h"
#include "engine/analysis_windows.h"
#include "engine/engine_params.h"
#include "engine/worker_pool.h"

namespace {

class AnalysisWindowsTest : public enginetest::EngineTest {
 protected:
  void SetUp() override
  {
    EngineTest::SetUp();
    AddAnalysisTrack(44100);
    ASSERT_TRUE(StartAnalysisWorkers(false, true));
  }
};

TEST_F(AnalysisWindowsTest, WindowLengthsAt44100)
{
  const struct {
    bool isShort;
    float frequency;
    uint32_t samples;
  } cases[] = {
      {false, 440.0f, 3007},   // 30 periods
      {false, 20.6f, 6615},    // at most 0.15 s
      {false, 5000.0f, 1103},  // at least 0.025 s
      {true, 440.0f, 1103},    // 8 periods (802) raised to 0.025 s
      {true, 200.0f, 1544},    // 8 periods (1764) cut to 0.035 s
      {true, 300.0f, 1176},
      {false, 0.0f, 0},
      {false, std::numeric_limits<float>::quiet_NaN(), 0},
      {false, -440.0f, 6615},  // a negative count of periods never binds
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowSamplesForFrequency(c.isShort, c.frequency), c.samples) << c.isShort << " " << c.frequency;
  }
}

// The window never reaches into the frames the successor block analyses
// again; the cap is an unsigned value, so a negative one never binds.
TEST_F(AnalysisWindowsTest, BlockCapBindsOnlyWhenPositive)
{
  MainPassLookahead = 60;
  EXPECT_EQ(WindowSamplesForFrequency(false, 20.6f), 4u * 512u);
  MainPassLookahead = 70;
  EXPECT_EQ(WindowSamplesForFrequency(false, 20.6f), 6615u);
}

TEST_F(AnalysisWindowsTest, SpansAreCentredOnTheFrameAndStartAtZero)
{
  const SampleSpan centred = AnalysisFrameSpan(64, false, 440.0f);
  EXPECT_EQ(centred.start, 64 * 512 + 256 - 3007 / 2);
  EXPECT_EQ(centred.end, centred.start + 3007);
  const SampleSpan early = AnalysisFrameSpan(1, false, 440.0f);
  EXPECT_EQ(early.start, 0);
  EXPECT_EQ(early.end, 3007);

  EXPECT_EQ(SamplesToFrames({512, 1024}).first, 1);
  EXPECT_EQ(SamplesToFrames({512, 1024}).end, 2);
  EXPECT_EQ(SamplesToFrames({511, 1025}).first, 0);
  EXPECT_EQ(SamplesToFrames({511, 1025}).end, 3);

  // The band floor's window centred on frame 64 reaches back 6 frames.
  const FrameSpan floor = AnalysisFrameRange(64, false, 20.6f);
  EXPECT_EQ(floor.first, 58);
  EXPECT_EQ(floor.end, 71);
  const AnalysisWindow both = AnalysisSpanAndFrames(64, false, 20.6f);
  EXPECT_EQ(both.frames.first, floor.first);
  EXPECT_EQ(both.samples.start, AnalysisFrameSpan(64, false, 20.6f).start);
}

}  // namespace
