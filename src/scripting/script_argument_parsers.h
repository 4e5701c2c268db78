#pragma once
// The argument parsers that the script types share, one per family of
// methods. Each fills its out-record from a method's positional and keyword
// arguments and answers true, or raises the Python error and answers false
// (the record may then be partly filled). Objects in the records are
// borrowed from the arguments.
//
// A number not given is kNumberNotGiven (2147483647.0) or kItemNotSet.
// Every number must be finite ("'<name>' must be a finite number"). The
// positional values are examined one by one; a keyword and a positional
// value for the same thing count as two ("Only one 'bar' can be supplied").
// Rips, Notes, NoteGroups and SliceRanges are recognised and checked
// through their rows of the type table.
//
// Main thread, with the interpreter lock held.

#include <Python.h>

#include <cstdint>

#include "scripting/script_module.h"
#include "scripting/script_objects.h"

// Bar and BarRange `move_to`, `copy_to`.
struct BarTarget {
    PyObject* rip = nullptr;  // the Rip given, or null
    int32_t track = -1;       // the target Rip's track
    int32_t bar = 0;          // zero-based; the target's bar count when none was given
};
bool ParseBarTarget(PyObject* args, PyObject* kwds, PyObject* ownRip, BarTarget* target);

// Note, NoteGroup and TimeRange `move_to`, `copy_to`.
struct TimeTarget {
    PyObject* rip = nullptr;
    int32_t track = -1;
    double time = 0.0;  // seconds; a negative time given becomes the target's bar-grid origin
};
enum class AbsentTime {
    NotGiven,     // stays kNumberNotGiven (Note, NoteGroup)
    LastBarLine,  // the target's last bar line, the end of its last bar (TimeRange)
};
bool ParseTimeTarget(PyObject* args, PyObject* kwds, PyObject* ownRip, AbsentTime absent, TimeTarget* target);

// `stretch` of Note, NoteGroup, TimeRange, Bar and BarRange: at least one of
// the three, not both end and duration; negative values become 0, and a
// start after the end is swapped with it.
struct StretchSpan {
    double start = kNumberNotGiven;
    double end = kNumberNotGiven;
    double duration = kNumberNotGiven;
};
bool ParseStretchSpan(PyObject* args, PyObject* kwds, StretchSpan* span);

// `mix_in` of Bar, BarRange, NoteGroup and TimeRange: a NoteGroup or Note
// that passes its check.
bool ParseNotesArg(PyObject* args, PyObject* kwds, PyObject** notes);

// SliceRange `move_to`, `copy_to` (with an effect), Slice `move_to`,
// `copy_to` and Harmonic `copy_to` (ParseNoteTimeTarget, without).
struct SliceTarget {
    PyObject* note = nullptr;    // the target Note: the one given, else the caller's own
    double time = 0.0;           // kNumberNotGiven when none was given
    PyObject* effect = nullptr;  // the effect function, or null
    int32_t frame = 0;           // the note frame of the time, else the note's end frame
};
bool ParseSliceTarget(PyObject* args, PyObject* kwds, PyObject* ownNote, SliceTarget* target);
// ownNote null: the caller's object has no note of its own, and a call
// without a Note raises TypeError "Could not parse arguments".
bool ParseNoteTimeTarget(PyObject* args, PyObject* kwds, PyObject* ownNote, SliceTarget* target);

// `adjust_pitch`, `adjust_formant_pitch`, `adjust_volume`, `adjust_panning`.
bool ParseByArg(PyObject* args, PyObject* kwds, double* by);

// SliceRange `mix_in`. None counts as not given for the three objects.
struct SliceMixOptions {
    PyObject* sliceRange = nullptr;  // the source, passing its check, or null
    double thisVolume = 0.0;         // numbers not given are 0
    double volume = 0.0;
    double fadeIn = 0.0;
    double fadeOut = 0.0;
    double transposeBy = 0.0;
    uint32_t mix = 2147483647u;      // not given; 0 becomes 31
    PyObject* effect = nullptr;
    PyObject* removeTo = nullptr;    // passing its check, or null
};
bool ParseSliceMixArgs(PyObject* args, PyObject* kwds, SliceMixOptions* options);

// SliceRange `remove_timbre`.
struct RemoveTimbreOptions {
    PyObject* sliceRange = nullptr;  // required, passing its check
    double volume = 0.0;
    double fadeIn = 0.0;
    double fadeOut = 0.0;
    bool removeOther = false;
    PyObject* removeTo = nullptr;
};
bool ParseRemoveTimbreArgs(PyObject* args, PyObject* kwds, RemoveTimbreOptions* options);

// Harmonic `layer`, Rip `bar`: the item of a one-based number ("number"),
// made by calling the item kind's type with the owner and number - 1. 0
// raises ValueError "'number' must be at least 1"; a negative number is
// handed on for the item type to refuse. A new reference, or null.
PyObject* MakeOneBasedItem(PyObject* owner, PyObject* args, PyObject* kwds, ScriptKind itemKind);

// The track of the given Rip object, else of the caller's own Rip; -1 with
// RuntimeError "Rip not found" when there is none or it is not loaded.
int32_t ResolveRipTrack(PyObject* rip, PyObject* ownRip);
