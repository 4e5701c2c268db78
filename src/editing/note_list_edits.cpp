/*
 * Edits the notes and bar lines that a note list or a time range covers. The list operations turn
 * a key into a RangeListContext with ResolveRangeList, mostly cut the notes at the range so that
 * none sticks out, and then work on the track's noteArrays[0]. The range and bar forms call
 * OverListRange, OverTimeRange or OverBars, which hand the key of a temporary list to the same
 * list operations. Lists name notes by index, so operations that sort the track do it after their
 * last use of an index. Mixing in builds on AppendNoteCopy and MoveCopyNote.
 */
#include "editing/note_list_edits.h"

#include <algorithm>
#include <vector>

#include "document/bar_lines.h"
#include "document/interaction_hooks.h"
#include "document/note_id_set.h"
#include "document/note_list.h"
#include "document/note_record.h"
#include "document/note_table.h"
#include "document/rip_list.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "document/undo_store.h"
#include "editing/note_list_move_copy.h"
#include "editing/note_list_stretch.h"
#include "editing/note_reverse.h"
#include "editing/range_grid.h"
#include "notes/note_split.h"

namespace {

// Repeats the bar lines (origin included) inside the shifted range
// [start, end] at their time less the shift, while the grid has room.
void RepeatBarLinesInGap(int32_t track, float start, float end, float shift)
{
  int32_t first = 0;
  int32_t last = 0;
  BarsInRange(track, first, last, start, end);
  // The times are collected before the first insert, because inserting lines changes the grid that
  // first and last index into. With a shift of 4 and a range of 8 to 12, a line at 10 is repeated
  // at 6.
  std::vector<float> lines;
  for (int32_t line = first; line <= last; ++line) lines.push_back(GridLineTime(*TrackAt(track), line) - shift);
  for (const float line : lines) {
    if (!InsertBarLine(track, line)) break;
  }
}

// Moves each note of the list by semitones chosen per note, through the
// interaction layer's pitch drag: no glides, the whole row, re-phased, the
// harmonics not re-spread.
template <typename Semitones>
bool DragListPitch(int32_t key, Semitones semitones)
{
  RangeListContext context;
  if (!ResolveRangeList(key, context)) return false;
  if (!CropNoteListToRange(context.list, true, true, true)) return false;
  const NoteArray& notes = context.record->noteArrays[0];
  for (int32_t i = 0; i < context.list->count; ++i) {
    const uint32_t note = context.list->items[i];
    // Indexes beyond the array are skipped, so a stale list entry cannot reach foreign memory.
    if (note >= static_cast<uint32_t>(notes.count)) continue;
    // The undo record has to come before the drag, while the note still has its old pitch. The
    // semitones are then worked out from that pitch, note by note.
    UndoRecordNote(context.ripKey, context.track, static_cast<int32_t>(note));
    document::interactionHooks().DragNotePitch(context.track, note, false, false, false, false,
                                               semitones(notes.notes[note]), true, false, false, -1, -1, true, false);
  }
  return true;
}

}  // namespace

bool DeleteNoteListNotes(int32_t key, bool closeGap)
{
  RangeListContext context;
  if (!ResolveRangeList(key, context)) return false;
  // The bounds are kept by value, since closing the gap needs them after the list's notes are
  // deleted.
  const float start = context.list->start;
  const float end = context.list->end;
  CropNoteListToRange(context.list, true, true, true);
  if (!DeleteNotesOfList(context)) return false;
  // A range no longer than the tolerance leaves no gap worth closing; the notes are gone by then,
  // so the answer is still true.
  if (!closeGap || end <= start + kRangeTolerance) return true;
  int32_t first = 0;
  int32_t last = 0;
  BarsInRange(context.track, first, last, start, end);
  // The lines inside the range go before the shift, otherwise later lines would land among them.
  // For a range of 4 to 6 the shift is -2, and a note at 7 comes to 5.
  RemoveBarLines(context.track, first, last);
  // When the origin itself lies in the range it is placed at the start, the point where the later
  // material joins on.
  if (first == kOriginLine) context.record->gridOrigin = start;
  ShiftTimesAfter(context.track, false, end, start - end);
  UpdateBarLineEnd(context.track);
  return true;
}

bool DeleteNoteListRange(int32_t key, bool storeUndo)
{
  return OverListRange(key, false, [&](int32_t range) {
    if (storeUndo) {
      const NoteIdSet set = NoteIdSetFromList(false, FindNoteList(range));
      if (!StoreEditUndoStep(&set, NoteListTrack(*FindNoteList(range)), false)) return false;
    }
    return DeleteNoteListNotes(range, true);
  });
}

bool DeleteBars(int32_t track, int32_t first, int32_t last)
{
  return OverBars(track, first, last, false, [](int32_t range) { return DeleteNoteListNotes(range, true); });
}

int32_t InsertTimeAtList(int32_t key, bool openGap, bool withBars)
{
  RangeListContext context;
  if (!ResolveRangeList(key, context)) return -1;
  const float start = context.list->start;
  const float end = context.list->end;
  // The end is left uncut: a note crossing the start is split so that its later part can move with
  // the gap, while one that runs over the end moves as a whole.
  if (end < start || !CropNoteListToRange(context.list, true, false, true)) return -1;
  NoteList* gap = AppendNewNoteList(static_cast<int16_t>(context.track), openGap ? 1 : kNoteListStep, 0);
  if (gap == nullptr) return -1;
  if (openGap) {
    const float length = end - start;
    // Everything from start on moves, the range's own notes included. With a range of 4 to 6, a
    // note at 5 goes to 7 and the range's bar lines are found at 6 to 8, from where the next step
    // repeats them at 4 to 6.
    ShiftTimesAfter(context.track, false, start, length);
    if (withBars) RepeatBarLinesInGap(context.track, start + length, end + length, length);
    UpdateBarLineEnd(context.track);
  }
  // The new list gets the original bounds but no items; after a gap was opened they frame the
  // empty space.
  gap->start = start;
  gap->end = end;
  return static_cast<int32_t>(gap->key);
}

int32_t InsertTimeAtNoteList(int32_t key, bool withBars)
{
  return OverListRange(key, -1, [&](int32_t range) { return InsertTimeAtList(range, true, withBars); });
}

bool InsertBars(int32_t track, int32_t first, int32_t last)
{
  TrackRecord* record = TrackAt(track);
  if (record == nullptr) return false;
  // BarRangeBounds may lengthen the grid to reach the asked bars, so the count before it tells how
  // many it added.
  const int32_t before = record->barCount;
  float start = 0.0f;
  float end = 0.0f;
  if (!BarRangeBounds(track, first, last, start, end, false, 0.0f)) return false;
  const int32_t addedByLookup = record->barCount - before;
  const int32_t gap = OverTimeRange(track, start, end, -1, [](int32_t range) { return InsertTimeAtList(range, true, true); });
  if (gap < 0) return false;
  DeleteNoteList(gap);
  RemoveBarLines(track, record->barCount - addedByLookup, record->barCount - 1);
  return true;
}

int32_t MixInNoteList(int32_t key, int32_t destination, float time, float newEnd)
{
  RangeListContext context;
  if (!ResolveRangeList(key, context)) return -1;
  const int32_t target = destination < 0 ? context.track : ResolveTrack(destination);
  const NoteList& list = *context.list;
  if (target < 0 || list.end < list.start) return -1;
  // Room for all copies is checked before the first one is made.
  if (TrackAt(target)->noteArrays[0].count + list.count > kMaxNotesPerArray) return -1;
  NoteList* copies = AppendNewNoteList(static_cast<int16_t>(target), static_cast<uint32_t>(std::max(list.count, 1)), 0);
  if (copies == nullptr) return -1;
  // A list from 10 to 12 mixed in at 4 has an offset of -6, and its copies span 4 to 6 until they
  // are stretched.
  const float offset = time - list.start;
  copies->start = time;
  copies->end = list.end + offset;
  for (int32_t i = 0; i < list.count; ++i) {
    const int32_t index = AppendNoteCopy(context.track, list.items[i], target, offset);
    if (index < 0 || !AppendListItem(*copies, static_cast<uint32_t>(index))) return -1;
    // The copies leave the originals' group, so group membership does not tie them to the source
    // notes.
    TrackAt(target)->noteArrays[0].notes[index].groupId = 0;
  }
  // The copies are cut rather than the source, whose notes stay whole. This comes before the
  // stretch, which then scales just the material inside the range.
  CropNoteListToRange(copies, true, true, false);
  StretchNoteListToEnd(static_cast<int32_t>(copies->key), false, newEnd);
  return static_cast<int32_t>(copies->key);
}

int32_t MixInTimeRange(int32_t sourceKey, int32_t destinationKey)
{
  RangeListContext destination;
  if (!ResolveRangeList(destinationKey, destination)) return -1;
  const float start = destination.list->start;
  const float end = destination.list->end;
  // The destination's bounds serve as time and new end, so the source is stretched to fill them: 2
  // seconds put on a range of 4 seconds become twice as long.
  return OverListRange(sourceKey, -1,
                       [&](int32_t range) { return MixInNoteList(range, destination.track, start, end); });
}

int32_t MixInAtBars(int32_t sourceKey, int32_t destination, int32_t first, int32_t last)
{
  float start = 0.0f;
  float end = 0.0f;
  if (!BarRangeBounds(destination, first, last, start, end, false, 0.0f)) return -1;
  return OverListRange(sourceKey, -1,
                       [&](int32_t range) { return MixInNoteList(range, ResolveTrack(destination), start, end); });
}

int32_t MixInNote(int32_t track, uint32_t note, int32_t destination, float time)
{
  return MoveCopyNote(track, note, destination, true, time);
}

int32_t MixInNoteAtTimeRange(int32_t track, uint32_t note, int32_t destinationKey)
{
  RangeListContext destination;
  if (!ResolveRangeList(destinationKey, destination)) return -1;
  return MixInNote(track, note, destination.track, destination.list->start);
}

int32_t MixInNoteAtBar(int32_t track, uint32_t note, int32_t destination, int32_t bar)
{
  float start = 0.0f;
  float end = 0.0f;
  if (!BarBounds(destination, bar, start, end, 0.0f)) return -1;
  return MixInNote(track, note, destination, start);
}

int32_t MixInNoteAtBars(int32_t track, uint32_t note, int32_t destination, int32_t first, int32_t last)
{
  const int32_t target = destination < 0 ? ResolveTrack(track) : ResolveTrack(destination);
  if (target < 0) return -1;
  NoteList* copies = AppendNewNoteList(static_cast<int16_t>(target), 0, 0);
  if (copies == nullptr) return -1;
  for (int32_t bar = first; bar <= last; ++bar) {
    float start = 0.0f;
    float end = 0.0f;
    if (!BarBounds(target, bar, start, end, 0.0f)) break;
    const int32_t index = MixInNote(track, note, target, start);
    if (index < 0) break;
    const NoteRecord& copy = TrackAt(target)->noteArrays[0].notes[index];
    // The list's range grows with the copies: it starts at the first copy and ends where the
    // latest one ends, not at the bar bounds.
    if (copies->count == 0) copies->start = copy.start;
    copies->end = copy.end;
    if (!AppendListItem(*copies, static_cast<uint32_t>(index))) break;
  }
  const int32_t key = static_cast<int32_t>(copies->key);
  if (copies->count == 0) {
    DeleteNoteList(key);
    return -1;
  }
  // Sorting waits until the loop is over. Earlier it could renumber the notes, and both the source
  // index and the indexes just stored would then be wrong.
  SortTrackNotes(target, 0, false);
  return key;
}

bool AdjustNoteListPitch(int32_t key, float semitones)
{
  return DragListPitch(key, [semitones](const NoteRecord&) { return semitones; });
}

bool SetNoteListPitch(int32_t key, float noteNumber)
{
  const float target = std::clamp(noteNumber, AnalysisTiming.lowestNotePitch, AnalysisTiming.highestNotePitch);
  // The distance differs per note: with a target of 60, a note at 57 moves up 3 and one at 62
  // moves down 2.
  return DragListPitch(key, [target](const NoteRecord& note) { return target - note.pitch; });
}

bool ReverseNoteList(int32_t key, bool mirror)
{
  RangeListContext context;
  if (!ResolveRangeList(key, context)) return false;
  const float start = context.list->start;
  const float end = context.list->end;
  if (!CropNoteListToRange(context.list, true, true, true)) return false;
  NoteArray& notes = context.record->noteArrays[0];
  // Mirrors a time about the middle of the range: in 10 to 14, the time 11 becomes 13.
  const auto reflect = [&](float t) { return end - (t - start); };
  for (int32_t i = 0; i < context.list->count; ++i) {
    const uint32_t note = context.list->items[i];
    if (note >= static_cast<uint32_t>(notes.count)) continue;
    UndoRecordNote(context.ripKey, context.track, static_cast<int32_t>(note));
    ReverseNoteFrames(note, -1, -1, nullptr, context.track, true);
    if (!mirror) continue;
    NoteRecord& reversed = notes.notes[note];
    // The old end becomes the new start. In a range of 10 to 14, a note from 10.5 to 12 is moved
    // to 12 to 13.5 and keeps its length.
    const float newStart = reflect(reversed.end);
    MoveNoteTimes(reversed, newStart - reversed.start);
  }
  // Without mirroring no note or line has changed its time, so there is nothing to sort.
  if (!mirror) return true;
  int32_t first = 0;
  int32_t last = 0;
  // Lines strictly inside (start + 0.002, end).
  BarsInRange(context.track, first, last, start + 0.003f, end + kRangeTolerance);
  for (int32_t line = first; line <= last; ++line) {
    // A negative line number stands for the grid origin, which is stored apart from barEnds.
    float& t = line < 0 ? context.record->gridOrigin : context.record->barEnds[line];
    t = reflect(t);
  }
  // Mirroring turns the order of the lines and notes around, so both are sorted again.
  SortBarTimes(context.track, kOriginLine, -1);
  SortTrackNotes(context.track, 0, false);
  return true;
}

bool ReverseTimeRange(int32_t key)
{
  return OverListRange(key, false, [](int32_t range) { return ReverseNoteList(range, true); });
}

bool ReverseBars(int32_t track, int32_t first, int32_t last)
{
  return OverBars(track, first, last, false, [](int32_t range) { return ReverseNoteList(range, true); });
}

bool PlayTimeRange(int32_t key)
{
  // The key belongs to a temporary list that is deleted after the call, so it must not be kept for
  // later use.
  return OverListRange(key, false, [](int32_t range) { return PlayNoteList(range); });
}

bool PlayBars(int32_t track, int32_t first, int32_t last)
{
  return OverBars(track, first, last, false, [](int32_t range) { return PlayNoteList(range); });
}
