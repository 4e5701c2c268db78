#pragma once
// Calls from the document layer up into the script runtime (src/scripting/).
// The script runtime installs its functions when the program starts; until
// then, in the Ripper and in tests, the do-nothing defaults answer: there are
// no script objects to keep in step and no script holds anything.
//
// The hooks that touch script objects take the interpreter lock themselves
// for their own duration.

#include <cstdint>

namespace document {

// One note of an undo restore's relink table: where the note that had
// noteId went (noteIndex), and whether the stored step named it.
struct NoteRelinkEntry {
  int32_t noteIndex = 0;
  uint32_t noteId = 0;  // 0xffffffff: the note is gone
  uint8_t found = 0;
};

struct ScriptingHooks {
  // Drops a note's counted reference to its live script object, holding the
  // interpreter lock; dropping the last reference destroys the object.
  void (*DropNoteScriptObject)(void* object) = [](void*) {};

  // After count bars were inserted (count > 0) or removed (count < 0) at a
  // bar index of the Rip, renumbers its live Bar objects and iterators.
  void (*ShiftBarObjects)(uint32_t ripKey, int32_t barIndex, int32_t count) = [](uint32_t, int32_t, int32_t) {};
  // After count notes were inserted (count > 0) at a note index of the Rip,
  // or -count removed so that the first note after them moved down (count
  // < 0; index is then the first removed note), renumbers its live Note
  // objects; those of removed notes become gone.
  void (*ShiftNoteObjects)(uint32_t ripKey, int32_t index, int32_t count) = [](uint32_t, int32_t, int32_t) {};
  // The notes a and b of the Rip exchanged places.
  void (*SwapNoteObjects)(uint32_t ripKey, uint32_t a, uint32_t b) = [](uint32_t, uint32_t, uint32_t) {};
  // The Rip's count notes were permuted: new index i holds the note whose
  // old index is order[i].
  void (*ReorderNoteObjects)(uint32_t ripKey, const uint32_t* order, uint32_t count) =
      [](uint32_t, const uint32_t*, uint32_t) {};
  // Notes of the Rip were removed: the live Note object of old index i
  // takes index map[i] (i below count); those of notes mapped to
  // kRemovedNote become gone.
  void (*RemapNoteObjects)(uint32_t ripKey, const uint32_t* map, uint32_t count) =
      [](uint32_t, const uint32_t*, uint32_t) {};
  // Renumbers the Rip's live Bar objects as if count bars moved from `from`
  // to `to`.
  void (*MoveBarObjects)(uint32_t ripKey, int32_t from, int32_t to, int32_t count) =
      [](uint32_t, int32_t, int32_t, int32_t) {};

  // Marks the live slice objects of a note as gone (before an undo step that
  // rebuilds its slices).
  void (*DetachSliceObjects)(uint32_t ripKey, uint32_t note) = [](uint32_t, uint32_t) {};
  // Gives the Rip's live note objects their new indices after an undo
  // restore; entries marked gone detach their objects.
  void (*NotifyScriptsNotesRelinked)(uint32_t ripKey, const NoteRelinkEntry* table, int32_t count) =
      [](uint32_t, const NoteRelinkEntry*, int32_t) {};

  // Keep the live Rip and RipCut objects and iterators in step after a Rip
  // (ripCut -1) or RipCut was inserted or removed at a position.
  void (*NotifyScriptsRipInserted)(int32_t entry, int32_t ripCut) = [](int32_t, int32_t) {};
  void (*NotifyScriptsRipRemoved)(int32_t entry, int32_t ripCut) = [](int32_t, int32_t) {};
  // Detaches the live script object of a Rip or RipCut key.
  void (*DetachRipObject)(uint32_t ripKey) = [](uint32_t) {};
  // Before a RipList is closed: marks every live Rip object as missing.
  void (*DetachAllRipObjects)() = [] {};

  // Runs the functions that RipScripts bound to the undo event.
  void (*DispatchUndoBindings)() = [] {};
  // Delivers the redo event (event code 33) to the functions that running
  // RipScripts bound to it, stopping at the first that asks to stop.
  void (*DispatchRedoBindings)() = [] {};

  // Whether a RipScript in run state 2 lists the Rip or RipCut key.
  bool (*IsRipKeyHeldByRunningScript)(uint32_t ripKey) = [](uint32_t) -> bool { return false; };
};

inline ScriptingHooks& scriptingHooks()
{
  static ScriptingHooks hooks;
  return hooks;
}

}  // namespace document
