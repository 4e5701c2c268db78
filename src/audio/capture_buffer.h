#pragma once
// The bytes captured by the input device, on their way to the capture thread.
// The device's real-time callback is the only producer and the capture thread
// the only consumer; neither ever waits for the other, so a capture thread that
// falls behind costs dropped bytes (counted) instead of a stalled audio thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

class CaptureBuffer {
public:
    // Allocates room for capacity bytes and empties the buffer; false when the
    // capacity is not positive or cannot be allocated. Not thread-safe: call it
    // before the producer and consumer start.
    bool Init(int32_t capacity);

    // Producer: copies at most the free space and counts the rest as dropped.
    // Returns the bytes kept. Never waits and never allocates.
    int32_t Append(const uint8_t* bytes, int32_t count);

    // Consumer: moves up to maxBytes of the held bytes, oldest first, into
    // destination. Returns the bytes moved.
    int32_t Drain(uint8_t* destination, int32_t maxBytes);

    // Bytes held now (either side may ask).
    int32_t Count() const;
    int32_t Capacity() const { return capacity_; }
    // Bytes Append could not keep since Init.
    uint64_t DroppedBytes() const { return dropped_.load(std::memory_order_relaxed); }

private:
    std::unique_ptr<uint8_t[]> data_;
    int32_t capacity_ = 0;
    std::atomic<uint64_t> head_{0};  // bytes drained so far, written by the consumer
    std::atomic<uint64_t> tail_{0};  // bytes appended so far, written by the producer
    std::atomic<uint64_t> dropped_{0};
};
