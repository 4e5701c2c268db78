#pragma once
// The script types `sonabelle.RipGroup` (the Rips of a Riplist, all of them
// or the selected ones) and `sonabelle.RipcutGroup` (the RipCuts of one
// Rip). Both are live views: they copy no entry, read the RipList at every
// step of a loop, and the RipList notifications shift their Iterators when
// entries or RipCuts come and go.
//
// Main thread, with the interpreter lock held.

#include <Python.h>

#include <cstdint>

struct ScriptIteratorList;

struct RipGroupScriptObject {
    PyObject_HEAD
    PyObject* riplist;              // owned sonabelle.Riplist
    uint8_t selectedOnly;           // 1: only the selected Rips
    ScriptIteratorList* iterators;  // live Iterators of the group
    PyObject* weakList;
    // The item the last end test found, read under the RipList lock with
    // the position: no shift can come between them.
    uint32_t nextKey;
    int32_t nextTrack;
    double nextProgress;
};

struct RipcutGroupScriptObject {
    PyObject_HEAD
    PyObject* rip;                  // owned sonabelle.Rip, or null for a group without one
    ScriptIteratorList* iterators;  // live Iterators of the group
    PyObject* weakList;
    uint32_t nextKey;               // as a RipGroup's
    int32_t nextTrack;
    double nextProgress;
};

// The type records; FillRipGroupScriptTypes sets both up and fills their
// rows of the type table.
PyTypeObject* RipGroupScriptType();
PyTypeObject* RipcutGroupScriptType();
void FillRipGroupScriptTypes();

// False with RuntimeError when the group is none or its Riplist (or Rip,
// which is loaded when needed) has gone.
bool CheckRipGroup(PyObject* group);
bool CheckRipcutGroup(PyObject* group);

// One entry (or RipCut) was inserted or removed at the position: every
// live group of the Riplist (of the Rip) that passes its check shifts its
// Iterators; a failing group is passed over with its error cleared. An
// object that is none does nothing.
void ShiftRipGroupIterators(PyObject* riplist, int32_t position, bool removed);
void ShiftRipcutGroupIterators(PyObject* rip, int32_t position, bool removed);
