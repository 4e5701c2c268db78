#pragma once
// The one way the engine's threads wait for each other: try, and after each
// failed try sleep 30 ms with no lock held. A try takes and releases the
// locks it needs itself (a try that succeeds may keep one held for its
// caller).

#include <cstdint>

#include "platform/tasks.h"

inline constexpr uint32_t kEnginePollMs = 30;

// Tries until attempt() answers true.
template <typename Attempt>
void PollUntil(Attempt&& attempt) {
  while (!attempt()) SleepMilliseconds(kEnginePollMs);
}

// Tries until attempt() answers true (true), or until stopped() holds after
// a pause (false).
template <typename Attempt, typename Stopped>
bool PollUntil(Attempt&& attempt, Stopped&& stopped) {
  for (;;) {
    if (attempt()) return true;
    SleepMilliseconds(kEnginePollMs);
    if (stopped()) return false;
  }
}
