// The header of a raw track audio file ("fw" files, "TEMP.fw", "WV.tw") may
// be found with its first 56 bytes scrambled by a byte-wise exclusive-or with
// a fixed key, which keeps other programs from taking the working file for a
// wave. The program only ever restores plain headers: every user of a raw
// audio file calls BeginWaveFileUse under the AudioFileLock before opening
// it and EndWaveFileUse after closing it.
#pragma once

#include "platform/text16.h"

inline constexpr int kScrambledHeaderBytes = 56;

// True when the file opens and its first 4 bytes are not "RIFF".
bool IsWaveHeaderScrambled(const Text16* path);

// Brings the file's header into the wanted state (exclusive-or of up to 56
// bytes, written back in place). True when it is in that state afterwards;
// false when the file cannot be opened for update or written.
bool UnscrambleWaveHeader(const Text16* path, bool wantScrambled);
