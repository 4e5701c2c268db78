// Repeating timers on the main event loop, by numeric identifier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "platform/window_handle.h"

using TimerCallback = void (*)();

// The main event loop's timer service. The application installs the one that
// runs its loop; tests install a ManualTimerLoop. Used on the main thread.
class EventLoopTimers {
 public:
  using TimerToken = uint64_t;

  virtual ~EventLoopTimers() = default;
  // Installs a timer that first fires intervalMs after now and then every
  // intervalMs until removed (an interval of 0 fires once). fire runs on the
  // main thread inside the loop.
  virtual TimerToken InstallRepeatingTimer(uint32_t intervalMs, TimerCallback fire) = 0;
  // Removes a timer; it never fires again, even when it is due now.
  virtual void RemoveTimer(TimerToken token) = 0;
};

// Installs the loop's timer service (not owned; it must outlive its timers).
// Null restores the default, a ManualTimerLoop that nothing runs.
void InstallEventLoopTimers(EventLoopTimers* timers);
EventLoopTimers& CurrentEventLoopTimers();

// A loop that runs only when told to, on a clock of its own.
class ManualTimerLoop : public EventLoopTimers {
 public:
  TimerToken InstallRepeatingTimer(uint32_t intervalMs, TimerCallback fire) override;
  void RemoveTimer(TimerToken token) override;

  // Moves the loop's clock milliseconds ahead, firing every timer as it
  // falls due, in time order (timers due together in the order installed).
  void RunFor(uint32_t milliseconds);
  size_t TimerCount() const { return timers_.size(); }

 private:
  struct Timer {
    uint32_t intervalMs;
    TimerCallback fire;
    uint64_t dueMs;
  };
  std::map<TimerToken, Timer> timers_;
  TimerToken nextToken_ = 1;
  uint64_t nowMs_ = 0;
};

// Timers installed on the main event loop under caller-chosen identifiers.
// Used on the main thread; callers kill an identifier before they set it
// again.
class MacTimer {
 public:
  // Installs a repeating timer that fires every periodMs (the first time
  // periodMs from now) and answers id. Setting an identifier that is still
  // set replaces its timer. Refused with a message and answer 0: an id of 0,
  // or a window other than kNoWindow and kMainWindowHandle.
  static uint32_t SetTimer(WindowHandle window, uint32_t id, uint32_t periodMs,
                           TimerCallback callback);
  // Removes the identifier's timer; false when it is not set. The window is
  // not used.
  static bool KillTimer(WindowHandle window, uint32_t id);
};
