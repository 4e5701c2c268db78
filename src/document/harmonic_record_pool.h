#pragma once
// A pool of up to 8192 harmonic records. Only CreateHarmonicRecordPool
// creates it (nothing in the program asks for it); the document reset frees
// it, which does nothing while the pool does not exist.

#include <cstdint>
#include <memory>
#include <vector>

#include "document/harmonic_record.h"

inline constexpr int32_t kHarmonicRecordPoolCapacity = 8192;

struct HarmonicRecordPool {
  std::vector<std::unique_ptr<HarmonicRecord>> records;  // at most kHarmonicRecordPoolCapacity
};

// The pool, or null while it does not exist.
HarmonicRecordPool* GetHarmonicRecordPool();

void CreateHarmonicRecordPool();
void FreeHarmonicRecordPool();

// Removes the records without harmonics (onlyEmpty) or every record.
void EmptyHarmonicRecordPool(bool onlyEmpty);

// Removes one harmonic of a pooled record and, with dropEmpty, the record
// when no harmonic remains.
void RemovePooledHarmonic(int32_t index, int32_t harmonicIndex, bool dropEmpty);

// Releases a pooled record's arrays and moves the later records down.
void RemovePooledRecord(int32_t index);

// Clears bits of every pooled record's flag word.
void ClearPoolFlag(uint16_t bits);
