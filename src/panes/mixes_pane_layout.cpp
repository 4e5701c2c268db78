#include "panes/mixes_pane_layout.h"

void ScrollMixesPaneToEntry(int32_t, int32_t) {}
