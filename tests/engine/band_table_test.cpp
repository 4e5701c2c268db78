// The band table at the common rates and at the rates that need more bands
// than the common ones, the band lookups, and the smoothing lengths.
#include <gtest/gtest.h>

#include <vector>

#include "../support/engine_driver.h"
#include "engine/band_table.h"
#include "engine/engine_params.h"
#include "engine/worker_pool.h"

namespace {

class BandTableTest : public enginetest::EngineTest {
 protected:
  void DeriveFor(uint32_t rate)
  {
    AddAnalysisTrack(rate);
    ASSERT_TRUE(StartAnalysisWorkers(false, true));
  }

  static std::vector<int32_t> BinCounts()
  {
    std::vector<int32_t> bins;
    for (const AnalysisBand& band : AnalysisBands) {
      if (band.id == 0) break;
      bins.push_back(static_cast<int32_t>(band.binCount));
    }
    return bins;
  }
};

TEST_F(BandTableTest, At44100ElevenBandsFrom34BinsToAFiveBinLast)
{
  DeriveFor(44100);
  const std::vector<int32_t> expected{34, 40, 48, 48, 48, 48, 48, 48, 48, 48, 5};
  EXPECT_EQ(BinCounts(), expected);
  const double w = 44100.0 / 1024.0;
  EXPECT_FLOAT_EQ(AnalysisBands[0].startFrequency, static_cast<float>(0.5 * w));
  EXPECT_NEAR(AnalysisBands[0].endFrequency, 34.5 * w, 0.01);  // 1486 Hz
  EXPECT_NEAR(AnalysisBands[1].endFrequency, 74.5 * w, 0.01);  // 3208 Hz
  for (int32_t i = 0; i < 11; ++i) {
    EXPECT_EQ(AnalysisBands[i].id, i + 4);
    if (i > 0) {
      EXPECT_FLOAT_EQ(AnalysisBands[i].startFrequency, AnalysisBands[i - 1].endFrequency);
    }
  }
  EXPECT_EQ(AnalysisBands[11].id, 0);
  EXPECT_FLOAT_EQ(AnalysisBands[11].endFrequency, 0.0f);
}

TEST_F(BandTableTest, At48000TenBands)
{
  DeriveFor(48000);
  EXPECT_EQ(BinCounts().size(), 10u);
}

// Band widths below 43 Hz need more bands than the common rates: every
// band and the terminator must fit the table.
TEST_F(BandTableTest, NarrowBandRatesStayWithinTheTable)
{
  const struct {
    uint32_t rate;
    size_t bands;
  } cases[] = {{37800, 12}, {33000, 13}, {65536, 14}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    DeriveFor(c.rate);
    const std::vector<int32_t> bins = BinCounts();
    EXPECT_EQ(bins.size(), c.bands);
    EXPECT_EQ(AnalysisBands[c.bands].id, 0);
    EXPECT_LT(AnalysisBands[c.bands - 1].endFrequency, 20000.0f);
  }
}

TEST_F(BandTableTest, LookupsByIdAndBin)
{
  DeriveFor(44100);
  const AnalysisBand& band = AnalysisBands[2];  // id 6, 48 bins
  const float width = (band.endFrequency - band.startFrequency) / band.binCount;
  EXPECT_EQ(FindBand(6), &band);
  for (const uint8_t missing : {0, 1, 3, 15, 200}) EXPECT_EQ(FindBand(missing), nullptr) << int{missing};

  EXPECT_FLOAT_EQ(BandBinFrequency(6, 1), band.startFrequency);
  EXPECT_FLOAT_EQ(BandBinFrequency(6, 48), band.startFrequency + 47 * width);
  EXPECT_EQ(BandBinFrequency(6, 49), 0.0f);
  EXPECT_EQ(BandBinFrequency(99, 1), 0.0f);

  EXPECT_EQ(BandBinIndex(6, band.startFrequency), 1);
  EXPECT_EQ(BandBinIndex(6, band.startFrequency - 0.5f * width), 1);
  EXPECT_EQ(BandBinIndex(6, band.startFrequency - 0.6f * width), 0);
  EXPECT_EQ(BandBinIndex(6, band.startFrequency + 47.4f * width), 48);
  EXPECT_EQ(BandBinIndex(6, band.startFrequency + 48.6f * width), 0);
  EXPECT_EQ(BandBinIndex(99, band.startFrequency), 0);
}

TEST_F(BandTableTest, SmoothingFramesAt44100)
{
  DeriveFor(44100);
  const struct {
    uint16_t option;
    uint8_t kind;
    float frequency;
    int32_t frames;
  } cases[] = {
      {8, 1, 50.0f, 16},   // 20 / 50 = 0.4 s, capped at 0.19 s below 75 Hz
      {8, 1, 100.0f, 15},  // capped at 0.17 s from 75 Hz
      {8, 1, 200.0f, 9},   // 0.1 s
      {8, 1, 500.0f, 5},   // 0.04 s raised to 0.06 s
      {8, 1, 1500.0f, 4},  // 0.05 s above 1000 Hz
      {1, 1, 50.0f, 4},    // the single-voice option: 0.05 s
      {8, 4, 50.0f, 1},    // band tracks
      {8, 0, 50.0f, 1},
  };
  for (const auto& c : cases) {
    MaxNotesRipOption = c.option;
    EXPECT_EQ(WVSmoothingFrames(c.kind, c.frequency), c.frames) << c.option << " " << int{c.kind} << " " << c.frequency;
  }
}

}  // namespace
