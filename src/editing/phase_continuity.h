#pragma once
// Keeping a note's phases continuous after an edit. Every layer of a
// harmonic carries per frame a packed pair of phase angles that resynthesis
// builds its sine waves from. When an edit changes a note's pitch, stretches
// it, reverses it or copies harmonic data into it, the phases must advance
// with the new frequencies, and a note that starts where another ends must
// start where that one's phases left off.
//
// A source record is what the edited record looked like before (or where its
// data came from): the phases then follow the source's phases plus the
// integral of the difference of angular frequency, so that a copy at another
// pitch or frame rate advances at its own pace. A preceding record is the
// note that ends where this one starts: the phases are shifted so that the
// first frame continues its last one.
//
// A track argument of -1 means the current Rip. Percussion records and
// records marked kHarmonicNoReshape are never re-phased. Runs on the main
// task under the DocumentLock, which the caller holds.

#include <cstdint>

struct HarmonicRecord;
struct NoteList;
struct NoteRecord;

// Two abutting notes: the end of one lies strictly within this many seconds
// of the other's start.
inline constexpr float kAbuttingNoteTolerance = 0.001f;

// Re-phases layer `layer` of harmonic index `harmonic` of the record over the
// frames first .. end - 1. With a source, the source's harmonic and layer are
// read from sourceFirst on, advancing with the record's frames; a source that
// lacks that harmonic or layer counts as none, and frames past the source's
// last frame keep their phases. Nothing for a percussion record, for a
// source given to a record whose first frame is not 0, or for a missing
// track. secondsPerFrame, sourceSecondsPerFrame and precedingSecondsPerFrame
// are the frame durations of the record, the source (0: the record's) and
// the preceding record.
void RecomputeLayerPhases(HarmonicRecord& record, int32_t harmonic, int32_t layer, int32_t first, int32_t end,
                          const HarmonicRecord* source, float secondsPerFrame, float sourceSecondsPerFrame,
                          float precedingSecondsPerFrame, int32_t sourceHarmonic, int32_t sourceLayer,
                          int32_t sourceFirst, const HarmonicRecord* preceding, int32_t track);

// Re-phases every layer of every harmonic over the whole record (from the
// same harmonic and layer of the source). With recomputeInharmonicity the
// record's inharmonicity is first fitted again (ChooseFundamental) to the
// level-weighted mean frequencies of its first eight harmonics, 0 when the
// record is silent or has no harmonics. Nothing for a percussion record or
// for a source given to a record whose first frame is not 0.
void RecomputeNotePhases(HarmonicRecord& record, bool recomputeInharmonicity, const HarmonicRecord* source,
                         const HarmonicRecord* preceding, int32_t track, float secondsPerFrame,
                         float sourceSecondsPerFrame, float precedingSecondsPerFrame);

// Re-phases a note of the track from the note that ends where it starts:
// the predecessor given (-1: the best abutting note, searched backwards by
// start within 30 s, or over every note with searchAll) whose pitch at its
// end lies within max(6 Hz, f / 25.97573) of this note's first fundamental
// f. Among candidates the smallest pitch gap wins (the first met on equal
// gaps), and one outside the list never replaces one inside it; the list
// defaults to the selection. source (with sourceNote, the note as it was,
// for its frame duration) is the record before the edit. With followChain
// the notes that abut its end and are outside the list are then re-phased
// in turn, each recorded first in the open undo step, as long as the pitch
// stays within the same bound; the chain never visits a note twice.
// Nothing for a missing track or note, a note without record, or a
// percussion or kHarmonicNoReshape record.
void RephaseFromPreviousNote(uint32_t note, bool recomputeInharmonicity, const HarmonicRecord* source,
                             const NoteRecord* sourceNote, bool followChain, int32_t track, bool searchAll,
                             const NoteList* list, int32_t predecessor);
