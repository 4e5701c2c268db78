#pragma once
// What the note notifications of a Rip ask of a Note's live slice objects.
//
// With the interpreter lock held.

struct _object;
using PyObject = _object;

// The note's harmonic data were replaced: its live Slice objects become
// missing.
void DetachNoteSlices(PyObject* note);
