#include "scripting/script_harmonics.h"

// No Harmonic object has layer slices of its own yet.
void ShiftHarmonicLayerSlices(PyObject*, int32_t, int32_t) {}
void MoveHarmonicLayerSlices(PyObject*, int32_t, int32_t, int32_t) {}
