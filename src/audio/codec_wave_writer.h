// The WAVE files the decoders write: a 46-byte header (a format chunk of 18
// bytes, the last two 0) and the samples after it. The header is written
// last, from the bytes that were really written, so a stream whose length
// was unknown or misstated still gives a correct file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/wave_format.h"
#include "audio/wave_header.h"
#include "platform/buffered_file.h"
#include "platform/text16.h"

// A PCM format record for whole-byte samples.
PcmWaveFormat MakePcmFormat(uint16_t channels, uint32_t rate, uint16_t bitsPerSample);

// One decoded WAVE file being written. Until Finish succeeds the file is
// incomplete, and an incomplete file is deleted when the object goes.
class DecodedWaveFile {
public:
    explicit DecodedWaveFile(uint64_t maxDataBytes = kWave46MaxDataBytes) : maxDataBytes_(maxDataBytes) {}
    ~DecodedWaveFile();
    DecodedWaveFile(const DecodedWaveFile&) = delete;
    DecodedWaveFile& operator=(const DecodedWaveFile&) = delete;

    // Creates (or truncates) the file and reserves the header; false when it
    // cannot be created.
    bool Create(const Text16* path);

    // Appends sample bytes; false when the write fails or the data would
    // grow past the limit (nothing of these bytes is written then).
    bool Append(const void* bytes, size_t count);

    uint64_t DataBytes() const { return dataBytes_; }

    // Writes the header for the bytes appended and closes the file; false
    // (and the file deleted) when that fails.
    bool Finish(uint16_t channels, uint32_t rate, uint16_t bitsPerSample);

private:
    void Discard();

    uint64_t maxDataBytes_;
    uint64_t dataBytes_ = 0;
    FileStream* stream_ = nullptr;
    Text16 path_[kPathCapacity] = {};
};
