/*
 * Replaces the program's operator new: a request meets the one-shot failure first, then the watch,
 * then the runtime's allocator.
 */
#include "allocation_hook.h"

#include <dlfcn.h>

#include <atomic>
#include <new>

namespace {

std::atomic<size_t> failingAllocationSize{0};
std::atomic<bool> watchArmed{false};
std::atomic<size_t> watchCap{0};
std::atomic<size_t> watchLargest{0};

using OperatorNew = void* (*)(size_t);

OperatorNew RuntimeOperatorNew()
{
  // RTLD_NEXT skips the definition below, which would otherwise call itself.
  static const auto runtime = reinterpret_cast<OperatorNew>(dlsym(RTLD_NEXT, "_Znwm"));
  return runtime;
}

void Watch(size_t size)
{
  if (!watchArmed.load()) return;
  size_t largest = watchLargest.load();
  // A failed exchange reloads largest, so the loop ends once another thread has recorded at least
  // size.
  while (size > largest && !watchLargest.compare_exchange_weak(largest, size)) {
  }
  // Thrown after recording, so Largest also reports refused requests.
  if (size > watchCap.load()) throw std::bad_alloc();
}

}  // namespace

void FailNextAllocationOf(size_t size) { failingAllocationSize = size; }

AllocationWatch::AllocationWatch(size_t cap)
{
  watchCap = cap;
  watchLargest = 0;
  watchArmed = true;
}

AllocationWatch::~AllocationWatch() { watchArmed = false; }

size_t AllocationWatch::Largest() const { return watchLargest.load(); }

void* operator new(size_t size)
{
  size_t armed = size;
  if (size != 0 && failingAllocationSize.compare_exchange_strong(armed, 0)) throw std::bad_alloc();
  Watch(size);
  return RuntimeOperatorNew()(size);
}
