// The wave format record (the first 20 bytes of a RIFF "fmt " chunk), the
// check that a format chunk describes samples we can address, and how its
// samples are coded once WAVE_FORMAT_EXTENSIBLE is resolved.
#pragma once

#include <cstddef>
#include <cstdint>

#include "document/pcm_wave_format.h"

// Format tags.
inline constexpr uint16_t kWaveFormatPcm = 1;
inline constexpr uint16_t kWaveFormatIeeeFloat = 3;
inline constexpr uint16_t kWaveFormatAlaw = 6;
inline constexpr uint16_t kWaveFormatMulaw = 7;
inline constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

// Bytes of the record in a file, and of the shortest usable "fmt " chunk.
inline constexpr uint32_t kPcmWaveFormatBytes = 20;
inline constexpr uint32_t kMinFormatChunkBytes = 16;
// An extensible format chunk carries its sub-format GUID in bytes 24..39.
inline constexpr uint32_t kExtensibleFormatBytes = 40;

// The record from (and into) the first 20 bytes of a format chunk,
// little-endian, field by field.
PcmWaveFormat DecodePcmWaveFormat(const uint8_t* bytes);
void EncodePcmWaveFormat(const PcmWaveFormat& format, uint8_t* bytes);

// The tag that says how samples are coded: the chunk's own tag, or for
// WAVE_FORMAT_EXTENSIBLE the tag inside its sub-format GUID (0 when the
// chunk is too short to hold one or the GUID is not a tag-based one).
uint16_t ResolveWaveFormatTag(const uint8_t* formatChunk, size_t size);

enum class WaveSampleCoding { Unsupported, Integer, Float };

// How one sample is stored: integer (8-bit unsigned, 16/24/32-bit signed) or
// IEEE float (32/64-bit), in bytesPerSample bytes; anything else (A-law,
// mu-law, ADPCM, compressed) is Unsupported.
struct WaveSampleLayout {
    WaveSampleCoding coding = WaveSampleCoding::Unsupported;
    uint16_t bytesPerSample = 0;
};
WaveSampleLayout DescribeWaveSamples(uint16_t resolvedTag, const PcmWaveFormat& format);

// True for a format chunk that can be walked safely: at least 16 bytes, at
// least one channel, a sample size, a block alignment, and for linear and
// companded codings a block alignment of channels x whole sample bytes.
bool IsUsableWaveFormat(const PcmWaveFormat& format, uint16_t resolvedTag, uint32_t chunkSize);

// Fills tag, channels, bits, block alignment and byte rate from a capture
// format index 0..19: index / 4 picks 48000, 44100, 22050, 11025 or 8000 Hz
// (20 and above keep the rate), index % 4 mono 8-bit, mono 16-bit, stereo
// 8-bit or stereo 16-bit. A negative index changes nothing.
void FillPcmWaveFormat(int index, PcmWaveFormat* format);
