// The spectral front end over generated audio, run by the worker pool with
// no other pass: the peaks of every own frame.
#include <gtest/gtest.h>

#include <cmath>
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
  return frame >= 10 && frame < static_cast<int32_t>(seconds * 44100 / FrameLength) - 10;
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
// spectrum are subtracted away, so its frames hold the steady tone and
// nothing of the click's loudness.
TEST_F(FrontEndRunTest, AClickLeavesNoPeaksOfItsOwn) {
  constexpr double kSeconds = 1.5;
  testsignal::Signal signal = SteadyTones(kSeconds, {{440.0, -20.0}});
  const int32_t clickFrame = 70;
  for (int32_t i = 0; i < 40; ++i)
    signal.channels[0][static_cast<size_t>(clickFrame * 512 + 200 + i)] += (i % 2 == 0 ? 1 : -1) * 20000.0;
  const FramePeakMap frames = Run(Input(signal)).Frames();
  for (int32_t frame = clickFrame - 1; frame <= clickFrame + 1; ++frame) {
    SCOPED_TRACE(frame);
    for (const RecordedPeak& peak : frames.at(frame)) {
      if (std::fabs(peak.frequency - 440.0) < 2.0) continue;
      EXPECT_LT(AmplitudeDb(peak.amplitude), -40.0) << peak.frequency;
    }
  }
}

}  // namespace
