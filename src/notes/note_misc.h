#pragma once
// Small note and text functions that no command runs: a polynomial
// interpolation, two scores of short notes against their neighbours, the
// note frequency at which semitones grow wider than a spacing and the frame
// multiple it leads to, the shortening of a path text, the recording input
// menu's index and a dialog's Enter-key filter.

#include <cstdint>

#include "platform/text16.h"

// Neville's interpolation at x on the (at most four) points of the table
// around the tabulated x nearest to it: from two before it to one after it.
// errorEstimate receives the last correction. When two x of the window are
// equal the estimate reached so far is the answer. No points give 0, with an
// error estimate of 0.
double InterpolatePolynomial(const double* xs, const double* ys, int32_t n, double& errorEstimate, double x);

// 0 for a note longer than 0.15 s or without a record; else 0.25 for each
// other note with a record, at least 0.15 s long, that overlaps it; at most 1.
float ShortNoteOverlapScore(int32_t track, uint32_t note);

// How far a short note (at most 0.5 s) lies in the shadow of louder, longer
// notes that start within 0.2 s of it up to 19 semitones below it: each adds
// 1 - 0.25 x min(4, its length / the note's) x (semitones below) / 19; at
// most 1. 0 for a note without a record.
float ShadowedShortNoteScore(int32_t track, uint32_t note);

// The frequency of the first note 0..126 (note 69 is 440 Hz) whose distance
// to the next note, divided by factor, is at least spacing; 40000 when none
// is, or when factor is not positive.
float NoteFrequencyForSpacing(float spacing, float factor);

// The frame multiple that resolves low notes: from the default frame
// duration's spectrum size d (256), the bin spacing 11025 / d is halved h
// times until notes 82.5 Hz and below are a bin apart; 2^h frames of
// d x 2^h / 22050 seconds.
struct FrameMultiple {
  int32_t multiple = 1;
  double seconds = 0.0;
};
FrameMultiple FrameMultipleForLowNotes();

// Shortens a text of length units (not counting its terminator) to at most
// maxLength units, in place: the text up to its last "/" is cut and marked
// "...", keeping the last component (from its last "/"); when too little
// room is left, "..." and the last component, cut to maxLength. A text
// without "/" is one last component. Nothing when length <= maxLength.
void ShortenPathText(Text16* text, int32_t length, int32_t maxLength);

// Selects the recording input menu's entry index: the first list's when
// that list is shown and index lies in it, else the second list's.
void SelectRecordingInputIndex(int32_t index);

// A dialog's key event: its kind (3 key down, 5 auto key) and character code.
struct DialogKeyEvent {
  uint16_t kind = 0;
  uint16_t characterCode = 0;
};

// Enter and Return (character codes 3 and 10) of a key-down or auto-key
// event choose the dialog's item 1: true, with item set; otherwise false.
bool EnterKeyDialogFilter(const DialogKeyEvent& event, int16_t& item);
