#pragma once
// The script type `sonabelle.Rip`: one Rip or RipCut of the open RipList,
// and the owner of every other document object a script holds (Notes,
// Bars, NoteGroups, TimeRanges, BarRanges, RipcutGroups).
//
// A Rip object copies no document data: it keeps the item's unique key and
// a cached track index and finds the item again on every use, so it
// survives edits, unloading and reloading. Its key becomes kItemNotSet
// (missing, for good) when the item leaves the RipList; its track is
// kItemNotSet while the Rip is not loaded.
//
// Main thread, with the interpreter lock held.

#include <Python.h>

#include <cstdint>
#include <string>
#include <vector>

#include "scripting/script_object_registry.h"

struct RipScriptObject {
    PyObject_HEAD
    uint32_t ripKey;                      // kItemNotSet once the item is gone
    int32_t track;                        // kItemNotSet while not resolved
    PyObject* selectedNotes;              // owned NoteGroup, made on first read
    PyObject* bars;                       // owned BarRange of all bars, made on first read
    ScriptObjectRegistry* noteObjects;    // live Note objects by note index
    ScriptObjectRegistry* barObjects;     // live Bar objects by bar index
    std::vector<PyObject*>* noteGroups;   // owned weak references
    RangeObjectList* barRanges;           // live BarRanges
    std::vector<PyObject*>* ripcutGroups; // owned weak references
    double progress;                      // kProgressNotSet when not available
    PyObject* weakList;
};

// The type record; FillRipScriptType sets it up and fills the Rip row of
// the type table (check with loading, locate of the cached track).
PyTypeObject* RipScriptType();
void FillRipScriptType();

// The object as a Rip object, or null when it is none.
RipScriptObject* RipObjectOf(PyObject* object);

// Finds the document item of the Rip object; false with RuntimeError ("Rip
// not found ..." or, with a type name, "<type> is from a missing Rip ...")
// when it has gone. needLoaded loads an unloaded Rip.
bool CheckRipObject(PyObject* object, bool needLoaded, const char* typeName);

// The track of the Rip object without loading anything: its cached track
// when that is in use, else the loaded track of its key; -1 when the item
// is missing or not loaded. Raises nothing.
int32_t LoadedTrackOfRipObject(RipScriptObject* rip);

// Registration of the objects the Rip owns; none checks anything. The add
// functions answer false with an error when no weak reference can be made.
bool RegisterRipNoteObject(PyObject* rip, PyObject* note);
bool RegisterRipBarObject(PyObject* rip, PyObject* bar);
bool AddRipNoteGroup(PyObject* rip, PyObject* group);
bool AddRipBarRange(PyObject* rip, PyObject* range);
bool AddRipRipcutGroup(PyObject* rip, PyObject* group);
void RemoveRipNoteGroup(PyObject* rip, PyObject* group);
void RemoveRipBarRange(PyObject* rip, PyObject* range);

// The name cut to at most `limit` UTF-16 units, never between the two
// halves of a surrogate pair.
std::u16string CutRipName(std::u16string name, size_t limit);
