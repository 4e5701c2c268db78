#pragma once
// What the script objects of document items (a note, a bar, a slice, a
// harmonic ...) share. They never hold document pointers: each holds the
// script object of its enclosing item (its owner) and its item's index
// there, which the registries keep current as edits insert, remove and
// move items; an index of kItemNotSet means the item is gone (or the object
// not set up), and every later use raises the type's "not found" error.
//
// Main thread, with the interpreter lock held.

#include <Python.h>

#include <cstdint>
#include <limits>
#include <string_view>

inline constexpr int32_t kItemNotSet = std::numeric_limits<int32_t>::max();
// An optional number a script did not give, and a progress not available.
inline constexpr double kNumberNotGiven = 2147483647.0;
inline constexpr double kProgressNotSet = kNumberNotGiven;

// The start of every item object; the type's own fields follow it. Keeping
// the four together lets the registries write `index` at one place.
struct ScriptObjectHead {
    PyObject_HEAD
    PyObject* owner;     // owned: the enclosing item's object; null until set up
    int32_t index;       // the item's index in its owner, kItemNotSet when gone
    double progress;     // position in the group loop that made it, kProgressNotSet
    PyObject* weakList;  // the interpreter's weak-reference list
};

inline ScriptObjectHead* HeadOf(PyObject* object) { return reinterpret_cast<ScriptObjectHead*>(object); }

// Sets a Python error of the type with a plain text; answers null for the
// caller to return.
inline PyObject* RaisePlain(PyObject* type, const char* text) {
    PyErr_SetString(type, text);
    return nullptr;
}

// A method table holds every entry as a PyCFunction; the interpreter
// calls those flagged METH_KEYWORDS with the keywords as well.
inline PyCFunction KeywordMethod(PyCFunctionWithKeywords method) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(method));
}

// The allocation of an item type: owner none, index kItemNotSet, progress
// not set. Null with MemoryError "Failed to allocate a <typeName> object"
// (and the support suffix) when memory runs out.
PyObject* AllocScriptObject(PyTypeObject* type, const char* typeName);

// The first step of an item object's release: weak references to it are
// cleared, then its owner dropped.
void ReleaseScriptObjectHead(PyObject* object);

// Raises ValueError "'<name>' must be a finite number" and answers false
// for NaN and the infinities.
bool CheckFiniteNumber(double value, const char* name);

// Raise an error of the type with the body and one of the three suffixes:
// a fault inside the program, a document command that failed, and the one
// text about a Rip's data. Each answers null, for returning at once.
PyObject* RaiseInternalError(PyObject* type, std::string_view body);
PyObject* RaiseCommandFailure(PyObject* type, std::string_view body);
PyObject* RaiseRipDataError(PyObject* type, std::string_view body);
