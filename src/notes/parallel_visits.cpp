#include "notes/parallel_visits.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/engine_params.h"

void VisitInParallel(int32_t count, const std::function<void(int32_t)>& visit)
{
  std::atomic<int32_t> next{0};
  std::mutex failureLock;
  std::exception_ptr failure;
  const auto visitUntilDone = [&] {
    try {
      for (int32_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) visit(i);
    } catch (...) {
      // An exception may not leave a helper thread: the visits not yet begun
      // are dropped and the first failure goes to the caller.
      next.store(count, std::memory_order_relaxed);
      const std::lock_guard hold(failureLock);
      if (!failure) failure = std::current_exception();
    }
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
  if (failure) std::rethrow_exception(failure);
}
