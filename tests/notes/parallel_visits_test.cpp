// Per-note work spread over threads: every index visited once, none left
// out, whether there are fewer indices than threads or many more; a visit's
// failure reaches the caller instead of ending the program.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <vector>

#include "notes/parallel_visits.h"
#include "platform/system_info.h"

namespace {

TEST(VisitInParallelTest, EveryIndexIsVisitedExactlyOnce)
{
  const int32_t saved = LogicalProcessorCount;
  LogicalProcessorCount = 4;
  for (const int32_t count : {0, 1, 3, 1000}) {
    SCOPED_TRACE(count);
    std::vector<std::atomic<int32_t>> visits(static_cast<size_t>(count));
    VisitInParallel(count, [&](int32_t i) { visits[static_cast<size_t>(i)].fetch_add(1); });
    for (int32_t i = 0; i < count; ++i) EXPECT_EQ(visits[static_cast<size_t>(i)].load(), 1) << i;
  }
  LogicalProcessorCount = saved;
}

TEST(VisitInParallelTest, AFailedVisitIsThrownToTheCallerAfterEveryThreadEnded)
{
  const int32_t saved = LogicalProcessorCount;
  LogicalProcessorCount = 4;
  std::atomic<int32_t> running{0};
  EXPECT_THROW(VisitInParallel(1000,
                               [&](int32_t i) {
                                 running.fetch_add(1);
                                 if (i == 10) {
                                   running.fetch_sub(1);
                                   throw std::bad_alloc();
                                 }
                                 running.fetch_sub(1);
                               }),
               std::bad_alloc);
  EXPECT_EQ(running.load(), 0);
  LogicalProcessorCount = saved;
}

}  // namespace
