#include "panes/install_panes_hooks.h"

#include <algorithm>
#include <array>
#include <limits>

#include "document/loop_markers.h"
#include "document/panes_hooks.h"
#include "panes/mix_timeline.h"
#include "panes/pane_settings.h"
#include "panes/polling_task.h"
#include "platform/engine_locks.h"
#include "platform/locks.h"
#include "view/panes_hooks.h"

namespace {

// The loop builder's note cursors: one per marker lane and one for the
// current Rip's own bars.
std::array<int32_t, kOwnBarCounterSlot + 1>& loopNoteCursors()
{
  static std::array<int32_t, kOwnBarCounterSlot + 1> cursors{};
  return cursors;
}

// The loop builder's single lane, replacing any lanes: exactly one empty
// block per bar.
void PrepareLoopTimelineBars(const float* barDurations, int32_t count)
{
  loopNoteCursors().fill(0);
  MutexHold hold(&TimelineLock);
  if (IsTimelineActive()) ClearTimeline();
  if (count <= 0) return;
  const int32_t lane = AddTimelineLane(count);
  if (lane < 0) return;
  std::vector<TimelineBlock>& blocks = mixTimeline().lanes[static_cast<size_t>(lane)].blocks;
  blocks.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) blocks[static_cast<size_t>(i)].barDuration = barDurations[i];
}

void AddLoopTimelineRecord(int32_t entry, int32_t ripCut, int32_t bar, int32_t counterSlot, float fromBar,
                           float toBar, float offset, uint8_t mark)
{
  if (counterSlot < 0 || counterSlot > kOwnBarCounterSlot) return;
  int32_t& cursor = loopNoteCursors()[static_cast<size_t>(counterSlot)];
  AddTimelineRecord(entry, ripCut, 0, bar, cursor, nullptr, fromBar, toBar, offset, mark);
}

int32_t TimelineDurationFrames(int32_t track)
{
  return static_cast<int32_t>(
      std::min<int64_t>(GetTimelineDurationFrames(track), std::numeric_limits<int32_t>::max()));
}

void InstallDocumentEntries()
{
  document::PanesHooks& panes = document::panesHooks();
  panes.IsTimelineActive = IsTimelineActive;
  panes.GetTimelineDuration = GetTimelineDuration;
  panes.GetTimelineDurationFrames = TimelineDurationFrames;
  panes.AddTimelineRecord = AddLoopTimelineRecord;
  panes.ClearTimeline = ClearTimeline;
  panes.PrepareLoopTimelineBars = PrepareLoopTimelineBars;
  panes.SumTimelineLanes = SumTimelineLanes;
  panes.LockTimeline = [] { LockMutexTimed(&TimelineLock, kWaitForever); };
  panes.UnlockTimeline = [] { UnlockMutex(&TimelineLock); };
  panes.IsEntryInTimeline = [](int32_t entry, bool orLater) { return IsEntryInTimeline(entry, -1, orLater); };
  panes.GetPaneSessionState = GetPaneSettings;
  panes.SetPaneSessionState = SetPaneSettings;
}

}  // namespace

void InstallPanesHooks()
{
  InstallDocumentEntries();
  view::panesHooks().QuitFlag = [] { return QuitFlag.load() != 0; };
}
