// Hooks on the allocations of a test program that links them (the library
// sonabelle_test_allocation_hook). Its operator new hands every request to
// the runtime's own (the sanitizer's in sanitized builds, which keeps its
// checks), except as armed here.
#pragma once

#include <cstddef>

// The next request of exactly size bytes throws std::bad_alloc; 0 disarms.
void FailNextAllocationOf(size_t size);

// While a watch lives, the largest request is recorded and every request
// above the cap throws std::bad_alloc, so that code that asks for a damaged
// count of memory is caught without getting it.
class AllocationWatch {
 public:
  explicit AllocationWatch(size_t cap);
  ~AllocationWatch();
  AllocationWatch(const AllocationWatch&) = delete;
  AllocationWatch& operator=(const AllocationWatch&) = delete;

  size_t Largest() const;
};
