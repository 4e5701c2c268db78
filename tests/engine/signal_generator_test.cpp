// Checks of the shared test-signal generator that the analysis tests rely
// on: where its tones, bursts and quantised samples land.
#include "../support/signal_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace testsignal;

TEST(SignalGenerator, QuantisesRoundingAndClipping)
{
  Signal signal = MakeSignal(8000.0, 0.0);
  signal.channels[0] = {0.0, 1.4, -1.6, 40000.0, -40000.0, 300.0, -300.0};
  EXPECT_EQ(ToPcm16(signal), (std::vector<int16_t>{0, 1, -2, 32767, -32768, 300, -300}));
  // The 8-bit value is the sample over 256, rounded, about a centre of 128: 300 gives 129, -300
  // gives 127, and 40000 would give 284, so it clips to 255.
  EXPECT_EQ(ToPcm8(signal), (std::vector<uint8_t>{128, 128, 128, 255, 0, 129, 127}));
}

TEST(SignalGenerator, PlacesATonesOnsetAndStereoLevels)
{
  Signal signal = MakeSignal(8000.0, 0.5, 2);
  Tone tone;
  tone.fundamental = 200.0;
  tone.harmonics = Harmonics({1000.0, 500.0});
  tone.start = 0.1;
  tone.duration = 0.3;
  tone.leftLevel = 1.0;
  tone.rightLevel = 0.25;
  AddTone(signal, tone);
  const auto& left = signal.channels[0];
  const auto& right = signal.channels[1];
  double peak = 0.0;
  for (int32_t i = 0; i < signal.frames(); ++i) {
    // At 8000 Hz the tone runs from 0.1 x 8000 = 800 up to, but not including, 0.4 x 8000 = 3200.
    const bool sounding = i >= 800 && i < 3200;
    if (!sounding) {
      ASSERT_EQ(left[i], 0.0) << i;
    }
    ASSERT_DOUBLE_EQ(right[i], 0.25 * left[i]) << i;
    peak = std::max(peak, std::abs(left[i]));
  }
  // The fundamental alone cannot pass 1000, so a higher peak shows the second harmonic; the two
  // together cannot pass 1000 + 500.
  EXPECT_GT(peak, 1000.0);
  EXPECT_LE(peak, 1500.0);
}

TEST(SignalGenerator, PitchMotionKeepsThePhaseContinuous)
{
  Tone tone;
  tone.fundamental = 220.0;
  tone.duration = 1.0;
  tone.harmonics = Harmonics({1000.0});
  tone.steps = {{0.5, 330.0}};
  tone.glideSemitones = 12.0;
  EXPECT_DOUBLE_EQ(FundamentalAt(tone, 0.0), 220.0);
  // Half of the 12-semitone glide, 6 semitones, is a factor of sqrt(2), and the step to 330 Hz
  // already counts at 0.5 s itself.
  EXPECT_DOUBLE_EQ(FundamentalAt(tone, 0.5), 330.0 * std::sqrt(2.0));
  tone.steps.clear();
  tone.glideSemitones = 0.0;
  tone.vibratoRate = 5.0;
  tone.vibratoDepth = 1.0;
  // 0.05 s is a quarter of a 5 Hz cycle, where the vibrato stands at its full depth of one
  // semitone.
  EXPECT_NEAR(FundamentalAt(tone, 0.05), 220.0 * std::exp2(1.0 / 12.0), 1e-9);

  // A sine never moves by more than its largest phase step per sample.
  tone.steps = {{0.5, 330.0}};
  Signal signal = MakeSignal(44100.0, 1.0);
  // Without fades the samples change by the sine's motion alone, at most about 49.8 per sample, so
  // a phase jump at the 0.5 s step could break the bound.
  tone.attack = tone.release = 0.0;
  AddTone(signal, tone);
  const double largestStep = kTwoPi * 330.0 * std::exp2(1.0 / 12.0) / 44100.0 * 1000.0;
  for (int32_t i = 1; i < signal.frames(); ++i) {
    ASSERT_LE(std::abs(signal.channels[0][i] - signal.channels[0][i - 1]), largestStep) << i;
  }
}

TEST(SignalGenerator, NoiseIsSeededAndBurstsStayInTheirSpan)
{
  Signal a = MakeSignal(8000.0, 0.25);
  Signal b = MakeSignal(8000.0, 0.25);
  Signal c = MakeSignal(8000.0, 0.25);
  AddNoise(a, 100.0, 5);
  AddNoise(b, 100.0, 5);
  AddNoise(c, 100.0, 6);
  EXPECT_EQ(a.channels, b.channels);
  EXPECT_NE(a.channels, c.channels);
  for (double v : a.channels[0]) ASSERT_LE(std::abs(v), 100.0);

  Signal burst = MakeSignal(8000.0, 0.5);
  AddNoiseBurst(burst, 0.1, 0.05, 1000.0, 1);
  AddThump(burst, 0.3, 1000.0);
  for (int32_t i = 0; i < burst.frames(); ++i) {
    const bool inBurst = i >= 800 && i < 1200;
    // The thump may fill 640 samples, 0.08 s, from 0.3 x 8000 = 2400.
    const bool inThump = i >= 2400 && i < 2400 + 640;
    if (!inBurst && !inThump) {
      ASSERT_EQ(burst.channels[0][i], 0.0) << i;
    }
  }
}

}  // namespace
