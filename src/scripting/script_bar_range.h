#pragma once
// The script type `sonabelle.BarRange`: a run of consecutive bars of a
// Rip's grid, a subtype of `sonabelle.IndexedRange`. It holds its Rip object
// (the owner) and its first and last bar, which the Rip keeps current as
// bars are inserted, removed and moved; a `whole` range stands for all bars.
// Naming bars beyond the grid creates them. Its commands work on the notes
// inside the bars, moving bar lines and later material with them.
//
// Main thread, inside the running RipScript's document access, with the
// interpreter lock held.

struct _object;
using PyObject = _object;

// Sets the type record up and fills the BarRange row of the type table
// (check ResolveBarRangeObject, locate the Rip's track with index -1).
void InitBarRangeType();

// Finds the range's bars again; false with RuntimeError ("BarRange not found
// (1)", "(3)", the Rip check's, "(2)") when they have gone.
bool ResolveBarRangeObject(PyObject* range);
