#pragma once
// Pitch and volume edits written straight into a note's harmonic record,
// with no adjustment entry (compare effect_commands.h, whose entries are
// rendered onto copies only). The effect commands reach them for notes
// without a record, where they change nothing; the other callers are the
// edit commands that nothing offers (unused_edit_commands.h).
//
// Each works on a note of the current Rip and first does nothing while a
// file is read or a recording runs; then it keeps the note's record as the
// pitch-edit backup (the previous backup freed) and hands the note's layers
// to the view's drag buffer; then it stops when the note has no record.
// Main task, under the DocumentLock held by the caller.

#include <cstdint>

#include "editing/adjustment_rendering.h"

struct HarmonicRecord;
struct NoteRecord;

// The common start of a direct edit of a note of any track: null while a
// file is read or a recording runs; otherwise the note's record (null when
// it has none) after it became the pitch-edit backup and its layers went to
// the drag buffer.
HarmonicRecord* BeginDirectNoteEdit(NoteRecord& note);

// Snaps the note's pitch: with snapToNote flattened onto its cached note
// number rounded, with keepOffset the whole curve moved so that the cached
// frequency lands on that note, else each frame to its nearest note; then
// re-phased from the backup.
void QuantizeNotePitch(uint32_t note, bool snapToNote, bool keepOffset);

// QuantizeNotePitch (not snapped) on every note of the current Rip whose
// instrument is not muted and that is not percussion, with progress.
void QuantizeTrackNotesDirect(bool keepOffset);

// Moves the note's pitch along a curve with its default amount (a slide of
// 2 semitones over the note, a vibrato of 0.15 semitone at 7 Hz), refreshes
// the cached frequency and note number, re-checks the tuning and re-phases
// the note from the backup.
void ApplyPitchCurveToNote(uint32_t note, PitchCurve curve);

// Scales every level of the note by the decibels (at most 32767) and its
// cached level with them; answers the amplitude ratio of the decibels.
double ScaleNoteVolumeDirect(uint32_t note, double decibels);

// Sets the note's level to a percentage, 10 dB per halving or doubling
// (100 is full scale, 32767): every harmonic level is scaled by the new
// level over the cached one and limited to 32767, and the cached level
// becomes the new one, which is answered. A percentage of 0 or below gives
// level 0. -1 when nothing was changed.
int32_t SetNoteVolumePercent(uint32_t note, double percent);

// The new level of SetNoteVolumePercent: 32767 x DbToAmplitude(-10 x
// log2(100 / percent)), 0 for a percentage of 0 or below.
double VolumePercentLevel(double percent);
