// The format of the wave being read (one for the whole program). While no
// copy of a file's format is held it is DefaultWaveFormat, which every open
// resets to PCM with all other fields 0 and which the recording fills with
// the capture format; an opened file's format is held as a copy of its own.
//
// Written on the main thread before the wave-data task starts; read by the
// task afterwards.
#pragma once

#include <cstdint>

#include "audio/wave_format.h"

extern PcmWaveFormat DefaultWaveFormat;

// The format of the wave being read (its 20-byte record); never null.
PcmWaveFormat* CurrentWaveFormat();

// Frees a held copy and points at DefaultWaveFormat, reset to format tag 1
// and zeros.
void ResetCurrentWaveFormat();

// Holds a copy of an opened file's format (freeing the previous copy).
void HoldCurrentWaveFormatCopy(const PcmWaveFormat& format);

// Copies the current format into the current track's format, then makes the
// stored record 16-bit (block align 2, 16 bits, byte rate 2 x rate), as the
// analysis reads it; tag and channel count stay the file's. False when
// there is no current track.
bool StoreTrackWaveFormat();
