#include "panes/instrument_pane.h"

void BuildInstrumentRowTable() {}

void ScrollInstrumentPane(int32_t, bool, bool) {}
