#include "panes/play_order.h"

bool NextRipToPlay(bool, TimelineBlock*, int32_t) { return false; }

uint8_t IncomingTransitionKind(uint8_t) { return 0; }
