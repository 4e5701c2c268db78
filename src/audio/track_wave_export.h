// A range of the current track's raw audio copied out as a plain wave file
// (the wave-file playback mode plays it from there).
#pragma once

#include "platform/text16.h"

// Copies the frames [rate x start, rate x end) of the current track's raw
// audio file ("fw", its header made plain first; start or end -1: from the
// beginning or to the end,
// always limited to the frames the file holds) into a 44-byte-header wave at
// path, in blocks of at most 4096 bytes, under the AudioFileLock. The header
// describes the bytes as the raw file holds them. 1 done; 0 refused (wave
// work is active, the track has no Rip track, the raw file cannot be read or
// the output written; open failures are reported by the file layer).
int WriteTrackWave(const Text16* path, float start, float end);
