#include "document/pitch_conversions.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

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

// The templates below serve a double and a vector of them alike. Their
// values go by reference and they are always inlined: no wide vector is
// passed or returned between functions built for different processors.

// The note number 12 x log2(x) + 9 of x = 2^exponent m, m in the step of
// the given centre (D: a double or a vector of them).
template <typename D>
[[gnu::always_inline]] inline void StepNoteNumber(const D& exponent, const D& m, const D& centre, const D& inverse,
                                                  const D& log2, D& number)
{
  const D r = (m - centre) * inverse;
  const D log1p = r * (1.0 + r * (-0.5 + r * (1.0 / 3.0 + r * (-0.25 + r * (0.2 + r * (-1.0 / 6.0))))));
  number = 12.0 * (exponent + log2 + log1p * 1.4426950408889634) + 9.0;
}

// The note number of a ratio 32 f / reference that is a positive normal
// double, within a few units in its last place.
double EstimatedNoteNumber(double ratio)
{
  const uint64_t bits = std::bit_cast<uint64_t>(ratio);
  const auto exponent = static_cast<double>(static_cast<int64_t>(bits >> 52) - 1023);
  const double m = std::bit_cast<double>((bits & kFraction) | std::bit_cast<uint64_t>(1.0));
  const Log2Step& step = Steps()[StepIndex(bits)];
  double number;
  StepNoteNumber(exponent, m, step.centre, step.inverse, step.log2, number);
  return number;
}

bool EstimateServes(double ratio) { return ratio >= DBL_MIN && ratio <= DBL_MAX; }

// The margin around an estimate of the given magnitude within which every
// value must round to one float for the estimate to serve.
template <typename D>
[[gnu::always_inline]] inline void EstimateMargin(const D& magnitude, D& margin)
{
  margin = kNoteNumberMargin * (magnitude + 16.0);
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
// logarithm comes as close at a fraction of the cost, so its note number
// serves whenever every value within kNoteNumberMargin of it (far wider
// than both errors) rounds to the same float: the double from log10 lies
// among them and rounds to it too. Only near a rounding boundary, and for
// a ratio that is not a positive normal double, is log10 asked.
float FrequencyToMidi(float frequency, float reference)
{
  const double ratio = 32.0 * frequency / reference;
  if (EstimateServes(ratio)) {
    const double estimate = EstimatedNoteNumber(ratio);
    double margin;
    EstimateMargin(std::fabs(estimate), margin);
    const float low = static_cast<float>(estimate - margin);
    if (low == static_cast<float>(estimate + margin)) return low;
  }
  return static_cast<float>(FrequencyToNoteNumber(frequency, reference));
}

namespace {

// Four at a time in wide registers: the very operations of one, lane by
// lane, so each lane's estimate is the scalar one to the bit; the four
// logarithms need not wait for each other. The target holds no fused
// multiply-add, so no product and sum can be contracted into one.
using DoubleQuad = double __attribute__((vector_size(32)));
using BitsQuad = int64_t __attribute__((vector_size(32)));
using FloatQuad = float __attribute__((vector_size(16)));

[[gnu::target("avx2")]] void WideFrequenciesToMidi(const float* frequencies, int32_t count, float reference,
                                                   float* pitches)
{
  // 2^52 + e as a double holds e in its low bits, for an e below 2^52.
  constexpr double kTwoTo52 = 0x1p52;
  const Log2Steps& steps = Steps();
  for (int32_t i = 0; i < count; i += 4) {
    const int32_t lanes = std::min(4, count - i);
    FloatQuad quad = {440.0f, 440.0f, 440.0f, 440.0f};  // pads a short batch with a frequency that has a pitch
    if (lanes == 4) {
      std::memcpy(&quad, frequencies + i, sizeof quad);
    } else {
      std::memcpy(&quad, frequencies + i, static_cast<size_t>(lanes) * sizeof(float));
    }
    const DoubleQuad ratios = 32.0 * __builtin_convertvector(quad, DoubleQuad) / reference;
    // The vectors' bits are cast by the builtin: std::bit_cast is a
    // function, which may not return a wide vector to this one.
    const auto bits = __builtin_bit_cast(BitsQuad, ratios);
    const DoubleQuad exponent =
        (__builtin_bit_cast(DoubleQuad, (bits >> 52) | std::bit_cast<int64_t>(kTwoTo52)) - kTwoTo52) - 1023.0;
    const auto m =
        __builtin_bit_cast(DoubleQuad, (bits & static_cast<int64_t>(kFraction)) | std::bit_cast<int64_t>(1.0));
    DoubleQuad centre;
    DoubleQuad inverse;
    DoubleQuad log2;
    for (int32_t lane = 0; lane < 4; ++lane) {
      const Log2Step& step = steps[StepIndex(static_cast<uint64_t>(bits[lane]))];
      centre[lane] = step.centre;
      inverse[lane] = step.inverse;
      log2[lane] = step.log2;
    }
    DoubleQuad estimates;
    StepNoteNumber(exponent, m, centre, inverse, log2, estimates);
    const auto magnitudes =
        __builtin_bit_cast(DoubleQuad, __builtin_bit_cast(BitsQuad, estimates) & ~std::bit_cast<int64_t>(-0.0));
    DoubleQuad margins;
    EstimateMargin(magnitudes, margins);
    const FloatQuad low = __builtin_convertvector(estimates - margins, FloatQuad);
    const FloatQuad high = __builtin_convertvector(estimates + margins, FloatQuad);
    const BitsQuad served =
        (ratios >= DBL_MIN) & (ratios <= DBL_MAX) & __builtin_convertvector(low == high, BitsQuad);
    if (lanes == 4) {
      std::memcpy(pitches + i, &low, sizeof low);
    } else {
      std::memcpy(pitches + i, &low, static_cast<size_t>(lanes) * sizeof(float));
    }
    const auto unserved = static_cast<uint32_t>(~_mm256_movemask_pd(__builtin_bit_cast(__m256d, served))) &
                          ((1u << lanes) - 1);
    for (uint32_t left = unserved; left != 0; left &= left - 1) {
      const int32_t lane = std::countr_zero(left);
      pitches[i + lane] = FrequencyToMidi(frequencies[i + lane], reference);
    }
  }
}

bool HasWideRegisters()
{
  static const bool wide = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return wide;
}
}  // namespace

void FrequenciesToMidi(const float* frequencies, int32_t count, float reference, float* pitches)
{
  if (HasWideRegisters()) {
    WideFrequenciesToMidi(frequencies, count, reference, pitches);
    return;
  }
  for (int32_t i = 0; i < count; ++i) pitches[i] = FrequencyToMidi(frequencies[i], reference);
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
