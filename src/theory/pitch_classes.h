#pragma once
// Note numbers and pitch classes as the music-theory code forms them: a
// note's float pitch (MIDI note number, A4 = 69) plus 0.5, truncated and
// taken as an unsigned byte; its pitch class is that byte mod 12 (C = 0).

#include <cstdint>

// The rounded pitch: pitch + 0.5 truncated. A pitch read from a file may be
// any float: the value is saturated to the int32 range (NaN reads 0).
int32_t RoundedPitch(float pitch);

// The note-number byte of a pitch: the low byte of its rounded pitch.
uint8_t NoteNumberByte(float pitch);

// NoteNumberByte mod 12.
int32_t PitchClassOf(float pitch);

// value mod 12 in 0..11, also for negative values.
int32_t Mod12(int64_t value);
