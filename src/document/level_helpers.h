#pragma once
// Small numeric helpers shared by the engine, note building, instrument
// matching, bar finding and editing: whole decibels to factors, amplitudes to
// decibels, angle wrapping, 16-bit pan values and the neighbour limit of a
// set of harmonic levels. They keep no state; StereoPanningFromLevels reads
// the channel-buffer count of the wave being read through the audio hooks.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

// 10^(dB / 20); the multiples of 5 from -30 to +20 give fixed ten-digit
// constants.
double DbToFactor(int32_t db);

// 10^(dB / 20) for any level: the whole multiples of 5 from -30 to +20 give
// DbToFactor's ten-digit constants and -200 gives exactly 0 (silence).
double DbToAmplitude(double db);

// 10^(dB / 20); the multiples of 10 from -120 to 0 give exact table values.
double DecibelsToFactor10(int32_t db);

// 10^(dB / 20); the even levels from -40 to 0 give ten-digit constants.
double DecibelsToFactor5(int32_t db);

// 20 x log10(x / 32767) for x > 0, -193 for x <= 0.
float AmplitudeToDecibels(float x);

// The value brought into 0 .. period (at most period - 1e-7). Inline with
// WrapAngle and PansAreClose: the engine's inner walks call them.
inline double WrapToPeriod(double x, double period)
{
  if (x < 0.0) {
    x += (std::trunc(-x / period) + 1.0) * period;
  } else if (x >= period) {
    x -= std::trunc(x / period) * period;
  }
  return std::clamp(x, 0.0, period - 1e-7);
}

// The angle brought into 0 .. 2 pi (at most 2 pi - 1e-7).
inline double WrapAngle(double x) { return WrapToPeriod(x, 6.283185307179586); }

// A layer's phase one frame on: advanced by 2 pi x frequency x seconds per
// frame and wrapped.
double AdvancePhase(double phase, double frequency, double secondsPerFrame);

// True when two pan values differ by less than 28673.
inline bool PansAreClose(int16_t a, int16_t b) { return std::abs(int32_t{a} - int32_t{b}) < 28673; }

// A pan value rounded half away from zero (with 0.5001) and limited to
// -32767 .. 32767.
int16_t RoundPan(double value);

// The panning angle in degrees (-45 left .. 45 right) of a 16-bit pan value:
// asin(value / 32767) / 2, the ratio limited to -1 .. 1 (a stored -32768
// reads as -45).
float PanValueToAngle(int16_t value);

// The 16-bit pan value of a panning angle in degrees: sin(2 x angle) x 32767,
// rounded half away from zero (45 gives 32767). 0 for an angle that is not a
// finite number.
int16_t PanAngleToValue(float angle);

// A left and a right level of one partial.
struct StereoLevels {
  double left = 0.0;
  double right = 0.0;
};

// Pan -32767 (left) .. 32767 (right) of a partial from its two levels; 0 in a
// mono analysis (fewer than 3 channel buffers) and when neither level is
// above 0.
int16_t StereoPanningFromLevels(const StereoLevels& levels);

// Number of harmonic levels in the arrays of LimitHarmonicLevels.
inline constexpr int kLimitedHarmonics = 48;

// Caps every level of `in` (index = harmonic number - 1) by a bound taken
// from the reference levels around it and writes the result to `out`;
// harmonic 1 is never limited and positions at or above count become 0.
// When `limits` is given every visited position's bound is written there and
// the positions up to count + 1 (all 48 when count > 45) are visited even
// where the input is 0.
void LimitHarmonicLevels(const double* in, double* out, const double* reference, int32_t count,
                         double* limits);

// For tests: whether LimitHarmonicLevels may take the wide registers (AVX),
// which give the same levels to the bit; answers whether it takes them.
bool AllowWideLevelLimits(bool allow);
