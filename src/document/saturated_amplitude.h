#pragma once
// The one way computed levels become stored 16-bit harmonic amplitudes:
// rounded to the nearest whole number and held within the 16-bit range, so
// that a level that overshoots (a sum of gains, a measurement, a value read
// from a file or a script) never wraps around.

#include <cstdint>

// trunc(value + 0.5) limited to 0 .. 65535; 0 for a value that is not a
// number.
uint16_t SaturatedAmplitude(double value);
