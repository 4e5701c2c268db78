/*
 * Places source notes on the timeline by stretching each record's source span linearly onto its
 * block. WalkTimelineNotes keeps a running block start and passes it to WalkRecord, which filters
 * the notes, may exchange the record that times a note for one in an earlier or the next block,
 * maps the times and calls the visitor. Records are passed on as pointers into the lanes, so the
 * lanes must stay unchanged during a walk.
 */
#include "panes/timeline_mapping.h"

#include <algorithm>
#include <vector>

#include "document/note_accessors.h"
#include "document/note_record.h"
#include "document/track_store.h"
#include "panes/mix_timeline.h"

namespace {

const std::vector<TimelineLane>& Lanes() { return mixTimeline().lanes; }

// The indexes are not checked here; TimelineRecordAt is the checked way in for a place that may
// name nothing.
const TimelineBlock& BlockAt(int32_t lane, int32_t block)
{
  return Lanes()[static_cast<size_t>(lane)].blocks[static_cast<size_t>(block)];
}

int32_t BlockCount(int32_t lane) { return static_cast<int32_t>(Lanes()[static_cast<size_t>(lane)].blocks.size()); }

bool SameSource(const TimelineRecord& a, const TimelineRecord& b) { return a.entry == b.entry && a.ripCut == b.ripCut; }

// The index of the block's record of the same source, -1 when none.
int32_t RecordOfSource(const TimelineBlock& block, const TimelineRecord& like)
{
  // If a block holds the same source twice, the first record is used.
  for (int32_t i = 0; i < block.recordCount; ++i) {
    if (SameSource(block.records[i], like)) return i;
  }
  return -1;
}

// The block before (lane, block), across lanes; false at the first block.
bool StepBack(int32_t& lane, int32_t& block)
{
  // A loop rather than a single test, because the lane stepped into may be empty.
  while (block == 0) {
    if (lane == 0) return false;
    --lane;
    block = BlockCount(lane);
  }
  --block;
  return true;
}

// The block after (lane, block), across lanes; false after the last block.
bool StepForward(int32_t& lane, int32_t& block)
{
  ++block;
  while (block >= BlockCount(lane)) {
    if (lane + 1 >= static_cast<int32_t>(Lanes().size())) return false;
    ++lane;
    block = 0;
  }
  return true;
}

// A note that starts in the second half of the span and sounds past its end
// for longer than it sounded inside it.
bool SoundsMostlyAfter(const NoteRecord& note, const TimelineSpan& span)
{
  // For a span of 10 to 12 s, a note from 11.5 to 12.8 s qualifies: it starts after 11 and sounds
  // 0.8 s past the end against 0.5 s inside.
  return note.start >= (span.start + span.end) / 2.0f && note.end - span.end > span.end - note.start;
}

// Points the place at the record of another block, when that record's span
// can be mapped.
bool UseRecord(TimelineNotePlace& place, const TimelineRecordPlace& other)
{
  const TimelineRecord* record = TimelineRecordAt(other);
  TimelineSpan span;
  // Everything is tested before the place is written, so on failure the place keeps its former
  // record and span.
  if (record == nullptr || !TimelineRecordSpan(*record, span)) return false;
  place.record = record;
  place.recordPlace = other;
  place.span = span;
  return true;
}

// Moves a note that sounds mostly after its record's span to the next
// block's record of the same source.
void FollowIntoNextBlock(TimelineNotePlace& place)
{
  TimelineRecordPlace next;
  // When the next block has no usable record of the source, the note stays with its current one.
  if (SoundsMostlyAfter(*place.note, place.span) && NextEntryRecord(place.recordPlace, next)) UseRecord(place, next);
}

// Sets the scale and the mapped times from the record in use.
void MapPlace(TimelineNotePlace& place)
{
  const float duration = BlockAt(place.recordPlace.lane, place.recordPlace.block).barDuration;
  // The span lasts at least kShortestTimelineSpan, so the division is sound. The scale must be set
  // before the two Map calls, which read it: a 4 s span on a 2 s block gives 0.5.
  place.scale = duration / (place.span.end - place.span.start);
  place.start = place.Map(place.note->start);
  place.end = place.Map(place.note->end);
}

// Walks the notes of one record of a block; false when the visitor stopped
// the walk.
bool WalkRecord(const TimelineRecordPlace& own, bool firstBlock, TimelineNoteVisitor& visitor)
{
  const TimelineRecord& record = *TimelineRecordAt(own);
  TimelineSpan span;
  // An unusable record is skipped; true lets the walk go on with the next one.
  if (!TimelineRecordSpan(record, span)) return true;
  NoteArray& notes = TrackAt(span.track)->noteArrays[0];
  for (int32_t i = std::max(record.noteCursor, 0); i < notes.count; ++i) {
    NoteRecord& note = notes.notes[i];
    // Ending here relies on the list being ordered by start time.
    if (note.start >= span.end) break;
    if (note.end <= span.start || NoteAnalysis(note) == nullptr || !IsNoteInstrumentEnabled(note, span.track)) {
      continue;
    }
    TimelineNotePlace place;
    place.track = span.track;
    place.index = static_cast<uint32_t>(i);
    place.note = &note;
    // This stays the walked block's record even when the timing record is exchanged below.
    place.blockRecord = &record;
    place.blockRecordIndex = own.index;
    place.record = &record;
    place.recordPlace = own;
    place.span = span;
    // In later blocks of the range such a note is dropped, which keeps it from being placed twice.
    // In the first block it needs an earlier record whose span holds its start; without one it is
    // dropped too.
    if (note.start < span.start) {
      TimelineRecordPlace earlier;
      if (!firstBlock || !PreviousEntryRecord(own, note.start, earlier) || !UseRecord(place, earlier)) continue;
    }
    // Comes after the exchange above, so a held note ends up with the record a walk begun earlier
    // would give it, and before MapPlace, which needs the final record.
    FollowIntoNextBlock(place);
    MapPlace(place);
    const TimelineWalkStep step = visitor.Visit(place);
    if (step == TimelineWalkStep::Stop) return false;
    if (step == TimelineWalkStep::EndRecord) break;
  }
  return true;
}

}  // namespace

float TimelineNotePlace::Map(float sourceTime) const
{
  const float duration = BlockAt(recordPlace.lane, recordPlace.block).barDuration;
  // With the block at 8 s, a span from 10 s, scale 0.5 and no offset, source time 12 maps to 9.
  // Times outside the span follow the same line. The offset is a fraction of the block's duration.
  return recordPlace.blockStart + (sourceTime - span.start) * scale + record->offset * duration;
}

bool TimelineRecordSpan(const TimelineRecord& record, TimelineSpan& span)
{
  // The span may be partly written when the result is false, so callers use it only on true.
  span.track = TimelineSourceTrack(record.entry, record.ripCut);
  const TrackRecord* track = span.track >= 0 ? TrackAt(span.track) : nullptr;
  if (track == nullptr || !BarSpanTimes(*track, record.start, record.end, span.start, span.end)) return false;
  return span.end - span.start >= kShortestTimelineSpan;
}

const TimelineRecord* TimelineRecordAt(const TimelineRecordPlace& place)
{
  if (place.lane < 0 || place.lane >= static_cast<int32_t>(Lanes().size())) return nullptr;
  if (place.block < 0 || place.block >= BlockCount(place.lane)) return nullptr;
  const TimelineBlock& block = BlockAt(place.lane, place.block);
  return place.index >= 0 && place.index < block.recordCount ? &block.records[place.index] : nullptr;
}

bool PreviousEntryRecord(const TimelineRecordPlace& from, float sourceTime, TimelineRecordPlace& found)
{
  const TimelineRecord* like = TimelineRecordAt(from);
  if (like == nullptr) return false;
  int32_t lane = from.lane;
  int32_t block = from.block;
  float blockStart = from.blockStart;
  while (StepBack(lane, block)) {
    const TimelineBlock& earlier = BlockAt(lane, block);
    blockStart -= earlier.barDuration;
    const int32_t index = RecordOfSource(earlier, *like);
    // A block without the source ends the search, while one whose span merely misses the time is
    // passed over.
    if (index < 0) return false;
    TimelineSpan span;
    if (TimelineRecordSpan(earlier.records[index], span) && sourceTime >= span.start && sourceTime < span.end) {
      found = {lane, block, index, blockStart};
      return true;
    }
  }
  return false;
}

bool NextEntryRecord(const TimelineRecordPlace& from, TimelineRecordPlace& found)
{
  const TimelineRecord* like = TimelineRecordAt(from);
  if (like == nullptr) return false;
  int32_t lane = from.lane;
  int32_t block = from.block;
  // Computed before StepForward, which overwrites lane and block.
  const float blockStart = from.blockStart + BlockAt(lane, block).barDuration;
  if (!StepForward(lane, block)) return false;
  const int32_t index = RecordOfSource(BlockAt(lane, block), *like);
  if (index < 0) return false;
  found = {lane, block, index, blockStart};
  return true;
}

void WalkTimelineNotes(const TimelineBlockRange& range, TimelineNoteVisitor& visitor)
{
  if (range.firstLane < 0 || range.firstBlock < 0) return;
  const int32_t laneEnd = std::min(range.endLane, static_cast<int32_t>(Lanes().size()));
  float blockStart = range.start;
  for (int32_t lane = range.firstLane; lane < laneEnd; ++lane) {
    const int32_t first = lane == range.firstLane ? range.firstBlock : 0;
    // The end lane and end block are exclusive, and the end block limits only the last lane; lanes
    // before it are walked to their last block.
    const int32_t end = lane == laneEnd - 1 ? std::min(range.endBlock, BlockCount(lane)) : BlockCount(lane);
    for (int32_t block = first; block < end; ++block) {
      const TimelineBlock& here = BlockAt(lane, block);
      const bool firstBlock = lane == range.firstLane && block == range.firstBlock;
      for (int32_t r = 0; r < here.recordCount; ++r) {
        if (!WalkRecord({lane, block, r, blockStart}, firstBlock, visitor)) return;
      }
      // Advances for every block, including those whose records placed nothing, or later blocks
      // would sound too early.
      blockStart += here.barDuration;
    }
  }
}
