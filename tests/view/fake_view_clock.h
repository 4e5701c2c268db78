// Stands a settable clock in for the view's two clocks while it lives.
#pragma once

#include <cstdint>

#include "platform/clocks.h"
#include "view/view_clock.h"

class FakeViewClock {
public:
    FakeViewClock()
    {
        Milliseconds() = 0;
        Centiseconds() = 0;
        ViewMillisecondClock = [] { return Milliseconds(); };
        ViewCentisecondClock = [] { return Centiseconds(); };
    }
    ~FakeViewClock()
    {
        ViewMillisecondClock = ClockMilliseconds;
        ViewCentisecondClock = ClockCentiseconds;
    }
    FakeViewClock(const FakeViewClock&) = delete;
    FakeViewClock& operator=(const FakeViewClock&) = delete;

    // The clocks' current values (kept to 31 bits by the setters' callers).
    static int32_t& Milliseconds()
    {
        static int32_t now = 0;
        return now;
    }
    static int32_t& Centiseconds()
    {
        static int32_t now = 0;
        return now;
    }

    // Moves the millisecond clock on, wrapping at 31 bits as the real one.
    static void AdvanceMs(int64_t ms) { Milliseconds() = static_cast<int32_t>((Milliseconds() + ms) & 0x7fffffff); }
    static void AdvanceCs(int64_t cs) { Centiseconds() = static_cast<int32_t>((Centiseconds() + cs) & 0x7fffffff); }
};
