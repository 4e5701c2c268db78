#pragma once
// The program's clocks. Animations, durations, mouse-press timing and
// playback positions count in ticks of 1/100 s; redraw pacing, user activity
// and worker polling in milliseconds. Both run from system start-up on the
// monotonic clock and keep their low 31 bits, so they stay non-negative and
// wrap after about 248 days (centiseconds) or 24.8 days (milliseconds).

#include <cstdint>

int32_t ClockCentiseconds();
int32_t ClockMilliseconds();

// Whole seconds since 1970-01-01 UTC.
int64_t UnixTimeNow();
