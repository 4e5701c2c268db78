#pragma once
// Two note effects that depend on the key of the current Rip (the key of
// its first 120 seconds):
//
// Harmony creation gives notes an interval doubling that the renderer adds
// when they sound (bits 0, 8 and 9 of the flag word of their analysis):
// each use moves a note one step along the ladder two octaves below (-2),
// an octave below (-1), none (0), a third above (1: the major or the minor
// third that fits the key), an octave above (2), two octaves above (3).
//
// Scale change moves every note of the current Rip to the nearest degree of
// one of 20 scales; where a note lies between two degrees it takes the one
// that clashes less with the notes sounding with it. Two scales also detune
// some degrees.
//
// Both run on the main thread inside their note operation, which holds the
// document, stores the undo step and shows progress.

#include <cstdint>

// --- Interval doubling -------------------------------------------------------

// The ladder level (-2..3) of a flag word's doubling code.
int32_t DoublingLevel(uint16_t flags);

// The doubling code (bits 0, 8 and 9) of a level; level 1 is the major
// third (0x100) or the minor third (0x200).
uint16_t DoublingCode(int32_t level, bool majorThird);

// Effects command "Harmony": moves every note of the current Rip (the
// selected notes when there are any) one step (+1 or -1) along the ladder
// inside one note operation.
void CreateHarmony(int32_t step);

// The ladder step itself: every note of the current track in index order
// (allNotes) or the selection's notes in list order. Notes without analysis
// and notes whose instrument is disabled are left alone (percussion notes
// are not); only bits 0, 8 and 9 of the flag word change.
void BuildHarmonyFlags(bool allNotes, int32_t step);

// --- Scale change --------------------------------------------------------------

// A random draw from 0 to 2^31 - 1.
using RandomDraw = int32_t (*)();
int32_t StandardRandomDraw();

// The two signed semitone moves from a degree (semitones above the tonic;
// an absolute pitch class for types 0 and 11) to the nearest degrees of the
// scale type, the smaller move first (upward on a tie; past the last degree
// the downward move first). Both 0 when the degree is on the scale, the type
// has no degrees, or, for types 1 and 2, the degree is outside the key's own
// set (by major). A negative degree is replaced by a random one from draw,
// whose value before truncation is returned; otherwise x is returned.
double NearestScaleDegrees(int32_t type, bool major, int32_t degree, int32_t& first, int32_t& second, double x,
                           RandomDraw draw = StandardRandomDraw);

// Moves every pitched note of the current Rip whose instrument is enabled
// to its nearest degree of the scale type (detuned for types 5 and 12),
// inside one note operation, with progress per note.
void ChangeScale(int32_t type);
