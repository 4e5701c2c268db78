#pragma once
// The Effects-menu and key commands that add, step and remove adjustment
// entries (note_adjustments.h) on the selected notes or on every note of the
// current Rip, and that set stereo positions and reverb levels. Each runs on
// the main task as one edit framed by BeginNoteOperation / EndNoteOperation
// (editing/interaction_hooks.h); a refused frame ends the command silently,
// and a note whose list refuses an entry is passed over. The commands never
// change a note's analysed values (but SetStereoPosition its pan), so every
// effect is undone by its opposite command as well as by undo.
//
// Commands of the selection kind work on the selection in its order; an
// empty selection first becomes every harmonic note of the Rip, and some of
// them clear it again at the end. Commands of the selection-or-Rip kind
// visit every note of the Rip in index order when asked or when nothing is
// selected. A note without a harmonic record goes to the direct variant of a
// pitch or volume effect (direct_note_edits.h), which leaves it as it is.

#include <cstdint>

// Steps every selected note's stereo entry; a selection the command made
// stays.
void AdjustStereoPosition(int16_t step);
// Sets every frame's pan of the selected notes; nothing without a selection.
void SetStereoPosition(int16_t value);
// Sets (or with remove takes away) the quantize entry in a mode; muted and
// percussion notes are passed over without a progress step.
void QuantizeNotes(int32_t mode, bool wholeRip, bool storeUndo, bool remove);
// Flattens the selected notes to their nearest note.
void CorrectPitchToNote();
// Slides the selected notes one semitone per second more upwards / downwards.
void ShiftPitchUp();
void ShiftPitchDown();
// Steps the vibrato depth by 0.15 semitones (reverse: lowers it).
void AdjustVibrato(bool wholeRip, bool storeUndo, bool reverse);
// Steps the reverb level by one within 0..7.
void AdjustReverb(bool wholeRip, bool storeUndo, bool reverse);
// Steps the harmonic purity by 1.
void AdjustHarmonicPurity(bool wholeRip, bool storeUndo, bool reverse);
// Shifts the formants two semitones down (reverse: up).
void ShiftFormants(bool wholeRip, bool storeUndo, bool reverse);
// Steps the selected notes' volume entry by the decibels.
void AdjustVolume(float decibelStep);
