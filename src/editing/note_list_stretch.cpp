/*
 * Scales the notes of a list's range linearly towards the end that stays fixed. A stretch resolves
 * the list by key, limits the requested time, crops the list to its range, maps the note times,
 * then the bar lines if asked, and stores the moved end in the list last. The length form works
 * out an end time and hands over to the end form. The time range and bar forms run these same
 * functions through OverListRange or OverBars, with the bars moving along.
 */
#include "editing/note_list_stretch.h"

#include <algorithm>
#include <functional>

#include "document/bar_lines.h"
#include "document/note_list.h"
#include "document/note_record.h"
#include "document/track_store.h"
#include "document/undo_store.h"
#include "editing/phase_continuity.h"
#include "editing/range_grid.h"
#include "notes/note_split.h"

namespace {

using TimeMap = std::function<float(float)>;

// Maps every note of the list (in start order) with the map, recording it
// first and re-phasing it from its predecessor afterwards.
void MapListNotes(const RangeListContext& context, const TimeMap& map)
{
  // Start order matters: a note is re-phased from its predecessor, which must already have its
  // mapped times. The loop yields positions in the list, so the note index is looked up from each.
  for (const uint32_t position : SortNoteListByStart(*context.list)) {
    const uint32_t index = context.list->items[position];
    NoteArray& notes = context.record->noteArrays[0];
    // An index past the track's notes is skipped before anything is recorded for it.
    if (index >= static_cast<uint32_t>(notes.count)) continue;
    UndoRecordNote(context.ripKey, context.track, static_cast<int32_t>(index));
    NoteRecord& note = notes.notes[index];
    // Carries only the old times; the frames themselves are not altered here, so no earlier
    // harmonic record is passed along.
    NoteRecord before;
    before.start = note.start;
    before.end = note.end;
    note.start = map(note.start);
    note.end = map(note.end);
    RephaseFromPreviousNote(index, false, nullptr, &before, true, context.track, true, nullptr, -1);
  }
}

// Maps the bar ends in (low, high] in order, stopping at the first beyond
// high.
void MapBarEnds(TrackRecord& record, float low, float high, const TimeMap& map)
{
  for (int32_t i = 0; i < record.barCount; ++i) {
    float& end = record.barEnds[i];
    // Stopping here relies on ascending bar ends. Each end is tested at its old time, because it
    // is mapped only afterwards.
    if (end > high) break;
    if (end > low) end = map(end);
  }
}

bool ResolveStretchable(int32_t key, RangeListContext& context)
{
  return ResolveRangeList(key, context) && context.list->end - context.list->start > kRangeTolerance;
}

float FrameLength(const RangeListContext& context)
{
  return static_cast<float>(context.record->secondsPerFrame);
}

// The earliest start a stretch with bars may give: the last bar line lying
// before start (0 when none), plus one frame unless that is before the
// origin.
float EarliestStartWithBars(const TrackRecord& record, float start, float frame)
{
  // With grid origin 0, a last line at 2 before a start of 3 and frames of 0.01 s, the limit is
  // 2.01 less the tolerance. If no line lies before start, 0 remains, and a later origin then lets
  // the start go down to 0.
  float line = 0.0f;
  for (int32_t i = kOriginLine; i < record.barCount; ++i) {
    const float t = GridLineTime(record, i);
    if (t < start - kRangeTolerance) line = t;
  }
  return line < record.gridOrigin ? line : line + frame - kRangeTolerance;
}

}  // namespace

bool StretchNoteListToStart(int32_t key, bool moveBars, float newStart)
{
  RangeListContext context;
  if (!ResolveStretchable(key, context)) return false;
  const float start = context.list->start;
  const float end = context.list->end;
  const float frame = FrameLength(context);
  // Keeps the range at least one frame less the tolerance long: end 4 with frames of 0.01 s caps
  // the start at 3.991.
  newStart = std::min(std::max(newStart, 0.0f), end - frame + kRangeTolerance);
  if (newStart == start) return true;
  // Only an earlier start can run into the bar lines before the range.
  if (newStart < start && moveBars) {
    newStart = std::max(newStart, EarliestStartWithBars(*context.record, start, frame));
  }
  // Cropping waits until the early returns are past, so a refused or unchanged stretch alters
  // nothing.
  CropNoteListToRange(context.list, true, true, true);
  // Range 2 .. 4 with a new start of 1 gives factor 1.5: 2 maps to 1, 3 to 2.5, and 4 stays.
  const float factor = (end - newStart) / (end - start);
  const TimeMap map = [&](float t) { return end - (end - t) * factor; };
  MapListNotes(context, map);
  if (moveBars) {
    TrackRecord& record = *context.record;
    // The origin is stored apart from the bar ends, so it is mapped on its own. The lower bound
    // lies just below start, so that a line on the start moves with it.
    if (record.gridOrigin > start - kRangeTolerance && record.gridOrigin < end - kRangeTolerance) {
      record.gridOrigin = map(record.gridOrigin);
    }
    MapBarEnds(record, start - kRangeTolerance, end - kRangeTolerance, map);
  }
  context.list->start = newStart;
  return true;
}

StretchResult StretchNoteListToEnd(int32_t key, bool moveLater, float newEnd)
{
  RangeListContext context;
  // ResolveStretchable is not used here, so that a range that is too short can still report its
  // end; an unresolved key reports 0.
  if (!ResolveRangeList(key, context)) return {};
  const float start = context.list->start;
  const float end = context.list->end;
  if (end - start <= kRangeTolerance) return {false, end};
  newEnd = std::max(newEnd, start + FrameLength(context) - kRangeTolerance);
  if (newEnd == end) return {true, end};
  CropNoteListToRange(context.list, true, true, true);
  // Growing shifts the later material first, to make room; shrinking shifts it only after the bars
  // are mapped. With 2 .. 4 shrinking to 3, shifting first would bring a bar end at 4.5 to 3.5,
  // inside the mapped range, and it would be scaled again to 2.75.
  if (end < newEnd && moveLater) ShiftTimesAfter(context.track, false, end, newEnd - end);
  const float factor = (newEnd - start) / (end - start);
  const TimeMap map = [&](float t) { return start + (t - start) * factor; };
  MapListNotes(context, map);
  if (moveLater) {
    // A line on the start stays put, as that end is fixed, and one on the end is not scaled.
    MapBarEnds(*context.record, start + kRangeTolerance, end - kRangeTolerance, map);
    if (end > newEnd) ShiftTimesAfter(context.track, false, end, newEnd - end);
    UpdateBarLineEnd(context.track);
  }
  context.list->end = newEnd;
  return {true, newEnd};
}

StretchResult StretchNoteListToLength(int32_t key, bool moveLater, float length)
{
  RangeListContext context;
  if (!ResolveRangeList(key, context)) return {};
  // The list is resolved here only for its start; the end form resolves it again and does the
  // refusing.
  const float newEnd = context.list->start + std::max(length, FrameLength(context) - kRangeTolerance);
  return StretchNoteListToEnd(key, moveLater, newEnd);
}

bool StretchTimeRangeStart(int32_t key, float newStart)
{
  return OverListRange(key, false, [&](int32_t range) { return StretchNoteListToStart(range, true, newStart); });
}

bool StretchTimeRangeEnd(int32_t key, float newEnd)
{
  // The callback works on the key it is handed, not on the caller's; only the done part of the
  // result is passed on.
  return OverListRange(key, false, [&](int32_t range) { return StretchNoteListToEnd(range, true, newEnd).done; });
}

bool StretchTimeRangeLength(int32_t key, float length)
{
  return OverListRange(key, false, [&](int32_t range) { return StretchNoteListToLength(range, true, length).done; });
}

bool StretchBarsToStart(int32_t track, int32_t first, int32_t last, float newStart)
{
  return OverBars(track, first, last, false, [&](int32_t range) { return StretchNoteListToStart(range, true, newStart); });
}

bool StretchBarsToEnd(int32_t track, int32_t first, int32_t last, float newEnd)
{
  return OverBars(track, first, last, false,
                  [&](int32_t range) { return StretchNoteListToEnd(range, true, newEnd).done; });
}

bool StretchBarsToLength(int32_t track, int32_t first, int32_t last, float length)
{
  return OverBars(track, first, last, false,
                  [&](int32_t range) { return StretchNoteListToLength(range, true, length).done; });
}
