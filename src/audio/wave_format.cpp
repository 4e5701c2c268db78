/*
 * Translates format records between file bytes and fields, and decides which waves can be read as
 * plain samples. ResolveWaveFormatTag reduces a chunk to one coding tag; IsUsableWaveFormat and
 * DescribeWaveSamples take that tag beside the record, because the record's own tag may only say
 * "extensible". FillPcmWaveFormat works the other way and builds a record from an index.
 */
#include "audio/wave_format.h"

#include <algorithm>
#include <iterator>

#include "audio/little_endian.h"

namespace {

// The GUID of an extensible format is the tag in its first two bytes followed
// by these (the rest of the first word is 0).
constexpr uint8_t kTagGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr uint32_t kSubFormatOffset = 24;

constexpr uint32_t kCaptureRates[] = {48000, 44100, 22050, 11025, 8000};

// Rounds up to whole bytes: 12 bits take 2, 20 bits take 3.
uint16_t WholeSampleBytes(uint16_t bitsPerSample) { return static_cast<uint16_t>((bitsPerSample + 7) / 8); }

// In these codings a block is one frame with one sample per channel. Others may pack many samples
// into a block, so their alignment cannot be checked this way.
bool HasSampleSizedBlocks(uint16_t resolvedTag) {
    return resolvedTag == kWaveFormatPcm || resolvedTag == kWaveFormatIeeeFloat ||
           resolvedTag == kWaveFormatAlaw || resolvedTag == kWaveFormatMulaw;
}

}  // namespace

// Reads all 20 bytes without a length check; a caller with a 16-byte chunk must still supply a
// buffer of 20.
PcmWaveFormat DecodePcmWaveFormat(const uint8_t* bytes) {
    PcmWaveFormat format;
    format.formatTag = LoadLE16(bytes);
    format.channels = LoadLE16(bytes + 2);
    format.sampleRate = LoadLE32(bytes + 4);
    format.byteRate = LoadLE32(bytes + 8);
    format.blockAlign = LoadLE16(bytes + 12);
    format.bitsPerSample = LoadLE16(bytes + 14);
    format.extraSize = LoadLE16(bytes + 16);
    format.reserved = LoadLE16(bytes + 18);
    return format;
}

void EncodePcmWaveFormat(const PcmWaveFormat& format, uint8_t* bytes) {
    StoreLE16(bytes, format.formatTag);
    StoreLE16(bytes + 2, format.channels);
    StoreLE32(bytes + 4, format.sampleRate);
    StoreLE32(bytes + 8, format.byteRate);
    StoreLE16(bytes + 12, format.blockAlign);
    StoreLE16(bytes + 14, format.bitsPerSample);
    StoreLE16(bytes + 16, format.extraSize);
    StoreLE16(bytes + 18, format.reserved);
}

uint16_t ResolveWaveFormatTag(const uint8_t* formatChunk, size_t size) {
    // The answer 0 is none of the known tags, so DescribeWaveSamples reports such a wave as
    // Unsupported.
    if (size < 2) return 0;
    const uint16_t tag = LoadLE16(formatChunk);
    if (tag != kWaveFormatExtensible) return tag;
    if (size < kExtensibleFormatBytes) return 0;
    const uint8_t* guid = formatChunk + kSubFormatOffset;
    if (LoadLE16(guid + 2) != 0 || !std::equal(std::begin(kTagGuidTail), std::end(kTagGuidTail), guid + 4)) {
        return 0;
    }
    return LoadLE16(guid);
}

WaveSampleLayout DescribeWaveSamples(uint16_t resolvedTag, const PcmWaveFormat& format) {
    if (format.channels == 0) return {};
    // The stored size comes from the block alignment, not the bit count: stereo 20-bit with 6-byte
    // blocks gives 3 bytes a sample. The check above keeps the divisor from being zero.
    const auto bytes = static_cast<uint16_t>(format.blockAlign / format.channels);
    if (resolvedTag == kWaveFormatPcm && bytes >= 1 && bytes <= 4) {
        return {WaveSampleCoding::Integer, bytes};
    }
    if (resolvedTag == kWaveFormatIeeeFloat && (bytes == 4 || bytes == 8) &&
        format.bitsPerSample == bytes * 8) {
        return {WaveSampleCoding::Float, bytes};
    }
    return {};
}

bool IsUsableWaveFormat(const PcmWaveFormat& format, uint16_t resolvedTag, uint32_t chunkSize) {
    if (chunkSize < kMinFormatChunkBytes) return false;
    if (format.channels == 0 || format.bitsPerSample == 0 || format.blockAlign == 0) return false;
    if (HasSampleSizedBlocks(resolvedTag)) {
        return format.blockAlign == format.channels * WholeSampleBytes(format.bitsPerSample);
    }
    return true;
}

void FillPcmWaveFormat(int index, PcmWaveFormat* format) {
    if (index < 0) return;
    if (index / 4 < static_cast<int>(std::size(kCaptureRates))) {
        format->sampleRate = kCaptureRates[index / 4];
    }
    // Index 7, for example, means 44100 Hz (7 / 4 = 1) and shape 3, stereo 16-bit: block alignment
    // 4, byte rate 176400.
    const int shape = index % 4;
    format->formatTag = kWaveFormatPcm;
    format->channels = shape >= 2 ? 2 : 1;
    format->bitsPerSample = (shape % 2 == 1) ? 16 : 8;
    format->blockAlign = static_cast<uint16_t>(format->channels * format->bitsPerSample / 8);
    // Uses the rate already in the record when the index is 20 or above, so the caller must have
    // set it.
    format->byteRate = format->blockAlign * format->sampleRate;
}
