/*
 * Maps pane row numbers to instruments and back. BuildInstrumentRowTable collects the named
 * catalogue entries that the current Rip does not use into InstrumentRows, and the row functions
 * put the Rip's own list, read afresh on each call, in front of that table. The two parts fit
 * together only if the table is rebuilt whenever the Rip's list or the catalogue changes.
 */
#include "panes/instrument_rows.h"

#include <algorithm>
#include <utility>

#include "document/track_store.h"
#include "platform/text16.h"

InstrumentRowTable InstrumentRows;

namespace {

// Catalogue indices up to this one are the built-in instruments.
constexpr int32_t kLastBuiltinInstrument = 29;

const Text16* SlotName(uint16_t index)
{
  const InstrumentCatalogueEntry* slot = CatalogueSlot(index);
  return slot != nullptr ? slot->name.get() : nullptr;
}

bool IsNamed(uint16_t index) { return SlotName(index) != nullptr; }

// Bubble passes over rows[1] .. rows[last - 1] until one swaps nothing. A
// pair with an unnamed entry is never swapped, so nothing crosses a free
// slot.
void SortByName(std::array<uint16_t, kCatalogueSlots>& rows, int32_t last)
{
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int32_t i = 1; i + 1 < last; ++i) {
      const Text16* a = SlotName(rows[static_cast<size_t>(i)]);
      const Text16* b = SlotName(rows[static_cast<size_t>(i + 1)]);
      // Equal names must stay put: swapping them would set swapped on every pass and the loop
      // would never end.
      if (a == nullptr || b == nullptr || Text16CompareUnits(a, b) <= 0) continue;
      std::swap(rows[static_cast<size_t>(i)], rows[static_cast<size_t>(i + 1)]);
      swapped = true;
    }
  }
}

bool RipUses(const TrackRecord* rip, uint16_t index)
{
  // Without a current Rip nothing counts as used, so every named entry is listed.
  if (rip == nullptr || rip->instruments == nullptr) return false;
  const TrackInstrumentEntry* begin = rip->instruments.get();
  const TrackInstrumentEntry* end = begin + rip->instrumentCount;
  return std::any_of(begin, end, [index](const TrackInstrumentEntry& e) { return e.instrument == index; });
}

}  // namespace

void BuildInstrumentRowTable()
{
  std::array<uint16_t, kCatalogueSlots> sorted{};
  int32_t last = -1;
  for (int32_t i = 0; i < kCatalogueSlots; ++i) {
    sorted[static_cast<size_t>(i)] = static_cast<uint16_t>(i);
    if (IsNamed(static_cast<uint16_t>(i))) last = i;
  }
  if (last > 2) SortByName(sorted, last);

  // Every named entry is listed: a slot freed in the middle of the
  // catalogue must not hide the instruments after it.
  const TrackRecord* rip = TrackAt(-1);
  InstrumentRowTable table;
  bool freeSlot = false;
  for (const uint16_t index : sorted) {
    if (!IsNamed(index)) {
      freeSlot = true;
    } else if (!RipUses(rip, index)) {
      table.rows[table.count++] = index;
    }
  }
  // This row always fits: a free slot took no place in the table, so count is still below
  // kCatalogueSlots.
  if (freeSlot) table.rows[table.count++] = kAddInstrumentRow;
  InstrumentRows = table;
}

int32_t RipInstrumentCount()
{
  const TrackRecord* rip = TrackAt(-1);
  return rip != nullptr && rip->instruments != nullptr ? rip->instrumentCount : 0;
}

int32_t InstrumentRowCount() { return RipInstrumentCount() + InstrumentRows.count; }

bool IsRipInstrumentRow(int32_t row) { return row >= 0 && row < RipInstrumentCount(); }

int32_t RowInstrument(int32_t row)
{
  if (IsRipInstrumentRow(row)) return TrackAt(-1)->instruments[static_cast<size_t>(row)].instrument;
  const int32_t k = row - RipInstrumentCount();
  // With 3 instruments in the Rip, row 3 is table row 0. A negative row gives a negative k, which
  // the count test alone would let through.
  if (row < 0 || k >= InstrumentRows.count) return -1;
  return InstrumentRows.rows[static_cast<size_t>(k)];
}

int32_t RowOfInstrument(int32_t instrument)
{
  const int32_t rows = InstrumentRowCount();
  for (int32_t row = 0; row < rows; ++row) {
    if (RowInstrument(row) == instrument) return row;
  }
  return -1;
}

// The id 0xffff lies above the built-in range and would pass as a user's own without the first
// test.
bool IsUserInstrument(int32_t id) { return id != kAddInstrumentRow && id > kLastBuiltinInstrument; }
