/*
 * A process-wide counter guarded by a mutex and paired with a condition variable: an announcement
 * raises the count and wakes every waiter, and a waiter sleeps only while the count still equals
 * the value it read earlier.
 */
#include "engine/engine_polling.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

struct WakeSignal {
  std::mutex lock;
  std::condition_variable changed;
  uint64_t count = 0;
};

// Never destroyed: a worker may still wait or announce while the process
// exits.
WakeSignal& wakeSignal() {
  static auto& signal = *new WakeSignal;
  return signal;
}

}  // namespace

uint64_t EngineWakeCount() {
  WakeSignal& signal = wakeSignal();
  const std::lock_guard<std::mutex> hold(signal.lock);
  return signal.count;
}

void WakeEnginePolls() {
  WakeSignal& signal = wakeSignal();
  {
    const std::lock_guard<std::mutex> hold(signal.lock);
    ++signal.count;
  }
  signal.changed.notify_all();
}

void WaitEngineWake(uint64_t seen, uint32_t ms) {
  WakeSignal& signal = wakeSignal();
  std::unique_lock<std::mutex> hold(signal.lock);
  // The predicate is tested before sleeping, so an announcement made since the caller read seen
  // returns at once.
  signal.changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return signal.count != seen; });
}
