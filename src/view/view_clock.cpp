/*
 * Reads both clocks through replaceable function pointers, which start out as the platform's own
 * clock functions.
 */
#include "view/view_clock.h"

#include "platform/clocks.h"

ViewClockReader ViewMillisecondClock = ClockMilliseconds;
ViewClockReader ViewCentisecondClock = ClockCentiseconds;

int32_t ViewClockMilliseconds() { return ViewMillisecondClock(); }
int32_t ViewClockCentiseconds() { return ViewCentisecondClock(); }
