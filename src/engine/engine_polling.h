#pragma once
// The one way the engine's threads wait for each other: try, and after each
// failed try wait with no lock held until a thread announces a change that
// may let the try succeed (WakeEnginePolls), or 30 ms at most. A try takes
// and releases the locks it needs itself (a try that succeeds may keep one
// held for its caller).
//
// The changes a waiting thread looks for (a job posted, a block finished,
// a stage handed over, a worker stopped) are announced, so a waiter
// continues as soon as its turn comes rather than at the next 30 ms step;
// a change that is not announced (the stop flag) is still seen within
// 30 ms.

#include <cstdint>

inline constexpr uint32_t kEnginePollMs = 30;

// How many changes have been announced so far.
uint64_t EngineWakeCount();

// Announces a change to every waiting thread. Takes only a lock of its own,
// so it may be called with any engine lock held.
void WakeEnginePolls();

// Waits until a change after the `seen`-th has been announced, or ms
// milliseconds.
void WaitEngineWake(uint64_t seen, uint32_t ms);

// Tries until attempt() answers true.
template <typename Attempt>
void PollUntil(Attempt&& attempt) {
  for (;;) {
    // Read before the try, so that a change announced between the try and
    // the wait ends the wait at once.
    const uint64_t seen = EngineWakeCount();
    if (attempt()) return;
    WaitEngineWake(seen, kEnginePollMs);
  }
}

// Tries until attempt() answers true (true), or until stopped() holds after
// a wait (false).
template <typename Attempt, typename Stopped>
bool PollUntil(Attempt&& attempt, Stopped&& stopped) {
  for (;;) {
    const uint64_t seen = EngineWakeCount();
    if (attempt()) return true;
    WaitEngineWake(seen, kEnginePollMs);
    if (stopped()) return false;
  }
}
