/*
 * Runs one background thread that polls the Rippers at each wake-up and then looks at the mix
 * timeline under TimelineLock. PollOnce either forgets its watch (no timeline, or bar grid mode),
 * deals with stopped playback, or asks the play order for the next Rip once no transition lies
 * ahead. Quitting goes through QuitFlag and the thread's condition variables, so a stop cuts the
 * wait short instead of sitting out the interval.
 */
#include "panes/polling_task.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "audio/playback_commands.h"
#include "document/bar_grid.h"
#include "document/document_lock_hold.h"
#include "document/rip_list.h"
#include "document/ripper_queue.h"
#include "document/track_store.h"
#include "os/main_thread_posts.h"
#include "panes/mix_timeline.h"
#include "panes/play_order.h"
#include "platform/engine_locks.h"
#include "platform/locks.h"
#include "view/view_clock.h"

std::atomic<uint8_t> QuitFlag{0};

PollingTaskCalls& pollingTaskCalls()
{
  static PollingTaskCalls calls{
      [] { return PollRipperProgress(); },
      [] { return IsWavePlaybackActive(false); },
      [] { ExtendPlaybackToEnd(); },
      [](bool restart, TimelineBlock* block, int32_t outgoing) { return NextRipToPlay(restart, block, outgoing); },
      [] { return IsBarGridMode(); },
  };
  return calls;
}

namespace {

// The mutex guards running and thread. wake ends the interval's wait early; ended tells
// StopPollingThread that running has gone false.
struct PollingThread {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable ended;
  bool running = false;
  std::thread thread;
};

PollingThread& pollingThread()
{
  static PollingThread task;
  return task;
}

// What the wake-ups saw of the timeline's playback. A mix is built before
// its playback starts, so a timeline is cleared for stopped playback only
// once its playback was seen running, or when none was seen at two
// wake-ups at least one interval apart.
struct PlaybackWatch {
  uint32_t generation = 0;  // of the timeline watched
  bool sawPlayback = false;
  bool sawIdle = false;
  int32_t idleSince = 0;  // view clock, ms
};

PlaybackWatch& playbackWatch()
{
  static PlaybackWatch watch;
  return watch;
}

// Idle first seen at 1000 ms answers false and notes the time; a call at 1200 is still false, one
// at 1500 is true. Once playback was seen, the first idle wake-up is enough.
bool ShouldClearStoppedTimeline()
{
  PlaybackWatch& watch = playbackWatch();
  if (watch.sawPlayback) return true;
  const int32_t now = ViewClockMilliseconds();
  if (!watch.sawIdle) {
    watch.sawIdle = true;
    watch.idleSince = now;
    return false;
  }
  return ClockElapsed(now, watch.idleSince) >= kPollingIntervalMs;
}

bool IsValidPosition(int32_t lane, int32_t block)
{
  const std::vector<TimelineLane>& lanes = mixTimeline().lanes;
  return lane >= 0 && block >= 0 && lane < static_cast<int32_t>(lanes.size()) &&
         block < static_cast<int32_t>(lanes[static_cast<size_t>(lane)].blocks.size());
}

// Counts the records with ripCut 0. A transition block carries one for the outgoing and one for
// the incoming Rip, so it counts 2.
int32_t WholeRipRecordCount(const TimelineBlock& block)
{
  int32_t count = 0;
  for (int32_t i = 0; i < block.recordCount; ++i) count += block.records[i].ripCut == 0 ? 1 : 0;
  return count;
}

// Whether a block from (lane, block) to the end mixes two Rips: a
// transition still lies ahead of playback.
bool TransitionAhead(int32_t lane, int32_t block)
{
  const std::vector<TimelineLane>& lanes = mixTimeline().lanes;
  for (size_t l = static_cast<size_t>(lane); l < lanes.size(); ++l) {
    // Only the starting lane is entered part way; later lanes are searched from their first block.
    const size_t first = l == static_cast<size_t>(lane) ? static_cast<size_t>(block) : 0;
    for (size_t b = first; b < lanes[l].blocks.size(); ++b) {
      if (WholeRipRecordCount(lanes[l].blocks[b]) > 1) return true;
    }
  }
  return false;
}

int32_t LastWholeRipEntry(const TimelineBlock& block)
{
  for (int32_t i = block.recordCount - 1; i >= 0; --i) {
    if (block.records[i].ripCut == 0) return block.records[i].entry;
  }
  return -1;
}

// Makes the entry the current one with its track, on the main thread and
// under the DocumentLock: the task never writes them itself.
void PostCurrentEntrySwitch(int32_t entry)
{
  // The lambda runs later, when the list may have changed, so it captures just the index and looks
  // the entry up again. Taking the DocumentLock here in the task would break the lock order, since
  // TimelineLock is already held.
  PostToMainThread([entry] {
    DocumentLockHold hold;
    const RipListEntry* item = RipListEntryAt(entry);
    if (item == nullptr || !item->IsLoaded()) return;
    ripList().current = entry;
    trackStore().current = item->track;
  });
}

// With TimelineLock held: the earlier position's block, when no transition
// lies ahead of it, names the Rip that plays out; the play order appends
// the next one. True when it did (TimelineLock then still held).
bool ExtendTimeline()
{
  TimelinePositions positions;
  {
    // Copied in one go, so that the rendered and drawn positions belong to the same moment.
    MutexHold hold(&TimelinePositionLock);
    positions = TimelinePosition;
  }
  int32_t lane = -1;
  int32_t block = -1;
  EarlierTimelinePosition(positions.renderedLane, positions.renderedBlock, positions.drawnLane,
                          positions.drawnBlock, lane, block);
  if (!IsValidPosition(lane, block) || TransitionAhead(lane, block)) return false;
  TimelineBlock& picked = mixTimeline().lanes[static_cast<size_t>(lane)].blocks[static_cast<size_t>(block)];
  const int32_t entry = LastWholeRipEntry(picked);
  const RipListEntry* item = RipListEntryAt(entry);
  if (item == nullptr || !item->IsLoaded()) return false;
  // picked lies inside the lanes, which may change once NextRipToPlay gives up TimelineLock, so it
  // must not be used after this call. The switch is posted whatever the result, because entry is
  // the Rip already playing out.
  pollingTaskCalls().NextRipToPlay(false, &picked, entry);
  PostCurrentEntrySwitch(entry);
  return true;
}

}  // namespace

// Rendered (2, 5) and drawn (2, 3) give (2, 3); rendered (1, 9) and drawn (2, 0) give (1, 9). With
// rendered lane -1 the drawn position is taken as it is, even if that is -1 too, which
// IsValidPosition then turns away.
void EarlierTimelinePosition(int32_t renderedLane, int32_t renderedBlock, int32_t drawnLane, int32_t drawnBlock,
                             int32_t& lane, int32_t& block)
{
  const bool renderedValid = renderedLane != -1;
  if (renderedValid && renderedLane == drawnLane) {
    lane = renderedLane;
    block = renderedBlock == -1 ? drawnBlock : std::min(renderedBlock, drawnBlock);
  } else if (renderedValid && renderedLane < drawnLane) {
    lane = renderedLane;
    block = renderedBlock;
  } else {
    lane = drawnLane;
    block = drawnBlock;
  }
}

void ResetPollingState() { playbackWatch() = {}; }

void PollOnce()
{
  const PollingTaskCalls& calls = pollingTaskCalls();
  calls.PollRipperProgress();

  LockMutexTimed(&TimelineLock, kWaitForever);
  PlaybackWatch& watch = playbackWatch();
  if (!IsTimelineActive() || calls.IsBarGridMode()) {
    watch = {};
    UnlockMutex(&TimelineLock);
    return;
  }
  // A new generation is another timeline: playback seen on the old one must not get the new one
  // cleared before it starts.
  if (watch.generation != mixTimeline().generation) watch = {mixTimeline().generation};
  if (!calls.IsPlaybackActive()) {
    if (ShouldClearStoppedTimeline()) {
      ClearTimeline();
      watch = {};
    }
    UnlockMutex(&TimelineLock);
    return;
  }
  watch.sawPlayback = true;
  watch.sawIdle = false;
  const bool extended = ExtendTimeline();
  // NextRipToPlay returns holding TimelineLock, so this one unlock matches the lock above either
  // way.
  UnlockMutex(&TimelineLock);
  if (extended) calls.ExtendPlaybackToEnd();
}

int32_t PollingThreadMain()
{
  PollingThread& task = pollingThread();
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(task.mutex);
      // The predicate is tested before waiting too, so a flag set during PollOnce ends the loop
      // without another interval. The mutex is free again while PollOnce runs.
      task.wake.wait_for(lock, std::chrono::milliseconds(kPollingIntervalMs), [] { return QuitFlag.load() != 0; });
    }
    if (QuitFlag.load() != 0) return 0;
    PollOnce();
  }
}

void SetQuitFlag()
{
  {
    MutexHold hold(&RipListStateLock);
    QuitFlag.store(1);
  }
  PollingThread& task = pollingThread();
  // The flag is stored outside this mutex. Taking it before notifying means the thread is either
  // yet to test the flag or already waiting, so the wake-up cannot fall in between.
  std::lock_guard<std::mutex> lock(task.mutex);
  task.wake.notify_all();
}

void StartPollingThread()
{
  PollingThread& task = pollingThread();
  std::lock_guard<std::mutex> lock(task.mutex);
  // A thread that has ended but was not joined is still joinable, and assigning over it would
  // terminate the program.
  if (task.running || task.thread.joinable()) return;
  task.running = true;
  task.thread = std::thread([] {
    PollingThreadMain();
    PollingThread& self = pollingThread();
    std::lock_guard<std::mutex> ended(self.mutex);
    self.running = false;
    self.ended.notify_all();
  });
}

bool StopPollingThread(int32_t timeoutMs)
{
  SetQuitFlag();
  PollingThread& task = pollingThread();
  std::unique_lock<std::mutex> lock(task.mutex);
  if (!task.ended.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), [&] { return !task.running; })) {
    return false;
  }
  // Moved out so that a second stop finds nothing to join, and joined with the mutex released.
  // After a timeout the thread stays in task.thread for a later call.
  std::thread finished = std::move(task.thread);
  lock.unlock();
  if (finished.joinable()) finished.join();
  return true;
}
