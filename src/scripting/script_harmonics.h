#pragma once
// What the frame edits of a note ask of its live Harmonic objects: their
// layer slices follow frames inserted, removed or moved.
//
// With the interpreter lock held.

#include <cstdint>

struct _object;
using PyObject = _object;

void ShiftHarmonicLayerSlices(PyObject* harmonic, int32_t position, int32_t count);
void MoveHarmonicLayerSlices(PyObject* harmonic, int32_t from, int32_t to, int32_t count);
