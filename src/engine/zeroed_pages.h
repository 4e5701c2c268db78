#pragma once
// An array of plain records on pages of their own, zero-filled by the
// system and costing nothing until first touched: for the analysis tables
// that are sized for the worst block but mostly stay untouched.
//
// A table that a worker's first blocks write whole is better mapped whole
// when it is made: the system then maps all its pages in one call rather
// than taking a fault per page at first touch, which on a virtual machine
// costs about twice as much per page. Large pages cost more here: zeroing
// them took longer than the faults they spared.

#include <sys/mman.h>

#include <cstddef>
#include <type_traits>
#include <utility>

enum class PageUse {
  Sparse,  // pages mapped at first touch
  Whole,   // every page mapped when made
};

template <typename T>
class ZeroedPages {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "the records must be valid when zero-filled");

 public:
  ZeroedPages() = default;
  // count records, all zero; empty (null) when the pages cannot be had.
  explicit ZeroedPages(size_t count, PageUse use = PageUse::Sparse) {
    if (count == 0) return;
    void* pages = mmap(nullptr, count * sizeof(T), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (pages == MAP_FAILED) return;
    // A hint only: where the system will not map the pages now, the first
    // touch does.
    if (use == PageUse::Whole) madvise(pages, count * sizeof(T), MADV_POPULATE_WRITE);
    data_ = static_cast<T*>(pages);
    count_ = count;
  }
  ~ZeroedPages() { Release(); }
  ZeroedPages(ZeroedPages&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), count_(std::exchange(other.count_, 0)) {}
  ZeroedPages& operator=(ZeroedPages&& other) noexcept {
    if (this != &other) {
      Release();
      data_ = std::exchange(other.data_, nullptr);
      count_ = std::exchange(other.count_, 0);
    }
    return *this;
  }
  ZeroedPages(const ZeroedPages&) = delete;
  ZeroedPages& operator=(const ZeroedPages&) = delete;

  T* get() const { return data_; }
  size_t size() const { return count_; }
  T& operator[](size_t i) const { return data_[i]; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  void Release() {
    if (data_ != nullptr) munmap(data_, count_ * sizeof(T));
    data_ = nullptr;
    count_ = 0;
  }

  T* data_ = nullptr;
  size_t count_ = 0;
};
