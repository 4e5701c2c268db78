#pragma once
// The map from a Rip's key to its live script object `sonabelle.Rip`, kept
// by the one host object, so that one Rip has at most one script object:
// everything that hands a Rip to a script goes through
// GetOrCreateRipWrapper, and a Rip object enters itself when it is
// initialised. The map holds weak references: a Rip object lives only as
// long as scripts hold it.
//
// Main thread, with the interpreter lock held. Without the host object (or
// with one whose initialisation never ran) there is no map: the functions
// answer none and make nothing.

#include <cstdint>
#include <functional>

struct _object;
using PyObject = _object;

// The live Rip object of the key (a new reference), or null when the map
// has no entry or its object is gone (that dead entry is removed). Raises
// nothing.
PyObject* RipWrapperFor(uint32_t key);

// RipWrapperFor, else a new object made by calling the Rip row's type with
// (key, track, progress); a new reference, or null with the error of that
// call (null without an error when there is no map).
PyObject* GetOrCreateRipWrapper(uint32_t key, int32_t track, double progress);

// Enters the Rip object as the key's live object, replacing an earlier
// entry of the key. False with an error when it cannot be entered; true
// without doing anything when there is no map.
bool EnterRipWrapper(uint32_t key, PyObject* rip);

// Calls visit with each live Rip object (borrowed for the call) and its
// key. Works on a snapshot of the keys and finds each object again before
// its call, so a visit may run Python that adds, drops or replaces entries.
void VisitLiveRipWrappers(const std::function<void(uint32_t key, PyObject* rip)>& visit);
