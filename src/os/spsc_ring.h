#pragma once
// A fixed ring that hands values from one producer thread to one consumer
// thread without locks, so that a real-time audio thread can be either end.
// Several threads may take turns at one end only when something else orders
// their turns (a mutex among producers, or a consumer thread that was joined
// before another one pops).

#include <array>
#include <atomic>
#include <cstddef>

template <typename T, size_t Capacity>
class SpscRing {
    static_assert(Capacity > 0 && (Capacity & (Capacity - 1)) == 0, "capacity is a power of two");

public:
    // Producer side; false when the ring is full.
    bool Push(const T& value) {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == Capacity) return false;
        slots_[tail & (Capacity - 1)] = value;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Consumer side; false when the ring is empty.
    bool Pop(T& value) {
        const size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return false;
        value = slots_[head & (Capacity - 1)];
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

private:
    std::array<T, Capacity> slots_{};
    std::atomic<size_t> head_{0};  // next slot to pop, written by the consumer
    std::atomic<size_t> tail_{0};  // next slot to push, written by the producer
};
