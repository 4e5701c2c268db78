/*
 * Does the byte arithmetic between the input device and the recording. MatchedBufferFrameSize
 * picks a device buffer that needs little carrying, while ResetCaptureCarry and AlignCapturedBytes
 * regroup the chunks into whole analysis frames. InputLevelOf turns samples into a reading that
 * RecordInputLevel files in the history. The carry must be reset for the format before the first
 * chunk is aligned.
 */
#include "audio/capture_alignment.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Rounds the size in force down to whole frame lengths, then up again while it is below the
// minimum. For 512 mono 16-bit frames and a frame length of 480, 32 samples are left over, so 1024
// - 64 = 960 bytes give 480 frames; a minimum of 500 adds another 960 bytes and gives 960 frames.
std::optional<uint32_t> MatchedBufferFrameSize(uint32_t bytesPerFrame, uint32_t bitsPerSample,
                                               uint32_t frameLength, uint32_t framesInForce,
                                               BufferFrameRange range) {
    if (bytesPerFrame == 0 || bitsPerSample == 0 || frameLength == 0) return std::nullopt;
    const uint64_t bufferBytes = uint64_t{bytesPerFrame} * framesInForce;
    const uint64_t leftoverBits = uint64_t{bitsPerSample} * ((bufferBytes * 8 / bitsPerSample) % frameLength);
    if (leftoverBits < 8) return std::nullopt;
    uint64_t bytes = bufferBytes - leftoverBits / 8;
    const uint64_t frameLengthBytes = uint64_t{frameLength} * bitsPerSample / 8;
    while (bytes / bytesPerFrame < range.minimum && frameLengthBytes > 0) bytes += frameLengthBytes;
    const uint64_t frames = bytes / bytesPerFrame;
    if (frames > range.maximum) return std::nullopt;
    return static_cast<uint32_t>(frames);
}

void ResetCaptureCarry(CaptureCarryRecord& carry, uint32_t bitsPerSample, uint32_t frameLength) {
    carry.bitsPerSample = bitsPerSample;
    carry.frameLength = frameLength;
    carry.bytes.clear();
    carry.bytes.reserve(size_t{2} * (bitsPerSample / 8) * frameLength);
}

void AlignCapturedBytes(CaptureCarryRecord& carry, const uint8_t* chunk, size_t count,
                        std::vector<uint8_t>& output) {
    // Whole analysis frame lengths of the carry and the chunk together.
    const uint64_t frameBytes = uint64_t{carry.frameLength} * (carry.bitsPerSample / 8);
    const uint64_t total = carry.bytes.size() + count;
    // With 960-byte frame lengths, a carry of 100 and a chunk of 2000 bytes, 1920 go out and 180
    // stay. Below one frame length nothing goes out, and a zero frame length passes everything
    // through.
    const size_t whole = static_cast<size_t>(frameBytes == 0 ? total : total - total % frameBytes);
    const size_t fromCarry = std::min(whole, carry.bytes.size());
    output.insert(output.end(), carry.bytes.begin(), carry.bytes.begin() + static_cast<ptrdiff_t>(fromCarry));
    const size_t fromChunk = whole - fromCarry;
    output.insert(output.end(), chunk, chunk + fromChunk);
    // What is left: any carried bytes not handed out, then the chunk's tail.
    carry.bytes.erase(carry.bytes.begin(), carry.bytes.begin() + static_cast<ptrdiff_t>(fromCarry));
    carry.bytes.insert(carry.bytes.end(), chunk + fromChunk, chunk + count);
}

int32_t InputLevelOf(const uint8_t* samples, size_t bytes, uint32_t bitsPerSample) {
    const bool eightBit = bitsPerSample == 8;
    const size_t count = eightBit ? bytes : bytes / 2;
    if (count == 0) return 0;
    double sumOfSquares = 0.0;
    for (size_t i = 0; i < count; ++i) {
        double value;
        if (eightBit) {
            value = static_cast<double>(samples[i]) - 128.0;
        } else {
            int16_t sample;
            std::memcpy(&sample, samples + 2 * i, sizeof sample);
            value = sample;
        }
        sumOfSquares += value * value;
    }
    const double rms = std::sqrt(sumOfSquares / static_cast<double>(count));
    const double reference = eightBit ? 89.789 : 23166.269;  // RMS of a full-scale sine
    const double floor = reference / 32.0;
    // Subtracting the floor and adding 1 makes the logarithm start at 0; a full-scale square wave
    // would exceed the scale, so the result is capped.
    const double level = kInputLevelScale * std::log10(std::max(0.0, rms - floor) + 1.0) /
                         std::log10(std::max(0.0, reference - floor) + 1.0);
    return static_cast<int32_t>(std::min<double>(kInputLevelScale, level));
}

void RecordInputLevel(InputLevels& history, int32_t& lastLoudTime, int32_t level, int32_t now) {
    std::copy(history.begin() + 1, history.end(), history.begin());
    history.back() = level;
    if (level >= kLoudInputLevel) lastLoudTime = now;
}
