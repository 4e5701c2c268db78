#include "document/level_helpers.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "document/audio_hooks.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

// 10^(dB/20) for dB = -30, -25, ..., +20.
constexpr double kFactorsEvery5Db[] = {0.0316227766, 0.05623413252, 0.1,         0.177827941,
                                       0.316227766,  0.5623413252,  1.0,         1.77827941,
                                       3.16227766,   5.623413252,   10.0};

// 10^(dB/20) for dB = 0, -10, ..., -120.
constexpr double kFactorsEvery10Db[] = {1.0,    0.316227766,   0.1,     0.0316227766, 0.01,
                                        0.00316227766, 0.001,  0.000316227766, 1e-4,
                                        3.16227766e-5, 1e-5,   3.16227766e-6,  1e-6};

// 10^(dB/20) for dB = -40, -38, ..., 0.
constexpr double kFactorsEvery2Db[] = {0.01,         0.01258925412, 0.01584893192, 0.01995262315, 0.02511886432,
                                       0.0316227766, 0.03981071706, 0.05011872336, 0.06309573445, 0.07943282347,
                                       0.1,          0.1258925412,  0.1584893192,  0.1995262315,  0.2511886432,
                                       0.316227766,  0.3981071706,  0.5011872336,  0.6309573445,  0.7943282347,
                                       1.0};

double PowerFactor(int32_t db) { return std::pow(10.0, db / 20.0); }

// Whether the processor has the wide registers (AVX); asked at run time,
// once.
bool ProcessorHasWideRegisters()
{
  static const bool wide = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
  }();
  return wide;
}

bool& WideLevelLimits()
{
  static bool allowed = true;
  return allowed;
}

// std::max and std::min lane by lane: the processor's max(y, x) is x < y ?
// y : x and its min(y, x) is y < x ? y : x, NaN and signed zeros included.
[[gnu::target("avx"), gnu::always_inline]] inline __m256d MaxOf(__m256d x, __m256d y) { return _mm256_max_pd(y, x); }
[[gnu::target("avx"), gnu::always_inline]] inline __m256d MinOf(__m256d x, __m256d y) { return _mm256_min_pd(y, x); }

// LimitHarmonicLevels without limits over the positions 2 .. end - 1 (end
// at most count - 2, so that every neighbour it reads lies below the
// count), four a register from an even position, each lane bounded as its
// parity is. Positions 8 and 11 take it without their bound from harmonic
// 1, for the caller to limit again. Answers the end of the whole blocks.
[[gnu::target("avx")]] int32_t WideLimitInner(const double* in, double* out, const double* reference, int32_t end)
{
  constexpr int kOdd = 0b1010;  // lanes 1 and 3 hold odd positions (even harmonic numbers)
  const __m256d zero = _mm256_setzero_pd();
  int32_t i = 2;
  for (; i + 4 <= end; i += 4) {
    const __m256d m2 = _mm256_loadu_pd(reference + i - 2);
    const __m256d m1 = _mm256_loadu_pd(reference + i - 1);
    const __m256d c0 = _mm256_loadu_pd(reference + i);
    const __m256d p1 = _mm256_loadu_pd(reference + i + 1);
    const __m256d p2 = _mm256_loadu_pd(reference + i + 2);
    const __m256d oddHarmonics = MaxOf(MaxOf(MaxOf(m2, MinOf(m1, c0)), MinOf(c0, p1)), p2);
    const __m256d bound = _mm256_blend_pd(oddHarmonics, MaxOf(m1, p1), kOdd);
    const __m256d level = _mm256_loadu_pd(in + i);
    const __m256d present = _mm256_cmp_pd(level, zero, _CMP_NEQ_UQ);
    _mm256_storeu_pd(out + i, _mm256_and_pd(MinOf(bound, level), present));
  }
  return i;
}

}  // namespace

double DbToFactor(int32_t db)
{
  if (db >= -30 && db <= 20 && db % 5 == 0) return kFactorsEvery5Db[(db + 30) / 5];
  return PowerFactor(db);
}

double DbToAmplitude(double db)
{
  if (db == -200.0) return 0.0;
  if (db >= -30.0 && db <= 20.0 && std::fmod(db, 5.0) == 0.0) return DbToFactor(static_cast<int32_t>(db));
  return std::pow(10.0, db / 20.0);
}

double DecibelsToFactor10(int32_t db)
{
  if (db <= 0 && db >= -120 && db % 10 == 0) return kFactorsEvery10Db[-db / 10];
  return PowerFactor(db);
}

double DecibelsToFactor5(int32_t db)
{
  if (db <= 0 && db >= -40 && db % 2 == 0) return kFactorsEvery2Db[(db + 40) / 2];
  return PowerFactor(db);
}

float AmplitudeToDecibels(float x)
{
  if (x <= 0.0f) return -193.0f;
  return static_cast<float>(20.0 * std::log10(x / 32767.0));
}

double AdvancePhase(double phase, double frequency, double secondsPerFrame)
{
  return WrapAngle(phase + kTwoPi * frequency * secondsPerFrame);
}

int16_t RoundPan(double value)
{
  if (std::isnan(value)) return 0;
  value += value >= 0.0 ? 0.5001 : -0.5001;
  return static_cast<int16_t>(std::clamp(value, -32767.0, 32767.0));
}

float PanValueToAngle(int16_t value)
{
  const double ratio = std::clamp(static_cast<double>(static_cast<float>(value)) / 32767.0, -1.0, 1.0);
  return static_cast<float>(std::asin(ratio) * 0.5 * 180.0 / std::numbers::pi);
}

int16_t PanAngleToValue(float angle)
{
  if (!std::isfinite(angle)) return 0;
  const auto value = static_cast<float>(std::sin(angle * 2.0 * std::numbers::pi / 180.0) * 32767.0);
  return static_cast<int16_t>(value >= 0.0f ? value + 0.5f : value - 0.5f);
}

int16_t StereoPanningFromLevels(const StereoLevels& levels)
{
  if (document::audioHooks().ChannelBufferCount() < 3) return 0;
  const double a = levels.left;
  const double b = levels.right;
  if (a <= 0.0 && b <= 0.0) return 0;
  float v = static_cast<float>(b / (a + b) * 65534.0 - 32767.0);
  v += v >= 0.0f ? 0.5001f : -0.5001f;
  return static_cast<int16_t>(std::clamp(v, -32767.0f, 32767.0f));
}

bool AllowWideLevelLimits(bool allow)
{
  WideLevelLimits() = allow;
  return allow && ProcessorHasWideRegisters();
}

void LimitHarmonicLevels(const double* in, double* out, const double* reference, int32_t count,
                         double* limits)
{
  const int32_t n = std::clamp(count, 0, kLimitedHarmonics);
  std::fill(out, out + kLimitedHarmonics, 0.0);
  out[0] = in[0];
  const int32_t m = limits == nullptr ? n : (n > 45 ? kLimitedHarmonics : n + 2);
  // Without limits the wide registers take the inner positions in whole
  // blocks but 8 and 11, which the walks below take again.
  int32_t wideEnd = 2;
  if (limits == nullptr && WideLevelLimits() && ProcessorHasWideRegisters()) {
    wideEnd = WideLimitInner(in, out, reference, n - 2);
  }
  const auto visit = [&](int32_t i, double bound) {
    out[i] = i < n ? std::min(bound, in[i]) : 0.0;
    if (limits != nullptr) limits[i] = bound;
  };
  const auto skipped = [&](int32_t i) { return limits == nullptr && in[i] == 0.0; };

  // Even harmonic numbers (2, 4, ...): bounded by their two neighbours.
  const auto limitEven = [&](int32_t i) {
    if (skipped(i)) return;
    double bound = reference[i - 1];
    if (i < n - 1) bound = std::max(bound, reference[i + 1]);
    if (i == 11) bound = std::max(bound, std::min(reference[8], out[0]));
    visit(i, bound);
  };
  // Odd harmonic numbers (3, 5, ...): bounded by the odd neighbours two away
  // and by the even neighbours only as far as they stay below the harmonic.
  const auto limitOdd = [&](int32_t i) {
    if (skipped(i)) return;
    double bound = std::max(reference[i - 2], std::min(reference[i - 1], reference[i]));
    if (i < n - 1) bound = std::max(bound, std::min(reference[i], reference[i + 1]));
    if (i < n - 2) bound = std::max(bound, reference[i + 2]);
    if (n > 11 && i == 8) bound = std::max(bound, std::min(out[0], reference[11]));
    visit(i, bound);
  };
  // Below wideEnd the walks take 1, 8 and 11 alone.
  if (m > 1) limitEven(1);
  if (wideEnd > 11) limitEven(11);
  for (int32_t i = std::max(3, wideEnd | 1); i < m; i += 2) limitEven(i);
  if (wideEnd > 8) limitOdd(8);
  for (int32_t i = std::max(2, (wideEnd + 1) & ~1); i < m; i += 2) limitOdd(i);
}
