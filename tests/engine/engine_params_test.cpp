// The engine parameters derived from a track's timing, checked against the
// values the rules give at the rates the engine analyses.
#include <gtest/gtest.h>

#include <cstdint>

#include "../support/engine_driver.h"
#include "engine/engine_params.h"
#include "engine/worker_pool.h"

namespace {

using enginetest::EngineTest;

// The expected size is the largest power of two within rate / 15, up to 32768. 60 / 15 is exactly
// 4 and 7680 / 15 exactly 512, so a quotient that is itself a power of two is kept. 600000 / 15 =
// 40000 gives 32768 by the rule, while 4000000 / 15 would allow 262144 and shows the cap.
TEST(FftSizeForRate, IsTheLargestPowerOfTwoNotAboveAFifteenthOfTheRate)
{
  const struct {
    uint32_t rate;
    int32_t size;
  } cases[] = {
      {8000, 512}, {44100, 2048}, {48000, 2048}, {96000, 4096}, {45, 2}, {60, 4}, {7680, 512},
      {7665, 256},  // x = 511.5001: the next power of two is not reached
      {600000, 32768}, {4000000, 32768},
  };
  for (const auto& c : cases) EXPECT_EQ(FftSizeForRate(c.rate), c.size) << c.rate;
}

class EngineParamsTest : public EngineTest {};

TEST_F(EngineParamsTest, ValuesAtTheCommonRates)
{
  const struct {
    uint32_t rate;
    int32_t peakBins;
    int32_t usableBins;
    int32_t lookAhead;
    int32_t clipMargin;
    int32_t mainPassLookahead;
  } cases[] = {
      {8000, 512, 512, 4, 20, 24},
      {44100, 400, 2048, 3, 14, 17},
      {48000, 368, 2048, 3, 15, 18},
      {96000, 368, 2049, 3, 15, 18},
      {192000, 368, 2049, 3, 15, 18},
  };
  // Each start overwrites the same globals, so a row's expectations must follow its own start.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    AddAnalysisTrack(c.rate);
    ASSERT_TRUE(StartAnalysisWorkers(false, true));
    EXPECT_EQ(PeakBinCount, c.peakBins);
    EXPECT_EQ(UsableBinCount, c.usableBins);
    EXPECT_EQ(LookAheadFrames, c.lookAhead);
    EXPECT_EQ(ClipMargin, c.clipMargin);
    // The expected value is the sum of the two before it, as in 3 + 14 = 17 at 44100.
    EXPECT_EQ(MainPassLookahead, c.mainPassLookahead);
    EXPECT_EQ(FramesPerBlock, 64);
    // Three blocks of 64 frames; with the 64-sample frame at 8000 Hz that makes 12288.
    EXPECT_EQ(ChannelBufferSamples, 3 * 64 * FrameLength);
    EXPECT_FLOAT_EQ(LowerAnalysisLimit, 31.0f);
    EXPECT_FLOAT_EQ(UpperAnalysisLimit, 4300.0f);
  }
}

TEST_F(EngineParamsTest, HannTableAt44100IsSixFramesEachSide)
{
  AddAnalysisTrack(44100);
  ASSERT_TRUE(StartAnalysisWorkers(false, true));
  ASSERT_EQ(HannWindowTable.size(), 6144u);
  EXPECT_DOUBLE_EQ(HannWindowTable.front(), 0.0);
  EXPECT_DOUBLE_EQ(HannWindowTable.back(), 0.0);
  // The even-length table has no sample at its centre, 3071.5, so the nearest ones fall just short
  // of 1.
  EXPECT_NEAR(HannWindowTable[3071], 1.0, 1e-6);
  EXPECT_DOUBLE_EQ(ReferenceBinWidth, 22050.0 / 2048.0);
}

// The analysis is bound to the track that was current at the start.
TEST_F(EngineParamsTest, ParametersComeFromTheCurrentTrackWhichIsBound)
{
  AddAnalysisTrack(48000);
  const int32_t second = AddAnalysisTrack(8000);
  ASSERT_TRUE(StartAnalysisWorkers(false, true));
  EXPECT_EQ(BoundTrack, second);
  EXPECT_EQ(SampleRate, 8000u);
  EXPECT_EQ(FrameLength, 64);
}

TEST_F(EngineParamsTest, TracksTheEngineCannotAnalyseAreRefusedWithNothingChanged)
{
  AddAnalysisTrack(44100);
  ASSERT_TRUE(StartAnalysisWorkers(false, true));
  // 7999 and 192001 lie one step outside the accepted range, whose ends pass in the table above.
  // The refused track is already the current one, yet the rate and BoundTrack must stay those of
  // the first start.
  for (const uint32_t rate : {4000u, 7999u, 192001u, 384000u}) {
    SCOPED_TRACE(rate);
    AddAnalysisTrack(rate);
    EXPECT_FALSE(StartAnalysisWorkers(false, true));
    EXPECT_FALSE(StartAnalysisWorkers(true, false));
    EXPECT_EQ(SampleRate, 44100u);
    EXPECT_EQ(BoundTrack, 0);
  }
  trackStore().current = -1;
  EXPECT_FALSE(StartAnalysisWorkers(false, true));
}

// Only 8- and 16-bit samples reach the channel buffers; a pool over others
// would analyse silence.
TEST_F(EngineParamsTest, ChannelBuffersOfOtherSampleWidthsStartNoPool)
{
  for (const int32_t bits : {24, 32, 0}) {
    AddAnalysisTrack(44100, 2, bits);
    PlanSections(44100);
    // This start and the one below differ only in the second argument, which decides whether the
    // sample width matters.
    EXPECT_FALSE(StartAnalysisWorkers(true, false)) << bits;
    EXPECT_EQ(WorkerCount, 0);
    EXPECT_TRUE(StartAnalysisWorkers(true, true)) << "the parameters do not depend on the samples";
  }
}

TEST_F(EngineParamsTest, ProcessorCountIsBetweenOneAndOneHundredTwentyEight)
{
  // Only the first element names std::pair; the bare braces after it take their type from it.
  for (const auto& [logical, engine] : {std::pair{0, 1}, {1, 1}, {6, 6}, {128, 128}, {500, 128}}) {
    LogicalProcessorCount = logical;
    EXPECT_EQ(EngineProcessorCount(), engine) << logical;
  }
}

}  // namespace
