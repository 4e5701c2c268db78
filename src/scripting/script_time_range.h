#pragma once
// The script type `sonabelle.TimeRange`: a span of a Rip's time, backed by
// a note list of the document whose range is the span. The object holds its
// Rip object (the owner) and the list's key; it owns the list and gives it
// back when it dies (script_note_lists.h), unless the list is a saved
// selection. Its commands work on the notes inside the span, moving later
// material and bar lines with them.
//
// Main thread, inside the running RipScript's document access, with the
// interpreter lock held.

struct _object;
using PyObject = _object;

// Sets the type record up and fills the TimeRange row of the type table
// (check ResolveTimeRangeObject, locate the list's track).
void InitTimeRangeType();

// Finds the range's note list again; false with RuntimeError ("TimeRange
// not found (1)", "(2)", or the Rip check's) when it has gone.
bool ResolveTimeRangeObject(PyObject* range);
