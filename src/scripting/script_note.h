#pragma once
// The script type `sonabelle.Note`: one note of a Rip as a RipScript reads
// and edits it. The object copies nothing of the note: it holds its Rip
// object (the owner) and the note's index, which the Rip's registry keeps
// current as notes are inserted and removed, and finds the note again on
// every use. It also owns the registries of the note's live Slice and
// SliceRange objects.
//
// Main thread, inside the running RipScript's document access, with the
// interpreter lock held.

#include <Python.h>

#include "scripting/script_object_registry.h"
#include "scripting/script_objects.h"

struct NoteScriptObject {
    ScriptObjectHead head;               // owner: the Rip object; index: the note's
    PyObject* pitch;                     // cached value objects, made on first read
    PyObject* formantPitch;
    PyObject* volume;
    PyObject* panning;
    PyObject* slices;                    // cached SliceRange over every slice
    ScriptObjectRegistry* sliceObjects;  // live Slice objects by slice index
    RangeObjectList* sliceRanges;        // live SliceRange objects
};

// Sets the type record up and fills the Note row of the type table (check
// ResolveNoteObject, locate the Rip's track and the note index).
void InitNoteType();
PyTypeObject* NoteScriptType();

// Whether the Note object's note can be found: false with RuntimeError
// ("Note not found ..." or, with the calling type's name, "<name> is from a
// missing Note ...") or, for a note without harmonic data and no name,
// TypeError "Note contains invalid slice data".
bool ResolveNoteObject(PyObject* note, const char* name);

// Releases a note's attribute dictionary (the document hook): under the
// interpreter lock, and not at all while the runtime is not running.
void DropNoteScriptObject(void* object);
