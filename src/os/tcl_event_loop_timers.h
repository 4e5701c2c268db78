#pragma once
// The event-loop timers of the main application: Tcl timer handlers on the
// Tk loop of the main thread. Tcl timers fire once, so a repeating timer is
// re-armed after each firing. A timer that falls behind (a long callback,
// a busy loop) fires once and then keeps to its period from its original
// start: missed firings are skipped, never run in a burst.
//
// Main thread only. Callbacks run through DispatchTkHandler
// (os/shell_hooks.h), without the interpreter lock.

#include <cstdint>
#include <map>

#include "platform/timers.h"

class TclEventLoopTimers : public EventLoopTimers {
public:
    TclEventLoopTimers() = default;
    ~TclEventLoopTimers() override;
    TclEventLoopTimers(const TclEventLoopTimers&) = delete;
    TclEventLoopTimers& operator=(const TclEventLoopTimers&) = delete;

    TimerToken InstallRepeatingTimer(uint32_t intervalMs, TimerCallback fire) override;
    void RemoveTimer(TimerToken token) override;
    size_t TimerCount() const { return timers_.size(); }

private:
    // The armed Tcl handler's client data is the record itself: records
    // never move (map nodes), and a record's handler is deleted whenever the
    // record is.
    struct Timer {
        TclEventLoopTimers* owner;
        TimerToken token;
        uint32_t intervalMs;
        TimerCallback fire;
        uint64_t dueMs;      // monotonic clock
        void* tclToken;      // the armed Tcl timer handler, null while firing
    };
    static void OnTclTimer(void* clientData);
    static void FireTimer(void* timer);
    void Fire(TimerToken token);
    static void Arm(Timer& timer, uint64_t nowMs);

    std::map<TimerToken, Timer> timers_;
    TimerToken nextToken_ = 1;
};
