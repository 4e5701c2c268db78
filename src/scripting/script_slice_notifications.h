#pragma once
// The notifications that keep a note's live Slice and SliceRange objects on
// the same frames while frames are inserted, removed, moved or rebuilt, and
// the registration of those objects with their Note object.
//
// The notifications may come from any thread that edits notes, with the
// document lock held: each takes the interpreter lock for its whole walk,
// never raises, and does nothing while the script runtime is not running.
// The registration runs on the main thread with the interpreter lock held.

#include <cstdint>

struct _object;
using PyObject = _object;

// Enters a Slice under its index in the Note's slice registry, and a
// SliceRange in (or out of) the Note's range list. False with an error.
bool RegisterSliceObject(PyObject* note, PyObject* slice);
bool RegisterSliceRangeObject(PyObject* note, PyObject* range);
void UnregisterSliceRangeObject(PyObject* note, PyObject* range);

// count frames were inserted (count > 0) or removed (count < 0) at a frame
// of the note of the Rip.
void ShiftSliceObjects(uint32_t ripKey, uint32_t note, int32_t frame, int32_t count);
// count frames of the note moved from `from` so that they begin at `to`.
void MoveSliceObjects(uint32_t ripKey, uint32_t note, int32_t from, int32_t to, int32_t count);
// The note's frames were rebuilt: its Slices become gone and its
// SliceRanges empty.
void DetachSliceObjects(uint32_t ripKey, uint32_t note);

// The per-Note part of DetachSliceObjects, with the interpreter lock held.
void DetachNoteSlices(PyObject* note);
