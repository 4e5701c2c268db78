// Items read on helper threads ahead of one consumer: each taken item is
// its own read's result, read once; helpers never run further ahead than
// the window; a helper's failed read reaches the consumer as the read's own
// exception; the consumer reads on instead of idling while a helper reads
// the item it takes; items passed over are not read.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "notes/ordered_read_ahead.h"

namespace {

struct Case {
  int32_t count;
  int32_t window;
  int32_t helpers;
};

TEST(OrderedReadAheadTest, EveryTakenItemIsItsOwnReadMadeOnceAndNoReadRunsPastTheWindow)
{
  for (const Case c : {Case{0, 4, 3}, Case{1, 1, 3}, Case{200, 1, 3}, Case{200, 4, 0}, Case{200, 4, 7},
                       Case{200, 500, 2}}) {
    SCOPED_TRACE(testing::Message() << c.count << " items, window " << c.window << ", " << c.helpers << " helpers");
    std::vector<std::atomic<int32_t>> reads(static_cast<size_t>(c.count));
    std::atomic<int32_t> taken{0};  // items whose Take has begun
    std::atomic<int32_t> pastWindow{0};
    {
      OrderedReadAhead<std::vector<int32_t>> ahead(c.count, c.window, c.helpers, [&](int32_t i) {
        if (i >= taken.load() + c.window) pastWindow.fetch_add(1);
        reads[static_cast<size_t>(i)].fetch_add(1);
        return std::vector<int32_t>(static_cast<size_t>(i % 7 + 1), i);
      });
      for (int32_t i = 0; i < c.count; ++i) {
        taken.store(i + 1);
        const std::vector<int32_t> result = ahead.Take(i);
        ASSERT_EQ(result, std::vector<int32_t>(static_cast<size_t>(i % 7 + 1), i));
      }
    }
    for (int32_t i = 0; i < c.count; ++i) EXPECT_EQ(reads[static_cast<size_t>(i)].load(), 1) << i;
    EXPECT_EQ(pastWindow.load(), 0);
  }
}

TEST(OrderedReadAheadTest, AReadThatFailsOnAHelperIsMadeAgainByTheConsumer)
{
  const std::thread::id consumer = std::this_thread::get_id();
  OrderedReadAhead<int32_t> ahead(50, 8, 3, [&](int32_t i) {
    if (i == 40) throw std::runtime_error("unreadable");
    if (i % 3 == 0 && std::this_thread::get_id() != consumer) throw std::runtime_error("helper only");
    return i * 2;
  });
  for (int32_t i = 0; i < 40; ++i) EXPECT_EQ(ahead.Take(i), i * 2) << i;
  EXPECT_THROW(ahead.Take(40), std::runtime_error);
  EXPECT_EQ(ahead.Take(41), 82);
}

TEST(OrderedReadAheadTest, WhileAHelperReadsTheTakenItemTheConsumerReadsTheNextOnes)
{
  // The one helper's read of item 0 lasts until item 1 is read: only the
  // consumer can read it, and would otherwise wait the 10 s out.
  const std::thread::id consumer = std::this_thread::get_id();
  std::atomic<bool> begun{false};
  std::atomic<bool> oneRead{false};
  std::atomic<bool> oneReadByConsumer{false};
  OrderedReadAhead<int32_t> ahead(3, 2, 1, [&](int32_t i) {
    if (i == 0) {
      begun.store(true);
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!oneRead.load() && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    }
    if (i == 1) {
      oneReadByConsumer.store(std::this_thread::get_id() == consumer);
      oneRead.store(true);
    }
    return i;
  });
  while (!begun.load()) std::this_thread::yield();
  EXPECT_EQ(ahead.Take(0), 0);
  EXPECT_TRUE(oneReadByConsumer.load());
  EXPECT_EQ(ahead.Take(1), 1);
  EXPECT_EQ(ahead.Take(2), 2);
}

TEST(OrderedReadAheadTest, ItemsPassedOverAreNotRead)
{
  // With a window of 2, only items 0 .. 2 may be begun before item 89 is
  // taken; the items between are passed over.
  std::vector<std::atomic<int32_t>> reads(100);
  {
    OrderedReadAhead<int32_t> ahead(100, 2, 3, [&](int32_t i) {
      reads[static_cast<size_t>(i)].fetch_add(1);
      return i;
    });
    EXPECT_EQ(ahead.Take(0), 0);
    EXPECT_EQ(ahead.Take(89), 89);
    EXPECT_EQ(ahead.Take(95), 95);
  }
  for (int32_t i = 3; i < 89; ++i) EXPECT_EQ(reads[static_cast<size_t>(i)].load(), 0) << i;
  for (const int32_t i : {0, 89, 95}) EXPECT_EQ(reads[static_cast<size_t>(i)].load(), 1) << i;
}

}  // namespace
