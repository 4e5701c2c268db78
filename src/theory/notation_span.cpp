/*
 * Writes spans as text and turns computed step values into counts, saturating so that no
 * out-of-range float is converted.
 */
#include "theory/notation_span.h"

#include <cmath>
#include <limits>

std::string NotationSpan::Text() const
{
  return "<" + std::to_string(start) + "," + std::to_string(length) + ">";
}

uint32_t RoundToSteps(double value)
{
  const double rounded = std::floor(value + 0.5);
  // The negated test catches NaN too.
  if (!(rounded > 0.0)) return 0;
  constexpr double kMax = std::numeric_limits<uint32_t>::max();
  return rounded >= kMax ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(rounded);
}
