#pragma once
// The instrument pane's rows: first the current Rip's own instruments in
// the order of its list, then the catalogue's instruments that the Rip does
// not use, sorted by name, and last "Add Instrument" while the catalogue
// has a free slot. The table holds the catalogue part; the Rip part is read
// from the Rip's list. Main thread only.

#include <array>
#include <cstdint>

#include "notes/instrument_catalogue.h"

// The row id of "Add Instrument".
inline constexpr uint16_t kAddInstrumentRow = 0xffff;

// The catalogue rows in display order: catalogue indices, or
// kAddInstrumentRow last.
struct InstrumentRowTable {
  std::array<uint16_t, kCatalogueSlots> rows{};
  uint16_t count = 0;
};
extern InstrumentRowTable InstrumentRows;

// Rebuilds the table from the catalogue and the current Rip's list. Called
// after every change of either and when another Rip becomes current.
void BuildInstrumentRowTable();

// The current Rip's instrument count (0 without a current Rip).
int32_t RipInstrumentCount();
// The Rip's instruments and the table's rows together.
int32_t InstrumentRowCount();
// The instrument id a pane row shows (a catalogue index or
// kAddInstrumentRow); -1 for a row out of range.
int32_t RowInstrument(int32_t row);
// The row showing the instrument; -1 when none does.
int32_t RowOfInstrument(int32_t instrument);
// Whether the pane row is one of the Rip's own instruments.
bool IsRipInstrumentRow(int32_t row);
// A user's own catalogue instrument (not built in, not "Add Instrument").
bool IsUserInstrument(int32_t id);
