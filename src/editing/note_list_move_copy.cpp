/*
 * Moves or copies note lists, time ranges, bar ranges and single notes, within a track or into
 * another. MoveCopyNoteList checks the request, then passes it to CopyListIntoTrack or, for a move
 * inside one track, to MoveListWithinTrack; the range and bar forms feed it a temporary list. A
 * move into another track is a copy followed by deleting the source notes. The bar grid can travel
 * along, with a gap opened at the target and closed at the source. Lists refer to notes by index,
 * so sorting a track comes after the work on those indexes.
 */
#include "editing/note_list_move_copy.h"

#include <algorithm>
#include <vector>

#include "document/bar_grid.h"
#include "document/bar_lines.h"
#include "document/harmonic_record.h"
#include "document/note_accessors.h"
#include "document/note_groups.h"
#include "document/note_list.h"
#include "document/note_record.h"
#include "document/note_table.h"
#include "document/rip_list.h"
#include "document/scripting_hooks.h"
#include "document/track_store.h"
#include "document/undo_store.h"
#include "editing/range_grid.h"
#include "notes/note_split.h"
#include "notes/track_instruments.h"

namespace {

// A copy into the same track snaps out of its own range.
constexpr float kOwnRangeMargin = 0.0009f;

int32_t NoteCount(int32_t track)
{
  const TrackRecord* record = TrackAt(track);
  // A missing track counts as having no notes, which makes every index check against it fail.
  return record != nullptr ? record->noteArrays[0].count : 0;
}

// The notes of a track that a split at time cuts in two.
int32_t NotesSpanning(int32_t track, float time)
{
  const NoteArray& notes = TrackAt(track)->noteArrays[0];
  int32_t spanning = 0;
  for (int32_t n = 0; n < notes.count; ++n) {
    // Both comparisons are strict: a split at 5 cuts a note from 4 to 6 but not one that starts or
    // ends at 5. Each note cut needs one more slot.
    if (notes.notes[n].start < time && notes.notes[n].end > time) ++spanning;
  }
  return spanning;
}

bool CanTakeNotes(int32_t track, int32_t added)
{
  return NoteCount(track) + added <= kMaxNotesPerArray;
}

void MoveListNotes(const RangeListContext& context, const NoteList& list, float delta)
{
  NoteArray& notes = context.record->noteArrays[0];
  for (int32_t i = 0; i < list.count; ++i) {
    const uint32_t note = list.items[i];
    if (note >= static_cast<uint32_t>(notes.count)) continue;
    // The note is recorded before its times change, so that undo gets the old position.
    UndoRecordNote(context.ripKey, context.track, static_cast<int32_t>(note));
    MoveNoteTimes(notes.notes[note], delta);
  }
}

void ShiftBarLines(TrackRecord& record, int32_t first, int32_t last, float delta)
{
  // The origin is not an element of barEnds, so the loop starts at 0 at the lowest and the origin
  // is moved separately. An empty range, with last below first, moves nothing.
  for (int32_t line = std::max(first, 0); line <= last; ++line) record.barEnds[line] += delta;
  if (first == kOriginLine && last >= kOriginLine) record.gridOrigin += delta;
}

int32_t LineCount(int32_t first, int32_t last)
{
  return last >= first ? last - first + 1 : 0;
}

// Copies the source's bar lines inside [start, end] into the destination's
// grid, moved by offset, while it has room, and reports them.
void CopyBarLines(int32_t source, float start, float end, int32_t destination, float offset)
{
  int32_t first = 0;
  int32_t last = 0;
  BarsInRange(source, first, last, start, end);
  // The times are read in full before the first write, as source and destination may be the same
  // grid.
  std::vector<float> lines;
  for (int32_t line = first; line <= last; ++line) lines.push_back(GridLineTime(*TrackAt(source), line) + offset);
  TrackRecord& record = *TrackAt(destination);
  // The place for the new bars is looked up while the grid is still in order, before lines are
  // appended.
  const int32_t at = std::max(BarIndexAfterTime(destination, start + offset), 0);
  int32_t added = 0;
  for (const float line : lines) {
    if (record.barCount >= kMaxBars) break;
    // Lines are appended at the end regardless of time; the sort at the end of this function
    // brings them into place.
    record.barEnds[record.barCount] = line;
    record.barValues[record.barCount] = 0.0;
    ++record.barCount;
    ++added;
  }
  // Only lines that found room are reported, so the bar objects move by the number of bars really
  // added.
  if (added > 0) document::scriptingHooks().ShiftBarObjects(TrackRipKey(destination), at, added);
  SortBarTimes(destination, kOriginLine, -1);
}

// A copy, or a move into another track (MoveCopyNoteList step two).
int32_t CopyListIntoTrack(const RangeListContext& context, int32_t destination, bool withBars, bool copy,
                          float time)
{
  NoteList& list = *context.list;
  const int32_t source = context.track;
  const float start = list.start;
  const float end = list.end;
  const float length = end - start;
  NoteList* copies = AppendNewNoteList(static_cast<int16_t>(destination), static_cast<uint32_t>(list.Capacity()), 0);
  if (copies == nullptr) return -1;
  float sourceShift = 0.0f;
  if (withBars) {
    // Opening the gap at or before the list's start in its own track pushes the source later too.
    // A list at 10 to 12 copied to 4 is then found at 12 to 14.
    const bool sourceFollows = destination == source && time <= start + kRangeTolerance;
    // Notes crossing the insertion time are split first, so that their later parts move with the
    // gap and their earlier parts stay.
    SplitNotesAtTime(destination, sourceFollows ? &list : nullptr, time);
    ShiftTimesAfter(destination, false, time, length);
    if (sourceFollows) sourceShift = length;
    if (destination == source) {
      list.start = start + sourceShift;
      list.end = end + sourceShift;
    }
  }
  // Measured from where the source lies after the gap was opened: in the example of 10 to 12
  // copied to 4, the offset is 4 - 12 = -8.
  const float offset = time - (start + sourceShift);
  copies->start = time;
  copies->end = time + length;
  const GroupMap groups = MapGroupsOfList(list, destination);
  for (int32_t i = 0; i < list.count; ++i) {
    const int32_t index = AppendNoteCopy(source, list.items[i], destination, offset);
    if (index < 0 || !AppendListItem(*copies, static_cast<uint32_t>(index))) return -1;
    PlaceNoteInGroupCopy(static_cast<uint32_t>(index), groups, destination);
  }
  // This reads the list's current bounds, not the saved ones, because the source's bar lines moved
  // together with its notes.
  if (withBars) CopyBarLines(source, list.start, list.end, destination, offset);
  // A copy is cut here to spare the source notes; for a move the source was already cut in
  // MoveCopyNoteList.
  if (copy) CropNoteListToRange(copies, true, true, false);
  CloseGridAt(destination, copies->end);
  if (copy) return static_cast<int32_t>(copies->key);

  // The source notes go only after all copies exist, so a failed copy leaves them in place.
  if (!DeleteNotesOfList(context)) return -1;
  if (withBars) {
    int32_t first = 0;
    int32_t last = 0;
    BarsInRange(source, first, last, start, end);
    RemoveBarLines(source, first, last);
    ShiftTimesAfter(source, false, start, -length);
    // Closing the gap must not leave the origin at a negative time.
    context.record->gridOrigin = std::max(context.record->gridOrigin, 0.0f);
  }
  const uint32_t key = list.key;
  const int32_t keep = list.keep;
  // Key and keep are saved first because this ends the old list. The list of the copies then takes
  // over the key, so a caller's key now finds the moved notes. The context's list pointer must not
  // be used from here on.
  DeleteNoteList(static_cast<int32_t>(key));
  copies->key = key;
  copies->keep = keep;
  SortTrackNotes(destination, 0, false);
  return static_cast<int32_t>(key);
}

// A move within the list's own track (MoveCopyNoteList step three): with
// bars, the material jumped over moves the other way, bar lines included.
void MoveListWithinTrack(const RangeListContext& context, bool withBars, float time)
{
  NoteList& list = *context.list;
  const float start = list.start;
  const float end = list.end;
  const float length = end - start;
  const float delta = time - start;
  if (withBars) {
    const bool later = delta > 0.0f;
    // The jumped stretch lies between the list and its target. Moving 2 to 4 to time 7 jumps 4 to
    // 9, which goes back by 2 to fill 2 to 7; moving 6 to 8 to time 3 jumps 3 to 6, which goes on
    // by 2 to 5 to 8.
    const float jumpStart = later ? end : time;
    const float jumpEnd = later ? end + delta : start;
    const float jumpDelta = later ? -length : length;
    // The jumped notes are gathered before anything moves; afterwards their old range would also
    // hold other material.
    TemporaryRangeList jumped(context.track, jumpStart, jumpEnd);
    int32_t movedFirst = 0;
    int32_t movedLast = 0;
    int32_t jumpedFirst = 0;
    int32_t jumpedLast = 0;
    BarsInRange(context.track, movedFirst, movedLast, start, end);
    BarsInRange(context.track, jumpedFirst, jumpedLast, jumpStart, jumpEnd);
    const int32_t moved = LineCount(movedFirst, movedLast);
    const int32_t over = LineCount(jumpedFirst, jumpedLast);
    if (moved > 0 && over > 0) {
      document::scriptingHooks().MoveBarObjects(context.ripKey, movedFirst, later ? movedFirst + over : jumpedFirst,
                                                moved);
    }
    ShiftBarLines(*context.record, movedFirst, movedLast, delta);
    ShiftBarLines(*context.record, jumpedFirst, jumpedLast, jumpDelta);
    SortBarTimes(context.track, kOriginLine, -1);
    if (NoteList* other = FindNoteList(jumped.Key())) {
      // Notes reaching over the edges of the jumped stretch are cut, so that only the part inside
      // it changes place.
      CropNoteListToRange(other, true, true, true);
      MoveListNotes(context, *other, jumpDelta);
      other->start += jumpDelta;
      other->end += jumpDelta;
    }
  }
  // Without bars this is the whole move: the other notes keep their times and may overlap the
  // moved ones.
  MoveListNotes(context, list, delta);
  list.start += delta;
  list.end += delta;
  CloseGridAt(context.track, list.end);
  // Sorted last, since MoveListNotes finds the notes of both lists by index.
  SortTrackNotes(context.track, 0, false);
}

}  // namespace

int32_t AppendNoteCopy(int32_t sourceTrack, uint32_t note, int32_t destination, float offset)
{
  if (TrackAt(sourceTrack) == nullptr || note >= static_cast<uint32_t>(NoteCount(sourceTrack))) return -1;
  // The destination is used as given, so callers resolve it first. The new note is the last of the
  // array, hence the index count - 1.
  if (!WVAddNote(static_cast<uint32_t>(destination), 0)) return -1;
  NoteArray& target = TrackAt(destination)->noteArrays[0];
  const int32_t index = target.count - 1;
  NoteRecord& copy = target.notes[index];
  // The original is looked up after the slot was added, so that the reference fits the array as it
  // then stands when both tracks are the same.
  const NoteRecord& original = TrackAt(sourceTrack)->noteArrays[0].notes[note];
  if (!CopyNoteRecord(original, copy, true)) {
    // The slot just added is removed again, so a failed copy leaves no half-filled note behind.
    WVRemoveNote(static_cast<uint32_t>(destination), 0);
    return -1;
  }
  copy.flags &= ~kNoteCopyClearedFlags;
  // The copy must not answer to the original's script object, so it starts without one.
  copy.scriptObject.Reset();
  MoveNoteTimes(copy, offset);
  const HarmonicRecord* record = NoteAnalysis(copy);
  AddTrackInstrument(record != nullptr ? record->candidates[0].instrument : 0, false, destination, sourceTrack);
  return index;
}

int32_t MoveCopyNoteList(int32_t key, int32_t destination, bool withBars, bool copy, float time)
{
  RangeListContext context;
  if (!ResolveRangeList(key, context)) return -1;
  const int32_t target = destination < 0 ? context.track : ResolveTrack(destination);
  NoteList& list = *context.list;
  if (target < 0 || list.start < 0.0f || list.end < list.start) return -1;
  const bool sameTrack = target == context.track;
  time = std::max(time, 0.0f);
  if (copy && sameTrack && time > list.start + kOwnRangeMargin && time < list.end - kOwnRangeMargin) {
    // A target inside the list's own range would open the gap in the middle of the source, so it
    // snaps to the nearer edge. For 10 to 14, a time of 11 or 12 becomes 10 and 13 becomes 14.
    time = time <= (list.start + list.end) / 2.0f ? list.start : list.end;
  }
  // Compared after the clamp to zero and before any cut, so a move to the same place changes
  // nothing.
  if (!copy && sameTrack && time == list.start) return key;
  // Every copy must find a slot (and so must the parts of a split at time):
  // refused here, nothing has changed yet.
  if ((copy || !sameTrack) &&
      !CanTakeNotes(target, list.count + (withBars ? NotesSpanning(target, time) : 0))) {
    return -1;
  }
  // Cutting the source keeps the parts outside the range where they are. A copy leaves the source
  // alone.
  if (!copy) CropNoteListToRange(&list, true, true, true);
  int32_t result = key;
  if (copy || !sameTrack) {
    result = CopyListIntoTrack(context, target, withBars, copy, time);
  } else {
    MoveListWithinTrack(context, withBars, time);
  }
  UpdateBarLineEnd(context.track);
  if (target != context.track) UpdateBarLineEnd(target);
  return result;
}

int32_t MoveCopyTimeRange(int32_t key, int32_t destination, bool copy, float time)
{
  RangeListContext context;
  if (!ResolveRangeList(key, context)) return -1;
  TemporaryRangeList range(context.track, context.list->start, context.list->end);
  if (!range.Valid()) return -1;
  const int32_t result = MoveCopyNoteList(range.Key(), destination, true, copy, time);
  if (result < 0 || copy) return result;
  const NoteList* moved = FindNoteList(result);
  // A move keeps the key it was given, so the result is the temporary list itself. Its contents
  // must be taken over into the caller's list before it is deleted at the end of this function.
  if (moved == nullptr || !CopyNoteListInto(*context.list, moved, false)) return -1;
  context.list->track = moved->track;
  context.list->ripKey = moved->ripKey;
  return key;
}

bool MoveCopyBars(int32_t track, int32_t first, int32_t last, int32_t destinationBar, int32_t destination,
                  bool copy)
{
  const int32_t source = ResolveTrack(track);
  const int32_t target = destination < 0 ? source : ResolveTrack(destination);
  float start = 0.0f;
  float end = 0.0f;
  if (source < 0 || target < 0 || !BarRangeBounds(source, first, last, start, end, false, 0.0f)) return false;
  const float firstBarLength = BarLengthOf(*TrackAt(source), first);
  const bool sameTrackMove = target == source && !copy;
  float time = 0.0f;
  float unused = 0.0f;
  if (sameTrackMove && first < destinationBar && destinationBar < TrackAt(source)->barCount) {
    float rangeEnd = 0.0f;
    if (!BarRangeBounds(source, destinationBar, destinationBar + last - first, unused, rangeEnd, false,
                        firstBarLength)) {
      return false;
    }
    // For a move to a later place, the bars jumped over close up first, so the target is measured
    // from the end. With bar 0 at 0 to 2 and bar 1 at 2 to 5, moving bar 0 to 1 gives 5 - 2 = 3:
    // the old bar 1 takes 0 to 3 and the moved bar 3 to 5.
    time = rangeEnd - (end - start);
  } else if (!BarRangeBounds(target, destinationBar, destinationBar, time, unused, !sameTrackMove, firstBarLength)) {
    return false;
  }
  return OverTimeRange(source, start, end, false, [&](int32_t range) {
    const int32_t result = MoveCopyNoteList(range, target, true, copy, time);
    // The caller gets just a bool, so the list of the copies is dropped while its notes stay.
    if (copy && result >= 0) DeleteNoteList(result);
    return result >= 0;
  });
}

int32_t MoveCopyNote(int32_t track, uint32_t note, int32_t destination, bool copy, float time)
{
  const int32_t source = ResolveTrack(track);
  const int32_t target = destination < 0 ? source : ResolveTrack(destination);
  if (source < 0 || target < 0 || note >= static_cast<uint32_t>(NoteCount(source))) return -1;
  const uint32_t sourceKey = TrackRipKey(source);
  // A move inside the track keeps the note's slot: the array is not sorted here, so the same index
  // is answered.
  if (!copy && target == source) {
    UndoRecordNote(sourceKey, source, static_cast<int32_t>(note));
    NoteRecord& moved = TrackAt(source)->noteArrays[0].notes[note];
    MoveNoteTimes(moved, time - moved.start);
    ExtendBarLines(source, moved.end);
    return static_cast<int32_t>(note);
  }
  if (!CanTakeNotes(target, 1)) return -1;
  const int32_t index = AppendNoteCopy(source, note, target, time - TrackAt(source)->noteArrays[0].notes[note].start);
  if (index < 0) return -1;
  TrackRecord& grid = *TrackAt(target);
  NoteRecord& placed = grid.noteArrays[0].notes[index];
  placed.groupId = 0;
  if (grid.barCount == 0) {
    CloseGridAt(target, placed.end);
  } else {
    float& lastEnd = grid.barEnds[grid.barCount - 1];
    // The last bar is stretched to hold the note but never shortened: an end of 20 becomes 21.5
    // for a note ending there and stays 20 for one ending at 18.
    lastEnd = std::max(lastEnd, placed.end);
  }
  if (!copy) {
    UndoRecordNote(sourceKey, source, static_cast<int32_t>(note));
    // Moves inside one track have returned above, so this removes from another array and the index
    // in the target stays valid.
    DeleteNote(note, source, sourceKey, false);
  }
  UpdateBarLineEnd(source);
  if (target != source) UpdateBarLineEnd(target);
  return index;
}
