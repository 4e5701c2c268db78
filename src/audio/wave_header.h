// The plain RIFF headers that the program writes: "RIFF", size, "WAVE", a
// "fmt " chunk, then "data" and its size. The program's own wave copies carry
// the 44-byte shape (a 16-byte format chunk), the decoders' files the 46-byte
// shape (an 18-byte format chunk whose extra-size word is 0).
#pragma once

#include <cstdint>

#include "audio/wave_format.h"
#include "platform/buffered_file.h"

inline constexpr uint32_t kWave44HeaderBytes = 44;
// The most sample bytes a header can describe (the RIFF size is 36 more).
inline constexpr uint32_t kWave44MaxDataBytes = 0xFFFFFFFFu - 36;

// Writes the header at the stream's position: the format's tag, channels,
// rate, byte rate, block alignment and bits, RIFF size dataSize + 36.
void WriteWave44Header(FileStream* stream, const PcmWaveFormat& format, uint32_t dataSize);

inline constexpr uint32_t kWave46HeaderBytes = 46;
// The most sample bytes the 46-byte header can describe (the RIFF size is 38 more).
inline constexpr uint64_t kWave46MaxDataBytes = 0xFFFFFFFFu - 38;

// Writes the 46-byte header at the stream's position, always with the PCM tag.
void WriteWave46Header(FileStream* stream, const PcmWaveFormat& format, uint32_t dataSize);
