#pragma once
// The arithmetic of capture that needs no device: the buffer size that holds
// whole analysis frames, the carry that keeps a chunk's incomplete tail, and
// the input meter.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// A device's buffer-size range, in frames.
struct BufferFrameRange {
    uint32_t minimum = 0;
    uint32_t maximum = 0;
};

// The buffer size (frames) to ask of the device so that one buffer holds a
// whole number of analysis frame lengths, given the size now in force. No
// value when the size in force already does so or the adjusted size would
// exceed the range's maximum (the size is then left alone).
std::optional<uint32_t> MatchedBufferFrameSize(uint32_t bytesPerFrame, uint32_t bitsPerSample,
                                               uint32_t frameLength, uint32_t framesInForce,
                                               BufferFrameRange range);

// Holds the tail of each captured chunk that does not fill a whole analysis
// frame length, for the next chunk.
struct CaptureCarryRecord {
    std::vector<uint8_t> bytes;  // the carried bytes, oldest first
    uint32_t bitsPerSample = 16;
    uint32_t frameLength = 0;    // samples per analysis frame
};

// Empties the carry and sizes it for the format (2 x bytes per sample x frame length).
void ResetCaptureCarry(CaptureCarryRecord& carry, uint32_t bitsPerSample, uint32_t frameLength);

// Appends to output the carry followed by the new chunk, cut to whole
// analysis frame lengths; the rest becomes the new carry.
void AlignCapturedBytes(CaptureCarryRecord& carry, const uint8_t* chunk, size_t count,
                        std::vector<uint8_t>& output);

// The meter reading 0..255 of the samples (16-bit signed or 8-bit unsigned):
// a full-scale sine reads 255, anything at or below 1/32 of it reads 0.
int32_t InputLevelOf(const uint8_t* samples, size_t bytes, uint32_t bitsPerSample);

constexpr int32_t kInputLevelScale = 255;
constexpr int32_t kLoudInputLevel = kInputLevelScale * 3 / 8;  // 95
constexpr size_t kInputLevelHistorySize = 32;

using InputLevels = std::array<int32_t, kInputLevelHistorySize>;  // newest last

// Moves the history one place towards the start and puts level last; a loud
// level sets lastLoudTime to now (centiseconds).
void RecordInputLevel(InputLevels& history, int32_t& lastLoudTime, int32_t level, int32_t now);
