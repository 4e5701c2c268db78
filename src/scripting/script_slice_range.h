#pragma once
// The script type `sonabelle.SliceRange`: a run of consecutive slices
// (analysis frames) of one note, restricted to a set of harmonics (its
// mask), which a RipScript deletes, reverses, moves or copies, mixes into,
// removes timbre from, re-pitches, re-levels and re-pans, and iterates
// slice by slice. It is an IndexedRange over the note's frames: its Note
// object lists it, so that frames inserted, removed or moved widen, narrow,
// move or empty it.
//
// Main thread, inside the running RipScript's document access, with the
// interpreter lock held.

#include <Python.h>

#include <cstdint>
#include <vector>

#include "scripting/script_indexed_range.h"
#include "scripting/script_object_registry.h"
#include "scripting/script_value_objects.h"

inline constexpr int32_t kHarmonicSlots = 48;

struct SliceRangeScriptObject {
    IndexedRangeScriptObject range;
    PyObject* owner;                     // the sonabelle.Note, owned
    uint8_t mask[kHarmonicSlots];        // not 0: the harmonic slot takes part
    ScriptObjectRegistry* harmonics;     // live Harmonic objects by harmonic slot
    std::vector<PyObject*>* groups;      // owned weak references to live HarmonicGroups
    ValueObjectCache values;             // made on first read
};

// Sets the type record up and fills the SliceRange row of the type table
// (check ResolveSliceRangeObject, locate the note's track and index, the
// harmonic mask); after InitIndexedRangeType.
void InitSliceRangeType();
PyTypeObject* SliceRangeScriptType();

// Whether the range's note can be found and the range lies within it: false
// with RuntimeError "SliceRange not found (1)" / "(2)" or the Note's
// resolution error under the name (default "SliceRange").
bool ResolveSliceRangeObject(PyObject* range, const char* name);

// Lengthens the range's note so that the range's last frame exists (at
// most 30 s). False with the error.
bool EnsureRangeFramesExist(PyObject* range);

// The range's live Harmonic objects (by their slot) and HarmonicGroups.
bool RegisterHarmonicObject(PyObject* range, PyObject* harmonic);
bool RegisterHarmonicGroupObject(PyObject* range, PyObject* group);

// Frames of the note were inserted (count > 0) or removed at a position, or
// a block of them moved: the range's live Harmonic objects follow.
void ShiftRangeHarmonics(PyObject* range, int32_t position, int32_t count);
void MoveRangeHarmonics(PyObject* range, int32_t from, int32_t to, int32_t count);

// The two editing calls that mix and remove timbre; tests put recorders in.
struct SliceRangeEditCalls {
    int32_t (*mix)(int32_t destinationTrack, int32_t destinationNote, int32_t destinationFirst, int32_t destinationEnd,
                   const uint8_t* destinationMask, int32_t sourceTrack, float thisVolume, float volume, float fadeIn,
                   float fadeOut, float transposeBy, int32_t sourceNote, int32_t sourceFirst, int32_t sourceEnd,
                   const uint8_t* sourceMask, uint8_t components, int32_t stretch, void* effect, void* effectContext,
                   int32_t removeTrack, int32_t removeNote, int32_t removeFirst, int32_t removeEnd,
                   const uint8_t* removeMask);
    int32_t (*removeTimbre)(int32_t destinationTrack, int32_t destinationNote, int32_t destinationFirst,
                            int32_t destinationEnd, const uint8_t* destinationMask, int32_t sourceTrack, float volume,
                            float fadeIn, float fadeOut, int32_t sourceNote, int32_t sourceFirst, int32_t sourceEnd,
                            const uint8_t* sourceMask, bool removeOther, int32_t removeTrack, int32_t removeNote,
                            const uint8_t* removeMask);
};
SliceRangeEditCalls& sliceRangeEditCalls();
