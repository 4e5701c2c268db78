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

const Log2Steps& Steps()
{
  static const Log2Steps steps = [] {
    Log2Steps made{};
    for (size_t i = 0; i < made.size(); ++i) {
      const double centre = 1.0 + (static_cast<double>(i) + 0.5) / static_cast<double>(made.size());
      made[i] = {centre, 1.0 / centre, std::log2(centre)};
    }
    return made;
  }();
  return steps;
}

constexpr uint64_t kFraction = (uint64_t{1} << 52) - 1;

size_t StepIndex(uint64_t bits) { return (bits & kFraction) >> (52 - kLog2StepBits); }

// Two doubles, or two lanes of bits, side by side: the batch conversion
// works out two note numbers with the very operations one takes.
using DoublePair = double __attribute__((vector_size(16)));
using BitsPair = int64_t __attribute__((vector_size(16)));
using FloatPair = float __attribute__((vector_size(8)));

// The note number 12 x log2(x) + 9 of x = 2^exponent m, m in the step of
// the given centre (D: a double or a DoublePair).
template <typename D>
D StepNoteNumber(D exponent, D m, D centre, D inverse, D log2)
{
  const D r = (m - centre) * inverse;
  const D log1p = r * (1.0 + r * (-0.5 + r * (1.0 / 3.0 + r * (-0.25 + r * (0.2 + r * (-1.0 / 6.0))))));
  return 12.0 * (exponent + log2 + log1p * 1.4426950408889634) + 9.0;
}

// The note number of a ratio 32 f / reference that is a positive normal
// double, within a few units in its last place.
double EstimatedNoteNumber(double ratio)
{
  const uint64_t bits = std::bit_cast<uint64_t>(ratio);
  const auto exponent = static_cast<double>(static_cast<int64_t>(bits >> 52) - 1023);
  const double m = std::bit_cast<double>((bits & kFraction) | std::bit_cast<uint64_t>(1.0));
  const Log2Step& step = Steps()[StepIndex(bits)];
  return StepNoteNumber(exponent, m, step.centre, step.inverse, step.log2);
}

DoublePair EstimatedNoteNumbers(DoublePair ratios)
{
  const auto bits = std::bit_cast<BitsPair>(ratios);
  const DoublePair exponent = __builtin_convertvector((bits >> 52) - 1023, DoublePair);
  const auto m = std::bit_cast<DoublePair>((bits & static_cast<int64_t>(kFraction)) |
                                           std::bit_cast<int64_t>(1.0));
  const Log2Step& a = Steps()[StepIndex(static_cast<uint64_t>(bits[0]))];
  const Log2Step& b = Steps()[StepIndex(static_cast<uint64_t>(bits[1]))];
  return StepNoteNumber(exponent, m, DoublePair{a.centre, b.centre}, DoublePair{a.inverse, b.inverse},
                        DoublePair{a.log2, b.log2});
}

bool EstimateServes(double ratio) { return ratio >= DBL_MIN && ratio <= DBL_MAX; }

// The margin around an estimate within which every value must round to one
// float for the estimate to serve.
template <typename D>
D EstimateMargin(D estimate)
{
  return kNoteNumberMargin * ((estimate < 0.0 ? -estimate : estimate) + 16.0);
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
// within a few units in its last place (1e-13 and less). The stepped
// logarithm comes as close at a fraction of the cost, so its note number serves whenever every
// value within kNoteNumberMargin of it (far wider than both errors) rounds
// to the same float: the double from log10 lies among them and rounds to it
// too. Only near a rounding boundary, and for a ratio that is not a positive
// normal double, is log10 asked.
float FrequencyToMidi(float frequency, float reference)
{
  const double ratio = 32.0 * frequency / reference;
  if (EstimateServes(ratio)) {
    const double estimate = EstimatedNoteNumber(ratio);
    const double margin = EstimateMargin(estimate);
    const float low = static_cast<float>(estimate - margin);
    if (low == static_cast<float>(estimate + margin)) return low;
  }
  return static_cast<float>(FrequencyToNoteNumber(frequency, reference));
}

// Two at a time: the two logarithms share their operations and need not
// wait for each other.
void FrequenciesToMidi(const float* frequencies, int32_t count, float reference, float* pitches)
{
  for (int32_t i = 0; i < count; i += 2) {
    const bool pair = i + 1 < count;
    const float second = pair ? frequencies[i + 1] : frequencies[i];
    const DoublePair ratios =
        32.0 * DoublePair{frequencies[i], second} / DoublePair{reference, reference};
    if (!EstimateServes(ratios[0]) || !EstimateServes(ratios[1])) {
      pitches[i] = FrequencyToMidi(frequencies[i], reference);
      if (pair) pitches[i + 1] = FrequencyToMidi(second, reference);
      continue;
    }
    const DoublePair estimates = EstimatedNoteNumbers(ratios);
    const DoublePair margins = EstimateMargin(estimates);
    const FloatPair low = __builtin_convertvector(estimates - margins, FloatPair);
    const FloatPair high = __builtin_convertvector(estimates + margins, FloatPair);
    pitches[i] = low[0] == high[0] ? low[0] : static_cast<float>(FrequencyToNoteNumber(frequencies[i], reference));
    if (pair) pitches[i + 1] = low[1] == high[1] ? low[1] : static_cast<float>(FrequencyToNoteNumber(second, reference));
  }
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
