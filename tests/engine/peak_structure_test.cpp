#include "engine/peak_structure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "document/level_helpers.h"
#include "engine/spectral_measures.h"
#include "peak_structure_fixture.h"

namespace {

using enginetest::PeakStructureTest;

using testsignal::kTwoPi;

// A 60 Hz burst of `seconds` with a Hann envelope, centred on sample centre.
std::function<double(int32_t)> Thump(double amplitude, double seconds, int32_t centre) {
  return [=](int32_t i) {
    const double t = (i - centre) / static_cast<double>(SampleRate);
    if (std::fabs(t) >= seconds / 2) return 0.0;
    const double envelope = 0.5 + 0.5 * std::cos(kTwoPi * t / seconds);
    return amplitude * envelope * std::sin(kTwoPi * 60.0 * i / SampleRate);
  };
}

TEST(PeakThresholds, FallFromLowToMidFrequencies) {
  const struct {
    double centroid;
    double loud;
    double follow;
  } cases[] = {{60.0, 128.0, 4.0478}, {100.0, 128.0, 4.0478}, {130.0, 87.6, 4.0}, {200.0, 48.0, 4.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.centroid);
    const PeakThresholdPair t = PeakThresholds(c.centroid, 1.0);
    EXPECT_NEAR(t.loud, c.loud, 1e-3);
    EXPECT_NEAR(t.follow, c.follow, 1e-3);
  }
}

// A steady low tone is a partial, a short low burst a transient, and a
// region above 250 Hz is never examined.
TEST_F(PeakStructureTest, LowRegionsAreClearedWhenTheyLastAndMarkedWhenTheyDoNot) {
  MakeContext();
  const int32_t centre = (context_->job.firstFrame + FramesPerBlock / 2) * FrameLength;
  const struct {
    const char* name;
    std::function<double(int32_t)> signal;
    double low;
    double high;
    bool marked;
  } cases[] = {
      {"steady 60 Hz", Sine(4000.0, 60.0), 40.0, 80.0, false},
      {"40 ms 60 Hz thump", Thump(600.0, 0.040, centre), 40.0, 80.0, true},
      {"steady 300 Hz", Sine(4000.0, 300.0), 280.0, 320.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeContext();
    Analyse(c.signal);
    int32_t marked = 0;
    int32_t heads = 0;
    for (int32_t frame = Own(0); frame < context_->job.endFrame; ++frame) {
      for (const SpectralBin* head : Heads(frame, c.low, c.high)) {
        ++heads;
        EXPECT_TRUE(head->mark == kMarkNone || head->mark == kMarkTransient) << int(head->mark);
        if (head->mark == kMarkTransient) ++marked;
      }
    }
    EXPECT_GT(heads, 0);
    if (c.marked) EXPECT_GT(marked, 0);
    else EXPECT_EQ(marked, 0);
    if (c.high < 100.0) {
      // The marked level the finer table gives: the thump's, not the tone's.
      const float level = SpectralLevelAt(*context_, centre / FrameLength, 0, 2, 60.0f);
      if (c.marked) EXPECT_GT(level, 0.0f);
      else EXPECT_EQ(level, 0.0f);
    }
    context_.reset();
  }
}

// A single-bin low region, loud for a number of frames in hand-built
// tables: the needed count clears it, one frame fewer marks it.
TEST_F(PeakStructureTest, ALowRegionNeedsFivePeriodsOfLoudFrames) {
  MakeContext();
  const int32_t bin = FineEntry(60.0);
  const double centroid = (bin + 1) * FineWidth();
  const int32_t needed = std::max(
      1, static_cast<int32_t>(std::max(std::min(1.0, 5.0 / centroid), 0.05) / SecondsPerFrame + 0.5));
  const double magnitude = 200.0 * PeakScale();
  for (const int32_t frames : {needed, needed - 1}) {
    SCOPED_TRACE(frames);
    MakeContext();
    for (int32_t k = 0; k < frames; ++k) Entry(1, Own(10 + k), bin).magnitude = static_cast<float>(magnitude);
    BuildPeakStructure(*context_);
    for (int32_t k = 0; k < frames; ++k) {
      const SpectralBin& entry = Entry(1, Own(10 + k), bin);
      EXPECT_NEAR(entry.centroid, centroid, 1e-3);
      if (frames == needed) {
        EXPECT_EQ(entry.mark, kMarkNone);
        EXPECT_EQ(entry.markedMagnitude, 0.0f);
      } else {
        EXPECT_EQ(entry.mark, kMarkTransient);
        EXPECT_FLOAT_EQ(entry.markedMagnitude, static_cast<float>(magnitude));
      }
    }
    context_.reset();
  }
}

// Regions: a falling skirt joins its peak; the region's bins are those
// above -10 dB of the peak; a rising bin starts a region of its own.
TEST_F(PeakStructureTest, RegionsGatherTheirFallingSkirts) {
  MakeContext();
  SpectralBin* row = Row(1, Own(5));
  const float skirt[] = {100, 400, 1000, 500, 200, 300};  // bins 20 .. 25
  for (int32_t k = 0; k < 6; ++k) row[20 + k].magnitude = skirt[k];
  BuildPeakStructure(*context_);
  // Bin 22's region walks 20 .. 24; bin 25 (rising after 24) is its own.
  // Both are low candidates too weak to examine, so they keep their values.
  const SpectralBin& head = row[22];
  EXPECT_EQ(head.regionFirstBin, 21);
  EXPECT_EQ(head.regionLastBin, 23);
  const double weighted = 100 * 21 + 400 * 22 + 1000 * 23 + 500 * 24 + 200 * 25;
  EXPECT_NEAR(head.centroid, weighted / 2200.0 * FineWidth(), 1e-3);
  EXPECT_FLOAT_EQ(head.magnitude, 2200.0f);
  for (const int32_t walked : {20, 21, 23, 24}) EXPECT_EQ(row[walked].magnitude, 0.0f) << walked;
  EXPECT_FLOAT_EQ(row[25].magnitude, 300.0f);
  for (int32_t bin = 21; bin <= 23; ++bin) EXPECT_FLOAT_EQ(row[bin].regionLevel, 2200.0f);
  EXPECT_EQ(row[25].regionFirstBin, 25);
}

// Of two equally loud peaks the lower bin's is taken first, so the dip
// between them joins its region, whatever the row held before.
TEST_F(PeakStructureTest, OfTwoEqualPeaksTheLowerBinTakesTheDipBetweenThem) {
  MakeContext();
  SpectralBin* row = Row(1, Own(5));
  const float peaks[] = {1000, 600, 1000};  // bins 40 .. 42
  for (int32_t k = 0; k < 3; ++k) row[40 + k].magnitude = peaks[k];
  BuildPeakStructure(*context_);
  EXPECT_FLOAT_EQ(row[40].magnitude, 1600.0f);
  EXPECT_EQ(row[40].regionLastBin, 41);
  EXPECT_EQ(row[41].magnitude, 0.0f);
  EXPECT_FLOAT_EQ(row[42].magnitude, 1000.0f);
  EXPECT_EQ(row[42].regionFirstBin, 42);
}

// The regions of a row, taken the plain way: every bin in turn, loudest
// first (equal ones in bin order), heads a region unless an earlier walk
// took it. First and last bin of each bin's region, 0 for walked bins.
std::vector<std::pair<int32_t, int32_t>> PlainRegions(std::vector<float> magnitudes) {
  const auto count = static_cast<int32_t>(magnitudes.size());
  std::vector<int32_t> order(magnitudes.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return magnitudes[a] > magnitudes[b]; });
  std::vector<std::pair<int32_t, int32_t>> regions(magnitudes.size(), {0, 0});
  for (const int32_t peak : order) {
    const double v = magnitudes[peak];
    if (v == 0.0) continue;
    int32_t first = peak;
    int32_t last = peak;
    double sum = v;
    for (const int32_t step : {+1, -1}) {
      double previous = v;
      for (int32_t bin = peak + step; bin >= 0 && bin < count; bin += step) {
        const double m = magnitudes[bin];
        if (m == 0.0 || m > previous) break;
        sum += m;
        if (m > DbToFactor(-10) * v) {
          first = std::min(first, bin);
          last = std::max(last, bin);
        }
        magnitudes[bin] = 0.0f;
        regions[bin] = {0, 0};
        previous = m;
      }
    }
    magnitudes[peak] = static_cast<float>(sum);
    regions[peak] = {first, last};
  }
  return regions;
}

// Rows of few distinct levels, so that equal neighbours, plateaus and
// walks that meet are common: every bin's region is the plain one.
TEST_F(PeakStructureTest, RegionsOfRowsWithManyTiesAreThePlainOnes) {
  for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
    MakeContext();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> level(0, 5);
    std::vector<float> magnitudes(static_cast<size_t>(PeakBinCount));
    for (float& magnitude : magnitudes) magnitude = 1000.0f * static_cast<float>(level(random) / 2);
    SpectralBin* row = Row(1, Own(5));
    for (int32_t bin = 0; bin < PeakBinCount; ++bin) row[bin].magnitude = magnitudes[static_cast<size_t>(bin)];
    BuildPeakStructure(*context_);
    const std::vector<std::pair<int32_t, int32_t>> plain = PlainRegions(magnitudes);
    for (int32_t bin = 0; bin < PeakBinCount; ++bin) {
      ASSERT_EQ(row[bin].regionFirstBin, plain[static_cast<size_t>(bin)].first) << "seed " << seed << " bin " << bin;
      ASSERT_EQ(row[bin].regionLastBin, plain[static_cast<size_t>(bin)].second) << "seed " << seed << " bin " << bin;
    }
    context_.reset();
  }
}

// A broadband rise of 10 dB on the coarse table is marked in its frame and
// carried into the next ones while they stay loud; the spectral level near
// any frequency up to 750 Hz answers it.
TEST_F(PeakStructureTest, ABroadbandRiseIsSeenByTheSpectralLevel) {
  MakeContext();
  const double threshold = FftBaseSize * 2.0 * 0.7071067812 * 8.0;
  const int32_t rise = Own(20);
  const float quiet = static_cast<float>(2.0 * threshold);
  const float loud = static_cast<float>(4.0 * quiet);
  for (int32_t frame = FirstFrame() - 1; frame <= LastFrame(); ++frame) {
    SpectralBin* row = Row(0, frame);
    for (int32_t bin = 0; bin < PeakBinCount; ++bin) row[bin].magnitude = frame < rise ? quiet : loud;
  }
  BuildPeakStructure(*context_);
  const float weight = static_cast<float>(DbToFactor(15));
  for (const float hertz : {300.0f, 500.0f, 700.0f}) {
    SCOPED_TRACE(hertz);
    EXPECT_EQ(SpectralLevelAt(*context_, rise - 1, 0, 0, hertz), 0.0f);
    EXPECT_FLOAT_EQ(SpectralLevelAt(*context_, rise, 0, 0, hertz), loud * weight);
    EXPECT_FLOAT_EQ(SpectralLevelAt(*context_, rise + 2, 0, 0, hertz), loud * weight);
    EXPECT_EQ(SpectralLevelAt(*context_, rise + 3, 0, 0, hertz), 0.0f);
  }
}

// Without a predecessor (a section's first block) the first frame is judged
// against the block's own spectrum of the frame before: sound held through
// it is no rise, sound after silence is.
TEST_F(PeakStructureTest, TheFirstFrameOfASectionRisesOnlyOverItsOwnFrameBefore) {
  for (const bool silentBefore : {false, true}) {
    SCOPED_TRACE(silentBefore);
    MakeContext();
    const float loud = static_cast<float>(FftBaseSize * 2.0 * 0.7071067812 * 64.0);
    for (int32_t frame = context_->job.firstFrame - SpectrumMargin; frame <= LastFrame(); ++frame) {
      SpectralBin* row = Row(0, frame);
      const float magnitude = silentBefore && frame < FirstFrame() ? 0.0f : loud;
      for (int32_t bin = 0; bin < PeakBinCount; ++bin) row[bin].magnitude = magnitude;
    }
    BuildPeakStructure(*context_);
    const float risen = silentBefore ? loud * static_cast<float>(DbToFactor(15)) : 0.0f;
    for (const int32_t frame : {FirstFrame(), Own(0), Own(1)}) {
      EXPECT_FLOAT_EQ(SpectralLevelAt(*context_, frame, 0, 0, 500.0f), risen) << frame - FirstFrame();
    }
  }
}

// A rise marks the two frames after it: one just before the first frame
// marks the first frames as it would with no block border before them.
TEST_F(PeakStructureTest, ARiseJustBeforeTheFirstFrameMarksTheFramesAfterIt) {
  const double threshold = FftBaseSize * 2.0 * 0.7071067812 * 8.0;
  const float quiet = static_cast<float>(2.0 * threshold);
  const float loud = static_cast<float>(4.0 * quiet);
  const float marked = loud * static_cast<float>(DbToFactor(15));
  for (const int32_t before : {1, 2}) {
    SCOPED_TRACE(before);
    MakeContext();
    const int32_t rise = FirstFrame() - before;
    for (int32_t frame = context_->job.firstFrame - SpectrumMargin; frame <= LastFrame(); ++frame) {
      SpectralBin* row = Row(0, frame);
      for (int32_t bin = 0; bin < PeakBinCount; ++bin) row[bin].magnitude = frame < rise ? quiet : loud;
    }
    BuildPeakStructure(*context_);
    for (int32_t frame = FirstFrame(); frame <= rise + 3; ++frame)
      EXPECT_FLOAT_EQ(SpectralLevelAt(*context_, frame, 0, 0, 500.0f), frame <= rise + 2 ? marked : 0.0f)
          << frame - FirstFrame();
  }
}

// A tone entering beside a held one fills only a few bins of each sub-window
// about it; the held tone's steady bins must not hide its rise.
TEST_F(PeakStructureTest, AToneEnteringOverAHeldToneHasItsRiseMarked) {
  MakeContext();
  const double threshold = FftBaseSize * 2.0 * 0.7071067812 * 8.0;
  const int32_t rise = Own(20);
  const float held = static_cast<float>(4.0 * threshold);
  const float entering = 2.0f * held;
  // The held tone's partial and skirt fill 8 bins, the entering tone's main
  // lobe 6 bins beside them.
  const int32_t heldFirst = CoarseEntry(330.0) - 4;
  const int32_t enteringFirst = CoarseEntry(392.0);
  for (int32_t frame = FirstFrame() - 1; frame <= LastFrame(); ++frame) {
    SpectralBin* row = Row(0, frame);
    for (int32_t bin = 0; bin < PeakBinCount; ++bin) row[bin].magnitude = 0.0f;
    for (int32_t bin = heldFirst; bin < heldFirst + 8; ++bin) row[bin].magnitude = held;
    if (frame >= rise)
      for (int32_t bin = enteringFirst; bin < enteringFirst + 6; ++bin) row[bin].magnitude = entering;
  }
  BuildPeakStructure(*context_);
  EXPECT_EQ(Entry(0, rise - 1, CoarseEntry(330.0)).magnitude, 0.0f);
  EXPECT_EQ(Entry(0, rise, CoarseEntry(392.0)).magnitude, entering);
}

// Every level-cache slot of both tables is reset for the block.
TEST_F(PeakStructureTest, LevelCachesStartUncomputed) {
  MakeContext();
  BuildPeakStructure(*context_);
  for (int32_t table = 0; table < 2; ++table)
    for (const int32_t frame : {FirstFrame(), LastFrame()})
      for (const float slot : Entry(table, frame, 3).levelCache) EXPECT_EQ(slot, kLevelNotComputed);
}

}  // namespace

namespace {

// A stereo read: the mix channel's finer table carries the mean of both
// sides, and a window on the mix channel stops at a transient of either
// side.
TEST_F(PeakStructureTest, TheMixChannelStandsForBothSides) {
  MakeContext(2);
  ASSERT_EQ(ChannelBufferCount, 3);
  const int32_t frame = Own(30);
  const int32_t bin = FineEntry(120.0);
  Entry(1, frame, bin, 1).magnitude = 1000.0f;
  Entry(1, frame, bin + 2, 2).magnitude = 3000.0f;
  BuildPeakStructure(*context_);
  const SpectralBin& left = Entry(1, frame, bin, 1);
  const SpectralBin& right = Entry(1, frame, bin + 2, 2);
  EXPECT_FLOAT_EQ(Entry(1, frame, bin, 0).regionLevel, 0.5f * left.regionLevel);
  EXPECT_FLOAT_EQ(Entry(1, frame, bin, 0).centroid, 0.5f * left.centroid);
  EXPECT_FLOAT_EQ(Entry(1, frame, bin + 2, 0).regionLevel, 0.5f * right.regionLevel);

  const float hertz = 500.0f;
  SpectralBin& transient = Entry(0, frame + 2, CoarseEntry(hertz), 2);
  transient.markedMagnitude = static_cast<float>(9.0 * FftBaseSize * 2.0 * 0.7071067812);
  const SampleSpan span = AnalysisFrameSpan(*context_, frame, 0, false, hertz);
  EXPECT_EQ(span.start, AnalysisFrameSpan(frame, false, hertz).start);
  EXPECT_EQ(span.end, (frame + 2) * FrameLength);
  EXPECT_EQ(AnalysisFrameSpan(*context_, frame, 1, false, hertz).end, AnalysisFrameSpan(frame, false, hertz).end);
}

}  // namespace
