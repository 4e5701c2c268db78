// The steps of the spectral front end on a section-start context whose
// peak tables and peak lists the tests write by hand, or whose spectra come
// from generated audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "document/level_helpers.h"
#include "document/pitch_conversions.h"
#include "engine/engine_params.h"
#include "engine/frame_peaks.h"
#include "engine/spectral_front_end.h"
#include "peak_structure_fixture.h"

namespace {

// The tests write either the bin peak rows, which the merging, moving and carrying steps work on,
// or the peak lists per frame, which bridging, thinning and hum removal work on, and then call the
// step under test.
class FrontEndTest : public enginetest::PeakStructureTest {
 protected:
  // Hides the base version and empties the peak lists after the context is made, so a test that
  // writes no peaks for a frame finds none there.
  void MakeContext(int32_t channels = 1) {
    PeakStructureTest::MakeContext(channels);
    ClearFramePeaks(*context_);
  }

  // The block's own frames run from T() up to but not including W(); the look-ahead frames start
  // at W().
  int32_t T() const { return context_->job.firstFrame; }
  int32_t W() const { return context_->job.endFrame; }

  // The peak rows have their own numbering, so the frame is converted first. Channel 0 is the mix;
  // with two channels, 1 is the left side and 2 the right.
  BinPeak* PeakRow(int32_t frame, int32_t channel = 0) const {
    return context_->spectra[channel].PeakRow(SpectralRowOfFrame(*context_, frame));
  }

  // Amplitude and strength get the same number, and the single measurement holds the value 1.0,
  // which the bridging test uses as the starting phase.
  static SpectralPeak Peak(float frequency, double strength, int16_t pan = 0, uint8_t flags = 0) {
    SpectralPeak peak{};
    peak.frequency = frequency;
    peak.pitch = FrequencyToMidi(frequency, 440.0f);
    peak.amplitude = static_cast<float>(strength);
    peak.strength = strength;
    peak.pan = pan;
    peak.flags = flags;
    peak.measurements[0] = {1.0f, frequency, peak.pitch, static_cast<float>(strength)};
    peak.measurementCount = 1;
    return peak;
  }

  // The span that At returns is as long as the frame's count, which is still the old one here, so
  // the copy goes through the raw pointer and the count is set afterwards. The list may hold at
  // most kMaxFramePeaks peaks.
  void SetPeaks(int32_t frame, const std::vector<SpectralPeak>& peaks) const {
    std::copy(peaks.begin(), peaks.end(), context_->framePeaks.At(frame).data());
    context_->framePeaks.Count(frame) = static_cast<uint16_t>(peaks.size());
  }
  std::span<SpectralPeak> PeaksAt(int32_t frame) const { return context_->framePeaks.At(frame); }

  static std::vector<float> Frequencies(std::span<const SpectralPeak> peaks) {
    std::vector<float> frequencies;
    for (const SpectralPeak& peak : peaks) frequencies.push_back(peak.frequency);
    return frequencies;
  }
};

TEST_F(FrontEndTest, StereoMergeTakesBothSidesOnlyWithinOneHertz) {
  MakeContext(2);
  struct Case {
    const char* name;
    BinPeak left;
    BinPeak right;
    BinPeak merged;
  };
  // Entries are level, frequency and pan. With the right twice as loud, the level is (1000 * 1000
  // + 2000 * 2000) / 3000 = 1666.7, the frequency the level-weighted mean 440.67, and the pan
  // 32767 * (2000 - 1000) / 3000 = 10922. A side without a level counts as absent, so the other is
  // taken unchanged with pan 0. At 1.5 Hz apart the louder side is taken whole, and on a tie the
  // right.
  const Case cases[] = {
      {"left only", {1000, 440, 0}, {0, 0, 0}, {1000, 440, 0}},
      {"left without a level", {0, 440, 0}, {500, 440.5f, 0}, {500, 440.5f, 0}},
      {"equal levels", {1000, 440, 0}, {1000, 440.5f, 0}, {1000, 440.25f, 0}},
      {"right twice as loud", {1000, 440, 0}, {2000, 441, 0}, {5.0e6f / 3000, (441 * 2000.0f + 440 * 1000) / 3000, 10922}},
      {"1.5 Hz apart, right louder", {1000, 440, 0}, {1200, 441.5f, 0}, {1200, 441.5f, 0}},
      {"1.5 Hz apart, equal: the right", {1000, 440, 0}, {1000, 441.5f, 0}, {1000, 441.5f, 0}},
      {"1.5 Hz apart, left louder", {1300, 440, 0}, {1200, 441.5f, 0}, {1300, 440, 0}},
  };
  const int32_t frame = T() + 3;
  PeakRow(frame, 0)[5] = {999, 999, 999};  // the mix row is replaced whole
  for (size_t i = 0; i < std::size(cases); ++i) {
    PeakRow(frame, 1)[10 + i] = cases[i].left;
    PeakRow(frame, 2)[10 + i] = cases[i].right;
  }
  StereoPeakMerge(*context_, frame);
  EXPECT_EQ(PeakRow(frame, 0)[5].level, 0.0f);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const BinPeak& merged = PeakRow(frame, 0)[10 + i];
    EXPECT_FLOAT_EQ(merged.level, cases[i].merged.level);
    EXPECT_FLOAT_EQ(merged.frequency, cases[i].merged.frequency);
    EXPECT_EQ(merged.pan, cases[i].merged.pan);
  }
}

TEST_F(FrontEndTest, BinPeaksMoveToTheBinOfTheirFrequencyUnlessItHoldsALouderOne) {
  MakeContext();
  const int32_t frame = T() + 2;
  BinPeak* row = PeakRow(frame);
  // Bin b is centred on b + 1 bin widths, so the frequency for bin 12 is 13 widths.
  const auto frequencyOfBin = [](int32_t bin) { return static_cast<float>((bin + 1) * ReferenceBinWidth); };
  row[10] = {800, frequencyOfBin(12), 7};  // to the free bin 12
  row[20] = {800, frequencyOfBin(22), 0};  // bin 22 holds a quieter peak
  row[22] = {300, frequencyOfBin(22) + 1, 0};
  row[30] = {800, frequencyOfBin(32), 0};  // bin 32 holds a louder one
  row[32] = {900, frequencyOfBin(32) + 1, 0};
  ValidateBinPeaks(*context_, frame);
  EXPECT_EQ(row[10].frequency, 0.0f);
  EXPECT_EQ(row[12].level, 800.0f);
  EXPECT_EQ(row[12].pan, 7);
  EXPECT_EQ(row[20].frequency, 0.0f);
  EXPECT_EQ(row[22].level, 800.0f);
  // The louder peak keeps bin 32, and the one that belongs there by frequency stays in bin 30
  // instead of being lost.
  EXPECT_EQ(row[30].level, 800.0f);
  EXPECT_EQ(row[32].level, 900.0f);
}

TEST_F(FrontEndTest, APreviousPeakIsCarriedOnlyIntoAFreeBinOrNeighbour) {
  MakeContext();
  const float frequency = static_cast<float>(40 * ReferenceBinWidth);  // bin 39
  const int32_t j = FrequencyToBin(frequency);
  struct Case {
    const char* name;
    std::vector<int32_t> taken;
    int32_t carriedTo;  // -1: not carried
  };
  // The search order is the peak's own bin, then the one below, then the one above. A bin counts
  // as taken by its frequency, even when its level is 0.
  const Case cases[] = {
      {"own bin free", {}, j},
      {"own bin taken", {j}, j - 1},
      {"own bin and the one below taken", {j, j - 1}, j + 1},
      {"all three taken", {j - 1, j, j + 1}, -1},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const int32_t frame = T() + 1 + 2 * static_cast<int32_t>(i);
    SetPeaks(frame - 1, {Peak(frequency, 50.0, -300)});
    for (const int32_t bin : cases[i].taken) PeakRow(frame)[bin] = {0.0f, 100.0f, 0};  // a frequency, no level
    PreparePeakRow(*context_, frame);
    for (int32_t bin = j - 1; bin <= j + 1; ++bin) {
      const BinPeak& entry = PeakRow(frame)[bin];
      if (bin == cases[i].carriedTo) {
        EXPECT_EQ(entry.frequency, frequency);
        EXPECT_FLOAT_EQ(entry.level, static_cast<float>(FftBaseSize * 2.0 * 50.0 * 0.7071067812));
        EXPECT_EQ(entry.pan, -300);
      } else {
        EXPECT_NE(entry.frequency, frequency) << bin;
      }
    }
    // The taken bins have no level, so the carried bin comes first in the order; when nothing was
    // carried the entry is 0.
    EXPECT_EQ(context_->binOrder[0], cases[i].carriedTo >= 0 ? cases[i].carriedTo : 0);
  }
}

TEST_F(FrontEndTest, LookAheadFramesKeepOnlyBinsNearTheLastOwnFramesPeaks) {
  MakeContext();
  SetPeaks(W() - 2, {Peak(500.0f, 10.0)});
  SetPeaks(W() - 1, {Peak(1000.0f, 10.0)});
  const int32_t frame = W() + 1;
  BinPeak* row = PeakRow(frame);
  const int32_t near500 = FrequencyToBin(520.0f);
  const int32_t near1000 = FrequencyToBin(965.0f);
  const int32_t far = FrequencyToBin(2000.0f);
  row[near500] = {400, 520, 0};
  row[near1000] = {400, 965, 0};
  row[far] = {400, 2000, 0};
  PreparePeakRow(*context_, frame);
  // 20 Hz from the 500 Hz peak is near enough to stay, though that peak lies in the last but one
  // own frame; 35 Hz from the 1000 Hz peak is too far.
  EXPECT_EQ(row[near500].level, 400.0f);
  EXPECT_EQ(row[near1000].level, 0.0f);
  EXPECT_EQ(row[far].frequency, 0.0f);
}

// A tone whose attack falls in the last own frames has its partials cleared
// there by the attack's transient mark: its look-ahead bins belong to it as
// much as to a tone measured there, and are kept.
TEST_F(FrontEndTest, LookAheadFramesKeepBinsNearAPartialTheMarksClearedInTheLastOwnFrames) {
  const struct {
    const char* name;
    bool marked;
    float kept;  // the look-ahead bin's level afterwards
  } cases[] = {
      {"cleared by a mark", true, 400.0f},
      {"no mark: a bin peak the measuring left out", false, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeContext();
    const int32_t own = W() - 1;
    // The peak lists stay empty and the partial stands just in the row kept from before clearing,
    // so a look-ahead bin can be kept on its account alone.
    BinPeak* uncleared = context_->spectra[0].UnclearedPeakRow(SpectralRowOfFrame(*context_, own));
    uncleared[FrequencyToBin(587.0f)] = {7.0e5f, 587.0f, 0};
    if (c.marked) {
      SpectralBin& entry = Entry(0, own, CoarseEntry(587.0));
      entry.magnitude = entry.markedMagnitude = 7.0e5f;
    }
    MakeCachesUncomputed();
    const int32_t frame = W() + 1;
    BinPeak* row = PeakRow(frame);
    const int32_t bin = FrequencyToBin(591.0f);
    row[bin] = {400, 591, 0};
    PreparePeakRow(*context_, frame);
    EXPECT_EQ(row[bin].level, c.kept);
  }
}

TEST_F(FrontEndTest, AOneFrameGapIsBridgedBetweenItsNeighbours) {
  MakeContext();
  const int32_t before = T() + 3;
  const int32_t gap = T() + 4;
  const int32_t after = T() + 5;
  const SpectralPeak first = Peak(440.0f, 100.0);
  const SpectralPeak second = Peak(442.0f, 300.0);
  // Both neighbours also hold a 1000 Hz peak flagged against bridging. It would fit perfectly as a
  // pair, so the single peak found in the gap shows that the flag is obeyed.
  SetPeaks(before, {first, Peak(1000.0f, 80.0, 0, kPeakNoBridging)});
  SetPeaks(after, {second, Peak(1000.0f, 80.0, 0, kPeakNoBridging)});

  BridgePeakGaps(*context_, -1);
  BridgePeakGaps(*context_, +1);

  // The backward pass inserts the peak from the earlier frame; the forward
  // pass finds it as the middle partner and raises its strength.
  ASSERT_EQ(PeaksAt(gap).size(), 1u);
  const SpectralPeak& bridged = PeaksAt(gap)[0];
  // The pitch is weighted by strength: 100 against 300 puts it three quarters of the way from the
  // first peak to the second.
  const float pitch = (first.pitch * 100.0f + second.pitch * 300.0f) / 400.0f;
  EXPECT_FLOAT_EQ(bridged.pitch, pitch);
  EXPECT_FLOAT_EQ(bridged.frequency, MidiToFrequency(pitch, 440.0f));
  // A bridged peak was not measured, so its amplitude is 0, while its strength is the greater of
  // its two neighbours'.
  EXPECT_EQ(bridged.amplitude, 0.0f);
  EXPECT_EQ(bridged.strength, 300.0);
  EXPECT_EQ(bridged.measurements[0].strength, 300.0f);
  // The phase is the earlier peak's 1.0 advanced by one frame at that peak's own 440 Hz, not at
  // the bridged frequency, and then wrapped.
  const double phase = WrapAngle(FrameLength * 440.0 * 2.0 * std::numbers::pi / SampleRate + 1.0);
  EXPECT_NEAR(bridged.measurements[0].value, phase, 1e-5);
  EXPECT_EQ(bridged.measurements[0].frequency, bridged.frequency);
}

TEST_F(FrontEndTest, AFullMiddleFrameTakesABridgedPeakOnlyInPlaceOfAWeakerOne) {
  MakeContext();
  // The weakest replaceable peak has strength 10: a bridged peak of 100 takes its place, one of 5
  // is discarded.
  for (const double strength : {100.0, 5.0}) {
    SCOPED_TRACE(strength);
    std::vector<SpectralPeak> full;
    for (int32_t i = 0; i < kMaxFramePeaks; ++i) full.push_back(Peak(2000.0f + 10.0f * i, i == 7 ? 10.0 : 50.0));
    full[3].strength = 1.0;  // weaker, but kept out of bridging
    full[3].flags = kPeakNoBridging;
    SetPeaks(T() + 1, {Peak(440.0f, strength)});
    SetPeaks(T() + 2, full);
    SetPeaks(T() + 3, {Peak(440.0f, strength)});
    BridgePeakGaps(*context_, +1);
    const std::span<SpectralPeak> middle = PeaksAt(T() + 2);
    ASSERT_EQ(middle.size(), static_cast<size_t>(kMaxFramePeaks));
    EXPECT_EQ(middle[3].frequency, 2030.0f);
    EXPECT_NEAR(middle[7].frequency, strength > 10.0 ? 440.0f : 2070.0f, 0.01f);
  }
}

TEST_F(FrontEndTest, BridgingPairsOnlyPeaksOnOneSideOfTheImage) {
  MakeContext(2);
  constexpr int16_t kLeft = -30000;
  constexpr int16_t kRight = 30000;
  // This peak goes into the later frame. Its partner in the earlier frame must be the left one 3
  // Hz away, although the right one is 1 Hz away with ten times the strength.
  const SpectralPeak peak = Peak(440.0f, 100.0, kLeft);
  const SpectralPeak farPartner = Peak(443.0f, 50.0, kLeft);
  // The right side's peaks lie closer and score higher, but belong to
  // another partial.
  const SpectralPeak farRight = Peak(441.0f, 500.0, kRight);
  const SpectralPeak middleRight = Peak(440.5f, 30.0, kRight);
  for (const bool middleHoldsRight : {false, true}) {
    SCOPED_TRACE(middleHoldsRight);
    ClearFramePeaks(*context_);
    SetPeaks(T() + 1, {farRight, farPartner});
    SetPeaks(T() + 2, middleHoldsRight ? std::vector<SpectralPeak>{middleRight} : std::vector<SpectralPeak>{});
    SetPeaks(T() + 3, {peak});
    BridgePeakGaps(*context_, +1);
    const std::span<SpectralPeak> middle = PeaksAt(T() + 2);
    ASSERT_EQ(middle.size(), middleHoldsRight ? 2u : 1u);
    if (middleHoldsRight) {
      EXPECT_EQ(middle[0].strength, 30.0);
    }
    const SpectralPeak& bridged = middle.back();
    EXPECT_FLOAT_EQ(bridged.pitch, (peak.pitch * 100.0f + farPartner.pitch * 50.0f) / 150.0f);
    EXPECT_EQ(bridged.pan, kLeft);
    EXPECT_EQ(bridged.strength, 100.0);
  }
}

TEST_F(FrontEndTest, PeaksLessThanSevenAndAHalfHertzFromAStrongerOneAreRemoved) {
  MakeContext();
  const int32_t frame = T() + 1;
  // 440 Hz lies 7 Hz from the stronger 447 and goes; 460 is 13 Hz from it and stays.
  SetPeaks(frame, {Peak(440.0f, 10.0), Peak(447.0f, 20.0), Peak(460.0f, 15.0), Peak(300.0f, 15.0),
                   Peak(454.0f, 12.0)});
  RemoveNearbyPeaks(*context_, frame);
  // Strongest first, equal strengths in list order; 454 is 7 Hz from 447
  // and 6 Hz from 460.
  EXPECT_EQ(Frequencies(PeaksAt(frame)), (std::vector<float>{447.0f, 460.0f, 300.0f}));
}

TEST_F(FrontEndTest, ASteadyHumLosesFiveDecibelsAboveItsMedianOnlyWhenSpreadOverTheBlock) {
  MakeContext();
  const int32_t frames = W() - T();
  struct Case {
    const char* name;
    int32_t humFrames;  // the hum lasts the first humFrames own frames
    bool subtracted;
  };
  const Case cases[] = {{"whole block", frames, true}, {"first third", frames / 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearFramePeaks(*context_);
    std::vector<double> strengths;
    for (int32_t k = 0; k < frames + MainPassLookahead; ++k) {
      const double strength = 40.0 + k % 7;
      // Own frames without hum count as 0 in the median. Look-ahead frames do not count at all,
      // although the hum is subtracted from them too.
      if (k < frames) strengths.push_back(k < c.humFrames ? strength : 0.0);
      std::vector<SpectralPeak> peaks = {Peak(1000.0f, 40.0)};
      if (k < c.humFrames || k >= frames) peaks.push_back(Peak(k % 2 == 0 ? 50.5f : 59.0f, strength));
      if (k == 10) peaks.push_back(Peak(51.0f, 130.0));  // above the ceiling: no hum of its own
      SetPeaks(T() + k, peaks);
    }
    std::sort(strengths.begin(), strengths.end(), std::greater<>());
    // In descending order the middle element is the median, about 43 when the hum fills the block.
    // Raised by 5 dB it exceeds the strongest hum peak of 46, so those peaks vanish. With hum in a
    // third of the frames the median is 0 and nothing is subtracted.
    const double hum = c.subtracted ? strengths[static_cast<size_t>(frames / 2)] * DbToFactor(5) : 0.0;

    RemoveMainsHum(*context_);

    for (int32_t k = 0; k < frames + MainPassLookahead; ++k) {
      const std::span<SpectralPeak> peaks = PeaksAt(T() + k);
      EXPECT_EQ(peaks[0].strength, 40.0);
      if (k == 10) {
        ASSERT_EQ(peaks.back().frequency, 51.0f);
        EXPECT_DOUBLE_EQ(peaks.back().strength, 130.0 - hum);
      }
      const bool humPeak = k < c.humFrames || k >= frames;
      const size_t expected = 1 + (humPeak && !c.subtracted ? 1 : 0) + (k == 10 ? 1 : 0);
      EXPECT_EQ(peaks.size(), expected) << k;
    }
  }
}

// A comb of sines 46 Hz apart from 250 Hz to the upper analysis limit.
constexpr int32_t kCombSines = 87;
float CombFrequency(int32_t k) { return 250.0f + 46.0f * static_cast<float>(k); }
// The phase grows with the square of k, which keeps the 87 sines from reaching their crests
// together.
double Comb(int32_t i) {
  double sum = 0.0;
  for (int32_t k = 0; k < kCombSines; ++k)
    sum += 300.0 * std::sin(2.0 * std::numbers::pi * CombFrequency(k) * i / 44100.0 + 0.7 * k * k);
  return sum;
}

// The previous frame holds every partial of the comb twice, so that the
// carry puts three bin peaks on each: more partials than 96. (Every bin
// that gives no partial lowers the limit by one, so the options below 12
// end below 96 here.)
TEST_F(FrontEndTest, AFrameMeasuresUpTo96PeaksOr272AtTheTwelveNotesOption) {
  struct Case {
    uint16_t option;
    int32_t least;
    int32_t most;
  };
  MakeContext();
  const int32_t frame = T() + 10;
  std::vector<SpectralPeak> previous;
  for (int32_t k = 0; k < kCombSines; ++k) previous.insert(previous.end(), 2, Peak(CombFrequency(k), 100.0));
  // The lower bound of 97 shows that at option 12 the limit of 96 no longer holds; for the other
  // options a single peak is enough.
  for (const Case& c : {Case{1, 1, 96}, Case{8, 1, 96}, Case{12, 97, 272}}) {
    SCOPED_TRACE(c.option);
    ClearFramePeaks(*context_);
    MaxNotesRipOption = c.option;
    Analyse(Comb);
    // The previous frame is written after the lists are cleared and before PreparePeakRow, which
    // carries its peaks into this row. Measuring comes last because it needs the prepared row.
    SetPeaks(frame - 1, previous);
    ValidateBinPeaks(*context_, frame);
    PreparePeakRow(*context_, frame);
    EXPECT_TRUE(MeasureFramePeaks(*context_, frame));
    const auto count = static_cast<int32_t>(PeaksAt(frame).size());
    EXPECT_GE(count, c.least);
    EXPECT_LE(count, c.most);
  }
}

}  // namespace
