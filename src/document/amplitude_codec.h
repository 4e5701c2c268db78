#pragma once
// One layer of 16-bit amplitudes as Rip files store it. With
// kCodingAmplitudeSteps the layer is its largest amplitude M (uint16) and,
// when M is not 0, one byte per code in linear steps of M / 255:
//
//   first byte, and the byte after an escape: an absolute value b,
//             min(M b / 255, 65535), which becomes the reference
//   00sxxxxx  the reference +/- (xxxxx M) / 255, s = 1 minus
//   01rrrrrr  rrrrrr + 1 values equal to the reference
//   10xxxxxx  escape: the next byte is an absolute value
//   11tuuvww  two values: +/- (ww + 1) M / 255 (v minus), +/- uu M / 255
//             (t minus); read only
//
// The writer keeps the exact amplitude as its reference, the reader the
// decoded one; the difference is part of the coding's loss. Without the
// flag the layer is count raw uint16 values.

#include <cstdint>

#include "document/rip_format.h"
#include "document/rip_input.h"
#include "platform/buffered_file.h"

void WriteAmplitudeLayer(FileStream* file, const uint16_t* amplitudes, int32_t count, NoteCodingFlags flags);

// Reads count amplitudes (amplitudes null: reads and drops them). False
// (input damaged) when a code would run past the layer or the file ends.
bool ReadAmplitudeLayer(RipInput& in, uint16_t* amplitudes, int32_t count, NoteCodingFlags flags);
