#include "document/pitch_conversions.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kLog10Of2 = 0.3010299956639812;
}

double FrequencyToNoteNumber(double frequency, double reference)
{
  return 12.0 * std::log10(32.0 * frequency / reference) / kLog10Of2 + 9.0;
}

double NoteNumberToFrequency(double noteNumber, double reference)
{
  return std::pow(2.0, (noteNumber - 9.0) / 12.0) * reference / 32.0;
}

float FrequencyToMidi(float frequency, float reference)
{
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
