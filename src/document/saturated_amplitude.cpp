/*
 * Rounds a computed level and limits it before the narrowing cast can wrap it.
 */
#include "document/saturated_amplitude.h"

#include <cmath>

uint16_t SaturatedAmplitude(double value)
{
  const double rounded = std::trunc(value + 0.5);
  if (!(rounded > 0.0)) return 0;  // also not a number
  if (rounded >= 65535.0) return 65535;
  return static_cast<uint16_t>(rounded);
}
