#include "engine/fundamental_fit.h"

#include <algorithm>

namespace {

// A harmonic counts as heard when its level exceeds its floor by this much.
constexpr double kAudibleMargin = 16.0;

// Sums of the weighted least-squares fit of frequency_n / n = f0 + k x
// (n^2 - 1), accumulated in single precision.
struct FitSums {
  float w = 0.0f;
  float wx = 0.0f;
  float wxx = 0.0f;
  float wy = 0.0f;
  float wxy = 0.0f;
};

// The sums over the harmonics with a level; each measured frequency is
// raised to n x guess first when a guess exists, since a partial below its
// harmonic position would push the inharmonicity below 0.
FitSums SumHarmonics(const float* frequencies, const double* levels, float guess)
{
  FitSums sums;
  for (int32_t i = 0; i < kFitHarmonics; ++i) {
    if (levels[i] == 0.0) continue;
    const float n = static_cast<float>(i + 1);
    float frequency = frequencies[i];
    if (guess > 0.0f) frequency = std::max(frequency, n * guess);
    const float w = static_cast<float>(n * n * levels[i] * levels[i]);
    const float x = n * n - 1.0f;
    const float y = frequency / n;
    sums.w += w;
    sums.wx += w * x;
    sums.wxx += w * x * x;
    sums.wy += w * y;
    sums.wxy += w * x * y;
  }
  return sums;
}

// The fitted fundamental of the sums, or the estimate when the system is
// singular. The products are formed in double: their difference cancels
// most of their digits.
float SolveFundamental(const FitSums& s, float estimate)
{
  const double denominator = double{s.wx} * s.wx - double{s.w} * s.wxx;
  if (denominator == 0.0) return estimate;
  return static_cast<float>((double{s.wx} * s.wxy - double{s.wy} * s.wxx) / denominator);
}

// The harmonics the fit needs above their floors.
int32_t RequiredCount(float estimate, const double* levels, const double* floors)
{
  if (estimate > 1000.0f && levels[0] > floors[0] + kAudibleMargin &&
      levels[1] + levels[2] > floors[1] + kAudibleMargin) {
    return 2;
  }
  return estimate > 650.0f ? 3 : 4;
}

}  // namespace

FundamentalEstimate EstimateFundamentalFromHarmonics(const float* frequencies, const double* levels,
                                                     const double* floors)
{
  FundamentalEstimate result;
  double sum = 0.0;
  const auto average = [&](auto counts) {
    for (int32_t i = 0; i < kFitHarmonics; ++i) {
      if (!counts(i)) continue;
      result.weight += levels[i];
      sum += levels[i] * frequencies[i] / (i + 1);
      ++result.count;
    }
  };
  average([&](int32_t i) { return levels[i] > floors[i] + kAudibleMargin; });
  if (result.count == 0) {
    average([&](int32_t i) { return levels[i] != 0.0; });
    result.count = 0;
  }
  if (result.weight != 0.0) result.frequency = static_cast<float>(sum / result.weight);
  return result;
}

float ChooseFundamental(float& fundamental, const float* frequencies, const double* levels, const double* floors,
                        bool limitInharmonicity)
{
  const FundamentalEstimate estimate = EstimateFundamentalFromHarmonics(frequencies, levels, floors);
  const bool given = fundamental != 0.0f;
  if (estimate.count < RequiredCount(estimate.frequency, levels, floors)) {
    if (!given) fundamental = estimate.frequency;
    return 0.0f;
  }

  float f0 = fundamental;
  FitSums sums;
  if (given) {
    sums = SumHarmonics(frequencies, levels, f0);
  } else {
    sums = SumHarmonics(frequencies, levels, 0.0f);
    f0 = SolveFundamental(sums, estimate.frequency);
    sums = SumHarmonics(frequencies, levels, f0);
    f0 = SolveFundamental(sums, estimate.frequency);
  }

  // Without a fundamental, or with only harmonic 1 weighted (x = 0), the
  // inharmonicity has no meaning: 0 rather than a division by zero.
  const double denominator = double{sums.wxx} * f0;
  float c = denominator != 0.0 ? static_cast<float>((sums.wxy - double{sums.wx} * f0) / denominator) : 0.0f;
  if (limitInharmonicity && !(c >= InharmonicityLowerLimit(f0) && c <= InharmonicityUpperLimit(f0))) c = 0.0f;
  if (!given) fundamental = c == 0.0f ? estimate.frequency : f0;
  return c;
}

float InharmonicityLowerLimit(float /*fundamental*/) { return static_cast<float>(1.0 / (1108.29785 * 575.0)); }

float InharmonicityUpperLimit(float fundamental)
{
  if (fundamental < 110.0f) return 0.0f;
  const float excess = fundamental - 110.0f;
  return excess * excess * 1e-7f;
}
