/*
 * Checks the real FFT, its inverse and the block filter against results obtained another way:
 * closed-form values for pure tones, a round trip and a directly summed convolution. Those
 * comparisons allow a small tolerance, but where only the scratch or the thread differs the
 * spectra must match bit for bit. Random input comes from fixed seeds, so a failing run can be
 * repeated.
 */
#include "engine/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

std::vector<double> RandomSignal(int32_t n, uint32_t seed)
{
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> x(static_cast<size_t>(n));
  for (double& v : x) v = value(generator);
  return x;
}

// Stricter than comparing values, since 0.0 and -0.0 count as different. The size test comes first
// so that memcmp stays inside both vectors.
bool BitIdentical(const std::vector<ComplexValue>& a, const std::vector<ComplexValue>& b)
{
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(ComplexValue)) == 0;
}

// With a whole number of cycles in the window the tone falls on bins k and n - k alone, each with
// magnitude 3 * 512 / 2 = 768 and with phases 0.4 and -0.4. The offset of 0.25 appears only in bin
// 0, as 0.25 * 512 = 128.
TEST(RealFft, CosineGivesConjugateBinsAndRealEnds)
{
  constexpr int32_t n = 512;
  constexpr int32_t k = 37;
  std::vector<double> x(n);
  for (int32_t t = 0; t < n; ++t) x[t] = 3.0 * std::cos(kTwoPi * k * t / n + 0.4) + 0.25;
  std::vector<ComplexValue> spectrum(n);
  FftScratch scratch(n);
  RealFft(spectrum.data(), x.data(), n, &scratch);

  const ComplexValue up = spectrum[k];
  const ComplexValue down = spectrum[n - k];
  EXPECT_NEAR(ComplexMagnitude(up.re, up.im), 3.0 * n / 2, 1e-9);
  EXPECT_NEAR(ComplexMagnitude(down.re, down.im), ComplexMagnitude(up.re, up.im), 1e-9);
  EXPECT_NEAR(PhaseAngle(up.re, up.im), 0.4, 1e-12);
  EXPECT_NEAR(PhaseAngle(down.re, down.im), -0.4, 1e-12);
  EXPECT_NEAR(spectrum[0].re, 0.25 * n, 1e-9);
  EXPECT_EQ(spectrum[0].im, 0.0);
  EXPECT_EQ(spectrum[n / 2].im, 0.0);
  // Bins 0 and n / 2 are their own mirror images, so the pairs run from 1 to n / 2 - 1. The
  // equality is exact: a mirrored bin may not carry its own rounding.
  for (int32_t m = 1; m < n / 2; ++m) {
    ASSERT_EQ(spectrum[n - m].re, spectrum[m].re) << m;
    ASSERT_EQ(spectrum[n - m].im, -spectrum[m].im) << m;
  }
}

TEST(RealFft, HannWindowedSineAtBinCentreHasHalfTheWindowSum)
{
  constexpr int32_t n = 4096;
  constexpr double amplitude = 1200.0;
  std::vector<double> window(n);
  HannWindow(window.data(), n);
  double windowSum = 0.0;
  for (double w : window) windowSum += w;
  // These bins are far from 0 and from n / 2 = 2048, so the window's spread of the mirror image at
  // n - k barely reaches them.
  for (const int32_t k : {40, 301, 1500}) {
    std::vector<double> x(n);
    for (int32_t t = 0; t < n; ++t) x[t] = amplitude * std::sin(kTwoPi * k * t / n + 1.1) * window[t];
    std::vector<ComplexValue> spectrum(n);
    RealFft(spectrum.data(), x.data(), n, nullptr);
    const double expected = amplitude * windowSum / 2.0;
    EXPECT_NEAR(ComplexMagnitude(spectrum[k].re, spectrum[k].im), expected, expected * 1e-4) << k;
  }
}

TEST(InverseRealFft, UndoesRealFftAndLeavesTheSpectrum)
{
  for (const int32_t n : {512, 4096, 8192}) {
    const std::vector<double> x = RandomSignal(n, static_cast<uint32_t>(n));
    std::vector<ComplexValue> spectrum(n);
    FftScratch scratch(n);
    RealFft(spectrum.data(), x.data(), n, &scratch);
    const std::vector<ComplexValue> before = spectrum;
    std::vector<double> back(n);
    InverseRealFft(back.data(), spectrum.data(), n, &scratch);
    // The inverse must not use its input as work space, as a caller may still need the spectrum.
    EXPECT_TRUE(BitIdentical(spectrum, before)) << n;
    for (int32_t i = 0; i < n; ++i) ASSERT_NEAR(back[i], x[i], 1e-12) << n << " " << i;
  }
}

TEST(RealFft, SmallOrMissingScratchGivesTheSameResult)
{
  constexpr int32_t n = 2048;
  const std::vector<double> x = RandomSignal(n, 7);
  std::vector<ComplexValue> own(n), none(n), tooSmall(n);
  FftScratch large(4 * n);
  // Half the transform size, so this scratch cannot serve the call and the result must not depend
  // on it.
  FftScratch small(n / 2);
  RealFft(own.data(), x.data(), n, &large);
  RealFft(none.data(), x.data(), n, nullptr);
  RealFft(tooSmall.data(), x.data(), n, &small);
  EXPECT_TRUE(BitIdentical(own, none));
  EXPECT_TRUE(BitIdentical(own, tooSmall));
}

TEST(RealFft, ConcurrentTransformsAreBitIdentical)
{
  constexpr int32_t baseSize = 2048;
  PrepareFftPlans(baseSize);
  const std::vector<double> x = RandomSignal(4 * baseSize, 11);
  std::vector<ComplexValue> reference(4 * baseSize);
  RealFft(reference.data(), x.data(), 4 * baseSize, nullptr);

  // Each worker writes only its own counter, and the main thread reads them after the joins, so no
  // atomics are needed.
  int32_t mismatches[2] = {0, 0};
  std::vector<std::thread> workers;
  for (int32_t& count : mismatches) {
    workers.emplace_back([&] {
      // The scratch is working memory and must not be shared between threads; x and reference are
      // only read.
      FftScratch scratch(4 * baseSize);
      std::vector<ComplexValue> spectrum(4 * baseSize);
      for (int32_t round = 0; round < 50; ++round) {
        RealFft(spectrum.data(), x.data(), 4 * baseSize, &scratch);
        if (!BitIdentical(spectrum, reference)) ++count;
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(mismatches[0], 0);
  EXPECT_EQ(mismatches[1], 0);
}

// Multiplying spectra gives a circular convolution. It equals the linear one only while the block
// and the 256 samples of filter tail fit into kBlockFftPoints; otherwise the tail would wrap onto
// the first outputs, which the loop over the whole output would catch.
TEST(FilterBlockSpectrum, IsTheLinearConvolutionOfTheBlock)
{
  const std::vector<double> block = RandomSignal(kBlockSamples, 3);
  // The direct sum below uses these floats and not block, because rounding to float alone can
  // shift a value by about 3e-8, far above the 1e-12 tolerance.
  std::vector<float> samples(block.begin(), block.end());
  std::vector<double> taps(kBlockFftPoints, 0.0);
  std::vector<double> scratchTaps(257);
  DesignWindowedSinc(256, kSincWindowBlackman, taps.data(), scratchTaps.data(), 44100.0, 5000.0, 0.0);

  FftScratch scratch(kBlockFftPoints);
  std::vector<ComplexValue> response(kBlockFftPoints), spectrum(kBlockFftPoints), product(kBlockFftPoints);
  RealFft(response.data(), taps.data(), kBlockFftPoints, &scratch);
  BlockSpectrum512(samples.data(), spectrum.data(), &scratch);
  std::vector<double> out(kBlockFftPoints);
  FilterBlockSpectrum(spectrum.data(), response.data(), out.data(), product.data(), &scratch);

  for (int32_t i = 0; i < kBlockFftPoints; ++i) {
    double direct = 0.0;
    // An order of 256 means 257 taps, hence j <= 256. The other two conditions treat samples
    // before and after the block as zero.
    for (int32_t j = 0; j <= 256 && j <= i; ++j) {
      if (i - j < kBlockSamples) direct += taps[j] * samples[i - j];
    }
    ASSERT_NEAR(out[i], direct, 1e-12) << i;
  }
}

}  // namespace
