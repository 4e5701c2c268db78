#pragma once
// Sequences of floats (a note's fundamental, a harmonic layer's
// frequencies) as Rip files store them. With kCodingFloatSteps the first
// value is stored raw and becomes the anchor; every further value is a code
// byte measured in steps of 0.012 % against the anchor:
//
//   00sxxxxx  one value xxxxx steps (1..31) from the anchor, s = 1 below
//   01rrrrrr  rrrrrr + 1 values equal to the anchor
//   10000000  escape: a raw float follows, the value and the new anchor
//   11tuuvww  two values: ww + 1 steps (v below), then uu steps (t below)
//
// A value k steps above an anchor A decodes as A (1 + k 0.0009765625 0.12)
// and k steps below as A / (1 + ...), in single precision. Without the flag
// every value is a raw float. The coding loses up to half a step.

#include <cstdint>

#include "document/rip_format.h"
#include "document/rip_input.h"
#include "platform/buffered_file.h"

// Writes count values (nothing for 0 or less).
void WriteFloatSequence(FileStream* file, const float* values, int32_t count, NoteCodingFlags flags);

// Reads count values (nothing for 0 or less) into values, or with keepFirst
// every value into values[0]; with values null they are read and dropped.
// False (input damaged) when a code would run past the sequence or the file
// ends.
bool ReadFloatSequence(RipInput& in, float* values, int32_t count, NoteCodingFlags flags, bool keepFirst);
