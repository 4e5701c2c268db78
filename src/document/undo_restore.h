#pragma once
// Undo and Redo of the current track, and the restore of a stored step
// behind them (the store itself: undo_store.h).
//
// Undo first stores the notes it is about to replace as a redo step in the
// slot it leaves, then restores the step before it; Redo restores the redo
// step after the current slot. A restore reads every file of the step
// before the track changes: the notes come back from the snapshot, each
// note takes back the harmonic record that carries the note id it had, the
// notes the step stored get their stored records, and records of notes made
// since are dropped. A step that cannot be read whole changes neither the
// track nor the history: the command beeps.
//
// Concurrency: on the main task. A restore takes the RipList state lock
// before the DocumentLock.

#include <cstdint>

#include "document/note_id_set.h"

// Undo is allowed: no pointer drag and no mouse-press tracking in the view
// or the instrument pane is in progress, and no script note-edit scope is
// active. CanUndo and CanRedo also need a current track whose history has a
// step to undo / redo.
bool UndoAllowedNow();
bool CanUndo();
bool CanRedo();

// The commands; they beep when there is nothing to do or the step could not
// be stored or restored. keepView leaves the view and the selection as they
// are.
void Undo(bool keepView);
void Redo();

// Restores the step at the current slot of the current track's history (its
// undo files, or with fromUndo false its redo files) and, unless keepView,
// the view state it recorded. False, with the track as it was, when the
// track holds no Rip or RipCut or a file of the step cannot be read whole.
bool RestoreUndoStep(bool fromUndo, bool keepView);

// Adds to the set the notes of the current track that a redo step of the
// step before the current slot must hold: those whose record was made after
// that step, and those whose record the step stored. False when the step's
// note id file cannot be read whole.
bool ReadUndoNoteIds(NoteIdSet& set);
