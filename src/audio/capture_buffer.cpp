/*
 * Implements a lock-free ring for one producer and one consumer. Both positions only grow between
 * calls of Init, so their difference is the number of bytes held, and the remainder by the
 * capacity gives the place in the array. Each side stores its own position only after its copy is
 * finished.
 */
#include "audio/capture_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

bool CaptureBuffer::Init(int32_t capacity) {
    data_.reset();
    capacity_ = 0;
    head_.store(0, std::memory_order_relaxed);
    tail_.store(0, std::memory_order_relaxed);
    dropped_.store(0, std::memory_order_relaxed);
    if (capacity <= 0) return false;
    data_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(capacity)]);
    if (!data_) return false;
    capacity_ = capacity;
    return true;
}

int32_t CaptureBuffer::Append(const uint8_t* bytes, int32_t count) {
    if (count <= 0) return 0;
    const uint64_t tail = tail_.load(std::memory_order_relaxed);
    const uint64_t held = tail - head_.load(std::memory_order_acquire);
    const int32_t kept = std::min<int32_t>(count, capacity_ - static_cast<int32_t>(held));
    if (kept < count) dropped_.fetch_add(static_cast<uint64_t>(count - kept), std::memory_order_relaxed);
    if (kept <= 0) return 0;
    const size_t start = static_cast<size_t>(tail % static_cast<uint64_t>(capacity_));
    // With capacity 10, start 8 and 5 bytes kept, 2 go to the end and 3 to the front.
    const size_t first = std::min<size_t>(static_cast<size_t>(kept), static_cast<size_t>(capacity_) - start);
    std::memcpy(data_.get() + start, bytes, first);
    std::memcpy(data_.get(), bytes + first, static_cast<size_t>(kept) - first);
    // The release store publishes the bytes just copied; moved earlier, it would let Drain read
    // bytes not yet written.
    tail_.store(tail + static_cast<uint64_t>(kept), std::memory_order_release);
    return kept;
}

int32_t CaptureBuffer::Drain(uint8_t* destination, int32_t maxBytes) {
    if (maxBytes <= 0) return 0;
    const uint64_t head = head_.load(std::memory_order_relaxed);
    const uint64_t held = tail_.load(std::memory_order_acquire) - head;
    const int32_t moved = std::min<int32_t>(maxBytes, static_cast<int32_t>(held));
    if (moved <= 0) return 0;
    const size_t start = static_cast<size_t>(head % static_cast<uint64_t>(capacity_));
    const size_t first = std::min<size_t>(static_cast<size_t>(moved), static_cast<size_t>(capacity_) - start);
    std::memcpy(destination, data_.get() + start, first);
    std::memcpy(destination + first, data_.get(), static_cast<size_t>(moved) - first);
    // Frees the space only after the bytes are copied out, since Append may overwrite it at once.
    head_.store(head + static_cast<uint64_t>(moved), std::memory_order_release);
    return moved;
}

int32_t CaptureBuffer::Count() const {
    // Loading head first keeps the difference from going negative if the consumer drains in
    // between.
    const uint64_t head = head_.load(std::memory_order_acquire);
    return static_cast<int32_t>(tail_.load(std::memory_order_acquire) - head);
}
