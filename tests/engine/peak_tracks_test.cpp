#include "engine/peak_tracks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/spectral_measures.h"
#include "peak_structure_fixture.h"

namespace {

using enginetest::PeakStructureTest;

using testsignal::kTwoPi;

class PeakTracksTest : public PeakStructureTest {
 protected:
  BinPeak* PeakRow(int32_t frame) const {
    return context_->spectra[0].PeakRow(SpectralRowOfFrame(*context_, frame));
  }
  void PutBin(int32_t frame, float hertz, float level) {
    BinPeak& bin = PeakRow(frame)[FrequencyToBin(hertz)];
    bin.frequency = hertz;
    bin.level = level;
  }
  // A run of frames' peak lists, one list per frame from the first.
  struct Lists {
    std::vector<std::vector<SpectralPeak>> peaks;
    std::vector<SpectralPeak*> lists;
    std::vector<uint16_t> counts;
    int32_t first = 0;

    FramePeakLists View() {
      lists.clear();
      counts.clear();
      for (auto& frame : peaks) {
        lists.push_back(frame.data());
        counts.push_back(static_cast<uint16_t>(frame.size()));
      }
      return {lists.data(), counts.data(), first, static_cast<int32_t>(peaks.size())};
    }
  };
  static SpectralPeak PeakAt(double hertz) {
    SpectralPeak peak{};
    peak.frequency = static_cast<float>(hertz);
    return peak;
  }
};

// 440 Hz, with a 5 Hz vibrato of +-depth Hz: f(t) = 440 + depth sin(2 pi 5 t).
double Vibrato(int32_t i, double amplitude, double depth) {
  const double t = i / static_cast<double>(SampleRate);
  return amplitude * std::sin(kTwoPi * 440.0 * t - depth / 5.0 * std::cos(kTwoPi * 5.0 * t));
}

TEST_F(PeakTracksTest, ClassesAndWidthFactors) {
  MakeContext();
  EXPECT_EQ(ResolutionClass(74.9f), 1);
  EXPECT_EQ(ResolutionClass(75.0f), 2);
  EXPECT_EQ(ResolutionClass(290.0f), 3);
  EXPECT_NEAR(WidthFactor(440.0f, 3), (440.0 - 21.0) / 17732.766, 1e-7);
  EXPECT_NEAR(WidthFactor(30.0f, 1), std::max(23.0f, LowerBandLimit) / 17732.766, 1e-7);
}

// One missing frame is bridged on the straight line, two end the track.
TEST_F(PeakTracksTest, ABinTrackBridgesOneMissingFrameAndEndsAtTwo) {
  MakeContext();
  const int32_t frame = Own(30);
  const float level = 100.0f * FftBaseSize;
  const float hertz[] = {440.0f, 441.0f, 0.0f, 443.0f, 0.0f, 0.0f, 446.0f};
  for (int32_t k = 0; k < 7; ++k)
    if (hertz[k] != 0.0f) PutBin(frame + k, hertz[k], level);
  const FrameSpan range{frame - 5, frame + 20};
  double track[kEstimateTrackFrames] = {};
  FollowBinForward(*context_, 0, frame, PeakRow(frame)[FrequencyToBin(440.0f)], {}, range, track);
  const int32_t at = frame - range.first;
  EXPECT_EQ(track[at - 1], 0.0);
  EXPECT_EQ(track[at], 440.0);
  EXPECT_EQ(track[at + 1], 441.0);
  EXPECT_DOUBLE_EQ(track[at + 2], 442.0);
  EXPECT_EQ(track[at + 3], 443.0);
  for (int32_t k = 4; k < 7; ++k) EXPECT_EQ(track[at + k], 0.0) << k;
}

// A bin with another bin of its frame closer than the track is not taken.
TEST_F(PeakTracksTest, ABinCloserToAnotherPartialIsNotTakenIntoTheTrack) {
  MakeContext();
  const int32_t frame = Own(30);
  const float level = 100.0f * FftBaseSize;
  PutBin(frame, 440.0f, level);
  PutBin(frame + 1, 448.0f, level);  // 8 Hz from the track, 6 Hz from 454
  PutBin(frame + 1, 454.0f, level);
  double track[kEstimateTrackFrames] = {};
  const FrameSpan range{frame, frame + 20};
  FollowBinForward(*context_, 0, frame, PeakRow(frame)[FrequencyToBin(440.0f)], {}, range, track);
  EXPECT_EQ(track[1], 0.0);
}

TEST_F(PeakTracksTest, TheCursorPassesWeakBinsAndEndsWithTheOrder) {
  MakeContext();
  const int32_t frame = Own(30);
  const float weak = static_cast<float>(0.9 * 2.0 * FftBaseSize * 0.7071067812);
  PutBin(frame, 440.0f, weak);
  const std::vector<uint16_t> order = {0, static_cast<uint16_t>(FrequencyToBin(440.0f))};
  int32_t cursor = 0;
  BinPartial result;
  EXPECT_TRUE(NextBinPartial(*context_, 0, frame, order, cursor, {}, result));
  EXPECT_FALSE(result.found);
  EXPECT_EQ(cursor, 2);
  EXPECT_EQ(PeakRow(frame)[order[1]].level, weak);
  EXPECT_FALSE(NextBinPartial(*context_, 0, frame, order, cursor, {}, result));
}

// On a tone with vibrato the bin is followed and measured close to its
// amplitude, no worse than a measurement at the bin's frequency. (The
// estimator blends the frames near the measured one fully towards each
// trial frequency, so inside one span the track changes little.)
TEST_F(PeakTracksTest, AVibratoIsMeasuredAlongItsTrack) {
  MakeContext();
  constexpr double kAmplitude = 8000.0;
  constexpr double kDepth = 10.0;
  Analyse([](int32_t i) { return Vibrato(i, kAmplitude, kDepth); });
  // A frame whose centre lies where the vibrato moves fastest (t = k / 10 s).
  const double frames10 = 0.1 * SampleRate / FrameLength;
  const int32_t k = static_cast<int32_t>(std::ceil((Own(FramesPerBlock / 2) + 0.5) / frames10));
  const int32_t frame = static_cast<int32_t>(std::lround(k * frames10 - 0.5));
  std::vector<uint16_t> order(static_cast<size_t>(PeakBinCount));
  SortBinsByLevel(PeakRow(frame), order.data());
  int32_t cursor = 0;
  BinPartial result;
  ASSERT_TRUE(NextBinPartial(*context_, 0, frame, order, cursor, {}, result));
  ASSERT_TRUE(result.found);
  EXPECT_NEAR(result.frequency, 440.0, 12.0);
  const double tracked = enginetest::Decibels(result.estimate.amplitude / kAmplitude);
  EXPECT_LT(std::fabs(tracked), 1.0) << tracked;

  PartialEstimate fixed{};
  fixed.frequency = result.binFrequency;
  fixed.spanStart = result.estimate.spanStart;
  fixed.spanEnd = result.estimate.spanEnd;
  fixed.stage = result.estimate.stage;
  MeasurePartial(Source(), frame, fixed, true, false, false);
  const double still = enginetest::Decibels(fixed.amplitude / kAmplitude);
  EXPECT_GE(tracked, still - 0.01);
}

// A peak that stays put is left as it is; one that moves is measured along
// its track, and the new measurement takes pan 0 and the refined flag.
TEST_F(PeakTracksTest, RefiningReplacesOnlyAMovingPeak) {
  MakeContext();
  constexpr double kAmplitude = 8000.0;
  for (const bool moving : {false, true}) {
    SCOPED_TRACE(moving);
    MakeContext();
    Analyse([moving](int32_t i) {
      return moving ? Vibrato(i, kAmplitude, 10.0) : kAmplitude * std::sin(kTwoPi * 440.0 * i / SampleRate);
    });
    const int32_t frame = Own(FramesPerBlock / 2);
    Lists lists;
    lists.first = Own(0);
    for (int32_t f = Own(0); f < context_->job.endFrame + SpectralLookAhead; ++f) {
      const double t = (f + 0.5) * FrameLength / SampleRate;
      const double hertz = moving ? 440.0 + 10.0 * std::sin(kTwoPi * 5.0 * t) : 440.0;
      lists.peaks.push_back({PeakAt(hertz)});
    }
    SpectralPeak peak = lists.peaks[static_cast<size_t>(frame - lists.first)][0];
    peak.amplitude = 100.0f;
    peak.strength = 1.0;
    peak.pan = 3000;
    peak.flags = kPeakRefined;
    const SpectralPeak before = peak;
    const bool replaced = RefinePeakAlongTrack(*context_, 0, frame, peak, lists.View());
    EXPECT_EQ(replaced, moving);
    if (!moving) {
      EXPECT_EQ(peak.frequency, before.frequency);
      EXPECT_EQ(peak.pan, before.pan);
      EXPECT_EQ(peak.flags, 0);
      continue;
    }
    EXPECT_EQ(peak.pan, 0);
    EXPECT_EQ(peak.flags, kPeakRefined);
    EXPECT_GT(peak.amplitude, 0.8 * kAmplitude);
    EXPECT_EQ(peak.measurements[0].frequency, peak.frequency);
  }
}

// A peak of a neighbouring list within the track's tolerance is not taken
// into the track when another peak of that list lies closer to it, even one
// beyond the tolerance itself: here 8 Hz from the track and 6 Hz from 454
// (14 Hz out). Without the track's movement the peak stays as it is.
TEST_F(PeakTracksTest, APeakCloserToAnotherPeakOfItsListIsNotTakenIntoTheTrack) {
  for (const bool others : {false, true}) {
    SCOPED_TRACE(others);
    MakeContext();
    Analyse([](int32_t i) { return 8000.0 * std::sin(kTwoPi * 440.0 * i / SampleRate); });
    const int32_t frame = Own(FramesPerBlock / 2);
    Lists lists;
    lists.first = frame - 1;
    lists.peaks = {{PeakAt(432.0)}, {PeakAt(440.0)}, {PeakAt(448.0)}};
    if (others) {
      lists.peaks[0].push_back(PeakAt(426.0));
      lists.peaks[2].push_back(PeakAt(454.0));
    }
    SpectralPeak peak = lists.peaks[1][0];
    peak.amplitude = 100.0f;
    peak.strength = 1.0;
    EXPECT_EQ(RefinePeakAlongTrack(*context_, 0, frame, peak, lists.View()), !others);
    if (others) {
      EXPECT_EQ(peak.frequency, 440.0f);
    }
  }
}

}  // namespace
