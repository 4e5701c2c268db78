#pragma once
// The script type `sonabelle.Riplist`: the open RipList as a RipScript
// sees it. It copies nothing but the RipList's file path, which it loses
// (and with it every group made from it) when another RipList replaces the
// open one; the host then makes a new object for the new RipList.
//
// Main thread, with the interpreter lock held.

#include <Python.h>

#include <cstddef>
#include <vector>

#include "platform/text16.h"

inline constexpr size_t kRiplistPathUnits = 1024;

struct RiplistScriptObject {
    PyObject_HEAD
    Text16 path[kRiplistPathUnits];      // empty: the object is missing
    std::vector<PyObject*>* ripGroups;   // owned weak references to the live RipGroups
    PyObject* selectedRips;              // owned RipGroup of the selected Rips, made on first read
};

// The type record; FillRiplistScriptType sets it up and fills the Riplist
// row of the type table.
PyTypeObject* RiplistScriptType();
void FillRiplistScriptType();

// The object as a Riplist, or null when it is none.
RiplistScriptObject* RiplistObjectOf(PyObject* object);

// False with RuntimeError when the object is no Riplist or has lost its
// RipList; with a type name the texts say that an object of that type is
// from a missing Riplist.
bool CheckRiplistObject(PyObject* object, const char* typeName);

// Enters a RipGroup into the Riplist's list of live groups, which the
// RipList notifications walk. False with an error when no weak reference
// can be made.
bool RegisterRipGroup(PyObject* riplist, PyObject* group);

// Empties the path of the host's current Riplist, if it has one.
void DetachCurrentRiplist();
