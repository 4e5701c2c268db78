/*
 * Derives integer pitches, note bytes and pitch classes, each from the one before.
 */
#include "theory/pitch_classes.h"

#include <cmath>

int32_t RoundedPitch(float pitch)
{
  // Truncation goes toward zero: -1.2 becomes -0.7, then 0.
  const double rounded = std::trunc(static_cast<double>(pitch) + 0.5);
  if (rounded >= 2147483647.0) return INT32_MAX;
  if (rounded <= -2147483648.0) return INT32_MIN;
  if (std::isnan(rounded)) return 0;
  return static_cast<int32_t>(rounded);
}

uint8_t NoteNumberByte(float pitch) { return static_cast<uint8_t>(RoundedPitch(pitch)); }

int32_t PitchClassOf(float pitch) { return NoteNumberByte(pitch) % 12; }

// -1 gives -1 + 12 = 11.
int32_t Mod12(int64_t value) { return static_cast<int32_t>(((value % 12) + 12) % 12); }
