#include "panes/play_order.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <random>

#include "document/rip_entry_loading.h"
#include "document/rip_list.h"
#include "document/rip_saving.h"
#include "document/track_store.h"
#include "panes/mix_timeline.h"
#include "panes/mixes_pane_layout.h"
#include "panes/pane_settings.h"
#include "panes/riplist_selection.h"
#include "platform/engine_locks.h"
#include "view/note_image_cache.h"

PlayOrderCalls& playOrderCalls()
{
  static PlayOrderCalls calls{
      [](MutexHandle* handle) { LockMutexTimed(handle, kWaitForever); },
      [](MutexHandle* handle) { UnlockMutex(handle); },
      [](int32_t entry, const TimelineBlock* keepBlock) { return EnsureRipListEntryLoaded(entry, keepBlock); },
      [] { return SaveAllRips(); },
  };
  return calls;
}

namespace {

struct MixRandom {
  std::mutex mutex;
  std::minstd_rand engine{static_cast<std::minstd_rand::result_type>(
      std::chrono::system_clock::now().time_since_epoch().count())};
};

MixRandom& mixRandom()
{
  static MixRandom random;
  return random;
}

}  // namespace

uint32_t DrawMixRandom()
{
  MixRandom& random = mixRandom();
  std::lock_guard<std::mutex> lock(random.mutex);
  return random.engine();
}

void SeedMixRandom(uint32_t seed)
{
  MixRandom& random = mixRandom();
  std::lock_guard<std::mutex> lock(random.mutex);
  random.engine.seed(seed);
}

namespace {

// The locks of one call. The caller holds TimelineLock; TimelineLock comes
// after the DocumentLock and the RipList locks, so the call gives it up
// before it waits for any of those and takes the DocumentLock and
// TimelineLock again in that order. Whichever way the call returns, it
// leaves TimelineLock held and the DocumentLock free.
class PlayOrderLocks {
 public:
  PlayOrderLocks() = default;
  ~PlayOrderLocks() { Hold(false, true); }
  PlayOrderLocks(const PlayOrderLocks&) = delete;
  PlayOrderLocks& operator=(const PlayOrderLocks&) = delete;

  void Hold(bool document, bool timeline)
  {
    const bool waitsForDocument = document && !document_;
    if (timeline_ && (!timeline || waitsForDocument)) Set(&TimelineLock, timeline_, false);
    if (document_ != document) Set(&DocumentLock, document_, document);
    if (timeline_ != timeline) Set(&TimelineLock, timeline_, timeline);
  }

 private:
  static void Set(MutexHandle* handle, bool& held, bool wanted)
  {
    if (wanted) {
      playOrderCalls().Lock(handle);
    } else {
      playOrderCalls().Unlock(handle);
    }
    held = wanted;
  }

  bool document_ = false;
  bool timeline_ = true;
};

// --- Choosing the next entry (under RipListLock) ---------------------------

bool IsPlayed(const RipListEntry& entry) { return (entry.flags & kRipEntryPlayedInShuffle) != 0; }

// A shuffled draw among the ripped entries not yet played in this cycle; a
// new cycle starts on a start, or with Repeat when every other entry has
// played. -1 when the cycle ended without Repeat.
int32_t ChooseShuffled(int32_t current, bool start)
{
  std::vector<RipListEntry>& entries = ripList().entries;
  const int32_t count = ripList().Count();
  int32_t choices = 0;
  if (!start) {
    for (int32_t i = 0; i < count; ++i) {
      const RipListEntry& entry = entries[static_cast<size_t>(i)];
      choices += i != current && IsRippedState(entry.state) && !IsPlayed(entry) ? 1 : 0;
    }
    if (choices == 0 && !MixRepeat) return -1;
  }
  if (start || choices == 0) {
    int32_t ripped = 0;
    for (RipListEntry& entry : entries) {
      entry.flags &= static_cast<uint16_t>(~kRipEntryPlayedInShuffle);
      ripped += IsRippedState(entry.state) ? 1 : 0;
    }
    entries[static_cast<size_t>(current)].flags |= kRipEntryPlayedInShuffle;
    // A list whose current entry is its only ripped one (or not ripped at
    // all) still draws from one choice.
    choices = std::max(ripped - 1, 1);
  }
  const int32_t draw = static_cast<int32_t>(DrawMixRandom() % static_cast<uint32_t>(choices));
  int32_t eligible = 0;
  for (int32_t i = 0; i < count; ++i) {
    RipListEntry& entry = entries[static_cast<size_t>(i)];
    const bool open = (!IsPlayed(entry) && i != current) || count == 1;
    if (!IsRippedState(entry.state) || !open) continue;
    if (eligible++ == draw) {
      entry.flags |= kRipEntryPlayedInShuffle;
      return i;
    }
  }
  return -1;
}

// The next entry in list order whose Rip is ripped and saved; with Repeat
// the list wraps round (back to the current entry itself), without it the
// mix ends at the last entry.
int32_t ChooseSequential(int32_t current)
{
  const std::vector<RipListEntry>& entries = ripList().entries;
  const int32_t count = ripList().Count();
  const auto ready = [&](int32_t i) { return entries[static_cast<size_t>(i)].state == kRipStateRipped; };
  int32_t candidate = current + 1;
  if (candidate >= count) {
    if (!MixRepeat) return -1;
    candidate = 0;
  }
  if (ready(candidate)) return candidate;
  if (MixRepeat) {
    while (!ready(candidate) && candidate != current) candidate = (candidate + 1) % count;
    return ready(candidate) ? candidate : -1;
  }
  for (int32_t i = candidate + 1; i < count; ++i) {
    if (ready(i)) return i;
  }
  return -1;
}

// A fresh mix without a current entry starts at the mixes pane's selection
// (entry 0 when it has none) and selects it.
void StartAtPaneSelection()
{
  {
    RipListLockHold hold;
    if (ripList().current >= 0 || ripList().Count() == 0) return;
  }
  ClearTimelineLocked();
  int32_t entry = 0;
  {
    RipListLockHold hold;
    RipList& list = ripList();
    if (list.Count() == 0) return;
    const StoredPaneSelection selected = storedPaneSelection();
    int32_t ripCut = 0;
    if (list.IsValid(selected.entry)) {
      entry = selected.entry;
      const int32_t cuts = list.entries[static_cast<size_t>(entry)].RipCutCount();
      ripCut = selected.ripCut >= 0 && selected.ripCut <= cuts ? selected.ripCut : 0;
    }
    list.current = entry;
    list.entries[static_cast<size_t>(entry)].currentRipCut = static_cast<uint8_t>(ripCut);
  }
  SelectMixesPaneItem(entry, -1);
}

// --- Building the transition (under the DocumentLock and TimelineLock) ------

// What the building reads of the outgoing and the next entry.
struct MixEntry {
  int32_t track = -1;
  uint8_t kind = 0;
  uint32_t startKey = 0;
  uint32_t endKey = 0;
};

MixEntry ReadMixEntry(int32_t index)
{
  const RipListEntry* entry = ripList().IsValid(index) ? &ripList().entries[static_cast<size_t>(index)] : nullptr;
  if (entry == nullptr) return {};
  return {entry->track, entry->mixPlayCode, entry->startKey, entry->endKey};
}

// Bars of a Rip that take part in the mix: from 12 bars on the last one,
// from 24 the last two and from 36 the last three are left out.
int32_t BarsInMix(int32_t barCount) { return barCount - std::min(barCount / 12, 3); }

// Seconds of bar `bar` (below the bar count): from the grid origin or the
// end of the bar before.
float BarLength(const TrackRecord& track, int32_t bar)
{
  const float start = bar == 0 ? track.gridOrigin : track.barEnds[static_cast<size_t>(bar - 1)];
  return track.barEnds[static_cast<size_t>(bar)] - start;
}

// The tempo ratio of two bar lengths rounded to a power of two.
float TempoStep(float ratio)
{
  if (ratio > 6.0f) return 8.0f;
  if (ratio > 3.0f) return 4.0f;
  if (ratio > 1.5f) return 2.0f;
  if (ratio >= 2.0f / 3.0f) return 1.0f;
  if (ratio >= 1.0f / 3.0f) return 0.5f;
  if (ratio >= 1.0f / 6.0f) return 0.25f;
  return 0.125f;
}

// The bar where A's record in the block starts; -1 without one.
int32_t PlayingBarOf(const std::optional<TimelineBlock>& block, int32_t entry)
{
  if (!block) return -1;
  for (int32_t i = 0; i < block->recordCount; ++i) {
    const TimelineRecord& record = block->records[i];
    if (record.entry == entry && record.ripCut == 0) return static_cast<int32_t>(record.start);
  }
  return -1;
}

// How A runs into B. Blocks are counted from A's bar 0: A alone up to X,
// the transition (A's last u bars against B's first v) up to L, then B
// alone up to m.
struct TransitionPlan {
  float w = 1.0f;  // A's last bar over B's first, rounded to a power of two
  int32_t v = 0;
  int32_t u = 0;
  int32_t x = 0;
  int32_t l = 0;
  int32_t m = 0;
  uint8_t kind = 0;
  uint8_t incomingKind = 0;
  uint16_t sets[kMaxKeyPathSets] = {};
  int32_t setCount = 0;
};

TransitionPlan PlanTransition(const MixEntry& a, const TrackRecord& trackA, const MixEntry* b,
                              const TrackRecord* trackB, int32_t playingBar)
{
  TransitionPlan plan;
  plan.kind = a.kind;
  plan.incomingKind = IncomingTransitionKind(a.kind);
  const int32_t barsA = BarsInMix(trackA.barCount);
  const int32_t barsB = trackB != nullptr ? BarsInMix(trackB->barCount) : 0;
  if (b != nullptr && trackB != nullptr) {
    const uint8_t n = KeyTransitionPath(a.endKey, b->startKey, plan.sets);
    plan.setCount = n == kNoKeyPath ? 0 : n;
    // A Rip without bars, or a bar without length, has no tempo to match:
    // the transition keeps A's pace.
    if (barsA > 0 && barsB > 0) {
      const float lastA = BarLength(trackA, barsA - 1);
      const float firstB = BarLength(*trackB, 0);
      if (lastA > 0.0f && firstB > 0.0f) plan.w = TempoStep(lastA / firstB);
    }
    int32_t room = std::max(barsA - playingBar - 3, 0);
    room = std::min(room, barsA / 2);
    plan.v = std::min({barsB / 2, static_cast<int32_t>(static_cast<float>(room) * plan.w), 8});
    plan.u = static_cast<int32_t>(static_cast<float>(plan.v) / plan.w + 0.5f);
  }
  plan.x = barsA - plan.u;
  plan.l = barsA + plan.v - plan.u;
  plan.m = plan.x + barsB;
  return plan;
}

// Drops the lane's last blocks and answers the note cursor of the entry's
// record in the block that is last now (the cursor unchanged without one).
void TrimLane(int32_t lane, int32_t blocks, int32_t entry, int32_t& cursor)
{
  std::vector<TimelineBlock>& lineUp = mixTimeline().lanes[static_cast<size_t>(lane)].blocks;
  lineUp.resize(lineUp.size() - std::min(lineUp.size(), static_cast<size_t>(blocks)));
  if (lineUp.empty()) return;
  const TimelineBlock& last = lineUp.back();
  for (int32_t i = 0; i < last.recordCount; ++i) {
    if (last.records[i].entry == entry && last.records[i].ripCut == 0) {
      cursor = last.records[i].noteCursor;
      return;
    }
  }
}

// Appends the plan's blocks. A start lays out everything in a new lane;
// otherwise the lane that plays A gives up its last u bars for the
// transition and the new lane holds B's bars after it. False when the
// timeline has no room for another lane.
bool LayOutTransition(const TransitionPlan& plan, bool start, int32_t a, const TrackRecord& trackA, int32_t b,
                      const TrackRecord* trackB)
{
  const int32_t first = start ? 0 : plan.x;
  if (first >= plan.m) return true;
  const int32_t previous = static_cast<int32_t>(mixTimeline().lanes.size()) - 1;
  const int32_t lane = AddTimelineLane(plan.m + kTimelineLaneSpareBlocks);
  if (lane < 0) return false;
  int32_t cursorA = 0;
  int32_t cursorB = 0;
  const int32_t laneA = start ? lane : previous;
  if (!start) TrimLane(previous, plan.u, a, cursorA);

  for (int32_t i = first; i < plan.m; ++i) {
    const int32_t barB = i - plan.x;
    if (i >= plan.l) {
      const float from = static_cast<float>(barB);
      AddTimelineBlock(b, lane, cursorB, nullptr, BarLength(*trackB, barB), from, from + 1.0f);
      continue;
    }
    float spanStart = static_cast<float>(i);
    float spanEnd = spanStart + 1.0f;
    if (plan.w != 1.0f && i >= plan.x) {
      // A plays 1 / w of its bars per block.
      spanStart = static_cast<float>(plan.x) + static_cast<float>(barB) / plan.w;
      spanEnd = static_cast<float>(plan.x) + static_cast<float>(barB + 1) / plan.w;
    }
    float t0 = 0.0f;
    float t1 = 0.0f;
    BarSpanTimes(trackA, spanStart, spanEnd, t0, t1);
    const float lengthA = t1 - t0;
    if (i < plan.x) {
      AddTimelineBlock(a, laneA, cursorA, nullptr, lengthA, spanStart, spanEnd);
      continue;
    }
    TimelineEffect outgoing;
    TimelineEffect incoming;
    TransitionEffect(outgoing, barB, plan.v, plan.kind, plan.sets, plan.setCount);
    TransitionEffect(incoming, barB, plan.v, plan.incomingKind, plan.sets, plan.setCount);
    // The bar length slides from A's to B's as the transition goes on.
    const float fade = outgoing.factor;
    const float length = lengthA * (1.0f - fade) + BarLength(*trackB, barB) * fade;
    AddTimelineBlock(a, laneA, cursorA, &outgoing, length, spanStart, spanEnd);
    const float from = static_cast<float>(barB);
    AddTimelineRecord(b, 0, laneA, -1, cursorB, &incoming, from, from + 1.0f, 0.0f, 0);
  }
  SumTimelineLanes();
  return true;
}

}  // namespace

bool NextRipToPlay(bool restart, TimelineBlock* playingBlock, int32_t outgoingEntry)
{
  PlayOrderLocks locks;
  // The block lies inside the lanes, which other threads may clear or grow
  // once TimelineLock is given up: only this copy is used.
  std::optional<TimelineBlock> playing;
  if (playingBlock != nullptr) playing = *playingBlock;
  const bool start = restart || !IsTimelineActive();
  const uint32_t generation = mixTimeline().generation;
  locks.Hold(false, false);

  if (start && outgoingEntry < 0) StartAtPaneSelection();
  const int32_t current = outgoingEntry >= 0 ? outgoingEntry : ripList().current;
  int32_t next = -1;
  {
    RipListLockHold hold;
    if (!ripList().IsValid(current)) return false;
    next = MixShuffle ? ChooseShuffled(current, start) : ChooseSequential(current);
  }
  ScrollMixesPaneToEntry(-1, -1);
  if (start) {
    playOrderCalls().SaveAllRips();
    ClearTimeline();
    playing.reset();
  }
  if (next >= 0 && !playOrderCalls().LoadEntry(next, playing ? &*playing : nullptr)) return false;

  locks.Hold(true, false);
  MixEntry a;
  MixEntry b;
  {
    RipListLockHold hold;
    a = ReadMixEntry(current);
    if (next >= 0) b = ReadMixEntry(next);
  }
  locks.Hold(true, true);
  // A running mix that was cleared while the next Rip loaded has ended.
  if (!start && mixTimeline().generation != generation) return false;
  const TrackRecord* trackA = TrackAt(a.track);
  const TrackRecord* trackB = next >= 0 ? TrackAt(b.track) : nullptr;
  if (a.track < 0 || trackA == nullptr) return false;
  if (next >= 0 && (b.track < 0 || trackB == nullptr)) return false;

  const TransitionPlan plan =
      PlanTransition(a, *trackA, next >= 0 ? &b : nullptr, trackB, PlayingBarOf(playing, current));
  if (!LayOutTransition(plan, start, current, *trackA, next, trackB)) return false;
  if (start) {
    locks.Hold(false, false);
    ClearNoteImageCache(-1);
  }
  return true;
}
