#pragma once
// The mixes pane's layout and scrolling.

#include <cstdint>

// Scrolls the mixes pane so that the row of an entry and RipCut (-1: the
// current entry; ripCut 1-based, 0 the Rip row, -1 the entry's current
// RipCut) is in view.
void ScrollMixesPaneToEntry(int32_t entry, int32_t ripCut);
