#pragma once
// The mix timeline: the per-bar playlist that playback follows when the
// RipList plays as a mix or when bar-edit mode loops bars. Lanes play one
// after another, the blocks of a lane in order; each block lasts one bar of
// output and names up to nine source spans that sound together, each with
// a level effect. Time 0 is the start of lane 0's first block.
//
// Lock order of the panes, kept by every unit of this folder:
//   RipListStateLock (drawing and layout), DocumentLock, RipListLock,
//   TimelineLock, TimelinePositionLock.
// Code that holds TimelineLock never waits for the DocumentLock or a RipList
// lock: it releases TimelineLock first and takes both again in order. The
// audio thread and the frame's drawing only try TimelineLock and skip what
// they would have read when it is busy. TimelinePositionLock is taken last
// and held only while the positions are read or written.

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/locks.h"

struct TrackRecord;

// One try of a lock, without waiting, released at the end of the scope; a
// null handle is nothing to take and counts as had. The audio thread and
// the frame's drawing take the timeline's locks this way.
class MutexTry {
 public:
  explicit MutexTry(MutexHandle* handle) : handle_(handle), held_(handle == nullptr || LockMutexTimed(handle, 0) == 0) {}
  ~MutexTry()
  {
    if (handle_ != nullptr && held_) UnlockMutex(handle_);
  }
  MutexTry(const MutexTry&) = delete;
  MutexTry& operator=(const MutexTry&) = delete;
  explicit operator bool() const { return held_; }

 private:
  MutexHandle* handle_;
  bool held_;
};

inline constexpr int32_t kMaxTimelineRecords = 9;
inline constexpr int32_t kMaxTimelineLanes = 1024;
inline constexpr int32_t kTimelineLaneSpareBlocks = 56;  // room a play-order lane keeps for extension
inline constexpr float kNoTimelineSpan = -999999.0f;

// The level effect of one record. factor 1.0 or more: full level; 0 or
// less: silent. kind 0 none, 1-12 the fades and sweeps of TimelineGain. Bit
// p of the mask lets pitch class p (C = 0) sound.
struct TimelineEffect {
  float factor = 1.0f;
  uint8_t kind = 0;
  uint16_t pitchClassMask = 0x0FFF;
};

// One source span inside a block. Positions are in bars of the source
// track's grid (0 the grid origin, n the end of bar n). The entry and RipCut
// are full int32 indices: a RipList holds far more than 256 entries.
struct TimelineRecord {
  float start = 0.0f;
  float end = 0.0f;
  float offset = 0.0f;    // shift of the output inside the block, in bars of the block
  int32_t entry = 0;      // RipList entry
  int32_t ripCut = 0;     // 0 the whole Rip, n the entry's n-th RipCut
  uint8_t mark = 0;       // 0 play order; the loop builder's own bar 255, RipCut records their marker byte
  int32_t noteCursor = 0; // first note of the source's first note list that can sound in the span
  TimelineEffect effect;
};

struct TimelineBlock {
  TimelineRecord records[kMaxTimelineRecords];
  uint8_t recordCount = 0;
  float barDuration = 0.0f;  // seconds of output
};

struct TimelineLane {
  std::vector<TimelineBlock> blocks;
  float duration = 0.0f;  // seconds, the sum of the blocks' bar durations
};

// The lanes and totals, guarded by TimelineLock. laneCount mirrors
// lanes.size() and is read without a lock.
struct MixTimeline {
  std::vector<TimelineLane> lanes;
  std::atomic<uint32_t> laneCount{0};
  uint32_t totalBlocks = 0;
  float totalDuration = 0.0f;
  uint32_t generation = 0;  // counts the clearings: tells a rebuilt timeline from the one before
};
MixTimeline& mixTimeline();

// Guarded by TimelinePositionLock. The rendered position: the lane and block
// at the start and at the end of the sample range playback rendered last;
// the drawn position: the first block visible in the main view.
struct TimelinePositions {
  int32_t renderedLane = 0;
  int32_t renderedBlock = 0;
  int32_t renderedEndLane = 0;
  int32_t renderedEndBlock = 0;
  int32_t drawnLane = 0;
  int32_t drawnBlock = 0;
};
extern TimelinePositions TimelinePosition;

// The playback side the timeline reads, replaceable by tests: whether a
// playback is active, its position (centiseconds, negative none) and
// whether it plays the selection only.
struct TimelinePlaybackCalls {
  bool (*IsPlaybackActive)();
  int32_t (*PositionCentiseconds)();
  bool (*IsSelectionPlaying)();
};
TimelinePlaybackCalls& timelinePlaybackCalls();

// The track of an entry's Rip (RipCut 0) or of its RipCut, -1 when it is not
// loaded.
int32_t TimelineSourceTrack(int32_t entry, int32_t ripCut);

// The lane count is not 0. Read without a lock.
bool IsTimelineActive();

// Appends an empty lane with room for reservedBlocks blocks; its index, or
// -1 when the timeline already has kMaxTimelineLanes lanes.
int32_t AddTimelineLane(int32_t reservedBlocks);

// Appends a block to the lane (-1: the last one) with its bar duration and
// its first record (entry, RipCut 0, [start, end), offset 0, mark 0, the
// effect or the default). A full lane grows. False when there is no lane.
bool AddTimelineBlock(int32_t entry, int32_t lane, int32_t& noteCursor, const TimelineEffect* effect,
                      float barDuration, float start, float end);

// Adds a record to a block (lane -1: the last lane; block -1: the lane's
// last block), first advancing the note cursor to the span's first bar and
// storing it in the record. False, with nothing changed, when the lane or
// block does not exist or the block holds 9 records. The caller holds the
// DocumentLock (the cursor reads the source track).
bool AddTimelineRecord(int32_t entry, int32_t ripCut, int32_t lane, int32_t block, int32_t& noteCursor,
                       const TimelineEffect* effect, float start, float end, float offset, uint8_t mark);

// Steps the cursor over the notes of the source's first note list that end
// by the start of the bar or whose instrument is muted. Nothing without a
// loaded source track.
void AdvanceNoteCursorToBar(int32_t entry, int32_t ripCut, int32_t bar, int32_t& noteCursor);

// Recomputes every lane's duration and the totals.
void SumTimelineLanes();

// Frees every lane and zeroes the totals and both positions.
void ClearTimeline();
// ClearTimeline under the DocumentLock, then drops every cached note image.
void ClearTimelineLocked();

// The total duration in seconds (under TimelineLock), and in analysis
// frames of the track: 0 when the track has no timing.
float GetTimelineDuration();
int64_t GetTimelineDurationFrames(int32_t track);

// The source times [t0, t1] of a bar span of the track. False, writing
// nothing, when the span starts beyond the track's bars; such spans are
// skipped.
bool BarSpanTimes(const TrackRecord& track, float start, float end, float& t0, float& t1);

// The blocks that overlap the timeline time range [t0, t1]: the first lane
// and block, and the end lane and block (each one past the last block). The
// answer is the time at which the first block starts, kNoTimelineSpan (with
// -1 in every output) when none.
float FindTimelineSpan(float t0, float t1, int32_t& firstLane, int32_t& firstBlock, int32_t& endLane,
                       int32_t& endBlock);

// The block at the playback position while a playback is active, with its
// lane and block index; null with -1 in both otherwise. The block stays
// valid only while the caller holds TimelineLock.
TimelineBlock* PlayingTimelineBlock(int32_t& lane, int32_t& block);

// Whether a record uses entry a or (b not negative) entry b; with orLater
// also a later entry than either. False without a timeline.
bool IsEntryInTimeline(int32_t a, int32_t b, bool orLater);

// The entry's part in the playing mix, for the mixes pane: 0 nothing plays,
// no timeline or the entry is not ripped; 1 no such entry; 7 the playing
// block's only record; 5 beside others with an outgoing transition, 6
// beside others otherwise; 4 in a later block; 2 otherwise, also while the
// timeline is busy (the drawing never waits for it).
int32_t EntryMixState(int32_t entry);

// Rewrites the span and effect of the entry's whole-Rip record in the block;
// false when the block holds none.
bool SetEntryRecordSpan(int32_t lane, int32_t block, int32_t entry, float start, float end,
                        const TimelineEffect& effect);
