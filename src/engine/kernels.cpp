#include "engine/kernels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "document/level_helpers.h"
#include "document/note_harmonics.h"
#include "document/sine_table.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A window of cosine terms, a0 - a1 cos(x) + a2 cos(2x) - a3 cos(3x) at
// x = 2 pi i / (n - 1); a window of one value is 1.
template <typename T>
void FillCosineWindow(T* w, int32_t n, double a0, double a1, double a2, double a3)
{
  if (n <= 0) return;
  if (n == 1) {
    w[0] = T(1);
    return;
  }
  const double denominator = n - 1;
  for (int32_t i = 0; i < n; ++i) {
    const double x = kTwoPi * i / denominator;
    w[i] = static_cast<T>(a0 - a1 * std::cos(x) + a2 * std::cos(2.0 * x) - a3 * std::cos(3.0 * x));
  }
}

// The low-pass sinc kernel at cutOff into a (taps + 1 values), normalised
// to unit gain at 0 Hz. A kernel that sums to 0 (cut-off 0) stays zero.
void WindowedLowPass(double* a, int32_t taps, int32_t windowKind, double rate, double cutOff)
{
  const int32_t centre = taps / 2;
  const double wc = kTwoPi * cutOff / rate;
  double sum = 0.0;
  for (int32_t i = 0; i <= taps; ++i) {
    if (i == centre) {
      a[i] = wc;
    } else {
      const double x = kTwoPi * i / taps;
      double window = 1.0;
      if (windowKind == kSincWindowBlackman) {
        window = 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2.0 * x);
      } else if (windowKind == kSincWindowHamming) {
        window = 0.54 - 0.46 * std::cos(x);
      }
      const double offset = i - centre;
      a[i] = std::sin(wc * offset) / offset * window;
    }
    sum += a[i];
  }
  if (sum == 0.0) return;
  for (int32_t i = 0; i <= taps; ++i) a[i] /= sum;
}

// a := delta - a: the spectral inversion of a kernel centred on centre.
void InvertKernel(double* a, int32_t taps)
{
  for (int32_t i = 0; i <= taps; ++i) a[i] = -a[i];
  a[taps / 2] += 1.0;
}

}  // namespace

void HannWindow(double* w, int32_t n) { FillCosineWindow(w, n, 0.5, 0.5, 0.0, 0.0); }

void HannWindowFloat(float* w, int32_t n) { FillCosineWindow(w, n, 0.5, 0.5, 0.0, 0.0); }

void BlackmanHarrisWindow(double* w, int32_t n) { FillCosineWindow(w, n, 0.35875, 0.48829, 0.14128, 0.01168); }

void KaiserWindow(double* w, int32_t n, double beta)
{
  if (n <= 0) return;
  const double scale = 1.0 / BesselI0(beta);
  const auto value = [&](double r) { return BesselI0(beta * std::sqrt(1.0 - r * r)) * scale; };
  if (n % 2 == 1) {
    const int32_t h = (n + 1) / 2;
    for (int32_t j = 0; j < h; ++j) w[h - 1 + j] = w[h - 1 - j] = value(2.0 * j / n);
  } else {
    const int32_t h = n / 2;
    for (int32_t j = 0; j < h; ++j) w[h + j] = w[h - 1 - j] = value((2.0 * j + 1.0) / n);
  }
}

double BesselI0(double x)
{
  const double quarterSquare = x * x / 4.0;  // ((x / 2)^k / k!)^2 grows by this over k^2
  double term = 1.0;
  double sum = 1.0;
  for (int32_t k = 1; k < 32; k += 2) {
    const double odd = term * quarterSquare / (double(k) * k);
    term = odd * quarterSquare / (double(k + 1) * (k + 1));
    sum += odd + term;
  }
  return sum;
}

double ComplexMagnitude(double re, double im) { return std::sqrt(re * re + im * im); }

double PhaseAngle(double re, double im) { return std::atan2(im, re); }

void ToPolar(ComplexValue* spectrum, int32_t n)
{
  for (int32_t i = 0; i < n; ++i) {
    const ComplexValue v = spectrum[i];
    spectrum[i] = {ComplexMagnitude(v.re, v.im), PhaseAngle(v.re, v.im)};
  }
}

void MultiplyArrays(double* out, const double* a, const double* b, int32_t n)
{
  for (int32_t i = 0; i < n; ++i) out[i] = a[i] * b[i];
}

void ComplexTimesWindow(ComplexValue* out, const ComplexValue* in, const double* w, int32_t n)
{
  for (int32_t i = 0; i < n; ++i) out[i] = {in[i].re * w[i], in[i].im * w[i]};
}

void ComplexTimesWindowFloat(ComplexFloat* out, const ComplexFloat* in, const float* w, int32_t n)
{
  for (int32_t i = 0; i < n; ++i) out[i] = {in[i].re * w[i], in[i].im * w[i]};
}

void MagnitudeFloat(float* out, const ComplexFloat* in, int32_t n)
{
  for (int32_t i = 0; i < n; ++i) out[i] = std::sqrt(in[i].re * in[i].re + in[i].im * in[i].im);
}

void SqrtArray(float* out, const float* in, int32_t n)
{
  for (int32_t i = 0; i < n; ++i) out[i] = std::sqrt(in[i]);
}

ComplexValue ComplexMultiply(ComplexValue a, ComplexValue b)
{
  return {a.re * b.re - a.im * b.im, a.im * b.re + a.re * b.im};
}

double PanScale(int32_t kind, int16_t pan, double x)
{
  if (kind != 1 && kind != 2) return x;
  float gains[2];
  PanToGains(gains, pan, 2);
  return x * gains[kind == 2 ? 1 : 0];
}

std::unique_ptr<double[]> AllocateDoubles(int32_t n)
{
  return std::make_unique_for_overwrite<double[]>(std::max(n, 0));
}

std::unique_ptr<float[]> AllocateFloats(int32_t n)
{
  return std::make_unique_for_overwrite<float[]>(std::max(n, 0));
}

std::unique_ptr<ComplexValue[]> AllocateComplex(int32_t n)
{
  return std::make_unique_for_overwrite<ComplexValue[]>(std::max(n, 0));
}

std::unique_ptr<ComplexValue[]> AllocateZeroedComplex(int32_t n)
{
  return std::make_unique<ComplexValue[]>(std::max(n, 0));
}

void DesignWindowedSinc(int32_t taps, int32_t windowKind, double* h, double* g, double rate, double highCut,
                        double lowCut)
{
  if (taps < 0) return;
  const double nyquist = 0.5 * rate;
  const bool lowPassAtHigh = highCut < nyquist;
  if (lowPassAtHigh) {
    WindowedLowPass(h, taps, windowKind, rate, highCut);
  } else {
    std::fill(h, h + taps + 1, 0.0);
  }
  if (lowCut == 0.0 || g == nullptr) return;
  WindowedLowPass(g, taps, windowKind, rate, lowCut);
  InvertKernel(g, taps);
  for (int32_t i = 0; i <= taps; ++i) h[i] += g[i];
  if (lowPassAtHigh) InvertKernel(h, taps);
}

double AddSineSegment(float* buffer, int32_t start, int32_t total, int32_t length, double rate, double amplitude,
                      double frequency, double phase)
{
  const double* sine = SineTable();
  const double step = static_cast<float>(WrapAngle(kTwoPi * frequency / rate));
  const int64_t half = length / 2;
  const int64_t begin = start;
  const int64_t end = begin + length;
  const int64_t fadeIn = std::max<int64_t>(0, std::min<int64_t>(begin, half));
  const int64_t fadeOut = std::max<int64_t>(0, std::min<int64_t>(total - end, half));

  double running = WrapAngle(phase - static_cast<double>(fadeIn) * step);
  double phaseAtEnd = running;
  const auto add = [&](int64_t i, double weight) {
    if (i == end) phaseAtEnd = running;
    if (i >= 0 && i < total) {
      const double value = sine[static_cast<int64_t>(running * kSineTableScale) & kSineTableMask];
      // Rounded before it is added, so that the same segment with the
      // amplitude negated takes exactly this away again.
      buffer[i] += static_cast<float>(value * amplitude * weight);
    }
    running += step;
  };

  for (int64_t k = 0; k < 2 * fadeIn; ++k) add(begin - fadeIn + k, static_cast<double>(k) / (2.0 * fadeIn));
  for (int64_t i = begin + fadeIn; i < end - fadeOut; ++i) add(i, 1.0);
  for (int64_t k = 0; k < 2 * fadeOut; ++k) {
    add(end - fadeOut + k, static_cast<double>(2 * fadeOut - k) / (2.0 * fadeOut));
  }
  if (fadeOut == 0) phaseAtEnd = running;
  return phaseAtEnd;
}

float InterpolatePhase(float a, float b, float t)
{
  const float y = std::sin(b) * (1.0f - t) + std::sin(a) * t;
  const float x = std::cos(b) * (1.0f - t) + std::cos(a) * t;
  return static_cast<float>(WrapAngle(std::atan2(y, x)));
}

double PhaseDifference(double a, double b, double& signedDifference)
{
  double d = WrapAngle(a) - WrapAngle(b);
  if (d > std::numbers::pi) {
    d -= kTwoPi;
  } else if (d < -std::numbers::pi) {
    d += kTwoPi;
  }
  signedDifference = d;
  return std::abs(d);
}
