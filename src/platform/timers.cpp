/*
 * Maps caller-chosen timer identifiers to timers of the event loop current at the time they are
 * set. MacTimer keeps a registry of loop and token for each identifier, so replacing or killing a
 * timer reaches the loop that holds it even after another one was installed. ManualTimerLoop keeps
 * its own clock, which moves only in RunFor.
 */
#include "platform/timers.h"

#include "platform/alerts.h"

namespace {

EventLoopTimers* gInstalledTimers = nullptr;

struct InstalledTimer {
  EventLoopTimers* loop;
  EventLoopTimers::TimerToken token;
};

std::map<uint32_t, InstalledTimer>& TimerRegistry() {
  static std::map<uint32_t, InstalledTimer> registry;
  return registry;
}

}  // namespace

void InstallEventLoopTimers(EventLoopTimers* timers) { gInstalledTimers = timers; }

EventLoopTimers& CurrentEventLoopTimers() {
  // Timers set while nothing is installed stay in this loop; installing another later does not
  // move them.
  static ManualTimerLoop idleLoop;
  return gInstalledTimers != nullptr ? *gInstalledTimers : idleLoop;
}

EventLoopTimers::TimerToken ManualTimerLoop::InstallRepeatingTimer(uint32_t intervalMs,
                                                                   TimerCallback fire) {
  // Tokens rise and are not reused, so the map's order is the order of installation.
  const TimerToken token = nextToken_++;
  timers_.emplace(token, Timer{intervalMs, fire, nowMs_ + intervalMs});
  return token;
}

void ManualTimerLoop::RemoveTimer(TimerToken token) { timers_.erase(token); }

void ManualTimerLoop::RunFor(uint32_t milliseconds) {
  const uint64_t endMs = nowMs_ + milliseconds;
  for (;;) {
    // A callback may set or kill timers, so the next one is looked up
    // afresh after every firing.
    auto next = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      // The strict comparison keeps the lowest token among timers due together.
      if (it->second.dueMs <= endMs &&
          (next == timers_.end() || it->second.dueMs < next->second.dueMs))
        next = it;
    }
    if (next == timers_.end()) break;
    // A copy, because the entry may be erased below or by the callback. Rescheduling comes before
    // firing, so a callback can remove its own timer. With an interval of 100, RunFor(250) from 0
    // fires at 100 and 200 and leaves 300 due.
    const Timer timer = next->second;
    nowMs_ = timer.dueMs;
    if (timer.intervalMs == 0)
      timers_.erase(next);
    else
      next->second.dueMs += timer.intervalMs;
    timer.fire();
  }
  nowMs_ = endMs;
}

uint32_t MacTimer::SetTimer(WindowHandle window, uint32_t id, uint32_t periodMs,
                            TimerCallback callback) {
  if (id == 0) {
    ShowMessage(nullptr, u"MacTimer::SetTimer -- Calling SetTimer with null ID is not supported",
                0);
    return 0;
  }
  if (window != kNoWindow && window != kMainWindowHandle) {
    ShowMessage(nullptr, u"MacTimer::SetTimer -- Window parameter not supported", 0);
    return 0;
  }
  auto& registry = TimerRegistry();
  // Without this removal the old token would be overwritten below and its timer could no longer be
  // killed.
  if (const auto stale = registry.find(id); stale != registry.end())
    stale->second.loop->RemoveTimer(stale->second.token);
  EventLoopTimers& loop = CurrentEventLoopTimers();
  registry[id] = InstalledTimer{&loop, loop.InstallRepeatingTimer(periodMs, callback)};
  return id;
}

bool MacTimer::KillTimer(WindowHandle, uint32_t id) {
  auto& registry = TimerRegistry();
  const auto found = registry.find(id);
  if (found == registry.end()) return false;
  // The timer must go before the entry, which holds the loop and token needed to remove it.
  found->second.loop->RemoveTimer(found->second.token);
  registry.erase(found);
  return true;
}
