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

#include <cstdint>

// Whether the bars up to lastIndex exist, creating them when the grid ends
// before it: the edit guard, the Rip's bar count remembered once per access
// period (the trim after script edits reads it), then the grid grown.
enum class BarCreation {
    Exists,        // nothing to do, or the bars were made
    Guarded,       // the edit guard refused, its error raised
    TooMany,       // lastIndex is 3072 or more: nothing was changed
    Refused,       // the grid could not grow
};
BarCreation EnsureBarsExist(uint32_t ripKey, int32_t track, uint32_t lastIndex);

// `stretch` of the bars first..last of the Rip's track for the object self
// (a Bar, a BarRange, resolved): the arguments, the Rip's length limit, the
// edit guard, then the start, end and duration stretched in that order;
// failures raise "<typeName> start could not be stretched" and the like.
// self (a new reference), or null with the error.
PyObject* StretchBarRun(PyObject* self, PyObject* args, PyObject* kwds, uint32_t ripKey, int32_t track, int32_t first,
                        int32_t last, const char* typeName);

// Sets the type record up and fills the Bar row of the type table (check
// ResolveBarObject, locate the Rip's track and the bar index).
void InitBarType();

// Finds the Bar's bar again; false with RuntimeError ("Bar not found (1)",
// the Rip check's, "Bar not found - has it been deleted?", "Bar not found
// (2)") when it has gone.
bool ResolveBarObject(PyObject* bar);
