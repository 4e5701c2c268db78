// The plain 44-byte RIFF header that the program's own wave copies carry:
// "RIFF", size, "WAVE", a 16-byte "fmt " chunk, then "data" and its size.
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
