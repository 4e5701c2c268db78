// The view's clocks. Every timed thing of the view (frame pacing, user
// activity, fades, smooth scroll and zoom) reads time through these two, so
// that tests can stand a fake clock in for the system's.
//
// Both clocks keep 31 bits and wrap (the millisecond clock about 24.8 days
// after the machine started). Times are therefore compared only as elapsed
// 31-bit differences, never with < or > on the raw values.
#pragma once

#include <cstdint>

using ViewClockReader = int32_t (*)();

// Default to ClockMilliseconds and ClockCentiseconds.
extern ViewClockReader ViewMillisecondClock;
extern ViewClockReader ViewCentisecondClock;

int32_t ViewClockMilliseconds();
int32_t ViewClockCentiseconds();

// The time from then to now on a 31-bit clock, 0 .. 2^31 - 1, right across
// a wrap. A time after now reads as very long ago.
constexpr int32_t ClockElapsed(int32_t now, int32_t then)
{
    return static_cast<int32_t>((static_cast<uint32_t>(now) - static_cast<uint32_t>(then)) & 0x7fffffffu);
}

// A 31-bit clock value that far before the time (wrapped below 0).
constexpr int32_t ClockBefore(int32_t time, int32_t span)
{
    return static_cast<int32_t>((static_cast<uint32_t>(time) - static_cast<uint32_t>(span)) & 0x7fffffffu);
}

// The later of two times less than half the clock's range (about 12 days
// of milliseconds) apart.
constexpr int32_t LaterClockTime(int32_t a, int32_t b)
{
    return ClockElapsed(a, b) < (1 << 30) ? a : b;
}
