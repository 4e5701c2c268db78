#pragma once
// The script types below a SliceRange: `sonabelle.Harmonic` (one harmonic
// multiple of the range's note over the range's slices), `sonabelle.Layer`
// (one layer of that harmonic) and `sonabelle.LayerSlice` (that layer at
// one frame). Through them a RipScript reads and sets pitch and volume, at
// frame level the phase of each stereo channel, copies a harmonic into a
// note, and creates harmonics, layers and frames by naming them.
//
// Each object holds its owner (the object above it) and an index; every
// access walks the chain back to the document and checks each link.
//
// Main thread, inside the running RipScript's document access, with the
// interpreter lock held.

#include <Python.h>

#include <cstdint>

#include "scripting/script_object_registry.h"
#include "scripting/script_objects.h"
#include "scripting/script_value_objects.h"

struct HarmonicScriptObject {
    ScriptObjectHead head;          // owner: the SliceRange; index: the harmonic index
    ScriptObjectRegistry* layers;   // live Layer objects by layer index
    RangeObjectList* groups;        // live LayerGroups of this harmonic
    ValueObjectCache values;        // pitch and volume, made on first read
};

struct LayerScriptObject {
    ScriptObjectHead head;          // owner: the Harmonic; index: the layer index
    ScriptObjectRegistry* slices;   // live LayerSlice objects by frame
    RangeObjectList* groups;        // live LayerSliceGroups of this layer
    ValueObjectCache values;
};

struct LayerSliceScriptObject {
    ScriptObjectHead head;  // owner: the Layer; index: the frame in the note
    ValueObjectCache values;
    PyObject* phase;        // the cached Phase, or null
};

// Set the type records up and fill the kinds' rows of the type table
// (check: the resolvers below; locate: the note's track and index).
void InitHarmonicType();
void InitLayerType();
void InitLayerSliceType();

// Whether the object's item can be found: false with its RuntimeError.
// `name`, when given, is the asking child's type name ("%s is from a
// missing Harmonic (1)").
bool ResolveHarmonicObject(PyObject* harmonic, const char* name);
bool ResolveLayerObject(PyObject* layer, const char* name);
bool ResolveLayerSliceObject(PyObject* slice);

// The registries and group lists of the live objects below.
bool RegisterLayerObject(PyObject* harmonic, PyObject* layer);
bool RegisterLayerSliceObject(PyObject* layer, PyObject* slice);
bool AddLayerGroup(PyObject* harmonic, PyObject* group);
bool AddLayerSliceGroup(PyObject* layer, PyObject* group);

// Frames of the note were inserted (count > 0) or removed at a position,
// or a block of them moved: the harmonic's layer slices follow.
void ShiftHarmonicLayerSlices(PyObject* harmonic, int32_t position, int32_t count);
void MoveHarmonicLayerSlices(PyObject* harmonic, int32_t from, int32_t to, int32_t count);
