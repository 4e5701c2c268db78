#pragma once
// Script slice effects: when a script moves, copies or mixes slices with an
// `effect` function, slice mixing calls it once per source slice with a
// plain description of that slice made of the module's companion objects
// (SimpleSlice, SimpleHarmonic, frequency, amplitude, panning), and reads
// back what the function changed.
//
// Called on the main task with the interpreter lock held (the script is
// running).

#include <cstdint>

struct SliceValues;
struct _object;
using PyObject = _object;

// Calls effect(context, slice, time) with the slice's components that the
// bit set names (kSlice... of editing/slice_values.h) and reads the changed
// values back into values. Read-back values that are not finite numbers are
// ignored (the value before the call stays) and a negative amplitude counts
// as 0. False with a Python exception set when an object could not be made
// ("effect function could not be called (1)" for the harmonics, "(2)" for
// the slice), the call failed (the effect's own exception, else "(3)"), or
// an attribute read back is missing or not a number.
bool CallSliceEffect(SliceValues& values, PyObject* effect, PyObject* context, uint8_t components, double time);

// Puts CallSliceEffect and the RuntimeError that slice mixing raises into the
// editing layer's scripting table.
void InstallSliceEffects();
