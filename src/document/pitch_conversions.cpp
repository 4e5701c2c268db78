#include "document/pitch_conversions.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kLog10Of2 = 0.3010299956639812;
// Relative to the note number's size (plus 16 for numbers near 0).
constexpr double kNoteNumberMargin = 0x1p-36;
}

double FrequencyToNoteNumber(double frequency, double reference)
{
  return 12.0 * std::log10(32.0 * frequency / reference) / kLog10Of2 + 9.0;
}

double NoteNumberToFrequency(double noteNumber, double reference)
{
  return std::pow(2.0, (noteNumber - 9.0) / 12.0) * reference / 32.0;
}

// The float result rounds the double note number, which log10 gives to
// within a few units in its last place (1e-13 and less). log2 comes as close
// at a fraction of the cost, so its note number serves whenever every value
// within kNoteNumberMargin of it (far wider than both errors) rounds to the
// same float: the double from log10 lies among them and rounds to it too.
// Only near a rounding boundary, and for input that is not positive and
// finite, is log10 asked.
float FrequencyToMidi(float frequency, float reference)
{
  const double estimate = 12.0 * std::log2(32.0 * frequency / reference) + 9.0;
  const double margin = kNoteNumberMargin * (std::fabs(estimate) + 16.0);
  const float low = static_cast<float>(estimate - margin);
  if (low == static_cast<float>(estimate + margin)) return low;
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
