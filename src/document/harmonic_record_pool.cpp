/*
 * Owns one file-wide pool of harmonic records that callers address by position; the removal and
 * flag functions do nothing while no pool exists, and positions outside the vector are ignored.
 */
#include "document/harmonic_record_pool.h"

#include <algorithm>

namespace {

std::unique_ptr<HarmonicRecordPool> pool;

bool IsPooledIndex(int32_t index)
{
  return pool && index >= 0 && static_cast<size_t>(index) < pool->records.size();
}

}  // namespace

HarmonicRecordPool* GetHarmonicRecordPool() { return pool.get(); }

void CreateHarmonicRecordPool()
{
  if (pool) return;
  pool = std::make_unique<HarmonicRecordPool>();
  pool->records.reserve(kHarmonicRecordPoolCapacity);
}

void FreeHarmonicRecordPool() { pool.reset(); }

void EmptyHarmonicRecordPool(bool onlyEmpty)
{
  if (!pool) return;
  // Null entries count as empty, and testing for them first keeps harmonicCount from being read
  // through a null pointer.
  std::erase_if(pool->records, [onlyEmpty](const std::unique_ptr<HarmonicRecord>& record) {
    return !onlyEmpty || record == nullptr || record->harmonicCount == 0;
  });
}

void RemovePooledHarmonic(int32_t index, int32_t harmonicIndex, bool dropEmpty)
{
  if (!IsPooledIndex(index)) return;
  HarmonicRecord* record = pool->records[static_cast<size_t>(index)].get();
  if (record == nullptr) return;
  RemoveHarmonicSlot(*record, harmonicIndex);
  // Erasing destroys the record and shifts later positions down, so this comes last: record
  // dangles afterwards.
  if (dropEmpty && record->harmonicCount == 0) RemovePooledRecord(index);
}

void RemovePooledRecord(int32_t index)
{
  if (!IsPooledIndex(index)) return;
  pool->records.erase(pool->records.begin() + index);
}

void ClearPoolFlag(uint16_t bits)
{
  if (!pool) return;
  for (const auto& record : pool->records) {
    if (record != nullptr) record->flags &= static_cast<uint16_t>(~bits);
  }
}
