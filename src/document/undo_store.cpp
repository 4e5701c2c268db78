/*
 * Writes undo and redo steps as files on disk plus a slot in memory, and closes, drops or clears
 * them. StoreUndoStepOutcome is the path behind both storing calls: it closes a step left open,
 * checks the disk, captures the state, writes staging files, renames them into place and advances
 * the ring. With keepOpen it stops before the rename; UndoRecordNote then appends notes and
 * CloseUndoFiles does the rest. The ring, open streams and slot number are reached through
 * FindUndoOwner, and the ring advances only after a successful commit.
 */
#include "document/undo_store.h"

#include <algorithm>
#include <vector>

#include "document/audio_hooks.h"
#include "document/document_lock_hold.h"
#include "document/document_state.h"
#include "document/interaction_hooks.h"
#include "document/note_list.h"
#include "document/rip_file.h"
#include "document/rip_list.h"
#include "document/scripting_hooks.h"
#include "document/track_store.h"
#include "document/undo_modes.h"
#include "document/undo_ring.h"
#include "document/undo_step_files.h"
#include "document/view_hooks.h"
#include "platform/alerts.h"
#include "platform/file_ops.h"
#include "platform/folder_ops.h"

namespace {

// The selection of notes and bars of the view.
void CaptureSelection(UndoSlot& slot)
{
  document::InteractionHooks& view = document::interactionHooks();
  const NoteList& selection = NoteSelection();
  // The count is held between 0 and the size of the item array, so a negative count copies nothing
  // and one too large cannot read past the end.
  const size_t count = std::min(static_cast<size_t>(std::max(selection.count, 0)), selection.items.size());
  slot.selection.assign(selection.items.begin(), selection.items.begin() + static_cast<std::ptrdiff_t>(count));
  // The hook writes straight into the vector's storage, so it is grown to kMaxBars first and then
  // cut to the number of bars answered.
  slot.selectedBars.resize(kMaxBars);
  const int32_t bars = view.SelectedBars(slot.selectedBars.data(), kMaxBars);
  slot.selectedBars.resize(static_cast<size_t>(std::clamp(bars, 0, kMaxBars)));
  slot.selectionStart = selection.start;
  slot.selectionEnd = selection.end;
  slot.selectionBytes = view.SelectionBytes();
}

// The view and selection state a step records.
UndoSlot CaptureUndoSlot(int32_t track)
{
  const TrackStore& store = trackStore();
  UndoSlot slot;
  slot.savedSelectionKey = store.records[track].savedSelectionKey;
  slot.heldCurrentTrack = track == store.current;
  // A step for a track that is not current keeps just the two fields above; the rest stay at the
  // slot's defaults.
  if (!slot.heldCurrentTrack) return slot;
  CaptureSelection(slot);
  // The scroll advances before the axis is read, so the recorded position includes this step.
  document::viewHooks().StepSmoothScroll();
  slot.timeAxis = document::viewHooks().GetTimeAxis();
  slot.frameCount = store.records[track].frameCount;
  slot.loadedLength = document::audioHooks().LoadedLength();
  slot.currentTrack = store.current;
  slot.playbackMode = PlaybackMode();
  slot.viewMode = document::interactionHooks().ViewMode();
  slot.buildValue = documentState().fileValues.buildValue;
  return slot;
}

// Applies the free-space rule; false when there is no room for the step.
// An undo step clears the history then; a redo step keeps it.
bool HasRoomForUndoStep(int32_t track, bool asRedo)
{
  const std::optional<uint64_t> free = UndoFreeSpaceProbe()(nullptr);
  // Both limits are inclusive: 20971519 free bytes refuse the step, 20971520 warn and go on,
  // 104857600 pass silently. An unknown free space skips this test and takes the warning below.
  if (free && *free <= kUndoClearFreeSpace) {
    if (!asRedo) ClearUndoFolder(track);
    return false;
  }
  if (!free || *free <= kUndoWarnFreeSpace) ShowMessageById(0, "ER_WVgendiscsplow");
  return true;
}

// A script edit adds notes as it changes them: each note starts as changed
// but not stored, with its position in the snapshot.
void MarkNotesForScriptEdit(NoteArray& array, const std::vector<int32_t>& positions)
{
  for (int32_t i = 0; i < array.count; ++i) {
    NoteRecord& note = array.notes[i];
    // Clearing the whole state field also removes a stored mark left by an earlier script step,
    // which would keep UndoRecordNote from adding the note to this one.
    note.flags = (note.flags & ~kNoteChangeStateMask) | kNoteChanged;
    // UndoRecordNote reads this position later; -1 marks a note that the snapshot leaves out.
    note.undoValue = positions[static_cast<size_t>(i)];
  }
}

// Appends the set's notes: those of the step's track by their position in
// its snapshot, those of other tracks by their index.
void AppendSetNotes(UndoNoteFiles& files, const NoteIdSet& set, int32_t track, uint32_t key,
                    const std::vector<int32_t>& positions)
{
  for (const NoteIdEntry& entry : set.Entries()) {
    // The step's own key uses the track already resolved. An entry is skipped when its track or
    // note index does not exist.
    const int32_t noteTrack = entry.key == key ? track : TrackOfRipKey(entry.key);
    TrackRecord* record = noteTrack >= 0 ? TrackAt(noteTrack) : nullptr;
    if (record == nullptr) continue;
    NoteArray& array = record->noteArrays[0];
    if (entry.note < 0 || entry.note >= array.count) continue;
    // positions has one element per note of the step's track, so it must not be indexed for
    // another track. If the second of three notes lacks its analysis row, positions are 0, -1, 1:
    // entry 2 is written as 1 and entry 1 is skipped.
    const int32_t position = noteTrack == track ? positions[static_cast<size_t>(entry.note)] : entry.note;
    if (position >= 0) UndoAppendNote(files, entry.key, array.notes[entry.note], position);
  }
}

// Hands the note files of a script's step to its RipList record, which
// keeps them open until CloseUndoFiles; false, dropping the step, when a
// write has failed already.
bool KeepStepOpen(uint32_t key, UndoRing& ring, UndoNoteFiles& files, UndoSlot state, const UndoStepFiles& paths)
{
  // FinishUndoFiles serves here to close the streams; its answer is ignored because the step is
  // dropped anyway.
  if (FileWriteFailed(files.notes) || FileWriteFailed(files.ids)) {
    FinishUndoFiles(files);
    DiscardUndoStep(paths);
    return false;
  }
  // From here the record holds the streams. The slot number goes with them so that CloseUndoFiles
  // can tell whether the ring still stands there.
  const UndoOwner owner = *FindUndoOwner(key);
  *owner.noteFile = files.notes;
  *owner.idFile = files.ids;
  *owner.fileSlot = ring.current;
  // The state waits outside the slots, so the slot keeps its old contents until the files are
  // committed.
  ring.pendingSlot = std::move(state);
  return true;
}

// Closes the files of a script's step without keeping it.
void DropOpenStep(const UndoOwner& owner)
{
  if (!owner.FilesOpen()) return;
  // The end marks are written but nothing is renamed, so the slot's own files stay untouched.
  UndoNoteFiles files{*owner.noteFile, *owner.idFile};
  FinishUndoFiles(files);
  *owner.noteFile = nullptr;
  *owner.idFile = nullptr;
  *owner.fileSlot = -1;
}

// Drops the open step and empties the ring of a Rip or RipCut key.
void ForgetHistory(uint32_t key)
{
  const std::optional<UndoOwner> owner = FindUndoOwner(key);
  if (!owner) return;
  // The open step goes first; if it were closed later by CloseUndoFiles, it could still add itself
  // to the emptied ring.
  DropOpenStep(*owner);
  if (*owner->ring) EmptyUndoRing(**owner->ring);
}

}  // namespace

FreeSpaceProbe& UndoFreeSpaceProbe()
{
  static FreeSpaceProbe probe = FreeDiskSpace;
  return probe;
}

bool StoreUndoStep(const NoteIdSet* set, bool asRedo, int32_t track, bool keepOpen, bool notifyScripts)
{
  return StoreUndoStepOutcome(set, asRedo, track, keepOpen, notifyScripts) == UndoStoreOutcome::Stored;
}

UndoStoreOutcome StoreUndoStepOutcome(const NoteIdSet* set, bool asRedo, int32_t track, bool keepOpen,
                                      bool notifyScripts)
{
  constexpr UndoStoreOutcome kFailed = UndoStoreOutcome::Failed;
  const int32_t t = ResolveTrack(track);
  const uint32_t key = t >= 0 ? TrackRipKey(t) : kNoRipKey;
  if (key == kNoRipKey) return UndoStoreOutcome::NoHistory;
  // This runs before the lock is taken and before anything is written, so the scripts are told
  // even when the step then fails.
  if (notifyScripts && set != nullptr) {
    for (const NoteIdEntry& entry : set->Entries()) {
      document::scriptingHooks().DetachSliceObjects(entry.key, static_cast<uint32_t>(entry.note));
    }
  }
  UndoRing* ring = EnsureTrackUndoRing(t);
  if (ring == nullptr) return kFailed;
  // CloseUndoFiles and ClearUndoFolder take the same lock again below, so it has to allow nested
  // holds.
  DocumentLockHold hold;
  // Closing a step left open may advance the ring, so this comes before ring->current is read for
  // the new slot.
  CloseUndoFiles(key);
  ring->scaleChangeFlag = 0;
  if (ring->stepCount == 0) ring->oldest = ring->current = 0;
  if (!HasRoomForUndoStep(t, asRedo)) return UndoStoreOutcome::NoRoom;

  UndoSlot state = CaptureUndoSlot(t);
  const UndoStepFiles files = UndoStepFilesAt(key, ring->current, !asRedo);
  const UndoStepFiles staged = StagedUndoStepFiles(files);
  UndoNoteFiles noteFiles;
  // A failed snapshot skips opening the note files. DiscardUndoStep is given the final names, not
  // the staged ones.
  if (!SaveRipFile(staged.snapshot.text, true, true, true, t, false) ||
      !OpenUndoFiles(noteFiles, staged, HighestNoteId(t))) {
    DiscardUndoStep(files);
    return kFailed;
  }
  NoteArray& array = trackStore().records[t].noteArrays[0];
  const std::vector<int32_t> positions = SnapshotPositions(array);
  // Marking must come before the set is appended: UndoAppendNote marks what it writes as stored,
  // and marking afterwards would erase that and let UndoRecordNote write the note twice.
  if (keepOpen) MarkNotesForScriptEdit(array, positions);
  if (set != nullptr) AppendSetNotes(noteFiles, *set, t, key, positions);

  // Stored means here that the step is open; it joins the ring in CloseUndoFiles.
  if (keepOpen) return KeepStepOpen(key, *ring, noteFiles, std::move(state), files) ? UndoStoreOutcome::Stored : kFailed;
  // No rename is tried unless both note files ended whole. Slot and ring change after this test,
  // so a failure leaves them as they were.
  if (!FinishUndoFiles(noteFiles) || !CommitUndoStep(files)) {
    DiscardUndoStep(files);
    return kFailed;
  }
  ring->slots[static_cast<size_t>(ring->current)] = std::move(state);
  AdvanceUndoRing(*ring, asRedo);
  return UndoStoreOutcome::Stored;
}

bool StoreEditUndoStep(const NoteIdSet* set, int32_t track, bool notifyScripts)
{
  switch (StoreUndoStepOutcome(set, false, track, false, notifyScripts)) {
    case UndoStoreOutcome::Stored:
    case UndoStoreOutcome::NoHistory:
      return true;
    case UndoStoreOutcome::NoRoom:
      ShowMessageById(0, "ER_WVundonospace");
      return true;
    case UndoStoreOutcome::Failed:
      break;
  }
  ShowMessageById(0, "ER_WVundostepfailed");
  return false;
}

void UndoRecordNote(uint32_t key, int32_t track, int32_t note)
{
  const std::optional<UndoOwner> owner = FindUndoOwner(key);
  TrackRecord* record = TrackAt(track);
  if (!owner || !owner->FilesOpen() || record == nullptr) return;
  NoteArray& array = record->noteArrays[0];
  if (note < 0 || note >= array.count) return;
  NoteRecord& changed = array.notes[note];
  // A note already in the step carries the stored mark as well, so its second change returns here.
  // A negative position means the snapshot has no such note to attach a record to.
  if ((changed.flags & kNoteChangeStateMask) != kNoteChanged || changed.undoValue < 0) return;
  DocumentLockHold hold;
  UndoNoteFiles files{*owner->noteFile, *owner->idFile};
  UndoAppendNote(files, key, changed, changed.undoValue);
}

bool HasOpenUndoStep(uint32_t key)
{
  const std::optional<UndoOwner> owner = FindUndoOwner(key);
  return owner && owner->FilesOpen();
}

void CloseUndoFiles(uint32_t key)
{
  const std::optional<UndoOwner> owner = FindUndoOwner(key);
  if (!owner || !owner->FilesOpen()) return;
  DocumentLockHold hold;
  // Slot and streams are copied out and the record is cleared before the files are finished, so
  // the record shows no open step on any path below, failures included.
  const int32_t slot = *owner->fileSlot;
  UndoNoteFiles files{*owner->noteFile, *owner->idFile};
  *owner->noteFile = nullptr;
  *owner->idFile = nullptr;
  *owner->fileSlot = -1;
  const UndoStepFiles paths = UndoStepFilesAt(key, slot, true);
  if (!FinishUndoFiles(files) || !CommitUndoStep(paths)) {
    DiscardUndoStep(paths);
    return;
  }
  UndoRing* ring = owner->ring->get();
  // The saved state joins the history only if the ring still stands at the slot the files were
  // written for.
  if (ring == nullptr || ring->current != slot) return;
  ring->slots[static_cast<size_t>(slot)] = std::move(ring->pendingSlot);
  AdvanceUndoRing(*ring, false);
}

void CloseAllUndoFiles(int32_t exceptEntry)
{
  DocumentLockHold documentHold;  // before the RipList lock, as closing takes it
  RipListLockHold hold;
  RipList& list = ripList();
  for (int32_t i = 0; i < list.Count(); ++i) {
    // The exception covers the entry's RipCuts too.
    if (i == exceptEntry) continue;
    CloseUndoFiles(list.entries[i].key);
    for (const RipCutEntry& ripCut : list.entries[i].ripCuts) CloseUndoFiles(ripCut.key);
  }
}

void ClearUndoHistory(uint32_t key)
{
  DocumentLockHold hold;
  // The open streams are closed before the folder that holds their files is emptied.
  ForgetHistory(key);
  DeleteFolderContents(UndoFolderPath(key).text);
}

void ClearUndoFolder(int32_t track)
{
  DocumentLockHold hold;
  if (track >= 0) {
    const uint32_t key = TrackRipKey(track);
    if (key != kNoRipKey) ClearUndoHistory(key);
    return;
  }
  RipListLockHold listHold;
  for (const RipListEntry& entry : ripList().entries) {
    ForgetHistory(entry.key);
    for (const RipCutEntry& ripCut : entry.ripCuts) ForgetHistory(ripCut.key);
  }
  DeleteFolderContents(UndoRootPath().text);
}
