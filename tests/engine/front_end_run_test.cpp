// The spectral front end over generated audio, run by the worker pool with
// no other pass: the peaks of every own frame.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/engine_params.h"
#include "front_end_run_fixture.h"

namespace {

using enginetest::AmplitudeDb;
using enginetest::DbAmplitude;
using enginetest::FramePeakMap;
using enginetest::FrontEndRunTest;
using enginetest::RecordedPeak;

// The analysis timing at 44.1 kHz.
constexpr int32_t kFrameLength = 512;
constexpr int32_t kFramesPerBlock = 64;
// The highest frequency whose marked (transient) level the spectra give.
constexpr float kTransientLevelLimit = 750.0f;

struct SteadyTone {
  double frequency;
  double db;  // dBFS
  double left = 1.0;
  double right = 1.0;
};

testsignal::Signal SteadyTones(double seconds, const std::vector<SteadyTone>& tones, int32_t channels = 1) {
  testsignal::Signal signal = testsignal::MakeSignal(44100, seconds, channels);
  for (const SteadyTone& steady : tones) {
    testsignal::Tone tone;
    tone.duration = seconds;
    tone.fundamental = steady.frequency;
    tone.harmonics = testsignal::Harmonics({DbAmplitude(steady.db)});
    tone.leftLevel = steady.left;
    tone.rightLevel = steady.right;
    testsignal::AddTone(signal, tone);
  }
  return signal;
}

// The peak nearest to the frequency; null when none lies within `reach` Hz.
const RecordedPeak* PeakNear(const std::vector<RecordedPeak>& peaks, double frequency, double reach) {
  const RecordedPeak* nearest = nullptr;
  for (const RecordedPeak& peak : peaks)
    if (std::fabs(peak.frequency - frequency) <= reach &&
        (nearest == nullptr || std::fabs(peak.frequency - frequency) < std::fabs(nearest->frequency - frequency)))
      nearest = &peak;
  return nearest;
}

// Frames whose analysis windows lie inside a signal of the given length.
bool Inside(int32_t frame, double seconds) {
  return frame >= 10 && frame < static_cast<int32_t>(seconds * 44100 / kFrameLength) - 10;
}

// Each tone is one peak at its frequency and level; anything else the
// front end reports is no louder than a window sidelobe of the tone
// nearest to it (30 dB below it), and nothing lies above the upper
// analysis limit.
TEST_F(FrontEndRunTest, SteadySinesComeOutAsOnePeakEachAtTheirFrequencyAndLevel) {
  constexpr double kSeconds = 2.0;
  const std::vector<SteadyTone> tones = {{220.0, -6.0}, {660.0, -12.0}, {1500.0, -20.0}};
  std::vector<SteadyTone> played = tones;
  played.push_back({5000.0, -12.0});
  const FramePeakMap frames = Run(Input(SteadyTones(kSeconds, played))).Frames();

  int32_t checked = 0;
  for (const auto& [frame, peaks] : frames) {
    if (!Inside(frame, kSeconds)) continue;
    SCOPED_TRACE(frame);
    ++checked;
    for (const SteadyTone& tone : tones) {
      const RecordedPeak* peak = PeakNear(peaks, tone.frequency, 1.0);
      ASSERT_NE(peak, nullptr) << tone.frequency;
      EXPECT_NEAR(AmplitudeDb(peak->amplitude), tone.db, 0.5) << tone.frequency;
    }
    for (const RecordedPeak& peak : peaks) {
      EXPECT_LT(peak.frequency, UpperAnalysisLimit);
      const SteadyTone* nearest = &tones[0];
      for (const SteadyTone& tone : tones)
        if (std::fabs(tone.frequency - peak.frequency) < std::fabs(nearest->frequency - peak.frequency)) nearest = &tone;
      if (std::fabs(nearest->frequency - peak.frequency) > 1.0) {
        EXPECT_LT(AmplitudeDb(peak.amplitude), nearest->db - 30.0) << peak.frequency;
      }
    }
  }
  EXPECT_GT(checked, 100);
}

// Only a partial both sides see at one frequency gets a pan from their
// levels; a peak the peak check measured again along its track is
// centred.
TEST_F(FrontEndRunTest, APartialGetsAPanOnlyWhenBothSidesHoldIt) {
  constexpr double kSeconds = 1.5;
  struct Case {
    SteadyTone tone;
    int32_t pan;
  };
  const Case cases[] = {
      {{300.0, -12.0, 1.0, 0.0}, 0},
      {{700.0, -18.0, 1.0, 1.0}, 0},
      {{1100.0, -18.0, 0.5, 1.0}, 10922},
  };
  std::vector<SteadyTone> tones;
  for (const Case& c : cases) tones.push_back(c.tone);
  const FramePeakMap frames = Run(Input(SteadyTones(kSeconds, tones, 2))).Frames();
  int32_t checked = 0;
  int32_t refined = 0;
  for (const auto& [frame, peaks] : frames) {
    if (!Inside(frame, kSeconds)) continue;
    SCOPED_TRACE(frame);
    ++checked;
    for (const Case& c : cases) {
      const RecordedPeak* peak = PeakNear(peaks, c.tone.frequency, 1.0);
      EXPECT_NE(peak, nullptr) << c.tone.frequency;
      if (peak == nullptr) continue;
      EXPECT_NEAR(peak->pan, (peak->flags & kPeakRefined) != 0 ? 0 : c.pan, 200) << c.tone.frequency;
      refined += (peak->flags & kPeakRefined) != 0 ? 1 : 0;
    }
  }
  EXPECT_GT(checked, 50);
  EXPECT_LT(refined, 3 * checked);
}

// A broadband click is marked as a transient: the bins it spreads over the
// spectrum are subtracted away where the marked levels are known (up to
// 750 Hz), so there its frames hold the steady tone and nothing of the
// click's loudness.
TEST_F(FrontEndRunTest, AClickLeavesNoPeaksOfItsOwn) {
  constexpr double kSeconds = 1.5;
  testsignal::Signal signal = SteadyTones(kSeconds, {{440.0, -20.0}});
  const int32_t clickFrame = 70;
  testsignal::AddNoiseBurst(signal, (clickFrame * kFrameLength + 100) / 44100.0, 0.004, 20000.0, 7);
  const FramePeakMap frames = Run(Input(signal)).Frames();
  for (int32_t frame = clickFrame - 1; frame <= clickFrame + 1; ++frame) {
    SCOPED_TRACE(frame);
    for (const RecordedPeak& peak : frames.at(frame)) {
      if (peak.frequency > kTransientLevelLimit || std::fabs(peak.frequency - 440.0) < 7.5) continue;
      EXPECT_LT(AmplitudeDb(peak.amplitude), -40.0) << peak.frequency;
    }
  }
}

// A chord of tones that start and stop at different times, one of them in
// the last own frame of a block.
testsignal::Signal Chord(double seconds, double lateStart) {
  testsignal::Signal signal = testsignal::MakeSignal(44100, seconds, 1);
  const double starts[] = {0.0, 0.7, 1.9, lateStart};
  const double fundamentals[] = {196.0, 329.6, 523.3, 880.0};
  for (size_t i = 0; i < std::size(starts); ++i) {
    testsignal::Tone tone;
    tone.start = starts[i];
    tone.duration = seconds - starts[i] - 0.3 * static_cast<double>(i);
    tone.fundamental = fundamentals[i];
    tone.harmonics = testsignal::Harmonics({6000.0, 3000.0, 1500.0});
    testsignal::AddTone(signal, tone);
  }
  return signal;
}

// Every peak of the reference within 20 dB of its frame's strongest is
// found again: within 3 Hz (closer than the duplicates the front end
// removes), its strength within 0.05 dB.
void ExpectSamePartials(const std::vector<RecordedPeak>& reference, const std::vector<RecordedPeak>& peaks) {
  double strongest = 0.0;
  for (const RecordedPeak& peak : reference) strongest = std::max(strongest, peak.strength);
  for (const RecordedPeak& expected : reference) {
    if (expected.strength < strongest / 100.0) continue;
    const RecordedPeak* found = PeakNear(peaks, expected.frequency, 3.0);
    ASSERT_NE(found, nullptr) << expected.frequency;
    EXPECT_LT(std::fabs(10.0 * std::log10(found->strength / expected.strength)), 0.05) << expected.frequency;
  }
}

// The peaks do not depend on how many workers analyse the blocks. With
// several sections every block, a section's first among them, measures the
// same partials, though not always from the same bins: a section's first
// block takes the frame before it from its warm-up over its own buffer,
// where a predecessor would have handed it over, and carries from there.
TEST_F(FrontEndRunTest, ThePeaksDoNotDependOnWorkersOrSections) {
  constexpr double kSeconds = 4.0;
  const int32_t lateBlock = 3;
  const double lateStart = ((lateBlock + 1) * kFramesPerBlock - 1) * kFrameLength / 44100.0;
  const enginetest::EngineInput input = Input(Chord(kSeconds, lateStart));
  const enginetest::RecordedRun one = Run(input, 1);
  const enginetest::RecordedRun two = Run(input, 2);
  const enginetest::RecordedRun three = Run(input, 4, 3);
  const FramePeakMap reference = one.Frames();
  EXPECT_EQ(two.Frames(), reference);

  // Carried through the hand-over into the next block's first own frame.
  const int32_t firstOfNext = (lateBlock + 1) * kFramesPerBlock;
  EXPECT_NE(PeakNear(reference.at(firstOfNext), 880.0, 1.0), nullptr);

  ASSERT_EQ(AnalysisSectionCount, 3);
  int32_t compared = 0;
  for (const auto& [key, frames] : three.blocks) {
    for (const auto& [frame, peaks] : frames) {
      SCOPED_TRACE(frame);
      ++compared;
      ExpectSamePartials(reference.at(frame), peaks);
    }
  }
  EXPECT_GT(compared, 3 * kFramesPerBlock);
}

}  // namespace

namespace {

// A 98 Hz tone whose level rises over `rise` seconds from `lead` seconds on.
testsignal::Signal RisingTone(double lead, double rise) {
  testsignal::Signal signal = testsignal::MakeSignal(44100, lead + rise + 0.5, 1);
  testsignal::Tone tone;
  tone.fundamental = 98.0;
  tone.harmonics = testsignal::Harmonics({DbAmplitude(-12.0)});
  tone.start = lead;
  tone.duration = rise + 0.4;
  tone.attack = rise;
  testsignal::AddTone(signal, tone);
  return signal;
}

// Each frame's level and frequency are the same whether a block border lies
// just before it or elsewhere: the copy padded with silence moves the
// borders by 20 frames. Cut, a block's first own frame and the look-ahead
// after it showed the level of the frame before.
TEST_F(FrontEndRunTest, AToneRisingAcrossABlockBorderMeasuresAsWhereNoBorderLies) {
  constexpr int32_t kShift = 20;
  constexpr double kLead = 0.2;
  constexpr double kRise = 1.5;
  const FramePeakMap plain = Run(Input(RisingTone(kLead, kRise))).Frames();
  const FramePeakMap shifted = Run(Input(RisingTone(kLead + kShift * kFrameLength / 44100.0, kRise))).Frames();
  for (const int32_t border : {kFramesPerBlock, 2 * kFramesPerBlock}) {
    for (int32_t frame = border - 3; frame < border + 3; ++frame) {
      SCOPED_TRACE(frame);
      const RecordedPeak* cut = PeakNear(plain.at(frame), 98.0, 3.0);
      const RecordedPeak* whole = PeakNear(shifted.at(frame + kShift), 98.0, 3.0);
      ASSERT_NE(cut, nullptr);
      ASSERT_NE(whole, nullptr);
      EXPECT_NEAR(cut->frequency, whole->frequency, 1e-3);
      EXPECT_LT(std::fabs(10.0 * std::log10(cut->strength / whole->strength)), 0.01);
    }
  }
}

}  // namespace

namespace {

// A held tone and a low one that stops after a second. The carry keeps
// measuring a partial from the bin it filled for frames after the low tone
// has gone, and the chain of such measurements starts only from a peak
// measured from a bin of its own: a chain that reached back further than a
// section's first block warms up over found peaks there that the sections
// never found.
TEST_F(FrontEndRunTest, TheCarryAloneFollowsAPartialNoFurtherThanASectionLooksBack) {
  testsignal::Signal signal = testsignal::MakeSignal(44100, 4.0, 1);
  testsignal::Tone held;
  held.duration = 4.0;
  held.fundamental = 196.0;
  held.harmonics = testsignal::Harmonics({6000.0, 3000.0, 1500.0});
  testsignal::AddTone(signal, held);
  testsignal::Tone low;
  low.duration = 1.0;
  low.fundamental = 45.0;
  low.harmonics = testsignal::Harmonics({DbAmplitude(-30.0)});
  testsignal::AddTone(signal, low);
  const enginetest::EngineInput input = Input(signal);
  const FramePeakMap reference = Run(input, 1).Frames();
  const enginetest::RecordedRun three = Run(input, 4, 3);
  ASSERT_EQ(AnalysisSectionCount, 3);
  const auto lowPeaks = [](const std::vector<RecordedPeak>& peaks) {
    std::vector<float> frequencies;
    for (const RecordedPeak& peak : peaks)
      if (peak.frequency < 100.0f) frequencies.push_back(peak.frequency);
    std::sort(frequencies.begin(), frequencies.end());
    return frequencies;
  };
  for (const auto& [key, frames] : three.blocks) {
    for (const auto& [frame, peaks] : frames) {
      SCOPED_TRACE(frame);
      const std::vector<float> expected = lowPeaks(reference.at(frame));
      const std::vector<float> found = lowPeaks(peaks);
      ASSERT_EQ(found.size(), expected.size());
      for (size_t i = 0; i < found.size(); ++i) EXPECT_NEAR(found[i], expected[i], 0.01);
    }
  }
}

}  // namespace
