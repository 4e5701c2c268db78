#include "notes/parallel_visits.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/engine_params.h"

void VisitInParallel(int32_t count, const std::function<void(int32_t)>& visit)
{
  std::atomic<int32_t> next{0};
  const auto visitUntilDone = [&] {
    for (int32_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) visit(i);
  };
  std::vector<std::thread> helpers;
  const int32_t threads = std::min(EngineProcessorCount(), count);
  for (int32_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(visitUntilDone);
    } catch (const std::system_error&) {
      break;
    }
  }
  visitUntilDone();
  for (std::thread& helper : helpers) helper.join();
}
