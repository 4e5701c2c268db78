// Typed values and strings, field by field, on a FileStream. Values are
// little-endian unless the name ends in BE; strings are 8-bit or UTF-16LE.
//
// Readers of whole values at the end of a file get 0 for the bytes that are
// not there; format readers test FileAtEnd or their own counts. Writers keep
// the stream's sticky write error (FileWriteFailed, CloseFile) instead of
// answering each call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/buffered_file.h"
#include "platform/colours.h"
#include "platform/rects.h"
#include "platform/view_state.h"
#include "platform/text16.h"

void FileWriteByte(FileStream* stream, int32_t value);  // low 8 bits

uint16_t FileReadUInt16(FileStream* stream);
uint16_t FileReadUInt16BE(FileStream* stream);
void FileWriteUInt16(FileStream* stream, int32_t value);  // low 16 bits
void FileWriteUInt16BE(FileStream* stream, int32_t value);

uint32_t FileReadUInt24(FileStream* stream);  // 0..16,777,215, not sign-extended
uint32_t FileReadUInt24BE(FileStream* stream);
void FileWriteUInt24(FileStream* stream, int32_t value);  // low 24 bits
void FileWriteUInt24BE(FileStream* stream, int32_t value);

int32_t FileReadInt32(FileStream* stream);
int32_t FileReadInt32BE(FileStream* stream);
void FileWriteInt32(FileStream* stream, int32_t value);
void FileWriteInt32BE(FileStream* stream, int32_t value);

float FileReadFloat(FileStream* stream);  // IEEE 754 single
float FileReadFloatBE(FileStream* stream);
void FileWriteFloat(FileStream* stream, float value);
void FileWriteFloatBE(FileStream* stream, float value);

// Arrays of count little-endian values in one read or write; values past
// the end of the file read as 0.
void FileReadUInt16s(FileStream* stream, uint16_t* values, size_t count);
void FileWriteUInt16s(FileStream* stream, const uint16_t* values, size_t count);
void FileReadUInt32s(FileStream* stream, uint32_t* values, size_t count);
void FileWriteUInt32s(FileStream* stream, const uint32_t* values, size_t count);
void FileReadFloats(FileStream* stream, float* values, size_t count);
void FileWriteFloats(FileStream* stream, const float* values, size_t count);

double FileReadDouble(FileStream* stream);  // IEEE 754 double
double FileReadDoubleBE(FileStream* stream);
void FileWriteDouble(FileStream* stream, double value);
void FileWriteDoubleBE(FileStream* stream, double value);

// A colour as the bytes red, green, blue and a pad byte: each component's
// high byte is stored, and read back as that byte times 256.
RGBColor FileReadColor(FileStream* stream);
void FileWriteColor(FileStream* stream, RGBColor colour);

// Two int32 fields, x then y.
LongPoint FileReadIntPair(FileStream* stream);
void FileWriteIntPair(FileStream* stream, LongPoint pair);

// A rectangle as four int32 fields in the order left, top, right, bottom.
LongRect FileReadRect(FileStream* stream);
void FileWriteRect(FileStream* stream, const LongRect& rect);

// Strings. Readers empty the destination first, keep at most capacity - 1
// characters, always terminate it, and consume the string through its
// terminator even when it was longer than what they keep.

// 8-bit text up to a zero byte.
void FileReadCString(FileStream* stream, char* destination, size_t capacity);

// 8-bit line ended by CR LF; a zero byte ends the kept text early.
void FileReadTextLine(FileStream* stream, char* destination, size_t capacity);
void FileWriteTextLine(FileStream* stream, const char* text);

// UTF-16LE text up to a zero unit.
void FileReadWideString(FileStream* stream, Text16* destination, size_t capacity);
void FileWriteWideString(FileStream* stream, const Text16* text);

// UTF-16LE line ended by the units CR LF; a zero unit ends the kept text early.
void FileReadWideLine(FileStream* stream, Text16* destination, size_t capacity);
void FileWriteWideLine(FileStream* stream, const Text16* text);
