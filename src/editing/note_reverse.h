#pragma once
// Reversing a stretch of a note: the frames are mirrored in place, then the
// phases are rebuilt so that the reversed material still advances at its
// frequencies and continues from the note before it.

#include <cstdint>

// Mirrors `count` frames of the note from record frame `first` (negative:
// 0; a negative count: to the record's end, and never past it) and re-phases
// the note and the chain of notes after it (searchAll as in
// RephaseFromPreviousNote). The fundamentals, the pan and, of every harmonic
// whose byte in harmonicMask (one per harmonic; null: all) is not 0, each
// layer's frequency, phase pair and amplitude are exchanged; a percussion
// record keeps its single fundamental and layer frequencies and is not
// re-phased. The row's cached frequency and note number are refreshed.
// Nothing for a missing track or note or a note without record. Track -1
// is the current Rip; the caller holds the DocumentLock.
void ReverseNoteFrames(uint32_t note, int32_t first, int32_t count, const uint8_t* harmonicMask, int32_t track,
                       bool searchAll);
