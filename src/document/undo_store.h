#pragma once
// The undo store: every edit stores an undo step for the notes it is about
// to change before it changes them (StoreUndoStep), and Undo and Redo
// (undo_restore.h) bring a stored state back. Each Rip and RipCut has its
// own history (undo_ring.h). A step holds, in memory, the view and selection
// state of the moment; in files (undo_step_files.h), a snapshot of the track
// without harmonic data and the harmonic records of only the notes the edit
// changes. Edits made by scripts store one step whose note files stay open
// and add each note the first time it changes (UndoRecordNote) until the
// files are closed.
//
// A step is stored whole or not at all: when any of its files cannot be
// written, StoreUndoStep answers false, the history stays as it was, and the
// caller warns or refuses the edit.
//
// Free space on the shared folder's volume: at most kUndoClearFreeSpace
// bytes stores nothing and, for an undo step, clears the Rip's history (a
// redo step keeps it: that is the history the user is undoing); at most
// kUndoWarnFreeSpace bytes, or a free space that cannot be had, shows
// "ER_WVgendiscsplow" and the step is stored.
//
// Concurrency: on the main task, or the task of a script edit, under the
// DocumentLock, which these functions take themselves (before RipListLock,
// which they take to find a Rip's history).

#include <cstdint>
#include <optional>

#include "document/note_id_set.h"
#include "platform/text16.h"

inline constexpr uint64_t kUndoClearFreeSpace = 20971519;  // 20 MiB less one byte
inline constexpr uint64_t kUndoWarnFreeSpace = 104857599;  // 100 MiB less one byte

// Where the store asks for the free space of a volume (null path: the
// shared working folder's); FreeDiskSpace unless a test puts another here.
using FreeSpaceProbe = std::optional<uint64_t> (*)(const Text16* path);
FreeSpaceProbe& UndoFreeSpaceProbe();

// Stores a step for the Rip or RipCut that track holds (-1: the current
// track) with the harmonic records of the set's notes (none: no notes), as a
// redo step when asRedo. notifyScripts first tells the scripts that the
// slices of each listed note will be rebuilt. keepOpen leaves the note files
// open for UndoRecordNote: the step joins the history when they are closed
// whole. False, with the history as it was, when the track holds no Rip or
// RipCut, a file could not be written or the disk is too full (which clears
// the history of an undo step).
bool StoreUndoStep(const NoteIdSet* set, bool asRedo, int32_t track, bool keepOpen, bool notifyScripts);

// What storing a step came to.
enum class UndoStoreOutcome {
  Stored,
  NoRoom,     // the free space was at most kUndoClearFreeSpace bytes
  NoHistory,  // no Rip or RipCut holds the track: it keeps no history
  Failed,     // a file could not be written, or memory ran out
};
// StoreUndoStep, answering why nothing was stored.
UndoStoreOutcome StoreUndoStepOutcome(const NoteIdSet* set, bool asRedo, int32_t track, bool keepOpen,
                                      bool notifyScripts);

// How every user command stores the undo step of its edit before the edit
// changes anything; true when the edit may go ahead. A step that could not
// be written refuses the edit: false, and the user is told
// ("ER_WVundostepfailed"), so that the next Undo never brings back a Rip
// that did not exist. Without room by the free-space rule the history is
// cleared (StoreUndoStep), the edit goes ahead and the user is told that it
// cannot be undone ("ER_WVundonospace"). A track that keeps no history
// (no Rip or RipCut holds it) is edited without a step.
bool StoreEditUndoStep(const NoteIdSet* set, int32_t track, bool notifyScripts);

// Called by the editing code before it changes a note: when a script's step
// of the key is open and the note has not been added to it, adds the note.
void UndoRecordNote(uint32_t key, int32_t track, int32_t note);

// Whether a script's step of the key has its note files open.
bool HasOpenUndoStep(uint32_t key);

// Ends and closes the open note files of the key's step; the step joins the
// history when every file was written whole, and is dropped otherwise.
void CloseUndoFiles(uint32_t key);
// CloseUndoFiles for every Rip and RipCut but those of one RipList entry
// (-1: none).
void CloseAllUndoFiles(int32_t exceptEntry);

// Empties the history of the Rip or RipCut a track holds, with its step
// folder; a negative track empties every history and the whole "SBUndo"
// folder. A script's open step is dropped.
void ClearUndoFolder(int32_t track);
// The same for the Rip or RipCut with a key, loaded or not.
void ClearUndoHistory(uint32_t key);
