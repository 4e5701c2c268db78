/*
 * Pins down what callers of the zone memory functions can rely on: zeroed blocks on request, a
 * size that can be asked for later, contents kept across a resize, null for impossible sizes and
 * copies between overlapping ranges. The default zone is a null pointer, so the later tests pass
 * nullptr for it.
 */
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace {

TEST(MemoryBlocks, ClearFlagGivesZeroesAndTheSizeIsKept) {
  MemZone zone = MemGetDefaultZone();
  EXPECT_EQ(zone, nullptr);
  auto* block = static_cast<unsigned char*>(MemAllocate(zone, kMemClear, 4096));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u);
  EXPECT_EQ(MemGetSize(zone, 0, block), 4096u);
  for (size_t i = 0; i < 4096; ++i) ASSERT_EQ(block[i], 0) << i;
  EXPECT_TRUE(MemFree(zone, 0, block));
  EXPECT_TRUE(MemFree(zone, 0, nullptr));
}

TEST(MemoryBlocks, ResizeKeepsTheBytesThatFit) {
  auto* block = static_cast<char*>(MemAllocate(nullptr, 0, 8));
  std::memcpy(block, "abcdefgh", 8);
  block = static_cast<char*>(MemResize(nullptr, 0, block, 1 << 20));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(MemGetSize(nullptr, 0, block), size_t{1} << 20);
  EXPECT_EQ(std::memcmp(block, "abcdefgh", 8), 0);
  block = static_cast<char*>(MemResize(nullptr, 0, block, 3));
  EXPECT_EQ(MemGetSize(nullptr, 0, block), 3u);
  EXPECT_EQ(std::memcmp(block, "abc", 3), 0);
  MemFree(nullptr, 0, block);
}

TEST(MemoryBlocks, ImpossibleSizesAnswerNullAndLeaveTheOldBlock) {
  const size_t impossible = std::numeric_limits<size_t>::max();
  EXPECT_EQ(MemAllocate(nullptr, kMemClear, impossible), nullptr);
  auto* block = static_cast<char*>(MemAllocate(nullptr, 0, 4));
  std::memcpy(block, "keep", 4);
  // The answer is not stored in block: after a failed resize the old block still belongs to the
  // caller, who must free it.
  EXPECT_EQ(MemResize(nullptr, 0, block, impossible), nullptr);
  EXPECT_EQ(MemGetSize(nullptr, 0, block), 4u);
  EXPECT_EQ(std::memcmp(block, "keep", 4), 0);
  MemFree(nullptr, 0, block);
}

TEST(MemoryBlocks, CopyAllowsOverlapAndIgnoresNonPositiveLengths) {
  char text[] = "abcdef";
  // The source comes first. "abcd" moves two places to the right over itself and gives "ababcd",
  // where a plain forward byte copy would give "ababab".
  MemCopyBlock(text, text + 2, 4);
  EXPECT_STREQ(text, "ababcd");
  MemCopyBlock(text + 1, text, 0);
  MemCopyBlock(text + 1, text, -3);
  EXPECT_STREQ(text, "ababcd");
}

}  // namespace
