/*
 * Runs repeating timers on top of Tcl handlers that fire once. Installing stores a record in a map
 * and arms a handler with that record as client data; when Tcl calls back, control passes through
 * DispatchTkHandler to Fire, which runs the callback, moves the due time on and arms the next
 * handler.
 */
#include "os/tcl_event_loop_timers.h"

#include <tcl.h>

#include <chrono>

#include "os/shell_hooks.h"

namespace {

uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

TclEventLoopTimers::~TclEventLoopTimers() {
    for (auto& [token, timer] : timers_) {
        Tcl_DeleteTimerHandler(static_cast<Tcl_TimerToken>(timer.tclToken));
    }
}

EventLoopTimers::TimerToken TclEventLoopTimers::InstallRepeatingTimer(uint32_t intervalMs,
                                                                       TimerCallback fire) {
    const TimerToken token = nextToken_++;
    const uint64_t now = NowMs();
    Timer& timer = timers_[token] = Timer{this, token, intervalMs, fire, now + intervalMs, nullptr};
    Arm(timer, now);
    return token;
}

void TclEventLoopTimers::RemoveTimer(TimerToken token) {
    const auto found = timers_.find(token);
    if (found == timers_.end()) return;
    if (found->second.tclToken != nullptr) {
        Tcl_DeleteTimerHandler(static_cast<Tcl_TimerToken>(found->second.tclToken));
    }
    timers_.erase(found);
}

void TclEventLoopTimers::Arm(Timer& timer, uint64_t nowMs) {
    // A due time already passed gives delay 0; subtracting unsigned values the other way round
    // would wrap to a huge wait.
    const uint64_t delay = timer.dueMs > nowMs ? timer.dueMs - nowMs : 0;
    timer.tclToken = Tcl_CreateTimerHandler(static_cast<int>(delay), OnTclTimer, &timer);
}

void TclEventLoopTimers::OnTclTimer(void* clientData) {
    // Tcl has used up this handler, so its token is dropped before the callback runs; a
    // RemoveTimer from inside the callback then has no stale token to delete.
    static_cast<Timer*>(clientData)->tclToken = nullptr;
    DispatchTkHandler(FireTimer, clientData);
}

void TclEventLoopTimers::FireTimer(void* data) {
    const Timer& timer = *static_cast<Timer*>(data);
    timer.owner->Fire(timer.token);
}

void TclEventLoopTimers::Fire(TimerToken token) {
    auto found = timers_.find(token);
    if (found == timers_.end()) return;
    // Copied out because the callback may erase the record that holds it.
    const TimerCallback fire = found->second.fire;
    fire();
    // The callback may have removed this timer or installed others.
    found = timers_.find(token);
    if (found == timers_.end()) return;
    Timer& timer = found->second;
    // An interval of 0 makes a timer that fires once, and leaving here also keeps 0 out of the
    // division below.
    if (timer.intervalMs == 0) {
        timers_.erase(found);
        return;
    }
    const uint64_t now = NowMs();
    timer.dueMs += timer.intervalMs;
    // With interval 100, a due time that has just become 1100 and now at 1350, this adds (250 /
    // 100 + 1) * 100 = 300, so the next firing is due at 1400, still on the original beat.
    if (timer.dueMs <= now) {
        timer.dueMs += ((now - timer.dueMs) / timer.intervalMs + 1) * timer.intervalMs;
    }
    Arm(timer, now);
}
