/*
 * Keeps a single script editing scope whose snapshot stands in for a note's live record when that
 * note is read. Starting copies the record, pausing switches reads back to the live one, and
 * ending marks the Rip or RipCut as touched and clears the shared state. Queries that need the
 * note find it again by key and id, and close the scope themselves when it is gone, so even a read
 * can end it.
 */
#include "editing/note_edit_scope.h"

#include "document/harmonic_record.h"
#include "document/note_list.h"
#include "document/rip_list.h"
#include "document/track_store.h"
#include "document/undo_store.h"
#include "editing/note_by_id.h"

namespace {

bool ScopeExists() { return noteEditScope().snapshot != nullptr; }

// Marks the Rip or RipCut of a key as touched by a script (nothing when it
// is no longer in the RipList).
void MarkTouchedByScript(uint32_t key)
{
  int32_t entry = -1;
  int32_t ripCut = -1;
  FindRipByKey(key, &entry, &ripCut);
  RipListEntry* item = RipListEntryAt(entry);
  if (entry < 0 || item == nullptr) return;
  // A RipCut index still at -1 after the search means that the key names the Rip itself.
  if (ripCut < 0) {
    item->flags |= kRipEntryTouchedByScript;
  } else if (ripCut < item->RipCutCount()) {
    item->ripCuts[static_cast<size_t>(ripCut)].flags |= kRipCutTouchedByScript;
  }
}

void CloseScope()
{
  // The mark needs the key, which the reset on the next line wipes.
  MarkTouchedByScript(noteEditScope().ripKey);
  noteEditScope() = {};
}

// The note the arguments name, when both exist.
NoteRecord* NamedNote(int32_t note, int32_t track) { return ResolveTrack(track) < 0 ? nullptr : NoteOfTrack(track, note); }

// Whether the note is the scope's (its record has the snapshot's id).
bool IsScopeNote(const NoteRecord* note)
{
  return note != nullptr && note->analysis != nullptr && note->analysis->noteId == noteEditScope().noteId;
}

}  // namespace

NoteEditScope& noteEditScope()
{
  static NoteEditScope scope;
  return scope;
}

bool StartNoteEdits(int32_t note, int32_t track)
{
  const int32_t t = ResolveTrack(track);
  if (t < 0) return false;
  NoteEditScope& scope = noteEditScope();
  // Resuming comes before the note is looked up, so it keeps the old snapshot and ignores the note
  // argument.
  if (ScopeExists() && scope.paused != 0) {
    scope.paused = 0;
    return true;
  }
  const uint32_t key = TrackRipKey(t);
  const NoteRecord* named = NoteOfTrack(t, note);
  if (key == kNoRipKey || named == nullptr || named->analysis == nullptr) return false;
  // Both copies are made before the scope is touched, so running out of memory leaves an existing
  // scope intact.
  std::unique_ptr<HarmonicRecord> snapshot = DuplicateNote(named->analysis.get(), false, false);
  std::unique_ptr<HarmonicRecord> mixCopy = DuplicateNote(named->analysis.get(), false, false);
  if (!snapshot || !mixCopy) return false;
  scope = {};
  scope.ripKey = key;
  scope.noteId = named->analysis->noteId;
  scope.noteIndex = static_cast<uint32_t>(note);
  scope.snapshot = std::move(snapshot);
  scope.mixCopy = std::move(mixCopy);
  scope.undoStored = HasOpenUndoStep(key) ? 1 : 0;
  scope.active = 1;
  return true;
}

bool PauseNoteEdits(int32_t note, int32_t track)
{
  if (!ScopeExists() || !IsScopeNote(NamedNote(note, track))) return false;
  noteEditScope().paused = 1;
  return true;
}

bool EndNoteEdits(int32_t note, int32_t track)
{
  if (!ScopeExists()) return false;
  // The identity check applies only when both numbers are non-negative; -1 for either closes the
  // scope whatever note it holds.
  if (note >= 0 && track >= 0 && !IsScopeNote(NamedNote(note, track))) return false;
  CloseScope();
  return true;
}

HarmonicRecord* NoteEditScopeRecord()
{
  if (!ScopeExists()) return nullptr;
  NoteEditScope& scope = noteEditScope();
  const int32_t track = TrackOfRipKey(scope.ripKey);
  // An unloaded Rip yields a negative track, for which the search returns -1, so a missing Rip and
  // a deleted note both end the scope here.
  const int32_t index = FindNoteIndexById(track, scope.noteId, static_cast<int32_t>(scope.noteIndex));
  if (index < 0) {
    CloseScope();
    return nullptr;
  }
  // Remembering the new index lets the next lookup succeed at the hint instead of scanning the
  // track.
  scope.noteIndex = static_cast<uint32_t>(index);
  return NoteOfTrack(track, index)->analysis.get();
}

const HarmonicRecord* EditedHarmonicRecord(const NoteRecord& note)
{
  const HarmonicRecord* own = note.analysis.get();
  // This call can close the scope and free the snapshot, so it must precede the dereference below.
  if (own == nullptr || NoteEditScopeRecord() == nullptr) return own;
  const NoteEditScope& scope = noteEditScope();
  const HarmonicRecord& snapshot = *scope.snapshot;
  // The frame range is compared as well as the id: once an edit changes the note's extent, the
  // snapshot's frames no longer match and reads get the live record.
  const bool sameNote = own->noteId == snapshot.noteId && own->firstFrame == snapshot.firstFrame &&
                        own->endFrame == snapshot.endFrame;
  return scope.paused == 0 && sameNote ? &snapshot : own;
}

bool IsNoteInEditScope(uint32_t ripKey, uint32_t noteId)
{
  // Compares stored values only, without checking that the note still exists and without ending
  // the scope.
  return ScopeExists() && noteEditScope().ripKey == ripKey && noteEditScope().noteId == noteId;
}

// A paused scope counts too.
bool IsNoteEditScopeActive() { return NoteEditScopeRecord() != nullptr; }

int32_t NoteEditScopeEntry()
{
  // This check first ends a scope whose note is gone, so the key searched for below belongs to a
  // note just found.
  if (!IsNoteEditScopeActive()) return -1;
  int32_t entry = -1;
  int32_t ripCut = -1;
  FindRipByKey(noteEditScope().ripKey, &entry, &ripCut);
  return entry;
}
