/*
 * Turns finished note tracks into per-frame harmonic slots. CollectFrameHarmonics appends the
 * tracks' points to the context's entry rows, one row per frame; GroupFrameNotes then gathers each
 * row's entries by set id, writes the sets to the shared HarmonicFrames table and calls the notes
 * hook. Counts must be cleared before a new collection, because collecting appends to whatever a
 * row already holds. The table must be allocated before grouping, since without it
 * WriteHarmonicFrame returns without writing.
 */
#include "engine/frame_output.h"

#include <algorithm>
#include <new>

#include "audio/reading_state.h"
#include "document/harmonic_record.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "engine/analysis_context.h"
#include "engine/analysis_sections.h"
#include "engine/band_table.h"
#include "engine/engine_params.h"
#include "engine/notes_hooks.h"
#include "engine/zeroed_pages.h"

HarmonicFrame* HarmonicFrames = nullptr;
int32_t HarmonicFrameCapacity = 0;

namespace {

ZeroedPages<HarmonicFrame> frameTable;

bool HasValidHarmonicNumber(const FrameHarmonicEntry& entry) {
  return entry.harmonicNumber >= 1 && entry.harmonicNumber <= kOutputHarmonics;
}

// The frequency an entry of the track carries at a point: a band set's
// start frequency, else the set's fundamental there.
float EntryFrequency(const NoteTrack& track, int32_t point) {
  // A band mode that FindBand does not know falls back to the fundamental, as a pitched set does.
  const AnalysisBand* band = track.mode == kPitchedMode ? nullptr : FindBand(track.mode);
  return band != nullptr ? band->startFrequency : PointFundamentalPair(track, point)[0];
}

void FillEntry(FrameHarmonicEntry& entry, const NoteTrack& track, int32_t point) {
  const NoteTrackPoint& source = track.points[point];
  const int32_t values = std::min<int32_t>(source.layerCount, kMaxHarmonicValues);
  for (int32_t k = 0; k < values; ++k) {
    const NoteTrackLayer& layer = source.layers[k];
    entry.values[k].frequency = layer.frequency;
    PackPhasePair(entry.values[k].phasePair, layer.phase[0], layer.phase[1]);
    entry.values[k].level = PointLevel(source, k);
  }
  entry.pan = source.pan;
  entry.valueCount = static_cast<uint8_t>(values);
  // Clearing the counts leaves old entries in the rows, so a grouped mark from earlier use must be
  // reset here or GroupFrameEntries would skip the entry.
  entry.groupingFlags = 0;
  entry.trackId = static_cast<int32_t>(track.trackId);
  entry.setId = track.setId;
  entry.frequency = EntryFrequency(track, point);
  entry.inharmonicity = track.inharmonicity;
  entry.mode = track.mode;
  entry.harmonicNumber = track.harmonicNumber;
}

// Places the entry at its harmonic number in the set and marks it grouped.
// An entry whose harmonic number lies outside 1..48 is dropped.
void PlaceEntry(GroupedSet& set, FrameHarmonicEntry* entries, int32_t index) {
  FrameHarmonicEntry& entry = entries[index];
  // Marked before the number is checked, so that a dropped entry is not visited again.
  entry.groupingFlags |= kEntryGrouped;
  if (HasValidHarmonicNumber(entry)) set.entries[entry.harmonicNumber - 1] = index;
}

// Opens the frame's sets in entry order, each with every later entry of its
// set id (a later entry of the same harmonic number replaces an earlier
// one); at most kMaxFrameSlotSets, the remaining entries dropped. Answers
// the number of sets.
int32_t GroupFrameEntries(FrameHarmonicEntry* entries, int32_t count, GroupedSet* sets) {
  int32_t setCount = 0;
  for (int32_t e = 0; e < count && setCount < kMaxFrameSlotSets; ++e) {
    const FrameHarmonicEntry& first = entries[e];
    if ((first.groupingFlags & kEntryGrouped) != 0) continue;
    if (!HasValidHarmonicNumber(first)) {
      entries[e].groupingFlags |= kEntryGrouped;
      continue;
    }
    GroupedSet& set = sets[setCount++];
    // -1 stands for a missing harmonic because 0 is a valid entry index.
    std::fill_n(set.entries, kOutputHarmonics, -1);
    // The opening entry alone gives the set its frequency, pan, mode and inharmonicity; entries
    // that join later add only their harmonic.
    set.frequency = first.frequency;
    set.pan = first.pan;
    set.mode = first.mode;
    set.trackId = first.trackId;
    set.setId = first.setId;
    set.inharmonicity = first.inharmonicity;
    PlaceEntry(set, entries, e);
    // Set ids 7, 9, 7 give two sets: entries 0 and 2 in the first, entry 1 in the second.
    for (int32_t later = e + 1; later < count; ++later) {
      const FrameHarmonicEntry& entry = entries[later];
      if ((entry.groupingFlags & kEntryGrouped) == 0 && entry.setId == set.setId) PlaceEntry(set, entries, later);
    }
  }
  return setCount;
}

void WriteSlot(HarmonicSlot& slot, const GroupedSet& set, const FrameHarmonicEntry* entries, int32_t values) {
  // Slots are reused from block to block, so the whole record is reset before the new set is
  // filled in.
  slot = HarmonicSlot{};
  slot.frequency = set.frequency;
  slot.flags = set.mode != kPitchedMode ? kSlotBandSet : 0;
  slot.inharmonicity = set.inharmonicity;
  slot.pan = set.pan;
  slot.mode = set.mode;
  slot.setId = set.setId;
  for (int32_t h = 0; h < kOutputHarmonics; ++h) {
    HarmonicEntry& harmonic = slot.harmonics[h];
    const int32_t index = set.entries[h];
    if (index < 0) {
      harmonic.valueCount = 1;  // a harmonic the set lacks: one value of 0
    } else {
      const FrameHarmonicEntry& entry = entries[index];
      const int32_t count = std::min<int32_t>(entry.valueCount, values);
      std::copy_n(entry.values, count, harmonic.values);
      harmonic.valueCount = static_cast<uint8_t>(count);
    }
    harmonic.harmonicNumber = set.mode == kPitchedMode ? static_cast<uint8_t>(h + 1) : 0;
    // Ends at kOutputHarmonics for every set, because harmonics the set lacks are stored too.
    slot.storedHarmonics = static_cast<uint8_t>(h + 1);
  }
}

}  // namespace

bool AllocateHarmonicFrames() {
  // The old table goes first, so after a failure the pointer is null and the capacity 0.
  FreeHarmonicFrames();
  const int32_t capacity = AnalysisTiming.blockFactor + AnalysisTiming.stepFactor;
  if (capacity <= 0) return false;
  frameTable = ZeroedPages<HarmonicFrame>(static_cast<size_t>(capacity));
  if (!frameTable) return false;
  HarmonicFrames = frameTable.get();
  HarmonicFrameCapacity = capacity;
  return true;
}

void FreeHarmonicFrames() {
  // HarmonicFrames only borrows this table's memory, so the pointer and capacity are reset
  // together with it.
  frameTable = {};
  HarmonicFrames = nullptr;
  HarmonicFrameCapacity = 0;
}

// Allocation, clearing, collecting and grouping all use this bound, so FramesPerBlock must not
// change while a context's tables are in use.
int32_t FrameEntryRows() { return 2 * FramesPerBlock; }

bool NewFrameEntryTables(AnalysisContext& context) {
  const auto rows = static_cast<size_t>(FrameEntryRows());
  context.frameEntries = ZeroedPages<FrameHarmonicEntry>(rows * kMaxFrameEntries);
  // The nothrow form lets a failed allocation be answered with false; the trailing parentheses
  // start the counts at 0.
  context.frameEntryCounts.reset(new (std::nothrow) int32_t[rows]());
  return context.frameEntries && context.frameEntryCounts;
}

void ClearFrameEntryCounts(AnalysisContext& context) {
  if (context.frameEntryCounts) std::fill_n(context.frameEntryCounts.get(), FrameEntryRows(), 0);
}

FrameHarmonicEntry* FrameEntriesAt(AnalysisContext& context, int32_t row) {
  // Widened before multiplying, so that the offset is not computed in 32 bits.
  return context.frameEntries.get() + static_cast<size_t>(row) * kMaxFrameEntries;
}

void CollectFrameHarmonics(AnalysisContext& context, int32_t first, int32_t end) {
  const int32_t rows = std::min(end - first, FrameEntryRows());
  for (int32_t i = 0; i < context.noteTrackCount; ++i) {
    NoteTrack& track = context.noteTracks[i];
    if ((track.flags & kTrackDone) != 0 || track.points == nullptr) continue;
    // A track that fails this test keeps its points and stays open, so a later call can judge it
    // again.
    if (!TrackHasCleanPoints(track, TrackJudgingFrames(track))) continue;
    for (int32_t point = 0; point < track.pointCount; ++point) {
      // With first = 100, a track starting at frame 95 skips points 0 to 4 and puts point 5 in row
      // 0. Rows rise with the point, so the first one past the end stops the loop.
      const int32_t row = track.firstFrame + point - first;
      if (row < 0) continue;
      if (row >= rows) break;
      int32_t& count = context.frameEntryCounts[row];
      // A full row loses this point only; the track's later points may still find room in their
      // rows.
      if (count >= kMaxFrameEntries) continue;
      FillEntry(FrameEntriesAt(context, row)[count], track, point);
      ++count;
    }
    // The track is closed even if some of its points fell outside the rows. Its buffer returns to
    // the context, and the null pointer keeps later code from using it.
    track.flags |= kTrackDone;
    ReleasePointBuffer(context, track.points);
    track.points = nullptr;
  }
}

void GroupFrameNotes(AnalysisContext& context, int32_t first, int32_t end) {
  const BlockPosition& job = context.job;
  // With a section index of -1 a start block writes and may join like any other.
  const bool sectionStart = job.blockIndex == job.sectionStartBlock;
  bool allowJoin = true;
  if (sectionStart && job.sectionIndex != -1) {
    // A section's first block overlaps the section before it: only the
    // file's first block writes.
    if (job.blockIndex != 0) return;
    allowJoin = false;
  }
  TrackRecord* track = TrackAt(BoundTrack);
  if (track == nullptr) return;
  const int32_t readFirstFrame = static_cast<int32_t>(ReadStartPosition / static_cast<uint32_t>(FrameLength));
  // Blocks after a section's start begin half a block earlier. With F = 40 and a read start at
  // frame 10, block 3 gets 120 + 10 - 20 = 110, while a section start at block 0 gets 10.
  const int32_t base = FramesPerBlock * job.blockIndex + readFirstFrame - (sectionStart ? 0 : FramesPerBlock / 2);
  track->frameTableBase = base;
  // Offset and base are equal while the rows are written, so row n lands in slot n.
  track->frameTableOffset = base;

  const int32_t rows = std::min(end - first, FrameEntryRows());
  GroupedSet sets[kMaxFrameSlotSets];
  for (int32_t row = 0; row < rows; ++row) {
    FrameHarmonicEntry* entries = FrameEntriesAt(context, row);
    const int32_t setCount = GroupFrameEntries(entries, context.frameEntryCounts[row], sets);
    WriteHarmonicFrame(row, sets, setCount, entries);
  }
  // Moved on only after the loop, because WriteHarmonicFrame adds the offset's distance from the
  // base to the row index.
  track->frameTableOffset += end - first;
  engine::notesHooks().WVBuildNotesFromPartials(allowJoin, OutputEndsAtSectionBorder(job));

  if (job.sectionIndex >= 0) {
    // The maximum keeps the furthest end whatever the order of blocks: ends of 300 and then 200
    // leave 300. Without sections the spans are summed instead, so each block must be counted
    // once.
    track->frameCount = std::max(track->frameCount, track->frameTableOffset);
  } else {
    track->frameCount += end - first;
    if (job.last) engine::notesHooks().FreePartialFrames();
  }
}

void WriteHarmonicFrame(int32_t index, const GroupedSet* sets, int32_t setCount, const FrameHarmonicEntry* entries) {
  const TrackRecord* track = TrackAt(BoundTrack);
  if (track == nullptr || HarmonicFrames == nullptr) return;
  const int32_t slot = index + track->frameTableOffset - track->frameTableBase;
  if (slot < 0 || slot >= HarmonicFrameCapacity) return;
  HarmonicFrame& frame = HarmonicFrames[slot];
  frame.usedSlots = 0;
  // Layer counts of 3 and 6 allow 9 values per harmonic, if kMaxHarmonicValues is no smaller.
  const int32_t values = std::min(EngineLayerCounts[0] + EngineLayerCounts[1], kMaxHarmonicValues);
  for (int32_t s = 0; s < setCount && frame.usedSlots < kMaxFrameSlotSets; ++s) {
    WriteSlot(frame.slots[frame.usedSlots], sets[s], entries, values);
    ++frame.usedSlots;
  }
}
