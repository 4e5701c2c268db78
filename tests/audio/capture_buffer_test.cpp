/*
 * Tests a byte ring buffer of fixed capacity that never makes its writer wait: what does not fit
 * is dropped and counted. The first tests follow positions and counts on a single thread, through
 * a wrap and a refused capacity. The last one runs a producer that only appends against a consumer
 * that only drains, and checks that kept and dropped bytes add up.
 */
#include "audio/capture_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

namespace {

std::vector<uint8_t> Sequence(size_t count, uint8_t first) {
    // Values go on from 255 to 0, so a sequence longer than 256 bytes simply repeats.
    std::vector<uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

TEST(CaptureBufferTest, KeepsOrderAcrossTheWrapAndCountsWhatDoesNotFit) {
    CaptureBuffer buffer;
    ASSERT_TRUE(buffer.Init(10));
    const auto first = Sequence(7, 0);
    EXPECT_EQ(buffer.Append(first.data(), 7), 7);
    std::vector<uint8_t> out(10);
    EXPECT_EQ(buffer.Drain(out.data(), 5), 5);  // head at 5: the next append wraps
    const auto second = Sequence(12, 7);
    EXPECT_EQ(buffer.Append(second.data(), 12), 8);  // 2 held, 8 free
    EXPECT_EQ(buffer.DroppedBytes(), 4u);
    EXPECT_EQ(buffer.Count(), 10);
    // Asking for 100 is harmless to the 10-byte vector because a drain hands out no more than is
    // held.
    EXPECT_EQ(buffer.Drain(out.data(), 100), 10);
    EXPECT_EQ(out, Sequence(10, 5));  // 5, 6 left over, then 7..14 kept
    EXPECT_EQ(buffer.Count(), 0);
    EXPECT_EQ(buffer.Drain(out.data(), 10), 0);
}

TEST(CaptureBufferTest, RefusesAnEmptyCapacityAndInitEmptiesIt) {
    CaptureBuffer buffer;
    EXPECT_FALSE(buffer.Init(0));
    const uint8_t byte = 1;
    EXPECT_EQ(buffer.Append(&byte, 1), 0);  // no room at all: dropped, not written anywhere
    EXPECT_EQ(buffer.DroppedBytes(), 1u);
    ASSERT_TRUE(buffer.Init(4));
    EXPECT_EQ(buffer.DroppedBytes(), 0u);
    EXPECT_EQ(buffer.Count(), 0);
}

// One producer and one consumer on their own threads: what the consumer gets
// is exactly what Append said it kept, in order, and kept + dropped covers
// everything offered.
TEST(CaptureBufferTest, AProducerAndAConsumerOnTwoThreadsLoseNothingUncounted) {
    CaptureBuffer buffer;
    ASSERT_TRUE(buffer.Init(1000));
    constexpr int kChunks = 4000;
    std::vector<uint8_t> kept;
    uint64_t offered = 0;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        uint8_t next = 0;
        for (int i = 0; i < kChunks; ++i) {
            // Sizes run from 1 to 301 in scattered order, so that chunk edges fall at ever
            // different places in the buffer.
            const size_t size = 1 + static_cast<size_t>(i * 37 % 301);
            const auto chunk = Sequence(size, next);
            next = static_cast<uint8_t>(next + size);
            const int32_t got = buffer.Append(chunk.data(), static_cast<int32_t>(size));
            // A partly accepted chunk keeps its beginning; the tail that did not fit is what
            // DroppedBytes counts.
            kept.insert(kept.end(), chunk.begin(), chunk.begin() + got);
            offered += size;
        }
        done.store(true);
    });
    std::vector<uint8_t> received;
    std::vector<uint8_t> scratch(1000);
    for (;;) {
        // The flag has to be read before draining. Read afterwards, it could turn true just after
        // an empty drain that missed the producer's last append, and the loop would leave those
        // bytes behind.
        const bool finished = done.load();
        const int32_t moved = buffer.Drain(scratch.data(), 333);
        received.insert(received.end(), scratch.begin(), scratch.begin() + moved);
        if (moved == 0 && finished) break;
    }
    // kept and offered are plain variables written by the producer, so they may be read only after
    // the join.
    producer.join();
    EXPECT_EQ(received, kept);
    EXPECT_EQ(kept.size() + buffer.DroppedBytes(), offered);
}

}  // namespace
