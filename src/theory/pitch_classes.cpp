#include "theory/pitch_classes.h"

#include <cmath>

uint8_t NoteNumberByte(float pitch)
{
  const double rounded = std::trunc(static_cast<double>(pitch) + 0.5);
  int32_t number = 0;
  if (rounded >= 2147483647.0) {
    number = INT32_MAX;
  } else if (rounded <= -2147483648.0) {
    number = INT32_MIN;
  } else if (!std::isnan(rounded)) {
    number = static_cast<int32_t>(rounded);
  }
  return static_cast<uint8_t>(number);
}

int32_t PitchClassOf(float pitch) { return NoteNumberByte(pitch) % 12; }

int32_t Mod12(int64_t value) { return static_cast<int32_t>(((value % 12) + 12) % 12); }
