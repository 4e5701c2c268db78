/*
 * Keeps each heap block's byte count in a header just before the pointer that callers get. StartOf
 * writes the header and steps past it, and RawOf steps back to the address the heap knows.
 * Freeing, size queries and resizing go through RawOf, so a non-null block must come from
 * MemAllocate or MemResize.
 */
#include "platform/memory.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Each block is preceded by its size, padded so the caller's part keeps the
// heap's full alignment.
constexpr size_t kHeaderBytes = alignof(std::max_align_t);
static_assert(kHeaderBytes >= sizeof(size_t));

// Keeps the header addition from wrapping: with a 16-byte header, a size 15 below the maximum
// would become a request for 0 bytes.
bool TooLarge(size_t size) { return size > std::numeric_limits<size_t>::max() - kHeaderBytes; }

void* StartOf(void* raw, size_t size) {
  std::memcpy(raw, &size, sizeof size);
  return static_cast<char*>(raw) + kHeaderBytes;
}

void* RawOf(const void* block) {
  return const_cast<char*>(static_cast<const char*>(block)) - kHeaderBytes;
}

}  // namespace

MemZone MemGetDefaultZone() { return nullptr; }

void* MemAllocate(MemZone, uint32_t flags, size_t size) {
  if (TooLarge(size)) return nullptr;
  void* raw =
      flags == kMemClear ? std::calloc(1, kHeaderBytes + size) : std::malloc(kHeaderBytes + size);
  return raw == nullptr ? nullptr : StartOf(raw, size);
}

bool MemFree(MemZone, uint32_t, void* block) {
  if (block != nullptr) std::free(RawOf(block));
  return true;
}

size_t MemGetSize(MemZone, uint32_t, const void* block) {
  if (block == nullptr) return 0;
  size_t size;
  std::memcpy(&size, RawOf(block), sizeof size);
  return size;
}

void* MemResize(MemZone zone, uint32_t flags, void* block, size_t newSize) {
  if (block == nullptr) return MemAllocate(zone, flags, newSize);
  if (TooLarge(newSize)) return nullptr;
  void* raw = std::realloc(RawOf(block), kHeaderBytes + newSize);
  // The moved header still holds the old size, so StartOf rewrites it. Bytes gained by growing are
  // not cleared, even with kMemClear.
  return raw == nullptr ? nullptr : StartOf(raw, newSize);
}

void MemCopyBlock(const void* source, void* destination, int64_t length) {
  if (length > 0) std::memmove(destination, source, static_cast<size_t>(length));
}
