#pragma once
// The script type `sonabelle.Bar`: one bar of a Rip's bar grid. The object
// holds its Rip object (the owner) and the bar's index, which the Rip's bar
// registry keeps current as bars are inserted, removed and moved. Naming a
// bar beyond the grid creates the bars up to it. Its commands work on the
// notes inside the bar, moving bar lines and later material with them.
//
// Main thread, inside the running RipScript's document access, with the
// interpreter lock held.

struct _object;
using PyObject = _object;

// Sets the type record up and fills the Bar row of the type table (check
// ResolveBarObject, locate the Rip's track and the bar index).
void InitBarType();

// Finds the Bar's bar again; false with RuntimeError ("Bar not found (1)",
// the Rip check's, "Bar not found - has it been deleted?", "Bar not found
// (2)") when it has gone.
bool ResolveBarObject(PyObject* bar);
