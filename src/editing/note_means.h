#pragma once
// One pitch, one volume or one pan for a stretch of a note (the readings of
// the script types for a note, harmonic, layer, slice or slice range), and
// the re-spreading of harmonic amplitudes after a pitch change.
//
// Frame ranges of the readers are positions in the note's record (0 = its
// first frame), both ends included: a negative last frame means the first
// frame only, or the whole record when the first is negative too; a
// negative first frame means 0. A range is limited to the record's frames;
// one left empty reads as 0. A harmonic mask holds one byte per harmonic
// (not 0 selects it; null: all). A layer of -1 means all layers; a single
// layer can only be asked together with a mask (otherwise the reading is 0).
// With fromScope the reading is of what the note edit scope's snapshot
// holds for the note (EditedHarmonicRecord), else of the note's own record.
// A note without record reads as 0.
//
// Main task, under the DocumentLock.

#include <cstdint>

struct HarmonicRecord;
struct NoteRecord;

// The amplitude-weighted mean fundamental (the reference fundamental with
// useReference) over the frames, weighted by the selected harmonics; when
// the mask selects exactly one harmonic, the amplitude-weighted mean
// frequency of that harmonic's layer (or layers). A percussion record reads
// its first frame only.
float MeanNotePitch(const NoteRecord& note, bool useReference, int32_t first, int32_t last, const uint8_t* mask,
                    int32_t layer, bool fromScope);

// The mean per frame of the summed amplitudes of the selected harmonics and
// layers.
float MeanNoteVolume(const NoteRecord& note, int32_t first, int32_t last, const uint8_t* mask, int32_t layer,
                     bool fromScope);

// The level-weighted mean pan (silent frames weigh equally), rounded half
// away from zero and limited to -32767 .. 32767.
int16_t MeanNotePanning(const NoteRecord& note, int32_t first, int32_t last, bool fromScope);

// After the fundamental of frames was moved away from their reference
// fundamental (ratio r = current / reference, both not 0, r not 1), gives
// each harmonic j (from 0) the amplitudes of the old harmonics that lay
// around its new position: the harmonic numbers j r + 1 - r / 2 .. j r + 1 +
// r / 2, partly covered bins weighing by their covered part, layer by
// layer. gain, when not 0, scales the old amplitudes first. With commit the
// reference fundamental of each such frame becomes its current one.
// Frames whose ratio is not a positive finite number, and percussion
// records, whose harmonics are not multiples of a fundamental, are left
// alone.
void ResampleHarmonicsForPitch(HarmonicRecord& record, bool commit, float gain);
