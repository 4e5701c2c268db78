// Bending the ends of a note whose pitch was moved towards the notes it
// joined before the move, so that a moved note glides into its neighbours
// instead of jumping. Callers hold the DocumentLock.
#pragma once

#include <cstdint>

struct HarmonicRecord;
struct NoteRecord;

// Which ends to glide and which neighbours count.
struct GlideOptions {
    bool atStart = false;
    bool atEnd = false;
    bool skipSameNoteNumber = false;  // neighbours of the same rounded note number stay unjoined
    bool selectedOnly = false;        // only selected neighbours
    bool unselectedOnly = false;      // only neighbours outside the selection
    bool force = false;               // glide without the instrument's bend flag
    bool scanFromFirst = false;       // look at every note, not only the 64 before this one
};

// Notes whose drags and pitch moves leave them alone: percussion records
// and records marked not to be reshaped.
bool IsDragFixedNote(const NoteRecord& note);

// Bends the moved note's first or last frames (as many as 0.1 s) in a
// straight line of semitones from the neighbour it joined before the move
// (movedCopy and movedRecord: the note and its frames, absolute, as they
// were), when the neighbour still lies within 2.5 semitones. Nothing on a
// track without frame timing.
void GlideNeighbourJoins(int32_t track, uint32_t note, const NoteRecord& movedCopy,
                         const HarmonicRecord& movedRecord, const GlideOptions& options);
