#pragma once
// The script type `sonabelle.Slice`: one slice (analysis frame) of a note,
// addressed by its offset within the note, through which a RipScript reads
// and sets that frame's pitch, formant pitch, volume and panning, deletes
// it, or moves or copies it into a note. A Slice made by iterating a
// SliceRange remembers the range: its harmonic mask then limits what the
// Slice reads and edits. The Note object lists every live Slice, so that
// frame edits renumber or detach it.
//
// Main thread, inside the running RipScript's document access, with the
// interpreter lock held.

#include <Python.h>

#include "scripting/script_objects.h"
#include "scripting/script_value_objects.h"

struct SliceScriptObject {
    ScriptObjectHead head;  // owner: the Note object; index: the frame; progress through a range
    PyObject* range;        // the SliceRange it was made through, or null
    ValueObjectCache values;  // made on first read
};

// Sets the type record up and fills the Slice row of the type table (check
// ResolveSliceObject, locate the note's track and index).
void InitSliceType();
PyTypeObject* SliceScriptType();

// Whether the slice's frame can be found: false with RuntimeError "Slice
// not found (1)" / "(2)", "Slice not found - has it been deleted?", or the
// Note's or SliceRange's resolution error under the name "Slice".
bool ResolveSliceObject(PyObject* slice);
