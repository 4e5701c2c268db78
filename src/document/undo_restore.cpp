/*
 * Takes the current track back or forward one step, rebuilding its notes, harmonic records, bar
 * grid, selection and modes from the step's files and its slot in memory. Undo, once it has tried
 * to store a redo step, and Redo choose a slot by moving the ring's current; RestoreUndoStep
 * restores the slot it names, and on failure they move it back. RestoreLocked lifts the records
 * out of the notes before the snapshot is read, hands them back by note id, then puts the step's
 * stored records over them. The table kept on the way tells scripts and note lists where each old
 * note went.
 */
#include "document/undo_restore.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "document/audio_hooks.h"
#include "document/document_lock_hold.h"
#include "document/document_state.h"
#include "document/editing_hooks.h"
#include "document/interaction_hooks.h"
#include "document/note_list.h"
#include "document/note_phases.h"
#include "document/panes_hooks.h"
#include "document/rip_file.h"
#include "document/rip_list.h"
#include "document/scripting_hooks.h"
#include "document/track_store.h"
#include "document/undo_modes.h"
#include "document/undo_ring.h"
#include "document/undo_step_files.h"
#include "document/undo_store.h"
#include "document/view_hooks.h"
#include "platform/alerts.h"
#include "platform/input.h"
#include "platform/locks.h"

namespace {

// Marks a table entry whose note had no record before the restore, or whose record no restored
// note took; NoteMap turns it into kRemovedNote.
constexpr uint32_t kGoneNoteId = 0xffffffffu;
constexpr float kBarTolerance = 1e-4f;

// The harmonic records taken out of a track's notes before its snapshot is
// read back, with the relink table the scripts and the note lists follow.
struct RememberedNotes {
  // The table and the records run in parallel, one entry per old note even where it had no record,
  // so an index from byId fits both.
  std::vector<document::NoteRelinkEntry> table;          // per note before the restore
  std::vector<std::unique_ptr<HarmonicRecord>> records;  // per note before the restore
  std::unordered_map<uint32_t, size_t> byId;             // note id -> entry
};

RememberedNotes TakeRecords(NoteArray& array)
{
  RememberedNotes remembered;
  for (int32_t i = 0; i < array.count; ++i) {
    // Moving the record out leaves the note empty, so replacing the notes while the snapshot is
    // read cannot free it.
    std::unique_ptr<HarmonicRecord> record = std::move(array.notes[i].analysis);
    const uint32_t id = record ? record->noteId : kGoneNoteId;
    if (record) remembered.byId.emplace(id, remembered.table.size());
    remembered.table.push_back({i, id, 0});
    remembered.records.push_back(std::move(record));
  }
  return remembered;
}

// After a failed read, when the notes are still those the records came from.
void PutRecordsBack(NoteArray& array, RememberedNotes& remembered)
{
  // Matches by position alone, so it holds only while the array still has the notes TakeRecords
  // saw, in the same order.
  for (size_t i = 0; i < remembered.records.size(); ++i) array.notes[i].analysis = std::move(remembered.records[i]);
}

// Gives each restored note the remembered record with its note id (each
// record once); records nobody takes are freed and their notes marked gone.
void RelinkRecords(NoteArray& array, RememberedNotes& remembered)
{
  for (int32_t j = 0; j < array.count; ++j) {
    NoteRecord& note = array.notes[j];
    // The link id is used up here: it is zeroed whether or not a record is found. A second note
    // with the same id finds the record already moved out and gets none.
    const auto found = remembered.byId.find(std::exchange(note.analysisLinkId, 0u));
    if (found == remembered.byId.end() || !remembered.records[found->second]) continue;
    note.analysis = std::move(remembered.records[found->second]);
    // With old ids 5, 6, 7 and restored notes linked to 5 and 7, the entry for 5 gets index 0 and
    // the one for 7 gets index 1; the loop below marks 6 as gone.
    remembered.table[found->second].noteIndex = j;
  }
  for (size_t i = 0; i < remembered.records.size(); ++i) {
    if (!remembered.records[i]) continue;
    remembered.records[i].reset();
    remembered.table[i].noteId = kGoneNoteId;
  }
}

// Puts the records the step stored into their notes. A key that names no
// loaded track ends the list.
void ApplyStoredRecords(std::vector<UndoNoteData>& stored, uint32_t key, int32_t track, RememberedNotes& remembered)
{
  for (UndoNoteData& data : stored) {
    // The step's own key is resolved without a lookup; a note stored under another key goes to the
    // track that holds that Rip now.
    const int32_t noteTrack = data.key == key ? track : TrackOfRipKey(data.key);
    TrackRecord* record = noteTrack >= 0 ? TrackAt(noteTrack) : nullptr;
    if (record == nullptr) return;
    NoteArray& array = record->noteArrays[0];
    // Unlike a key without a track, a position outside the note array skips just this one record.
    if (data.position < 0 || data.position >= array.count) continue;
    NoteRecord& note = array.notes[data.position];
    if (note.analysis) {
      // The lookup must come before the assignment below, which frees the record the note holds
      // and its id with it. The found mark tells the scripts that the old note is still there but
      // its record was replaced.
      const auto found = remembered.byId.find(note.analysis->noteId);
      if (found != remembered.byId.end()) remembered.table[found->second].found = 1;
    }
    // A stored note without a record carries null here, which clears the record the note had.
    note.analysis = std::move(data.record);
    // Phases marked stale are computed again with the frame duration of the note's own track, and
    // the mark is cleared so that this happens once.
    if (note.analysis && (note.analysis->flags & kHarmonicPhasesStale) != 0) {
      RebuildHarmonicPhases(note.analysis.get(), noteTrack, false, record->secondsPerFrame);
      note.analysis->flags &= static_cast<uint16_t>(~kHarmonicPhasesStale);
    }
  }
}

// Where each note before the restore went, for the note lists.
std::vector<uint32_t> NoteMap(const RememberedNotes& remembered)
{
  // Indexed by the note's position before the restore. In the example of ids 5, 6, 7 the map is 0,
  // kRemovedNote, 1.
  std::vector<uint32_t> map;
  for (const document::NoteRelinkEntry& entry : remembered.table) {
    map.push_back(entry.noteId == kGoneNoteId ? kRemovedNote : static_cast<uint32_t>(entry.noteIndex));
  }
  return map;
}

struct BarGridCopy {
  std::vector<float> ends;
  float origin = 0.0f;
};

// Taken by value because reading the snapshot puts the restored grid into the same track record.
BarGridCopy CopyBarGrid(const TrackRecord& track)
{
  BarGridCopy copy;
  if (track.barEnds) copy.ends.assign(track.barEnds.get(), track.barEnds.get() + std::max(track.barCount, 0));
  copy.origin = track.gridOrigin;
  return copy;
}

// Tells the scripts that the bars from the first one that moved were
// removed and the restored ones inserted.
void ReportChangedBars(uint32_t key, const BarGridCopy& before, const TrackRecord& after)
{
  const int32_t oldCount = static_cast<int32_t>(before.ends.size());
  const int32_t newCount = after.barEnds ? after.barCount : 0;
  const auto same = [&](int32_t bar) {
    return std::fabs(before.ends[static_cast<size_t>(bar)] - after.barEnds[bar]) < kBarTolerance;
  };
  int32_t first = 0;
  // When the origin has moved, first stays 0 and the whole grid is reported as changed, even if
  // the bar ends agree.
  if (std::fabs(before.origin - after.gridOrigin) < kBarTolerance) {
    const int32_t common = std::min(oldCount, newCount);
    while (first < common && same(first)) ++first;
  }
  if (first == oldCount && first == newCount) return;
  // For old ends 1, 2, 3 and new ends 1, 2.5, 3, 4, first is 1: the calls report -2 bars and then
  // +3 bars at bar 1, which takes the scripts from 3 bars to 4.
  document::scriptingHooks().ShiftBarObjects(key, first, first - oldCount);
  document::scriptingHooks().ShiftBarObjects(key, first, newCount - first);
}

void RestoreSelection(const UndoSlot& slot)
{
  NoteList& selection = NoteSelection();
  const size_t wanted = slot.selection.size();
  if (wanted > selection.items.size()) {
    // Rounds up to whole growth steps, so one item beyond a full step asks for another whole step.
    const size_t steps = (wanted + kNoteListStep - 1) / kNoteListStep;
    GrowNoteList(selection, static_cast<uint32_t>(steps * kNoteListStep));
  }
  // If the list is still too short after growing, the selection is cut to what fits rather than
  // written past the end.
  const size_t kept = std::min(wanted, selection.items.size());
  std::copy_n(slot.selection.begin(), kept, selection.items.begin());
  selection.count = static_cast<int32_t>(kept);
  selection.start = slot.selectionStart;
  selection.end = slot.selectionEnd;
  document::InteractionHooks& view = document::interactionHooks();
  view.SetSelectedBars(slot.selectedBars.data(), static_cast<int32_t>(slot.selectedBars.size()));
  // The third byte stays as it is.
  std::array<uint8_t, 4> bytes = view.SelectionBytes();
  bytes[0] = slot.selectionBytes[0];
  bytes[1] = slot.selectionBytes[1];
  bytes[3] = slot.selectionBytes[3];
  view.SetSelectionBytes(bytes);
}

void ClearRestoredSelection()
{
  NoteList& selection = NoteSelection();
  selection.count = 0;
  selection.start = -1.0f;
  selection.end = -1.0f;
  document::interactionHooks().SetSelectedBars(nullptr, 0);
  // Here all four bytes become 0, the third included, unlike in RestoreSelection.
  document::interactionHooks().SetSelectionBytes({});
}

// The view and selection state of the step, then the modes set again.
void RestoreViewState(const UndoSlot& slot, TrackRecord& track, UndoRing& ring, bool keepView)
{
  document::InteractionHooks& view = document::interactionHooks();
  // The modes in force now are the defaults, so a restore that keeps the view, or whose step was
  // not of the current track, sets the same modes again.
  int32_t playbackMode = PlaybackMode();
  int32_t viewMode = view.ViewMode();
  // A step stored while another track was current has no view state in its slot, so the selection
  // is cleared, even with keepView: its indices may not fit the restored notes.
  if (!slot.heldCurrentTrack) {
    ClearRestoredSelection();
  } else if (!keepView) {
    document::viewHooks().SetHorizontalZoom(slot.timeAxis.zoom);
    document::viewHooks().StepSmoothScroll();
    // Comes after the smooth scroll step so that the recorded axis is what remains.
    document::viewHooks().SetTimeAxis(slot.timeAxis);
    RestoreSelection(slot);
    if (TrackRecord* held = TrackAt(slot.currentTrack)) held->frameCount = slot.frameCount;
    document::audioHooks().SetLoadedLength(slot.loadedLength);
    playbackMode = slot.playbackMode;
    viewMode = slot.viewMode;
    documentState().fileValues.buildValue = slot.buildValue;
  }
  track.savedSelectionKey = slot.savedSelectionKey;
  ring.scaleChangeFlag = 0;
  SetPlaybackMode(playbackMode, false);
  ResetScaleMode(false);
  SetViewMode(viewMode);
}

// The restore under the DocumentLock; false, with the track as it was, when
// a file of the step cannot be read whole.
bool RestoreLocked(int32_t t, uint32_t key, UndoRing& ring, bool fromUndo, bool keepView)
{
  const UndoStepFiles files = UndoStepFilesAt(key, ring.current, fromUndo);
  // Read in full before the track is touched, so a damaged note file ends the restore with nothing
  // to put back.
  std::optional<std::vector<UndoNoteData>> stored = ReadUndoNotes(files.notes.text);
  if (!stored) return false;
  TrackRecord& track = trackStore().records[t];
  RememberedNotes remembered = TakeRecords(track.noteArrays[0]);
  const BarGridCopy bars = CopyBarGrid(track);
  if (OpenRipFile(files.snapshot.text, true, true, true, false, -1, -1, false) < 0) {
    PutRecordsBack(track.noteArrays[0], remembered);
    return false;
  }
  // Relinking must come first: the stored records then replace the ones just handed back, and the
  // table needs both passes done before the scripts see it.
  RelinkRecords(track.noteArrays[0], remembered);
  ApplyStoredRecords(*stored, key, t, remembered);
  document::scriptingHooks().NotifyScriptsNotesRelinked(key, remembered.table.data(),
                                                        static_cast<int32_t>(remembered.table.size()));
  ReportChangedBars(key, bars, track);
  const std::vector<uint32_t> map = NoteMap(remembered);
  RemapNoteLists(map.data(), static_cast<uint32_t>(map.size()), t);
  // Runs after the note lists were remapped, since the slot's selection already counts in the
  // restored notes and must not go through the map of old positions.
  RestoreViewState(ring.slots[static_cast<size_t>(ring.current)], track, ring, keepView);
  return true;
}

// What a restore ends with once the document is released.
void FinishRestore()
{
  document::InteractionHooks& view = document::interactionHooks();
  document::viewHooks().ResetSmoothScroll();
  const NoteList& selection = NoteSelection();
  // The harmonic editor may still show the record from before the restore, so its note is loaded
  // again; this needs exactly one selected note to name it.
  if (view.HarmonicEditHasNote() && selection.count == 1) {
    view.LoadHarmonicEditNote(static_cast<int32_t>(selection.items[0]), true);
  }
  SetTrackModified(-1, 1);
}

// The ring's indices without its slots; Undo saves the one slot it may overwrite separately.
struct RingPosition {
  int32_t stepCount;
  int32_t oldest;
  int32_t current;
};

RingPosition PositionOf(const UndoRing& ring) { return {ring.stepCount, ring.oldest, ring.current}; }

void MoveRingTo(UndoRing& ring, const RingPosition& position)
{
  ring.stepCount = position.stepCount;
  ring.oldest = position.oldest;
  ring.current = position.current;
}

// The current track's history; null without a current track or a history.
UndoRing* CurrentTrackRing()
{
  const int32_t t = ResolveTrack(-1);
  return t >= 0 ? FindTrackUndoRing(t) : nullptr;
}

// The same once a script's step still open has been closed.
UndoRing* CurrentHistory()
{
  const int32_t t = ResolveTrack(-1);
  // Closing can put the pending step into the ring, so it is done before the callers ask whether
  // there is a step to undo or redo.
  if (t >= 0) CloseUndoFiles(TrackRipKey(t));
  return CurrentTrackRing();
}

}  // namespace

bool UndoAllowedNow()
{
  return document::interactionHooks().DragMode() == 0 && !MainMouseTracker().State().armed &&
         !document::panesHooks().IsInstrumentPaneTracking() && !document::editingHooks().IsNoteEditScopeActive();
}

bool CanUndo()
{
  const UndoRing* ring = CurrentTrackRing();
  return ring != nullptr && RingHasUndoStep(*ring) && UndoAllowedNow();
}

bool CanRedo()
{
  const UndoRing* ring = CurrentTrackRing();
  return ring != nullptr && RingHasRedoStep(*ring) && UndoAllowedNow();
}

void Undo(bool keepView)
{
  UndoRing* ring = CurrentHistory();
  if (ring == nullptr || !CanUndo()) {
    PlatformBeep();
    return;
  }
  const int32_t t = ResolveTrack(-1);
  const RingPosition before = PositionOf(*ring);
  // A copy, not a reference, because storing the redo step writes its own view state into this
  // slot.
  const UndoSlot replaced = ring->slots[static_cast<size_t>(before.current)];
  // The redo step holds just the notes this undo will change, as found by ReadUndoNoteIds, not the
  // whole track.
  NoteIdSet redoNotes = InitNoteIdSet(t);
  const UndoStoreOutcome redo = ReadUndoNoteIds(redoNotes)
                                    ? StoreUndoStepOutcome(&redoNotes, true, t, false, true)
                                    : UndoStoreOutcome::Failed;
  // Any other outcome ends the command here, before the track has changed.
  if (redo != UndoStoreOutcome::Stored && redo != UndoStoreOutcome::NoRoom) {
    PlatformBeep();
    return;
  }
  // Without room for a redo step the change is still undone, and the user
  // is told that it cannot be redone.
  const bool redoStored = redo == UndoStoreOutcome::Stored;
  // With current at 5, a stored redo step has moved it on to 6 and two steps back give 4; without
  // one it is still 5 and one step back gives 4. Either way the undo files of slot 4 are restored.
  ring->current = PreviousUndoSlot(redoStored ? PreviousUndoSlot(ring->current) : ring->current);
  if (!RestoreUndoStep(true, keepView)) {
    // The redo step may have moved the oldest index and the count as well as current, so all three
    // go back together with the slot.
    MoveRingTo(*ring, before);
    ring->slots[static_cast<size_t>(before.current)] = replaced;
    PlatformBeep();
    return;
  }
  if (!redoStored) {
    // Dropped only after the restore has succeeded; on a failure the earlier redo steps stay in
    // the history.
    DropRedoSteps(*ring);
    ShowMessageById(0, "ER_WVnoredospace");
  }
  document::scriptingHooks().DispatchUndoBindings();
}

void Redo()
{
  UndoRing* ring = CurrentHistory();
  if (ring == nullptr || !CanRedo()) {
    PlatformBeep();
    return;
  }
  // After an undo from slot 5 current is 4, so this leads to slot 5, where that undo left its redo
  // files. Nothing is stored, since undo and redo files of a slot have separate names.
  ring->current = NextUndoSlot(ring->current);
  if (!RestoreUndoStep(false, false)) {
    ring->current = PreviousUndoSlot(ring->current);
    PlatformBeep();
    return;
  }
  document::scriptingHooks().DispatchRedoBindings();
}

bool RestoreUndoStep(bool fromUndo, bool keepView)
{
  const int32_t t = ResolveTrack(-1);
  const uint32_t key = t >= 0 ? TrackRipKey(t) : kNoRipKey;
  UndoRing* ring = key != kNoRipKey ? FindTrackUndoRing(t) : nullptr;
  if (ring == nullptr) return false;
  // Script files still open are closed before the step is read.
  CloseUndoFiles(key);
  document::audioHooks().StopWavePlayback(true);
  TryLockRipListState(kWaitForever);
  document::interactionHooks().ResetHoverState();
  bool restored = false;
  {
    // The inner scope releases the DocumentLock before FinishRestore runs, while the RipList state
    // lock is held until after it.
    DocumentLockHold hold;
    restored = RestoreLocked(t, key, *ring, fromUndo, keepView);
  }
  if (restored) FinishRestore();
  // Reached on success and failure alike; the early return has to stay below it.
  UnlockRipListState();
  if (!restored) return false;
  document::panesHooks().BuildInstrumentRowTable();
  document::viewHooks().ZoomToFitRip();
  return true;
}

bool ReadUndoNoteIds(NoteIdSet& set)
{
  const int32_t t = ResolveTrack(-1);
  const uint32_t key = t >= 0 ? TrackRipKey(t) : kNoRipKey;
  const UndoRing* ring = key != kNoRipKey ? FindTrackUndoRing(t) : nullptr;
  if (ring == nullptr) return false;
  // The slot before current is the step that Undo is about to restore.
  const UndoStepFiles files = UndoStepFilesAt(key, PreviousUndoSlot(ring->current), true);
  const std::optional<UndoNoteIds> stored = ReadUndoIdFile(files.ids.text);
  if (!stored) return false;
  const std::unordered_set<uint32_t> storedIds(stored->ids.begin(), stored->ids.end());
  const NoteArray& array = trackStore().records[t].noteArrays[0];
  for (int32_t i = 0; i < array.count; ++i) {
    const HarmonicRecord* record = array.notes[i].analysis.get();
    // With a highest id of 40 and stored ids 12 and 30, the notes with ids 12, 30 and 41 are added
    // and the one with 40 is not. Notes without a record are passed over.
    if (record != nullptr && (record->noteId > stored->highest || storedIds.count(record->noteId) != 0)) {
      set.Insert(i, key);
    }
  }
  return true;
}
