#pragma once
// Frequencies and fractional note numbers. A note number is 12 x log2(32 f /
// reference) + 9: the MIDI note number of f when reference is the pitch of A4
// (440 gives 69 for 440 Hz); the difference of two numbers against the same
// reference is their distance in semitones.

#include <cstdint>

// The pitch of A4 that note numbers are measured against, Hz.
inline constexpr float kReferencePitch = 440.0f;
// Middle C (note number 60 against kReferencePitch), Hz: the pitch given to
// frames that have none of their own.
inline constexpr float kMiddleCFrequency = 261.62558f;

// The note number of a frequency, in double precision.
double FrequencyToNoteNumber(double frequency, double reference);

// The frequency of a note number: 2^((n - 9) / 12) x reference / 32.
double NoteNumberToFrequency(double noteNumber, double reference);

// FrequencyToNoteNumber for single-precision callers (the track timing and
// the note accessors); computed in double.
float FrequencyToMidi(float frequency, float reference);

// FrequencyToMidi of frequencies[0 .. count - 1] into pitches, the same
// to the bit, for callers that need many at once.
void FrequenciesToMidi(const float* frequencies, int32_t count, float reference, float* pitches);

// NoteNumberToFrequency for single-precision callers (the note working
// copies); computed in double.
float MidiToFrequency(float noteNumber, float reference);

// The whole note number nearest to a frequency: trunc(note number + 0.5)
// limited to 0 .. 255; 0 for a frequency or reference that is not positive
// (no note at all, rather than the logarithm of 0).
uint8_t NearestNoteNumber(float frequency, float reference);
