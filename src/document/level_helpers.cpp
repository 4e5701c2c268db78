#include "document/level_helpers.h"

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

void LimitHarmonicLevels(const double* in, double* out, const double* reference, int32_t count,
                         double* limits)
{
  const int32_t n = std::clamp(count, 0, kLimitedHarmonics);
  std::fill(out, out + kLimitedHarmonics, 0.0);
  out[0] = in[0];
  const int32_t m = limits == nullptr ? n : (n > 45 ? kLimitedHarmonics : n + 2);
  const auto visit = [&](int32_t i, double bound) {
    out[i] = i < n ? std::min(bound, in[i]) : 0.0;
    if (limits != nullptr) limits[i] = bound;
  };
  const auto skipped = [&](int32_t i) { return limits == nullptr && in[i] == 0.0; };

  // Even harmonic numbers (2, 4, ...): bounded by their two neighbours.
  for (int32_t i = 1; i < m; i += 2) {
    if (skipped(i)) continue;
    double bound = reference[i - 1];
    if (i < n - 1) bound = std::max(bound, reference[i + 1]);
    if (i == 11) bound = std::max(bound, std::min(reference[8], out[0]));
    visit(i, bound);
  }
  // Odd harmonic numbers (3, 5, ...): bounded by the odd neighbours two away
  // and by the even neighbours only as far as they stay below the harmonic.
  if (m <= 2) return;
  for (int32_t i = 2; i < m; i += 2) {
    if (skipped(i)) continue;
    double bound = std::max(reference[i - 2], std::min(reference[i - 1], reference[i]));
    if (i < n - 1) bound = std::max(bound, std::min(reference[i], reference[i + 1]));
    if (i < n - 2) bound = std::max(bound, reference[i + 2]);
    if (n > 11 && i == 8) bound = std::max(bound, std::min(out[0], reference[11]));
    visit(i, bound);
  }
}
