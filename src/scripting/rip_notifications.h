#pragma once
// The notifications through which document edits keep a Rip's live Note and
// Bar objects (and its NoteGroups' and BarRanges' iterators) on the same
// items: notes inserted, removed, swapped, reordered or restored by an
// undo, bars inserted, removed or moved.
//
// Any thread that changes the document calls them with the document lock
// held; each takes the interpreter lock itself. None raises, none loads a
// Rip (a Rip that is not loaded has no live items to renumber), and none
// touches the interpreter while the script runtime is not running.

#include <cstdint>
#include <functional>

#include "document/scripting_hooks.h"

struct RipScriptObject;

// Runs work with the live Rip object of the key when its Rip is loaded,
// under the interpreter lock; nothing while the runtime is not running. An
// error a walk leaves is dropped, and one pending before is kept.
void WithLoadedRip(uint32_t ripKey, const std::function<void(RipScriptObject&)>& work);

void ShiftNoteObjects(uint32_t ripKey, int32_t first, int32_t count);
void SwapNoteObjects(uint32_t ripKey, uint32_t a, uint32_t b);
void ShiftBarObjects(uint32_t ripKey, int32_t first, int32_t count);
void MoveBarObjects(uint32_t ripKey, int32_t from, int32_t to, int32_t count);
// The track's count notes were put in a new order: new index i holds the
// note of old index order[i].
void ReorderNoteObjects(uint32_t ripKey, const uint32_t* order, uint32_t count);
// Notes were removed: old index i went to newIndex[i], kRemovedNote for a
// removed note.
void RemapNoteObjects(uint32_t ripKey, const uint32_t* newIndex, uint32_t count);
// An undo restore: old index i went to table[i].noteIndex, or is gone
// (noteId 0xffffffff); `found` marks notes whose harmonic data the restore
// replaced.
void RelinkNoteObjects(uint32_t ripKey, const document::NoteRelinkEntry* table, int32_t count);

// Puts the notifications into the document's hook table.
void InstallRipNotifications();
