/*
 * Checks how a fundamental and its inharmonicity are fitted to the frequencies and levels of
 * kFitHarmonics partials. The table-driven cases feed computed partials with varying levels,
 * floors and limits through ChooseFundamental, which takes the fundamental by reference and
 * returns the inharmonicity. Two further tests pin the weighted estimate and the inharmonicity
 * limits on their own. The last test replaces ideal partials by measured ones: a synthesised tone
 * is windowed, transformed and searched for peaks, and these go into the same fit. In each array
 * harmonic n sits at index n - 1.
 */
#include "engine/fundamental_fit.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "../support/signal_generator.h"
#include "engine/fft.h"

namespace {

using Frequencies = std::array<float, kFitHarmonics>;
using Levels = std::array<double, kFitHarmonics>;

// The first eight partials of a fundamental with an inharmonicity.
Frequencies Partials(double fundamental, double inharmonicity)
{
  Frequencies f{};
  for (int32_t n = 1; n <= kFitHarmonics; ++n) {
    f[n - 1] = static_cast<float>(fundamental * testsignal::HarmonicFactor(n, inharmonicity));
  }
  return f;
}

Levels Uniform(double level) { Levels l; l.fill(level); return l; }

struct FitCase {
  const char* name;
  Frequencies frequencies;
  Levels levels;
  Levels floors;
  // Goes in as the start value: 0 has the fundamental estimated from the partials, while the one
  // case that gives 300 expects exactly 300 back, with a tolerance of 0.
  float givenFundamental;
  bool limit;
  float fundamental;
  float fundamentalTolerance;
  float inharmonicity;
  float inharmonicityTolerance;
};

class ChooseFundamentalCases : public ::testing::TestWithParam<FitCase> {};

TEST_P(ChooseFundamentalCases, FitsFundamentalAndInharmonicity)
{
  const FitCase& c = GetParam();
  float fundamental = c.givenFundamental;
  const float inharmonicity =
      ChooseFundamental(fundamental, c.frequencies.data(), c.levels.data(), c.floors.data(), c.limit);
  EXPECT_NEAR(fundamental, c.fundamental, c.fundamentalTolerance) << c.name;
  EXPECT_NEAR(inharmonicity, c.inharmonicity, c.inharmonicityTolerance) << c.name;
  EXPECT_TRUE(std::isfinite(inharmonicity)) << c.name;
}

const Levels kNoFloors = Uniform(0.0);

// With two harmonics heard, 700 Hz gets no inharmonicity, yet 1200 Hz gets its 1e-3. At 100 Hz the
// upper limit is 0, so the stretch of the partials ends up in the fundamental: 100.245 instead of
// 100. In the last case negative floors put even the zero levels above their floor, although a
// zero level adds no weight to the estimate.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ChooseFundamentalCases,
    ::testing::Values(
        FitCase{"exact harmonics of 200 Hz", Partials(200.0, 0.0), Uniform(1000.0), kNoFloors, 0.0f, false, 200.0f,
                1e-3f, 0.0f, 1e-8f},
        FitCase{"exact harmonics of 200 Hz, limited", Partials(200.0, 0.0), Uniform(1000.0), kNoFloors, 0.0f, true,
                200.0f, 1e-4f, 0.0f, 0.0f},
        FitCase{"300 Hz with c = 1e-4 is kept under the limit", Partials(300.0, 1e-4), Uniform(1000.0), kNoFloors,
                0.0f, true, 300.0f, 0.05f, 1e-4f, 1e-6f},
        FitCase{"a given 300 Hz stays; c is fitted for it", Partials(300.0, 1e-4), Uniform(1000.0), kNoFloors,
                300.0f, false, 300.0f, 0.0f, 1e-4f, 1e-6f},
        FitCase{"700 Hz with two harmonics heard needs three", Partials(700.0, 0.0),
                Levels{1000, 1000, 0, 0, 0, 0, 0, 0}, kNoFloors, 0.0f, false, 700.0f, 1e-3f, 0.0f, 0.0f},
        FitCase{"1200 Hz needs only two", Partials(1200.0, 1e-3), Levels{1000, 1000, 0, 0, 0, 0, 0, 0}, kNoFloors,
                0.0f, true, 1200.0f, 0.05f, 1e-3f, 2e-5f},
        FitCase{"100 Hz with the limit has no inharmonicity", Partials(100.0, 1e-4), Uniform(1000.0), kNoFloors,
                0.0f, true, 100.245f, 1e-3f, 0.0f, 0.0f},
        FitCase{"levels below their floors: estimate from every level", Partials(200.0, 0.0),
                Levels{10, 5, 0, 0, 0, 0, 0, 0}, kNoFloors, 0.0f, false, 200.0f, 1e-3f, 0.0f, 0.0f},
        FitCase{"no levels at all", Partials(200.0, 0.0), Uniform(0.0), kNoFloors, 0.0f, false, 0.0f, 0.0f, 0.0f,
                0.0f},
        FitCase{"all frequencies 0", Frequencies{}, Uniform(1000.0), kNoFloors, 0.0f, false, 0.0f, 0.0f, 0.0f, 0.0f},
        FitCase{"only harmonic 1 weighted", Partials(200.0, 0.0), Levels{1000, 0, 0, 0, 0, 0, 0, 0},
                Levels{0, -100, -100, -100, -100, -100, -100, -100}, 0.0f, false, 200.0f, 1e-3f, 0.0f, 0.0f}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::to_string(info.index); });

TEST(EstimateFundamentalFromHarmonics, WeighsByLevelAndCountsOnlyHeardHarmonics)
{
  // Each partial votes for frequency / n: 100 / 1 = 100 and 202 / 2 = 101, weighted 3 to 1, which
  // gives 100.25 Hz.
  const Frequencies f{100.0f, 202.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  // The temporary Levels lives until the end of the full expression, so its data pointer is valid
  // for the whole call.
  const FundamentalEstimate heard =
      EstimateFundamentalFromHarmonics(f.data(), Levels{300, 100, 0, 0, 0, 0, 0, 0}.data(), kNoFloors.data());
  EXPECT_FLOAT_EQ(heard.frequency, (300.0f * 100.0f + 100.0f * 101.0f) / 400.0f);
  EXPECT_EQ(heard.weight, 400.0);
  EXPECT_EQ(heard.count, 2);

  // The same 3 to 1 ratio at lower levels: no harmonic counts as heard, yet the estimate is still
  // 100.25 Hz.
  const FundamentalEstimate quiet =
      EstimateFundamentalFromHarmonics(f.data(), Levels{12, 4, 0, 0, 0, 0, 0, 0}.data(), kNoFloors.data());
  EXPECT_FLOAT_EQ(quiet.frequency, (12.0f * 100.0f + 4.0f * 101.0f) / 16.0f);
  EXPECT_EQ(quiet.count, 0);
}

TEST(InharmonicityLimits, FollowTheFundamental)
{
  EXPECT_FLOAT_EQ(InharmonicityLowerLimit(0.0f), 1.0f / (1108.29785f * 575.0f));
  EXPECT_FLOAT_EQ(InharmonicityLowerLimit(440.0f), InharmonicityLowerLimit(0.0f));
  EXPECT_EQ(InharmonicityUpperLimit(109.9f), 0.0f);
  EXPECT_FLOAT_EQ(InharmonicityUpperLimit(300.0f), 0.00361f);
}

// A partial's frequency and amplitude from the Hann-windowed spectrum:
// Gaussian interpolation of the largest bin near where it is expected.
struct MeasuredPeak {
  float frequency;
  double level;
};

MeasuredPeak MeasurePeak(const std::vector<ComplexValue>& spectrum, double expected, double binWidth,
                         double windowSum)
{
  const auto magnitude = [&](int32_t k) { return ComplexMagnitude(spectrum[k].re, spectrum[k].im); };
  int32_t best = static_cast<int32_t>(std::lround(expected / binWidth));
  // The upper bound follows best, so the scan goes on while the magnitude keeps rising; the start
  // is fixed at 3 bins below the expected one, which must therefore be bin 3 or higher.
  for (int32_t k = best - 3; k <= best + 3; ++k) {
    if (magnitude(k) > magnitude(best)) best = k;
  }
  const double a = std::log(magnitude(best - 1));
  const double b = std::log(magnitude(best));
  const double c = std::log(magnitude(best + 1));
  // The vertex of the parabola through three log magnitudes, in bins from best. For a = 1, b = 3,
  // c = 2 it is 0.5 * -1 / -3 = 0.17, towards the larger neighbour.
  const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
  // A real sine splits its amplitude between positive and negative frequencies, hence the factor
  // 2; dividing by the window's sum undoes the window's gain.
  return {static_cast<float>((best + offset) * binWidth), magnitude(best) * 2.0 / windowSum};
}

TEST(ChooseFundamental, RecoversTheInharmonicityOfAMeasuredTone)
{
  constexpr double kRate = 44100.0;
  constexpr int32_t kPoints = 32768;
  testsignal::Signal signal = testsignal::MakeSignal(kRate, 0.8);
  testsignal::Tone tone;
  tone.fundamental = 300.0;
  tone.inharmonicity = 1e-4;
  tone.duration = 0.8;
  for (int32_t n = 1; n <= kFitHarmonics; ++n) tone.harmonics.push_back({2000.0 / n, 0.3 * n});
  testsignal::AddTone(signal, tone);

  std::vector<double> window(kPoints);
  HannWindow(window.data(), kPoints);
  double windowSum = 0.0;
  for (double w : window) windowSum += w;
  std::vector<double> samples(kPoints);
  // Reads samples 1000 to 33767, which fit into the 0.8 s * 44100 = 35280 samples of the signal.
  for (int32_t i = 0; i < kPoints; ++i) samples[i] = signal.channels[0][1000 + i] * window[i];
  std::vector<ComplexValue> spectrum(kPoints);
  RealFft(spectrum.data(), samples.data(), kPoints, nullptr);

  Frequencies frequencies{};
  Levels levels{};
  for (int32_t n = 1; n <= kFitHarmonics; ++n) {
    const MeasuredPeak peak = MeasurePeak(spectrum, 300.0 * testsignal::HarmonicFactor(n, 1e-4), kRate / kPoints,
                                          windowSum);
    frequencies[n - 1] = peak.frequency;
    levels[n - 1] = peak.level;
  }
  // Starts at 0 so that the fundamental is estimated too. The 0.05 Hz allowed below is far finer
  // than a bin of 44100 / 32768 = 1.35 Hz, so the interpolation has to work.
  float fundamental = 0.0f;
  const float inharmonicity =
      ChooseFundamental(fundamental, frequencies.data(), levels.data(), kNoFloors.data(), true);
  EXPECT_NEAR(inharmonicity, 1e-4f, 5e-6f);
  EXPECT_NEAR(fundamental, 300.0f, 0.05f);
}

}  // namespace
