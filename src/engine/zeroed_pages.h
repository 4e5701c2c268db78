#pragma once
// An array of plain records on pages of their own, zero-filled by the
// system and costing nothing until first touched: for the analysis tables
// that are sized for the worst block but mostly stay untouched.
//
// A table that every block writes whole may ask for large pages instead: a
// worker's first block then takes one fault per 2 MB of it rather than one
// per 4 KB, which costs much less when several workers start at once. Such
// a table of 2 MB or more starts on a 2 MB boundary, and its length is
// rounded up to whole large pages when that adds at most a quarter; else
// its tail takes small pages. The memory is about the same, since every
// page is used anyway. (A sparse table gains nothing from them: zeroing the
// large pages' unused parts costs what the fewer faults save.)

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

enum class PageUse { Sparse, Whole };

template <typename T>
class ZeroedPages {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "the records must be valid when zero-filled");

 public:
  ZeroedPages() = default;
  // count records, all zero; empty (null) when the pages cannot be had.
  explicit ZeroedPages(size_t count, PageUse use = PageUse::Sparse) {
    if (count == 0) return;
    const size_t bytes = count * sizeof(T);
    const size_t mapped = use == PageUse::Whole ? LargePageLength(bytes) : bytes;
    void* pages = use == PageUse::Whole && mapped >= kLargePage ? MapLargePageAligned(mapped) : MapPages(mapped);
    if (pages == nullptr) return;
    // A hint only: where large pages cannot be had, small ones serve.
    if (use == PageUse::Whole) madvise(pages, mapped, MADV_HUGEPAGE);
    data_ = static_cast<T*>(pages);
    count_ = count;
    mapped_ = mapped;
  }
  ~ZeroedPages() { Release(); }
  ZeroedPages(ZeroedPages&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        count_(std::exchange(other.count_, 0)),
        mapped_(std::exchange(other.mapped_, 0)) {}
  ZeroedPages& operator=(ZeroedPages&& other) noexcept {
    if (this != &other) {
      Release();
      data_ = std::exchange(other.data_, nullptr);
      count_ = std::exchange(other.count_, 0);
      mapped_ = std::exchange(other.mapped_, 0);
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
  static constexpr size_t kLargePage = size_t{2} << 20;

  // The length to map for a table of bytes on large pages: rounded up to
  // whole large pages when that adds at most a quarter.
  static size_t LargePageLength(size_t bytes) {
    const size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    return rounded - bytes <= bytes / 4 ? rounded : bytes;
  }

  static void* MapPages(size_t bytes) {
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
  }

  // Maps bytes starting on a large-page boundary: maps a large page more
  // and gives back what lies before the boundary and after the end.
  static void* MapLargePageAligned(size_t bytes) {
    const size_t reserved = bytes + kLargePage;
    void* pages = MapPages(reserved);
    if (pages == nullptr) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(pages);
    const uintptr_t aligned = (start + kLargePage - 1) & ~(uintptr_t{kLargePage} - 1);
    const size_t before = aligned - start;
    if (before > 0) munmap(pages, before);
    const size_t after = reserved - before - bytes;
    if (after > 0) munmap(reinterpret_cast<void*>(aligned + bytes), after);
    return reinterpret_cast<void*>(aligned);
  }

  void Release() {
    if (data_ != nullptr) munmap(data_, mapped_);
    data_ = nullptr;
    count_ = 0;
    mapped_ = 0;
  }

  T* data_ = nullptr;
  size_t count_ = 0;
  size_t mapped_ = 0;  // the bytes mapped: the records' bytes, or more when rounded up
};
