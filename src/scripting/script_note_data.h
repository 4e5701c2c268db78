#pragma once
// Routines that every note-level script type (Note, Slice, SliceRange,
// Harmonic and its relatives) shares to read and reshape a note's analysed
// data.
//
// Main thread, inside the running RipScript's document access, with the
// interpreter lock held.

#include <cstdint>

struct _object;
using PyObject = _object;
struct HarmonicRecord;
struct NoteRecord;

// The note's seconds per slice for dividing by: a note whose start does not
// precede its end while it has frames answers 0 or less, and then the
// track's frame length stands in; 0 when that is not positive either.
double UsableNoteSecondsPerFrame(const NoteRecord& note, int32_t track);

// p x 2^(semitones / 12), in single precision as the note data hold it.
float ScaleBySemitones(float pitch, float semitones);

// A note's live record, which edits write, and the record its readings come
// from: the copy of an active, unpaused edit scope of the note, else the
// live record itself. Both null for a note without harmonic data.
struct NoteHarmonicPair {
    HarmonicRecord* live = nullptr;
    const HarmonicRecord* reference = nullptr;
};
NoteHarmonicPair NoteHarmonicRecords(NoteRecord& note);

// Gives the note of a resolved Note object harmonic index h (multiple
// h + 1), with at least one layer when needLayers, growing the record when
// it lacks it. 0 on success; -1 with the edit guard's error or RuntimeError
// "Could not access Harmonic multiple due to a memory allocation problem".
int EnsureHarmonicExists(int32_t harmonic, PyObject* note, bool needLayers);
