#include "document/pitch_conversions.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace {
constexpr double kLog10Of2 = 0.3010299956639812;
// Relative to the note number's size (plus 16 for numbers near 0).
constexpr double kNoteNumberMargin = 0x1p-36;

// log2 of a positive normal double x = 2^e m (1 <= m < 2): e + log2 c +
// log1p(r) / ln 2, c the centre of the 1/128 step of m and r = (m - c) / c.
// m - c is exact and |r| < 1/256, so six terms of the series leave 1e-17;
// the sum lies within a few units in the last place of its own size.
constexpr int32_t kLog2StepBits = 7;
struct Log2Step {
  double centre;
  double inverse;
  double log2;
};
using Log2Steps = std::array<Log2Step, size_t{1} << kLog2StepBits>;

double StepLog2(double x)
{
  static const Log2Steps steps = [] {
    Log2Steps made{};
    for (size_t i = 0; i < made.size(); ++i) {
      const double centre = 1.0 + (static_cast<double>(i) + 0.5) / static_cast<double>(made.size());
      made[i] = {centre, 1.0 / centre, std::log2(centre)};
    }
    return made;
  }();
  constexpr uint64_t kFraction = (uint64_t{1} << 52) - 1;
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  const auto exponent = static_cast<double>(static_cast<int64_t>(bits >> 52) - 1023);
  const double m = std::bit_cast<double>((bits & kFraction) | std::bit_cast<uint64_t>(1.0));
  const Log2Step& step = steps[(bits & kFraction) >> (52 - kLog2StepBits)];
  const double r = (m - step.centre) * step.inverse;
  const double log1p = r * (1.0 + r * (-0.5 + r * (1.0 / 3.0 + r * (-0.25 + r * (0.2 + r * (-1.0 / 6.0))))));
  return exponent + step.log2 + log1p * 1.4426950408889634;
}
}  // namespace

double FrequencyToNoteNumber(double frequency, double reference)
{
  return 12.0 * std::log10(32.0 * frequency / reference) / kLog10Of2 + 9.0;
}

double NoteNumberToFrequency(double noteNumber, double reference)
{
  return std::pow(2.0, (noteNumber - 9.0) / 12.0) * reference / 32.0;
}

// The float result rounds the double note number, which log10 gives to
// within a few units in its last place (1e-13 and less). StepLog2 comes as
// close at a fraction of the cost, so its note number serves whenever every
// value within kNoteNumberMargin of it (far wider than both errors) rounds
// to the same float: the double from log10 lies among them and rounds to it
// too. Only near a rounding boundary, and for a ratio that is not a positive
// normal double, is log10 asked.
float FrequencyToMidi(float frequency, float reference)
{
  const double ratio = 32.0 * frequency / reference;
  if (ratio >= DBL_MIN && ratio <= DBL_MAX) {
    const double estimate = 12.0 * StepLog2(ratio) + 9.0;
    const double margin = kNoteNumberMargin * (std::fabs(estimate) + 16.0);
    const float low = static_cast<float>(estimate - margin);
    if (low == static_cast<float>(estimate + margin)) return low;
  }
  return static_cast<float>(FrequencyToNoteNumber(frequency, reference));
}

float MidiToFrequency(float noteNumber, float reference)
{
  return static_cast<float>(NoteNumberToFrequency(noteNumber, reference));
}

uint8_t NearestNoteNumber(float frequency, float reference)
{
  if (!(frequency > 0.0f) || !(reference > 0.0f)) return 0;
  const double number = std::trunc(FrequencyToNoteNumber(frequency, reference) + 0.5);
  return static_cast<uint8_t>(std::clamp(number, 0.0, 255.0));
}
