// Per-note work spread over threads: every index visited once, none left
// out, whether there are fewer indices than threads or many more.
#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
