#pragma once
// A note's per-frame pan values (-32767 .. 32767) as Rip files store them.
// With kCodingPanRepeats each value is an int16, and the int16 -32768 is a
// marker followed by a byte r: the next r frames repeat the previous value
// (0 before any). Runs shorter than three frames are written plain. A pan
// of -32768 in memory is stored as 0, and a note without a pan array
// stores 0 for every frame. Without the flag every frame is one int16.

#include <cstdint>

#include "document/rip_format.h"
#include "document/rip_input.h"
#include "platform/buffered_file.h"

// pan may be null (every frame 0).
void WritePanSequence(FileStream* file, const int16_t* pan, int32_t count, NoteCodingFlags flags);

// Reads count values (pan null: reads and drops them). False (input
// damaged) when a repeat would run past the sequence or the file ends.
bool ReadPanSequence(RipInput& in, int16_t* pan, int32_t count, NoteCodingFlags flags);

// The pan of files before version 66: one signed byte per frame standing
// for itself times 256; with kCodingPanRepeats the byte 0x80 is the repeat
// marker, followed by the count of frames that repeat the last value.
bool ReadBytePanSequence(RipInput& in, int16_t* pan, int32_t count, NoteCodingFlags flags);
