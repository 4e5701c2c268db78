/*
 * Answers whether notes are selected and changes the selection of the current track. The shared
 * list from NoteSelection() holds ascending note indices plus a time range, in which a negative
 * end means no range yet. Normally a note is selected when its index is in the list; in
 * cross-track mode the range alone decides, for the tracks that take part. A change checks the
 * note first, then updates images, list and range, and last tells the harmonic edit overlay.
 * Holding Option limits selecting and deselecting to the single note instead of its group.
 */
#include "document/note_selection.h"

#include <algorithm>
#include <vector>

#include "document/editing_hooks.h"
#include "document/interaction_hooks.h"
#include "document/note_accessors.h"
#include "document/note_groups.h"
#include "document/note_list.h"
#include "document/track_store.h"
#include "document/undo_modes.h"
#include "document/view_hooks.h"
#include "platform/key_state.h"

namespace {

constexpr double kCrossTrackLead = 0.0001;  // seconds a note may start before the range

TrackRecord* CurrentTrack() { return trackStore().current >= 0 ? TrackAt(trackStore().current) : nullptr; }

// Only the first note array is looked up. The unsigned comparison also turns away a negative index
// that was cast, since it becomes a huge number.
NoteRecord* NoteOf(TrackRecord& track, uint32_t note)
{
  NoteArray& notes = track.noteArrays[0];
  return note < static_cast<uint32_t>(notes.count) ? &notes.notes[note] : nullptr;
}

// With no track marked every track takes part; once one is marked, only marked tracks do.
bool TrackTakesPart(int32_t track)
{
  const TrackStore& store = trackStore();
  const bool anyMarked = std::any_of(store.marks, store.marks + store.count, [](uint8_t mark) { return mark != 0; });
  return !anyMarked || store.marks[track] != 0;
}

// The cross-track test: the range holds a note that starts at noteStart.
bool RangeHoldsStart(int32_t track, float noteStart, const NoteList& selection)
{
  // An empty range must be refused here: with start and end both 2.0, a note starting at 1.99995
  // would pass the test below because of the lead. The cleared range of -1 to -1 is refused the
  // same way.
  if (selection.start == selection.end || !TrackTakesPart(track)) return false;
  return noteStart >= selection.start - kCrossTrackLead && noteStart < selection.end;
}

// Both conditions are needed: the note's instrument is enabled and it is not flagged.
bool IsSelectable(NoteRecord& note, int32_t track)
{
  return IsNoteInstrumentEnabled(note, track) && !NoteInstrumentFlagged(note, track);
}

void DropHighlightAnimations()
{
  const document::ViewHooks& view = document::viewHooks();
  view.RemoveChordAnimations();
  view.RemoveMarkerAnimations();
}

bool IsHarmonicEditMode() { return document::interactionHooks().ViewMode() == kViewModeHarmonicEdit; }

// The harmonic edit overlay shows the note when exactly one is selected.
void FollowHarmonicEdit()
{
  if (!IsHarmonicEditMode()) return;
  const NoteList& selection = NoteSelection();
  document::interactionHooks().LoadHarmonicEditNote(
      selection.count == 1 ? static_cast<int32_t>(selection.items[0]) : -1, true);
}

// Widens the selection's own range to cover start..end.
void WidenSelectionRange(NoteList& selection, float start, float end)
{
  // The first note sets the range outright, since a minimum taken with -1 would keep the start at
  // -1. From the cleared range, a note at 3..4 gives 3..4, and a further one at 2..3.5 gives 2..4.
  if (selection.end < 0.0f) {
    selection.start = start;
    selection.end = end;
  } else {
    selection.start = std::min(selection.start, start);
    selection.end = std::max(selection.end, end);
  }
}

// The items from firstNew on were appended in any order: make all of them
// ascending again.
void KeepAscending(NoteList& list, int32_t firstNew)
{
  const auto items = list.items.begin();
  std::sort(items + firstNew, items + list.count);
  // The merge runs only when the two sorted runs overlap. Items 2 5 followed by new 9 3 become 2 5
  // | 3 9 after the sort; 5 is above 3, so the merge yields 2 3 5 9. It relies on the items before
  // firstNew being ascending already.
  if (firstNew > 0 && firstNew < list.count && items[firstNew - 1] > items[firstNew]) {
    std::inplace_merge(items, items + firstNew, items + list.count);
  }
}

void SetSelectionItems(NoteList& selection, const std::vector<bool>& chosen)
{
  const auto count = static_cast<uint32_t>(std::count(chosen.begin(), chosen.end(), true));
  // Rounds the count up to whole steps; with a step of 8, for example, 9 notes would ask for 16
  // places and 8 notes for 8.
  const uint32_t capacity = (count + kNoteListStep - 1) / kNoteListStep * kNoteListStep;
  if (!GrowNoteList(selection, capacity)) return;
  // Walking the table by index makes the list ascending without a sort. Items are appended at
  // selection.count, so the caller must have emptied the list before.
  for (uint32_t note = 0; note < chosen.size(); ++note) {
    if (chosen[note]) selection.items[static_cast<size_t>(selection.count++)] = note;
  }
}

}  // namespace

SelectionModes& selectionModes()
{
  static SelectionModes modes;
  return modes;
}

// --- Queries ------------------------------------------------------------------

bool IsTrackNoteRowSelected(int32_t track, int32_t note, int32_t row, uint32_t* position)
{
  // The row only has to be non-negative; it takes no further part in the test.
  if (note < 0 || row < 0) return false;
  const int32_t t = ResolveTrack(track);
  if (t < 0) return false;
  const NoteList& selection = NoteSelection();
  // The list holds indices of the current track only, so a note of another track can't be found in
  // it. In cross-track mode the answer comes from the range and position is left unwritten.
  if (selectionModes().crossTrack == 0) {
    if (t != trackStore().current) return false;
    return NoteListContains(selection, static_cast<uint32_t>(note), static_cast<int16_t>(position ? t : -1),
                            position);
  }
  const NoteRecord* record = NoteOf(trackStore().records[t], static_cast<uint32_t>(note));
  return record != nullptr && RangeHoldsStart(t, record->start, selection);
}

bool IsTrackNoteSelected(int32_t track, int32_t note, uint32_t* position)
{
  return IsTrackNoteRowSelected(track, note, 0, position);
}

bool IsNoteRowSelected(int32_t note, int32_t row, uint32_t* position)
{
  return IsTrackNoteRowSelected(trackStore().current, note, row, position);
}

bool IsNoteSelected(int32_t note, uint32_t* position) { return IsNoteRowSelected(note, 0, position); }

NoteRowEntry FindNoteRowEntry(int32_t track, const HarmonicRecord* record)
{
  const TrackRecord* owner = TrackAt(track);
  if (owner == nullptr || record == nullptr) return {};
  const NoteArray& notes = owner->noteArrays[0];
  for (int32_t n = 0; n < notes.count; ++n) {
    // The record is matched by address, not by content, so a copy of an analysis does not match.
    if (notes.notes[n].analysisCount != 0 && notes.notes[n].analysis.get() == record) return {n, 0};
  }
  return {};
}

bool IsNoteRowEntrySelected(int32_t track, const HarmonicRecord* record, uint32_t* position)
{
  if (record == nullptr) return false;
  const NoteRowEntry entry = FindNoteRowEntry(track, record);
  return IsTrackNoteRowSelected(track, entry.note, entry.row, position);
}

// --- Changes ------------------------------------------------------------------

bool SelectNoteRow(uint32_t note, int32_t row, bool markImage, float* start, float* end)
{
  TrackRecord* track = CurrentTrack();
  NoteRecord* record = track != nullptr ? NoteOf(*track, note) : nullptr;
  if (record == nullptr) return false;
  const int32_t t = trackStore().current;
  NoteList& selection = NoteSelection();
  // Room for at least one more item is made before anything is marked or added, so a failed
  // allocation leaves the selection unchanged.
  if (selection.count >= selection.Capacity() &&
      !GrowNoteList(selection, static_cast<uint32_t>(selection.Capacity() + kNoteListStep))) {
    return false;
  }
  if (!IsSelectable(*record, t) || IsNoteRowSelected(static_cast<int32_t>(note), row, nullptr)) return false;
  if (markImage) {
    document::viewHooks().MarkNoteImageSelected(*record, row, true);
    DropHighlightAnimations();
  }

  // An end of -1 stands for no range yet, as in the list itself, so the first note added replaces
  // it.
  float rangeStart = start != nullptr ? *start : -1.0f;
  float rangeEnd = end != nullptr ? *end : -1.0f;
  const int32_t firstNew = selection.count;
  if (IsKeyDown(kKeyOption)) {
    selection.items[static_cast<size_t>(selection.count++)] = note;
    // From no range, a note at 3..4 takes its start through the first test, and the maximum of -1
    // and 4 gives the end.
    if (rangeEnd < 0.0f || rangeStart > record->start) rangeStart = record->start;
    rangeEnd = std::max(rangeEnd, record->end);
  } else {
    // The group's notes join through the list's own adding, which also
    // moves the list's range: the range is the caller's or widens below.
    const float listStart = selection.start;
    const float listEnd = selection.end;
    SelectGroupOf(note, &rangeStart, &rangeEnd, t);
    selection.start = listStart;
    selection.end = listEnd;
  }
  // The list's own range widens only when the caller passes neither pointer. A caller that passes
  // one gets the range back through it and the list keeps its old one.
  if (start == nullptr && end == nullptr && rangeEnd >= 0.0f) WidenSelectionRange(selection, rangeStart, rangeEnd);
  if (start != nullptr) *start = rangeStart;
  if (end != nullptr) *end = rangeEnd;
  // This must precede the overlay update and the next query, as group notes may have been appended
  // out of order.
  KeepAscending(selection, firstNew);
  FollowHarmonicEdit();
  return true;
}

bool SelectNote(uint32_t note, bool markImage, float* start, float* end)
{
  return SelectNoteRow(note, 0, markImage, start, end);
}

bool DeselectNoteRow(uint32_t note, int32_t row, bool markImage)
{
  TrackRecord* track = CurrentTrack();
  const NoteRecord* record = track != nullptr ? NoteOf(*track, note) : nullptr;
  if (record == nullptr) return false;
  const int32_t t = trackStore().current;
  // The image is unmarked before the list is searched, so this happens even for a note that was
  // not selected.
  document::viewHooks().MarkNoteImageSelected(*record, row, false);
  if (markImage) DropHighlightAnimations();
  NoteList& selection = NoteSelection();
  const bool found = RemoveNoteFromList(0, t, note);
  if (found) FollowHarmonicEdit();
  // Back to no range, so that the next selected note starts a fresh one. While other notes remain,
  // the range is not narrowed here.
  if (selection.count == 0) {
    selection.start = -1.0f;
    selection.end = -1.0f;
  }
  if (!IsKeyDown(kKeyOption)) DeselectGroupOf(note, t);
  return found;
}

bool DeselectNote(uint32_t note, bool markImage) { return DeselectNoteRow(note, 0, markImage); }

void ToggleNoteSelection(uint32_t note)
{
  if (IsNoteSelected(static_cast<int32_t>(note), nullptr)) {
    DeselectNote(note, true);
  } else {
    SelectNote(note, false, nullptr, nullptr);
  }
}

void ClearSelection(bool withRange)
{
  // Without a current track (after a document reset) the list is emptied
  // all the same, so that no stale index outlives its Rip.
  NoteList& selection = NoteSelection();
  // The images are unmarked while the list still has its count; indices beyond the track's notes
  // are skipped.
  if (TrackRecord* track = CurrentTrack()) {
    for (int32_t i = 0; i < selection.count; ++i) {
      if (const NoteRecord* record = NoteOf(*track, selection.items[static_cast<size_t>(i)])) {
        document::viewHooks().MarkNoteImageSelected(*record, 0, false);
      }
    }
  }
  document::editingHooks().LeaveTransferMode(false);
  selection.count = 0;
  if (withRange) {
    selection.start = -1.0f;
    selection.end = -1.0f;
    selectionModes().timeRange = 0;
  }
  if (IsHarmonicEditMode()) document::interactionHooks().LoadHarmonicEditNote(-1, true);
  DropHighlightAnimations();
}

// Selects as SelectNote would for each note in index order, with the notes
// chosen so far in a table rather than searched in the list, so that a
// large track is selected in one pass.
void SelectAllNotes(bool onlyHarmonic, bool onlyPercussion)
{
  // Clearing with the range matters twice: the table is later written into an empty list, and the
  // range grows from nothing.
  ClearSelection(true);
  TrackRecord* track = CurrentTrack();
  if (track == nullptr || track->noteArrays[0].count == 0) return;
  const int32_t t = trackStore().current;
  NoteArray& notes = track->noteArrays[0];
  NoteList& selection = NoteSelection();
  const bool filtered = onlyHarmonic || onlyPercussion;
  const bool alone = IsKeyDown(kKeyOption);
  const bool crossTrack = selectionModes().crossTrack != 0;
  std::vector<bool> chosen(static_cast<size_t>(notes.count));
  // A group member whose instrument is not enabled stays out of the table but still widens the
  // range; a flagged one does neither.
  const auto choose = [&](uint32_t note) {
    NoteRecord& record = notes.notes[note];
    if (NoteInstrumentFlagged(record, t)) return;
    if (IsNoteInstrumentEnabled(record, t)) chosen[note] = true;
    WidenSelectionRange(selection, record.start, record.end);
  };
  for (uint32_t note = 0; note < chosen.size(); ++note) {
    NoteRecord& record = notes.notes[note];
    // With only onlyHarmonic set this skips percussion notes; with onlyPercussion set it skips all
    // others, even if both are set.
    if (filtered && IsPercussionNote(record) != onlyPercussion) continue;
    if (!IsSelectable(record, t)) continue;
    // In cross-track mode the range grown so far decides: after a note at 1..3, one starting at 2
    // already counts as selected and is passed over.
    if (crossTrack ? RangeHoldsStart(t, record.start, selection) : chosen[note]) continue;
    if (alone) {
      choose(note);
      continue;
    }
    // The filter is applied to the note that leads here, not to the members it brings along.
    for (const uint32_t member : NotesActingWith(*track, note)) {
      if (!chosen[member]) choose(member);
    }
  }
  SetSelectionItems(selection, chosen);
  FollowHarmonicEdit();
}

// --- Stepping -----------------------------------------------------------------

int32_t NextShownTrackNote(int32_t track, int32_t index)
{
  const int32_t t = ResolveTrack(track);
  if (t < 0) return 0;
  NoteArray& notes = trackStore().records[t].noteArrays[0];
  // A negative index starts at the first note. When no enabled note follows, the note count is
  // returned as the end mark, which is not a valid index.
  for (int32_t n = std::max(index, 0); n < notes.count; ++n) {
    if (IsNoteInstrumentEnabled(notes.notes[n], t)) return n;
  }
  return notes.count;
}

int32_t NextShownNote(int32_t index) { return NextShownTrackNote(trackStore().current, index); }

int32_t PreviousShownTrackNote(int32_t track, int32_t index)
{
  const int32_t t = ResolveTrack(track);
  if (t < 0) return -1;
  NoteArray& notes = trackStore().records[t].noteArrays[0];
  // An index past the end starts at the last note: 10 among 4 notes begins at 3. With no notes the
  // start is -1 and the loop does not run.
  for (int32_t n = std::min(index, notes.count - 1); n >= 0; --n) {
    if (IsNoteInstrumentEnabled(notes.notes[n], t)) return n;
  }
  return -1;
}

int32_t PreviousShownNote(int32_t index) { return PreviousShownTrackNote(trackStore().current, index); }
