/*
 * Keeps a track's bar lines, notes and note list ranges in step when time is opened or closed, and
 * finds the bars that a time or range touches. A line below 0 is the grid origin and line i is the
 * end of bar i, so bar i runs from line i - 1 to line i. The lookups rely on ascending line times,
 * which SortBarTimes can restore. RemoveBarLines, InsertBarLine and CloseGridAt change the arrays
 * and barCount first and then report to the scripting hooks.
 */
#include "editing/range_grid.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "document/bar_lines.h"
#include "document/note_list.h"
#include "document/note_record.h"
#include "document/note_table.h"
#include "document/rip_list.h"
#include "document/scripting_hooks.h"
#include "document/track_store.h"
#include "document/undo_store.h"

namespace {

float& GridLine(TrackRecord& record, int32_t line)
{
  return line < 0 ? record.gridOrigin : record.barEnds[line];
}

void ReportBars(int32_t track, int32_t index, int32_t count)
{
  if (count != 0) document::scriptingHooks().ShiftBarObjects(TrackRipKey(track), index, count);
}

// A list bound after a gap at time opened or closed by delta.
float ShiftedBound(float value, float time, float delta)
{
  if (value < 0.0f) return value;  // unset range
  // Opening 2 s at 10 moves a bound at 10 to 12 and leaves one at 9.
  if (delta > 0.0f) return value >= time - kRangeTolerance ? value + delta : value;
  // When closing, time is the end of the gap. With time 10 and delta -2 a bound at 12 moves to 10,
  // and one at 9, inside the gap, lands on the gap's start at 8 instead of 7.
  const float gapStart = time + delta;
  return value >= gapStart - kRangeTolerance ? std::max(gapStart, value + delta) : value;
}

}  // namespace

bool ResolveRangeList(int32_t key, RangeListContext& context)
{
  NoteList* list = FindNoteList(key);
  if (list == nullptr) return false;
  const int32_t track = NoteListTrack(*list);
  TrackRecord* record = track >= 0 ? TrackAt(track) : nullptr;
  if (record == nullptr) return false;
  // Filled only on success. A list without a Rip key of its own takes the track's.
  context = {list, track, record, list->ripKey != 0 ? list->ripKey : TrackRipKey(track)};
  return true;
}

TemporaryRangeList::TemporaryRangeList(int32_t track, float start, float end)
    : key_(NoteListFromTimeRange(track, false, start, end))
{
}

TemporaryRangeList::~TemporaryRangeList()
{
  if (key_ >= 0) DeleteNoteList(key_);
}

float GridLineTime(const TrackRecord& record, int32_t line)
{
  return line < 0 ? record.gridOrigin : record.barEnds[line];
}

void MoveNoteTimes(NoteRecord& note, float delta)
{
  note.start += delta;
  note.end += delta;
  note.firstStart += delta;
  note.firstEnd += delta;
  note.unstretchedStart += delta;
  note.unstretchedEnd += delta;
}

bool AppendListItem(NoteList& list, uint32_t note)
{
  if (list.count >= list.Capacity() &&
      !GrowNoteList(list, static_cast<uint32_t>(list.Capacity() + kNoteListStep))) {
    return false;
  }
  list.items[list.count++] = note;
  return true;
}

bool DeleteNotesOfList(const RangeListContext& context)
{
  NoteList& list = *context.list;
  // Sorting a copy leaves the list's own order alone. After sorting, the last index is the
  // largest, so one test covers them all before anything is deleted.
  std::vector<uint32_t> notes(list.items.begin(), list.items.begin() + list.count);
  std::sort(notes.begin(), notes.end());
  notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
  if (!notes.empty() && notes.back() >= static_cast<uint32_t>(context.record->noteArrays[0].count)) return false;
  DeleteNotes(context.track, notes, context.ripKey);
  while (list.count > 0) RemoveNoteListItemAt(list, list.count - 1);
  return true;
}

// strict exempts only the origin: with time 4 an origin at 4 stays while a bar end at 4 moves. A
// note that starts earlier and sounds across time is left as it is. Lines inside a closed gap stay
// put: with time 10 and delta -2 a line at 10 goes to 8 and one at 9 stays, so the gap must be
// emptied first to keep the order.
void ShiftTimesAfter(int32_t track, bool strict, float time, float delta)
{
  const int32_t index = ResolveTrack(track);
  TrackRecord* record = TrackAt(index);
  if (record == nullptr || delta == 0.0f) return;
  const float from = time - kRangeTolerance;
  if (record->gridOrigin >= (strict ? time + kRangeTolerance : from)) record->gridOrigin += delta;
  for (int32_t i = 0; i < record->barCount; ++i) {
    if (record->barEnds[i] >= from) record->barEnds[i] += delta;
  }
  const uint32_t key = TrackRipKey(index);
  NoteArray& notes = record->noteArrays[0];
  for (int32_t n = 0; n < notes.count; ++n) {
    if (notes.notes[n].start < from) continue;
    UndoRecordNote(key, index, n);
    MoveNoteTimes(notes.notes[n], delta);
  }
  ForEachNoteListOfTrack(index, true, [&](NoteList& list) {
    list.start = ShiftedBound(list.start, time, delta);
    list.end = ShiftedBound(list.end, time, delta);
  });
}

bool BarBounds(int32_t track, int32_t bar, float& start, float& end, float barLength)
{
  TrackRecord* record = TrackAt(track);
  if (record == nullptr || bar < 0) return false;
  // Asking for a bar that does not exist yet extends the grid, so this lookup can change the
  // track.
  if (record->barCount < bar + 1 && !SetBarCount(track, static_cast<uint32_t>(bar + 1), barLength)) return false;
  start = GridLineTime(*record, bar - 1);
  end = record->barEnds[bar];
  return true;
}

bool BarRangeBounds(int32_t track, int32_t first, int32_t last, float& start, float& end, bool onlyToFirst,
                    float barLength)
{
  TrackRecord* record = TrackAt(track);
  if (record == nullptr || first < 0 || last < first) return false;
  // onlyToFirst adds just the lines needed for the start: with 4 bars, first 4 and last 5 nothing
  // is added and both results are the last line's time, an empty range. Otherwise the grid grows
  // to 6 bars.
  const int32_t wanted = onlyToFirst ? first : last + 1;
  if (record->barCount < wanted && !SetBarCount(track, static_cast<uint32_t>(wanted), barLength)) return false;
  start = GridLineTime(*record, std::min(first, record->barCount) - 1);
  end = last < record->barCount ? record->barEnds[last] : start;
  return true;
}

// A time within the tolerance before a line already counts as the next bar; -1 means before the
// origin, barCount past the last line.
int32_t BarIndexAfterTime(int32_t track, float t)
{
  const TrackRecord* record = TrackAt(track);
  if (record == nullptr || t < record->gridOrigin - kRangeTolerance) return -1;
  for (int32_t i = 0; i < record->barCount; ++i) {
    if (t < record->barEnds[i] - kRangeTolerance) return i;
  }
  return record->barCount;
}

// With the origin at 0 and bar ends 2, 4 and 6, the range 2 to 4 gives first and last 1: touching
// a line does not take in the neighbouring bar. A start past the last line gives first = barCount
// with last below it, so callers must allow for last < first.
void SelectedBarRange(int32_t track, int32_t& first, int32_t& last, float start, float end)
{
  first = 0;
  last = 0;
  const TrackRecord* record = TrackAt(track);
  if (record == nullptr) return;
  first = record->barCount;
  if (start < record->gridOrigin - kRangeTolerance) {
    first = 0;
  } else {
    for (int32_t i = 0; i < record->barCount; ++i) {
      if (start < record->barEnds[i] - kRangeTolerance) {
        first = i;
        break;
      }
    }
  }
  int32_t before = -1;
  for (int32_t i = 0; i < record->barCount; ++i) {
    if (end > record->barEnds[i] + kRangeTolerance) before = i;
  }
  last = std::min(before + 1, record->barCount - 1);
}

void BarsInRange(int32_t track, int32_t& first, int32_t& last, float start, float end)
{
  const TrackRecord* record = TrackAt(track);
  first = record != nullptr ? record->barCount : 0;
  last = -2;
  if (record == nullptr) return;
  for (int32_t line = kOriginLine; line < record->barCount; ++line) {
    const float t = GridLineTime(*record, line);
    if (t <= start - kRangeTolerance || t >= end - kRangeTolerance) continue;
    if (last == -2) first = line;
    last = line;
  }
}

void SortBarTimes(int32_t track, int32_t from, int32_t to)
{
  TrackRecord* record = TrackAt(track);
  if (record == nullptr || record->barCount == 0) return;
  if (to < 0 || to >= record->barCount) to = record->barCount - 1;
  from = std::max(from, kOriginLine);
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int32_t line = from; line < to; ++line) {
      float& a = GridLine(*record, line);
      float& b = GridLine(*record, line + 1);
      // Equal times are not swapped, or the loop would never end.
      if (a <= b) continue;
      std::swap(a, b);
      // The origin has no value, so a swap across it exchanges times only.
      if (line >= 0) std::swap(record->barValues[line], record->barValues[line + 1]);
      swapped = true;
    }
  }
}

int32_t RemoveBarLines(int32_t track, int32_t first, int32_t last)
{
  TrackRecord* record = TrackAt(track);
  if (record == nullptr) return 0;
  first = std::max(first, 0);
  last = std::min(last, record->barCount - 1);
  const int32_t removed = last - first + 1;
  if (removed <= 0) return 0;
  std::copy(record->barEnds.get() + last + 1, record->barEnds.get() + record->barCount,
            record->barEnds.get() + first);
  std::copy(record->barValues.get() + last + 1, record->barValues.get() + record->barCount,
            record->barValues.get() + first);
  record->barCount -= removed;
  ReportBars(ResolveTrack(track), first, -removed);
  return removed;
}

bool InsertBarLine(int32_t track, float time)
{
  TrackRecord* record = TrackAt(track);
  if (record == nullptr || record->barCount >= kMaxBars) return false;
  int32_t at = 0;
  if (time < record->gridOrigin) {
    // The new time becomes the origin and the old origin is inserted as the end of bar 0: origin 1
    // and time 0.5 give origin 0.5 and a first bar end at 1.
    std::swap(time, record->gridOrigin);
  } else {
    while (at < record->barCount && record->barEnds[at] <= time) ++at;
  }
  // Copied from the back because the target overlaps the source one slot higher.
  std::copy_backward(record->barEnds.get() + at, record->barEnds.get() + record->barCount,
                     record->barEnds.get() + record->barCount + 1);
  std::copy_backward(record->barValues.get() + at, record->barValues.get() + record->barCount,
                     record->barValues.get() + record->barCount + 1);
  record->barEnds[at] = time;
  record->barValues[at] = 0.0;
  ++record->barCount;
  ReportBars(ResolveTrack(track), at, 1);
  return true;
}

void CloseGridAt(int32_t track, float time)
{
  TrackRecord* record = TrackAt(track);
  if (record == nullptr || record->barCount >= kMaxBars) return;
  // With no bars this compares with the origin. A time at or before the last line adds nothing,
  // which keeps the lines ascending.
  if (time <= GridLineTime(*record, record->barCount - 1) + kRangeTolerance) return;
  record->barEnds[record->barCount] = time;
  record->barValues[record->barCount] = 0.0;
  ++record->barCount;
  ReportBars(ResolveTrack(track), record->barCount - 1, 1);
}
