#include "engine/spectral_measures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "document/level_helpers.h"
#include "engine/peak_tracks.h"
#include "peak_structure_fixture.h"

namespace {

using enginetest::PeakStructureTest;

class SpectralMeasuresTest : public PeakStructureTest {
 protected:
  // Empty tables with uncomputed caches.
  void MakeEmpty() {
    MakeContext();
    BuildPeakStructure(*context_);
  }
  // A marked entry of a table holding the frequency, its region the bin.
  void MarkAt(int32_t table, int32_t frame, double hertz, float level) {
    const int32_t bin = table == 0 ? CoarseEntry(hertz) : FineEntry(hertz);
    SpectralBin& entry = Entry(table, frame, bin);
    entry.magnitude = level;
    entry.markedMagnitude = level;
    entry.regionFirstBin = static_cast<uint16_t>(bin);
    entry.regionLastBin = static_cast<uint16_t>(bin);
  }
};

// Which table each mode and frequency reads.
TEST_F(SpectralMeasuresTest, TheLevelReadsTheTablesItsModeAndFrequencyAllow) {
  MakeEmpty();
  const int32_t frame = Own(20);
  const float weight = static_cast<float>(DbToFactor(15));
  for (const double hertz : {100.0, 200.0, 800.0}) {
    MarkAt(0, frame, hertz, 1000.0f);
    MarkAt(1, frame, hertz, 3000.0f);
  }
  const struct {
    float hertz;
    int32_t mode;
    float expected;
  } cases[] = {
      {800.0f, 0, 0.0f},             // above 750 Hz
      {100.0f, 0, 0.0f},             // coarse needs 150 Hz, fine needs mode 2
      {100.0f, 2, 3000.0f * weight},  // fine only
      {200.0f, 1, 1000.0f * weight},  // coarse only
      {200.0f, 2, 3000.0f * weight},  // the finer table's louder region counts
      {200.0f, 4, 3000.0f * weight},  // plain magnitudes, the frame alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hertz << " Hz mode " << c.mode);
    EXPECT_FLOAT_EQ(SpectralLevelAt(*context_, frame, 0, c.mode, c.hertz), c.expected);
  }
  // A neighbour frame counts without the own frame's 15 dB; plain
  // magnitudes show where marked ones are 0.
  Entry(0, frame + 1, CoarseEntry(400.0)).magnitude = 500.0f;
  EXPECT_FLOAT_EQ(SpectralLevelAt(*context_, frame, 0, 3, 400.0f), 500.0f);
  EXPECT_EQ(SpectralLevelAt(*context_, frame, 0, 1, 400.0f), 0.0f);
}

TEST_F(SpectralMeasuresTest, ASecondQueryAnswersFromTheCache) {
  MakeEmpty();
  const int32_t frame = Own(20);
  MarkAt(0, frame, 300.0, 1000.0f);
  const float first = SpectralLevelAt(*context_, frame, 0, 0, 300.0f);
  EXPECT_GT(first, 0.0f);
  MarkAt(0, frame, 300.0, 9000.0f);
  EXPECT_EQ(SpectralLevelAt(*context_, frame, 0, 0, 300.0f), first);
  EXPECT_GT(SpectralLevelAt(*context_, frame, 0, 4, 300.0f), first);  // another mode's slot
  EXPECT_NEAR(NormalisedLevelAt(*context_, frame, 0, 0, 300.0f), first / (FftBaseSize * 2.0 * 0.7071067812), 1e-3);
}

// A marked transient two frames before and after the measured frame cuts
// the window at them; without marks it is the window of the frequency.
TEST_F(SpectralMeasuresTest, AWindowStopsAtTheNearestTransients) {
  MakeEmpty();
  const int32_t frame = Own(30);
  const float hertz = 500.0f;
  const SampleSpan plain = AnalysisFrameSpan(frame, false, hertz);
  SampleSpan span = AnalysisFrameSpan(*context_, frame, 0, false, hertz);
  EXPECT_EQ(span.start, plain.start);
  EXPECT_EQ(span.end, plain.end);
  ASSERT_LT(plain.start, (frame - 2) * FrameLength);
  ASSERT_GT(plain.end, (frame + 3) * FrameLength);
  const float transient = static_cast<float>(9.0 * FftBaseSize * 2.0 * 0.7071067812);
  MarkAt(0, frame - 2, hertz + 150.0, transient);
  MarkAt(0, frame + 2, hertz - 150.0, transient);
  MarkAt(0, frame + 1, hertz + 250.0, transient);  // beyond 180 Hz: not seen
  MakeCachesUncomputed();
  span = AnalysisFrameSpan(*context_, frame, 0, false, hertz);
  EXPECT_EQ(span.start, (frame - 1) * FrameLength);
  EXPECT_EQ(span.end, (frame + 2) * FrameLength);
  const FrameSpan frames = AnalysisFrameRange(*context_, frame, 0, false, hertz);
  EXPECT_EQ(frames.first, frame - 1);
  EXPECT_EQ(frames.end, frame + 2);
}

TEST(PartialCloseness, FallsToZeroAtASemitoneOrTenHertz) {
  const struct {
    float peakPitch, partialPitch, peakHertz, partialHertz, expected;
  } cases[] = {
      {69.0f, 69.0f, 440.0f, 440.0f, 1.0f},
      {69.95f, 69.0f, 464.0f, 440.0f, 0.0f},
      {69.0f, 69.95f, 440.0f, 464.0f, 0.0f},
      {69.475f, 69.0f, 452.0f, 440.0f, 0.5f},
      // Below 166.1581 Hz, where 0.95 semitone is less than 10.1 Hz, the
      // closeness lasts until 10.1 Hz.
      {40.0f, 41.666f, 100.0f, 110.1f, 0.0f},
      {40.853f, 40.0f, 105.05f, 100.0f, 0.5f},
      {60.0f, 60.5f, 262.0f, 272.1f, 0.4736842f},  // above 166.1581 Hz only the pitch counts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.peakHertz << " vs " << c.partialHertz);
    EXPECT_NEAR(PartialCloseness(c.peakPitch, c.partialPitch, c.peakHertz, c.partialHertz), c.expected, 1e-5);
  }
}

TEST_F(SpectralMeasuresTest, PansSidesAndBins) {
  MakeContext();
  const int32_t buffers = ChannelBufferCount;
  SpectralPeak left{};
  SpectralPeak right{};
  left.pan = -20000;
  right.pan = 20000;
  EXPECT_TRUE(PeakPanTest(left, right));
  EXPECT_EQ(PanSide(-20000), 0);
  ChannelBufferCount = 3;
  EXPECT_FALSE(PeakPanTest(left, right));
  right.pan = 8672;
  EXPECT_TRUE(PeakPanTest(left, right));
  const struct {
    int16_t pan;
    int32_t side;
  } sides[] = {{-18433, 1}, {-18432, 0}, {0, 0}, {18432, 0}, {18433, 2}};
  for (const auto& s : sides) EXPECT_EQ(PanSide(s.pan), s.side) << s.pan;
  ChannelBufferCount = buffers;

  EXPECT_TRUE(PansNear(100, 5732));
  EXPECT_FALSE(PansNear(100, 5733));
  EXPECT_FALSE(PansNear(-5633, 0));
  const double width = ReferenceBinWidth;
  EXPECT_EQ(FrequencyToBin(static_cast<float>(40 * width)), 39);
  EXPECT_EQ(FrequencyToBin(static_cast<float>(40.49 * width)), 39);
  EXPECT_EQ(FrequencyToBin(static_cast<float>(40.5 * width)), 40);
  EXPECT_EQ(FrequencyToBin(0.0f), -1);
}

TEST_F(SpectralMeasuresTest, BinsAreOrderedLoudestFirstAndStably) {
  MakeContext();
  std::vector<BinPeak> row(static_cast<size_t>(FftBaseSize));
  row[7].level = 3.0f;
  row[2].level = 5.0f;
  row[9].level = 3.0f;
  std::vector<uint16_t> order(static_cast<size_t>(PeakBinCount));
  SortBinsByLevel(row.data(), order.data());
  EXPECT_EQ(order[0], 2);
  EXPECT_EQ(order[1], 7);
  EXPECT_EQ(order[2], 9);
  EXPECT_EQ(order[3], 0);
  // A level below 0 comes after every silent bin.
  row[4].level = -1.0f;
  SortBinsByLevel(row.data(), order.data());
  EXPECT_EQ(order[6], 5) << "the silent bins keep their order, bin 4 left out";
  EXPECT_EQ(order.back(), 4);
}

}  // namespace
