#pragma once
// The instrument pane: the current Rip's instruments as rows.

#include <cstdint>

// Rebuilds the pane's rows from the current Rip and the catalogue.
void BuildInstrumentRowTable();
// Scrolls the pane by amount (relative) or to amount (absolute), in rows
// of 22 pixels or in pixels.
void ScrollInstrumentPane(int32_t amount, bool relative, bool inRows);
