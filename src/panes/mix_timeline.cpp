/*
 * Builds the per-bar playlist and answers questions about it by time or by entry. A builder adds a
 * lane, then blocks and further records, passing one note cursor from call to call, and finally
 * runs SumTimelineLanes, whose lane durations the time search needs. FindTimelineSpan turns times
 * into lane and block indices; PlayingTimelineBlock applies it to the playback position, and
 * EntryMixState builds on that. The functions that touch the lanes hold TimelineLock and call one
 * another while holding it, so the lock must allow the same thread to take it again.
 */
#include "panes/mix_timeline.h"

#include <algorithm>
#include <cmath>

#include "audio/playback_commands.h"
#include "document/document_lock_hold.h"
#include "document/note_accessors.h"
#include "document/note_record.h"
#include "document/rip_list.h"
#include "document/track_store.h"
#include "panes/play_order.h"
#include "panes/timeline_render.h"
#include "platform/engine_locks.h"
#include "platform/locks.h"
#include "view/note_image_cache.h"

TimelinePositions TimelinePosition;

MixTimeline& mixTimeline()
{
  static MixTimeline timeline;
  return timeline;
}

TimelinePlaybackCalls& timelinePlaybackCalls()
{
  static TimelinePlaybackCalls calls{
      [] { return IsWavePlaybackActive(false); },
      [] { return PlaybackPosition.current; },
      [] { return IsSelectionPlaying(); },
  };
  return calls;
}

namespace {

// The pointer leads into the vector, so it is good only until a lane is added or the timeline is
// cleared. Indices below -1 give null like those past the end.
TimelineLane* LaneAt(int32_t lane)
{
  std::vector<TimelineLane>& lanes = mixTimeline().lanes;
  if (lane == -1) return lanes.empty() ? nullptr : &lanes.back();
  return lane >= 0 && lane < static_cast<int32_t>(lanes.size()) ? &lanes[static_cast<size_t>(lane)] : nullptr;
}

TimelineBlock* BlockAt(TimelineLane& lane, int32_t block)
{
  if (block == -1) return lane.blocks.empty() ? nullptr : &lane.blocks.back();
  return block >= 0 && block < static_cast<int32_t>(lane.blocks.size()) ? &lane.blocks[static_cast<size_t>(block)]
                                                                        : nullptr;
}

// Start time of bar `bar`: the grid origin for bar 0, else the end of the
// previous bar (the grid's last bar line beyond the grid).
float BarStartTime(const TrackRecord& track, int32_t bar)
{
  // Bar 3 starts at barEnds[2]. With 8 bars, bar 20 is clamped to 8 and reads barEnds[7]; with no
  // bars the line is 0 and barEnds is not read.
  const int32_t line = std::min(bar, track.barCount);
  return line <= 0 ? track.gridOrigin : track.barEnds[static_cast<size_t>(line - 1)];
}

bool BlockUsesEntry(const TimelineBlock& block, int32_t a, int32_t b, bool orLater)
{
  for (int32_t i = 0; i < block.recordCount; ++i) {
    const int32_t entry = block.records[i].entry;
    if (entry == a || (b >= 0 && entry == b)) return true;
    // With a = 5 and b = 3, entry 4 counts as later because it lies above b. A negative b must
    // stay out of this test, or every entry would be later than it.
    if (orLater && (entry > a || (b >= 0 && entry > b))) return true;
  }
  return false;
}

const TimelineRecord* RecordOfEntry(const TimelineBlock& block, int32_t entry)
{
  for (int32_t i = 0; i < block.recordCount; ++i) {
    if (block.records[i].entry == entry) return &block.records[i];
  }
  return nullptr;
}

bool EntryInBlocksAfter(int32_t lane, int32_t block, int32_t entry)
{
  const std::vector<TimelineLane>& lanes = mixTimeline().lanes;
  for (size_t l = static_cast<size_t>(lane); l < lanes.size(); ++l) {
    // Only the starting lane skips blocks, up to and including the given one; the lanes after it
    // are searched from their first block.
    const size_t first = l == static_cast<size_t>(lane) ? static_cast<size_t>(block) + 1 : 0;
    for (size_t b = first; b < lanes[l].blocks.size(); ++b) {
      if (RecordOfEntry(lanes[l].blocks[b], entry) != nullptr) return true;
    }
  }
  return false;
}

}  // namespace

int32_t TimelineSourceTrack(int32_t entry, int32_t ripCut)
{
  const RipListEntry* item = RipListEntryAt(entry);
  if (item == nullptr) return -1;
  if (ripCut == 0) return item->track;
  // RipCut numbers start at 1 because 0 stands for the whole Rip, so number 3 reads ripCuts[2].
  return ripCut > 0 && ripCut <= item->RipCutCount() ? item->ripCuts[static_cast<size_t>(ripCut - 1)].track : -1;
}

// The acquire load pairs with the release stores in AddTimelineLane and ClearTimeline. The answer
// can change at once, so a caller that goes on to read lanes still needs TimelineLock and its own
// range checks.
bool IsTimelineActive() { return mixTimeline().laneCount.load(std::memory_order_acquire) != 0; }

int32_t AddTimelineLane(int32_t reservedBlocks)
{
  // Playback renders the timeline without allocating: its buffers are made
  // here, by the thread that builds the first timeline.
  PrepareTimelineRenderBuffers();
  MutexHold hold(&TimelineLock);
  MixTimeline& timeline = mixTimeline();
  if (timeline.lanes.size() >= static_cast<size_t>(kMaxTimelineLanes)) return -1;
  // Reserving here keeps the first reservedBlocks additions from moving the lane's blocks. A
  // negative count is raised to 0, since the cast to size_t would turn it into a huge one.
  timeline.lanes.emplace_back().blocks.reserve(static_cast<size_t>(std::max(reservedBlocks, 0)));
  timeline.laneCount.store(static_cast<uint32_t>(timeline.lanes.size()), std::memory_order_release);
  return static_cast<int32_t>(timeline.lanes.size()) - 1;
}

bool AddTimelineBlock(int32_t entry, int32_t lane, int32_t& noteCursor, const TimelineEffect* effect,
                      float barDuration, float start, float end)
{
  MutexHold hold(&TimelineLock);
  TimelineLane* target = LaneAt(lane);
  if (target == nullptr) return false;
  // Growth happens under TimelineLock, so no reader holds a block across it.
  target->blocks.emplace_back().barDuration = barDuration;
  // Block -1 names the block just appended, which is still empty, so the record limit can't refuse
  // this call. The lock is held across both steps, so no other thread that takes it finds the
  // block without its record.
  return AddTimelineRecord(entry, 0, lane, -1, noteCursor, effect, start, end, 0.0f, 0);
}

bool AddTimelineRecord(int32_t entry, int32_t ripCut, int32_t lane, int32_t block, int32_t& noteCursor,
                       const TimelineEffect* effect, float start, float end, float offset, uint8_t mark)
{
  MutexHold hold(&TimelineLock);
  TimelineLane* target = LaneAt(lane);
  TimelineBlock* into = target != nullptr ? BlockAt(*target, block) : nullptr;
  if (into == nullptr || into->recordCount >= kMaxTimelineRecords) return false;
  // Both refusals come before this call, so a failed addition leaves the caller's cursor where it
  // was. The start is cut to a whole bar: a span from 4.5 searches from the start of bar 4.
  AdvanceNoteCursorToBar(entry, ripCut, static_cast<int32_t>(start), noteCursor);
  TimelineRecord& record = into->records[into->recordCount++];
  // The values follow the field order of TimelineRecord, so a change of that order must be made
  // here too. The cursor is stored after it has advanced.
  record = {start, end, offset, entry, ripCut, mark, noteCursor, effect != nullptr ? *effect : TimelineEffect{}};
  return true;
}

// The cursor moves forward only, apart from a negative one being raised to 0. A caller that goes
// back to an earlier bar or changes the source must reset it first.
void AdvanceNoteCursorToBar(int32_t entry, int32_t ripCut, int32_t bar, int32_t& noteCursor)
{
  const int32_t trackIndex = TimelineSourceTrack(entry, ripCut);
  TrackRecord* track = trackIndex >= 0 ? TrackAt(trackIndex) : nullptr;
  if (track == nullptr) return;
  const float barStart = BarStartTime(*track, bar);
  NoteArray& notes = track->noteArrays[0];
  noteCursor = std::max(noteCursor, 0);
  while (noteCursor < notes.count) {
    NoteRecord& note = notes.notes[static_cast<size_t>(noteCursor)];
    // For a bar that starts at 10.0 s, a note ending at 10.0 is stepped over and an enabled one
    // ending at 10.2 stops the cursor. When no note qualifies, the cursor ends at the note count.
    if (IsNoteInstrumentEnabled(note, trackIndex) && note.end > barStart) return;
    ++noteCursor;
  }
}

// Adding blocks leaves the durations alone. Until this has run, a new lane has duration 0 and
// FindTimelineSpan passes over it.
void SumTimelineLanes()
{
  MutexHold hold(&TimelineLock);
  MixTimeline& timeline = mixTimeline();
  timeline.totalBlocks = 0;
  timeline.totalDuration = 0.0f;
  for (TimelineLane& lane : timeline.lanes) {
    lane.duration = 0.0f;
    for (const TimelineBlock& block : lane.blocks) lane.duration += block.barDuration;
    timeline.totalBlocks += static_cast<uint32_t>(lane.blocks.size());
    timeline.totalDuration += lane.duration;
  }
}

void ClearTimeline()
{
  {
    MutexHold hold(&TimelineLock);
    MixTimeline& timeline = mixTimeline();
    // The count drops to 0 before the lanes are freed, so that readers without the lock stop
    // seeing a timeline first.
    timeline.laneCount.store(0, std::memory_order_release);
    timeline.lanes.clear();
    timeline.totalBlocks = 0;
    timeline.totalDuration = 0.0f;
    ++timeline.generation;
  }
  // TimelineLock is already released here; the two locks are held one after the other, not nested.
  MutexHold hold(&TimelinePositionLock);
  TimelinePosition = {};
}

void ClearTimelineLocked()
{
  {
    // The DocumentLock precedes TimelineLock in the panes' lock order, so it is taken before
    // ClearTimeline takes the other. The inner scope lets go of it before the image cache is
    // cleared.
    DocumentLockHold hold;
    ClearTimeline();
  }
  ClearNoteImageCache(-1);
}

float GetTimelineDuration()
{
  MutexHold hold(&TimelineLock);
  return mixTimeline().totalDuration;
}

int64_t GetTimelineDurationFrames(int32_t track)
{
  const TrackRecord* record = TrackAt(track);
  // A track without timing has no frames to count in.
  if (record == nullptr || !(record->secondsPerFrame > 0.0)) return 0;
  // Adding 0.5 rounds to the nearest frame: 2.0 s at 0.03 s per frame is 66.67, which gives 67.
  return static_cast<int64_t>(GetTimelineDuration() / record->secondsPerFrame + 0.5);
}

bool BarSpanTimes(const TrackRecord& track, float start, float end, float& t0, float& t1)
{
  const int32_t n = track.barCount;
  const float* bars = track.barEnds.get();
  if (bars == nullptr || static_cast<int32_t>(start) >= n) return false;
  // This is the index of the bar line where the span starts, with -1 for the grid origin: start 3
  // gives 2, the end of the third bar.
  const int32_t k = start < 1.0f ? -1 : static_cast<int32_t>(start - 1.0f);
  float first = k < 0 ? track.gridOrigin : bars[k];
  const int32_t e = std::max(static_cast<int32_t>(end + 0.99f - 1.0f), 0);
  // An end beyond the grid is extrapolated with the mean bar length from the span's start to the
  // last line. With 8 bars of 2 s from origin 0, span 6 to 10 has k = 5 and e = 9, so last = 12 +
  // 4 * (16 - 12) / 2 = 20. The divisor is at least 1, because a start at or past bar n was
  // refused above.
  float last = e < n ? bars[e]
                     : first + static_cast<float>(e - k) * (bars[n - 1] - first) / static_cast<float>(n - 1 - k);
  const float startFraction = start - std::trunc(start);
  if (startFraction > 0.0f) first += (last - first) * startFraction;
  const float endFraction = end - std::trunc(end);
  if (endFraction > 0.0f) last = first + (last - first) * endFraction;
  t0 = first;
  t1 = last;
  return true;
}

float FindTimelineSpan(float t0, float t1, int32_t& firstLane, int32_t& firstBlock, int32_t& endLane,
                       int32_t& endBlock)
{
  MutexHold hold(&TimelineLock);
  const std::vector<TimelineLane>& lanes = mixTimeline().lanes;
  const int32_t laneCount = static_cast<int32_t>(lanes.size());
  firstLane = firstBlock = endLane = endBlock = -1;
  float laneStart = 0.0f;
  int32_t lane = 0;
  // Whole lanes that end by t0 are skipped using their stored durations. The millisecond of
  // tolerance makes a time just short of a lane's end count as the next lane.
  while (lane < laneCount && laneStart + lanes[static_cast<size_t>(lane)].duration <= t0 + 0.001f) {
    laneStart += lanes[static_cast<size_t>(lane)].duration;
    ++lane;
  }
  if (lane == laneCount) return kNoTimelineSpan;

  float result = kNoTimelineSpan;
  float blockStart = laneStart;
  for (int32_t l = lane; l < laneCount; ++l) {
    const std::vector<TimelineBlock>& blocks = lanes[static_cast<size_t>(l)].blocks;
    for (int32_t b = 0; b < static_cast<int32_t>(blocks.size()); ++b) {
      const float blockEnd = blockStart + blocks[static_cast<size_t>(b)].barDuration;
      const bool first = firstBlock < 0 && blockEnd > t0 + 0.001f;
      const bool last = blockEnd > t1 - 0.001f;
      // An empty range on a block boundary still finds a block. With one-second blocks and t0 = t1
      // = 2.0, the second block fails the first test but passes the last one, so it becomes both
      // start and end.
      if (firstBlock < 0 && (first || last)) {
        firstLane = l;
        firstBlock = b;
        result = blockStart;
      }
      if (last && firstBlock >= 0) {
        // Both ends are exclusive, and endBlock counts within lane endLane - 1: a range ending in
        // block 2 of lane 0 gives 1 and 3.
        endLane = l + 1;
        endBlock = b + 1;
        return result;
      }
      blockStart = blockEnd;
    }
  }
  if (firstBlock < 0) return kNoTimelineSpan;
  // The range runs past the last block, so the end is set behind everything there is.
  endLane = laneCount;
  endBlock = static_cast<int32_t>(lanes.back().blocks.size());
  return result;
}

TimelineBlock* PlayingTimelineBlock(int32_t& lane, int32_t& block)
{
  lane = block = -1;
  const TimelinePlaybackCalls& playback = timelinePlaybackCalls();
  const int32_t position = playback.PositionCentiseconds();
  if (position < 0 || !playback.IsPlaybackActive()) return nullptr;
  MutexHold hold(&TimelineLock);
  const float time = static_cast<float>(position) / 100.0f;
  int32_t endLane = 0;
  int32_t endBlock = 0;
  // One moment serves as both ends of the range, so the end outputs are not needed. A position
  // beyond the last lane leaves lane at -1.
  FindTimelineSpan(time, time, lane, block, endLane, endBlock);
  if (lane < 0) return nullptr;
  return &mixTimeline().lanes[static_cast<size_t>(lane)].blocks[static_cast<size_t>(block)];
}

bool IsEntryInTimeline(int32_t a, int32_t b, bool orLater)
{
  if (!IsTimelineActive()) return false;
  MutexHold hold(&TimelineLock);
  for (const TimelineLane& lane : mixTimeline().lanes) {
    for (const TimelineBlock& block : lane.blocks) {
      if (BlockUsesEntry(block, a, b, orLater)) return true;
    }
  }
  return false;
}

int32_t EntryMixState(int32_t entry)
{
  if (timelinePlaybackCalls().PositionCentiseconds() < 0 || !IsTimelineActive()) return 0;
  const RipListEntry* item = RipListEntryAt(entry);
  if (item == nullptr) return 1;
  if (item->state != 100) return 0;
  // Called from the frame's drawing, which never waits for the timeline.
  if (LockMutexTimed(&TimelineLock, 0) != 0) return 2;
  int32_t lane = -1;
  int32_t block = -1;
  int32_t state = 2;
  // PlayingTimelineBlock takes TimelineLock again inside the hold taken above; that outer hold
  // keeps the block pointer valid until the unlock below.
  if (const TimelineBlock* playing = PlayingTimelineBlock(lane, block)) {
    if (const TimelineRecord* record = RecordOfEntry(*playing, entry)) {
      if (playing->recordCount == 1) {
        state = 7;
      } else {
        // Only outgoing kinds have an incoming partner: kind 1 gives 5, while kind 2 and kind 0
        // give 6.
        state = IncomingTransitionKind(record->effect.kind) != 0 ? 5 : 6;
      }
    } else if (EntryInBlocksAfter(lane, block, entry)) {
      state = 4;
    }
  }
  UnlockMutex(&TimelineLock);
  return state;
}

bool SetEntryRecordSpan(int32_t lane, int32_t block, int32_t entry, float start, float end,
                        const TimelineEffect& effect)
{
  MutexHold hold(&TimelineLock);
  TimelineLane* target = LaneAt(lane);
  TimelineBlock* into = target != nullptr ? BlockAt(*target, block) : nullptr;
  if (into == nullptr) return false;
  for (int32_t i = 0; i < into->recordCount; ++i) {
    TimelineRecord& record = into->records[i];
    // Records of the entry's RipCuts are passed over. The first match is rewritten, and its
    // offset, mark and note cursor stay as they were.
    if (record.entry == entry && record.ripCut == 0) {
      record.start = start;
      record.end = end;
      record.effect = effect;
      return true;
    }
  }
  return false;
}
