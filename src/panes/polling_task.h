#pragma once
// The main application's one background task: every 500 ms it lets the
// document take up the Rippers' progress (which also keeps them alive) and,
// while a mix plays, keeps the timeline one Rip ahead of playback or clears
// it once playback has stopped.

#include <atomic>
#include <cstdint>

struct TimelineBlock;

inline constexpr int32_t kPollingIntervalMs = 500;

// Set at quit; the task reads it without a lock.
extern std::atomic<uint8_t> QuitFlag;

// What one wake-up calls, replaceable by tests. The defaults are the
// Ripper queue's poll, the playback's state and extension, the play order
// and the main thread's post queue.
struct PollingTaskCalls {
  bool (*PollRipperProgress)();
  bool (*IsPlaybackActive)();
  void (*ExtendPlaybackToEnd)();
  bool (*NextRipToPlay)(bool restart, TimelineBlock* playingBlock, int32_t outgoingEntry);
  bool (*IsBarGridMode)();
};
PollingTaskCalls& pollingTaskCalls();

// Sets QuitFlag under the RipListStateLock and wakes the task.
void SetQuitFlag();

// Starts the task once; later calls do nothing while it runs.
void StartPollingThread();

// Sets QuitFlag and waits up to timeoutMs for the task to end. True when no
// task runs any more; false when it did not end in time.
bool StopPollingThread(int32_t timeoutMs);

// The task's body: a wake-up every 500 ms until QuitFlag is set; 0.
int32_t PollingThreadMain();

// One wake-up: the Ripper poll, then the timeline's extension or clearing.
void PollOnce();

// Of the rendered and the drawn timeline position, the earlier one, which
// the look-ahead starts from.
void EarlierTimelinePosition(int32_t renderedLane, int32_t renderedBlock, int32_t drawnLane, int32_t drawnBlock,
                             int32_t& lane, int32_t& block);

// Forgets what earlier wake-ups saw of playback (for a fresh start).
void ResetPollingState();
