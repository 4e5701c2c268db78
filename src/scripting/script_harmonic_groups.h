#pragma once
// The loops below a slice range: `sonabelle.HarmonicGroup` over the
// included harmonics of a SliceRange, `sonabelle.LayerGroup` over the
// layers of a Harmonic and `sonabelle.LayerSliceGroup` over the frames of a
// Layer within its range. They are what a SliceRange's `harmonics`, a
// Harmonic's `layers` and a Layer's `slices` hand out.
//
// A group holds only its owner: every step of a loop finds the note again
// and makes a new item that carries its progress through the loop. The
// loops over layer slices are listed with their Layer, so that frames
// inserted, removed or moved in the note keep a running loop on its frames.
//
// Main thread, inside the running RipScript's document access, with the
// interpreter lock held.

#include <Python.h>

struct ScriptIteratorList;

struct HarmonicGroupScriptObject {
    PyObject_HEAD
    PyObject* owner;                 // the SliceRange, Harmonic or Layer, owned
    ScriptIteratorList* iterators;   // the live Iterators over the group
    PyObject* weakList;
};

// Set the type records up and fill the kinds' rows of the type table
// (check: the group's resolution; the LayerSliceGroup also its iterator
// list and slice span); before the module is first imported.
void InitHarmonicGroupType();
void InitLayerGroupType();
void InitLayerSliceGroupType();
