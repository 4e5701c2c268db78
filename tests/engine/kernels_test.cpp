/*
 * Checks the engine's signal kernels against known answers: filter design, windows, the Bessel
 * function, the complex FFT, pan scaling, sine synthesis, phase arithmetic and the removal of a
 * constant offset. Apart from the last, the checks are rows of one table. Each row carries a
 * function that reduces a kernel's output to a single number, and one parameterized test compares
 * that number with the expected value. The helpers above the table run a kernel or collapse its
 * output into a sum, a gain or a largest deviation. The offset removal has its own test, which
 * asks whether a buffer changed at all.
 */
#include "engine/kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "document/sine_table.h"
#include "engine/fft.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Largest |a[i] - value| over the array.
double MaxDeviation(const std::vector<double>& a, double value)
{
  double worst = 0.0;
  for (double v : a) worst = std::max(worst, std::abs(v - value));
  return worst;
}

// Order 256 needs 257 taps in both buffers; g is handed over but not looked at. The high cut comes
// before the low one: 5000, 0 is a low-pass, while 22050, 9923 is a high-pass because 22050 is
// already half the rate. Two cuts inside the band give a band-pass.
std::vector<double> Sinc(double highCut, double lowCut, double rate = 44100.0)
{
  std::vector<double> h(257), g(257);
  DesignWindowedSinc(256, kSincWindowBlackman, h.data(), g.data(), rate, highCut, lowCut);
  return h;
}

// For a kernel this is the gain at 0 Hz: 1 lets a constant signal through, 0 blocks it.
double Sum(const std::vector<double>& a)
{
  double sum = 0.0;
  for (double v : a) sum += v;
  return sum;
}

// The kernel's gain at a frequency (taps centred on the middle one; the
// kernels are symmetric, so the response is real).
double GainAt(const std::vector<double>& h, double frequency, double rate = 44100.0)
{
  // 257 / 2 rounds down to 128, so i - centre runs from -128 to 128. An even number of taps would
  // have no tap on the centre of symmetry.
  const int32_t centre = static_cast<int32_t>(h.size()) / 2;
  double gain = 0.0;
  for (int32_t i = 0; i < static_cast<int32_t>(h.size()); ++i) {
    gain += h[i] * std::cos(kTwoPi * frequency / rate * (i - centre));
  }
  // The sign is kept, as the inverted band-pass row expects -1 and a magnitude would hide that.
  return gain;
}

// Serves the windows that take just a buffer and its length. KaiserWindow needs beta as well,
// hence the separate helper below.
std::vector<double> Window(void (*fill)(double*, int32_t), int32_t n)
{
  std::vector<double> w(static_cast<size_t>(n));
  fill(w.data(), n);
  return w;
}

std::vector<double> Kaiser(int32_t n, double beta)
{
  std::vector<double> w(static_cast<size_t>(n));
  KaiserWindow(w.data(), n, beta);
  return w;
}

// An impulse through ComplexFft with the given sign; returns the largest
// deviation of the output from all ones.
double ImpulseDeviation(int32_t sign)
{
  std::vector<ComplexValue> in(16), out(16);
  // At index 0 the impulse meets the factor e^0 = 1 in every output; at another index the outputs
  // would turn with the frequency.
  in[0] = {1.0, 0.0};
  ComplexFft(out.data(), in.data(), 16, sign);
  double worst = 0.0;
  // Adding |im| makes a stray imaginary part count too, so 0 means each output is exactly 1 + 0j.
  for (const ComplexValue& v : out) worst = std::max(worst, std::abs(v.re - 1.0) + std::abs(v.im));
  return worst;
}

// The circular distance of an angle from 0.
double FromZero(double angle) { return std::min(std::abs(angle), std::abs(kTwoPi - angle)); }

struct KernelCase {
  const char* name;
  // A function and not a value: the rows are built before SetUpTestSuite runs, so the kernel is
  // called only in the test body, when the sine table exists.
  std::function<double()> measure;
  double expected;
  // 0 demands an exact match, since EXPECT_NEAR accepts a difference up to and including the
  // tolerance.
  double tolerance;
};

class KernelCases : public ::testing::TestWithParam<KernelCase> {
 protected:
  static void SetUpTestSuite() { BuildSineTable(); }
  static void TearDownTestSuite() { FreeSineTable(); }
};

TEST_P(KernelCases, Holds)
{
  const KernelCase& c = GetParam();
  EXPECT_NEAR(c.measure(), c.expected, c.tolerance) << c.name;
}

// Rows are named by index because GoogleTest names may not hold spaces or punctuation, so
// inserting a row renumbers those after it; the failure message shows the readable name. The
// Blackman-Harris end value is 0.35875 - 0.48829 + 0.14128 - 0.01168 = 0.00006. Halfway between
// 0.1 and 2 pi - 0.1 lies 0 on the circle, where a plain mean would give pi.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, KernelCases,
    ::testing::Values(
        KernelCase{"low-pass sums to 1", [] { return Sum(Sinc(5000.0, 0.0)); }, 1.0, 1e-12},
        KernelCase{"low-pass passes below its cut", [] { return GainAt(Sinc(5000.0, 0.0), 2000.0); }, 1.0, 1e-3},
        KernelCase{"9923 Hz high-pass sums to 0", [] { return Sum(Sinc(22050.0, 9923.0)); }, 0.0, 1e-12},
        KernelCase{"high-pass passes above its cut", [] { return GainAt(Sinc(22050.0, 9923.0), 15000.0); }, 1.0,
                   1e-3},
        KernelCase{"band-pass sums to 0", [] { return Sum(Sinc(5512.0, 1654.0)); }, 0.0, 1e-12},
        KernelCase{"band-pass is inverted inside the band", [] { return GainAt(Sinc(5512.0, 1654.0), 3500.0); },
                   -1.0, 1e-3},
        KernelCase{"band-pass stops outside the band", [] { return GainAt(Sinc(5512.0, 1654.0), 10000.0); }, 0.0,
                   1e-3},
        KernelCase{"no cut-offs inside the band: all zeros",
                   [] { return MaxDeviation(Sinc(22050.0, 0.0), 0.0); }, 0.0, 0.0},
        KernelCase{"Kaiser n = 5, beta 0 is all ones", [] { return MaxDeviation(Kaiser(5, 0.0), 1.0); }, 0.0,
                   1e-15},
        KernelCase{"Kaiser of even n has equal middle values",
                   [] {
                     // Eight values have no single middle one; 3 and 4 mirror each other and must
                     // be exactly equal.
                     const auto w = Kaiser(8, 6.0);
                     return w[3] - w[4];
                   },
                   0.0, 0.0},
        KernelCase{"Kaiser of odd n peaks at 1", [] { return Kaiser(9, 6.0)[4]; }, 1.0, 1e-15},
        KernelCase{"BesselI0(0)", [] { return BesselI0(0.0); }, 1.0, 0.0},
        KernelCase{"BesselI0(3)", [] { return BesselI0(3.0); }, 4.880792585865024, 1e-12},
        KernelCase{"Hann of 5 values is 0, 1/2, 1, 1/2, 0",
                   [] {
                     // Summing absolute errors checks the whole window with one number, and errors
                     // of opposite sign cannot cancel.
                     const auto w = Window(HannWindow, 5);
                     return std::abs(w[0]) + std::abs(w[1] - 0.5) + std::abs(w[2] - 1.0) + std::abs(w[3] - 0.5) +
                            std::abs(w[4]);
                   },
                   0.0, 1e-15},
        KernelCase{"Hann of one value is 1", [] { return Window(HannWindow, 1)[0]; }, 1.0, 0.0},
        KernelCase{"Blackman-Harris of one value is 1", [] { return Window(BlackmanHarrisWindow, 1)[0]; }, 1.0,
                   0.0},
        KernelCase{"Blackman-Harris ends", [] { return Window(BlackmanHarrisWindow, 7)[6]; }, 6e-5, 1e-15},
        KernelCase{"PanScale: full right doubles the right side", [] { return PanScale(2, 32767, 3.0); }, 6.0, 1e-6},
        KernelCase{"PanScale: full right silences the left side", [] { return PanScale(1, 32767, 3.0); }, 0.0, 1e-6},
        KernelCase{"PanScale: full left doubles the left side", [] { return PanScale(1, -32767, 3.0); }, 6.0, 1e-6},
        KernelCase{"PanScale: the centre keeps both sides", [] { return PanScale(2, 0, 3.0); }, 3.0, 1e-6},
        KernelCase{"PanScale: another kind keeps x", [] { return PanScale(0, 32767, 3.0); }, 3.0, 0.0},
        KernelCase{"ComplexFft of an impulse is all ones", [] { return ImpulseDeviation(0); }, 0.0, 0.0},
        KernelCase{"ComplexFft with a negative sign conjugates its input",
                   [] {
                     // The input is read after the call because the negative sign conjugates it in
                     // place, so a caller finds its buffer changed. Left alone, the sum would be 2
                     // - 4 = -2.
                     std::vector<ComplexValue> in{{1.0, 2.0}, {3.0, -4.0}}, out(2);
                     ComplexFft(out.data(), in.data(), 2, -1);
                     return in[0].im + in[1].im;  // -2 + 4
                   },
                   2.0, 0.0},
        KernelCase{"ComplexFft with a negative sign runs e^(+j)",
                   [] {
                     // If just one of the two, the conjugation or the e^(+j) direction, were
                     // missing, the result would be -1.
                     std::vector<ComplexValue> in(4), out(4);
                     in[1] = {0.0, 1.0};  // conjugated to -j: out[1] = -j x e^(+j pi / 2) = 1
                     ComplexFft(out.data(), in.data(), 4, -1);
                     return out[1].re;
                   },
                   1.0, 1e-15},
        KernelCase{"ComplexFft with a positive sign conjugates its output",
                   [] {
                     // Conjugating the forward -j gives +j, hence the expected 1; a plain forward
                     // result would give -1.
                     std::vector<ComplexValue> in(4), conjugated(4);
                     in[1] = {1.0, 0.0};  // forward: out[1] = e^(-j pi / 2) = -j
                     ComplexFft(conjugated.data(), in.data(), 4, 1);
                     return conjugated[1].im;
                   },
                   1.0, 1e-15},
        KernelCase{"AddSineSegment from sample 0 begins at the given phase",
                   [] {
                     // The buffer starts at zero, so its first sample is the segment's own: 1000 x
                     // sin(1), about 841.5.
                     std::vector<float> buffer(64, 0.0f);
                     AddSineSegment(buffer.data(), 0, 64, 32, 44100.0, 1000.0, 440.0, 1.0);
                     return double{buffer[0]};
                   },
                   1000.0 * std::sin(1.0), 0.5},
        KernelCase{"InterpolatePhase with weight 0 is b wrapped",
                   [] { return double{InterpolatePhase(1.0f, -1.0f, 0.0f)}; }, kTwoPi - 1.0, 1e-6},
        KernelCase{"InterpolatePhase across 0 stays near 0",
                   [] { return FromZero(InterpolatePhase(0.1f, static_cast<float>(kTwoPi - 0.1), 0.5f)); }, 0.0,
                   1e-6},
        KernelCase{"PhaseDifference takes the short way",
                   [] {
                     // Plain subtraction would give a distance of about 6.08; the way through 0 is
                     // 0.2.
                     double d = 0.0;
                     PhaseDifference(0.1, kTwoPi - 0.1, d);
                     return d;
                   },
                   0.2, 1e-12}),
    [](const ::testing::TestParamInfo<KernelCase>& info) { return std::to_string(info.index); });

// A negligible offset and none at all leave the buffer alone, a steady one
// changes it.
TEST(RemoveConstantOffsetTest, ChangesTheSamplesOnlyForASteadyOffset)
{
  struct Case {
    const char* name;
    double amplitude;
    float offset;
    bool removed;
  };
  const Case cases[] = {
      {"silence", 0.0, 0.0f, false},
      {"a tone without offset", 1000.0, 0.0f, false},
      {"a tone with a negligible offset", 1000.0, 2.0f, false},
      {"a tone with a steady offset", 1000.0, 100.0f, true},
  };
  // The tone repeats every 32 samples, so a block holds 8 whole periods and the tone averages out,
  // leaving the offset as the block's mean.
  constexpr int32_t kBlock = 256;
  for (const Case& c : cases) {
    std::vector<float> samples(4 * kBlock);
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<float>(c.amplitude * std::sin(kTwoPi * static_cast<double>(i) / 32.0)) + c.offset;
    const std::vector<float> before = samples;
    RemoveConstantOffset(samples.data(), static_cast<int64_t>(samples.size()), kBlock);
    // Whole buffers are compared, so one altered sample counts as a change; how much of the offset
    // goes is not checked.
    EXPECT_EQ(samples != before, c.removed) << c.name;
  }
}

}  // namespace
