// Memory blocks that know their own size, for large sample and frame buffers.
#pragma once

#include <cstddef>
#include <cstdint>

// A zone argument kept for the callers' shape; every block comes from the
// one process heap.
using MemZone = void*;

// MemAllocate's flags value that asks for zero-filled memory.
inline constexpr uint32_t kMemClear = 8;

MemZone MemGetDefaultZone();

// A new block of size bytes, zero-filled when flags is exactly kMemClear;
// null when no memory could be had.
void* MemAllocate(MemZone zone, uint32_t flags, size_t size);

// Releases the block (null is ignored). Always true.
bool MemFree(MemZone zone, uint32_t flags, void* block);

// The size the block was allocated or last resized with; 0 for null.
size_t MemGetSize(MemZone zone, uint32_t flags, const void* block);

// Resizes the block, in place when possible, otherwise into a new block that
// holds as many of the old bytes as fit. Null when no memory could be had;
// the old block is then untouched and still valid. A null block is
// allocated as by MemAllocate.
void* MemResize(MemZone zone, uint32_t flags, void* block, size_t newSize);

// Copies length bytes (the ranges may overlap); nothing when length <= 0.
void MemCopyBlock(const void* source, void* destination, int64_t length);
