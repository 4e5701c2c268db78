#pragma once
// Overlap trimming and the note-length utilities of the transcription: a
// legato note's notation end is cut back to where its successor starts, when
// the overlap looks like legato and not like a second voice or a held note;
// beside it the look-ups the other passes share (the first note at or after
// a time, the notes between two bar lines, the first bar after a time), the
// minimum length of one step and a test for a short neighbouring note.
// Only notation times change; sounding times, pitches and notes stay.
//
// Threads: none of its own; the caller holds the DocumentLock for a whole
// run, since these rewrite note records in place.

#include <array>
#include <cstdint>
#include <utility>

#include "document/time_signature_value.h"
#include "dormant/chord_set.h"

namespace dormant {

struct OverlapThresholdValues {
  float beat = 0.0f;             // L / B
  float minimumOffset = 0.0f;    // beat / 4 compound, beat / 6 otherwise
  float longOverlap = 0.0f;      // beat * 7 / 8, the held-note test
  float longOverlapLimit = 0.0f; // the same value, the largest overlap trimmed
  float stepLength = 0.0f;       // L / ((32 / d) * n); 0 without a step grid
  bool hasStepGrid = false;      // the denominator is 1..32
};

// The thresholds of a bar of length L in the metre (read with 0 as 4).
OverlapThresholdValues OverlapThresholds(const TimeSignatureValue& timeSignature, float barLength);

// The neighbour test's thresholds for a bar of length L in the current
// Rip's metre: half the short offset, the short offset, the end tolerance,
// two thirds of the long offset.
std::array<float, 4> NoteNeighbourThresholds(float barLength);

// Cuts legato overlaps of the track's enabled notes (notation segment count
// not -1), taken in index order. Nothing for a metre without a step grid.
void TrimOverlaps(int32_t track);

// The first note of the set whose notation start is not clearly (beyond
// 0.0001 s) before the time; end() for none.
StartOrder::const_iterator FirstNoteAtOrAfter(float time, const StartOrder& startOrdered);
// The same at bar line n of the current Rip (0: the origin) and at the end of
// bar n.
StartOrder::const_iterator FirstNoteAtOrAfterBarLine(int32_t n, const StartOrder& startOrdered);
StartOrder::const_iterator FirstNoteAtOrAfterBar(int32_t n, const StartOrder& startOrdered);
// The notes from bar line a to the end of bar b: [first at or after bar line
// a, first at or after bar b).
std::pair<StartOrder::const_iterator, StartOrder::const_iterator> NotesOfBars(int32_t a, int32_t b,
                                                                              const StartOrder& startOrdered);

// The first bar below the current Rip's last bar index whose time is clearly
// after the time, else the last bar index (0 without bars).
int32_t FirstBarAfter(float time);

// Moves notation starts before the origin to it and lengthens every enabled
// note of the current Rip that starts before the last bar time to at least
// one step of its bar. Nothing without bars or step grid.
void ExtendNotesToMinimum();

// Whether a short note lies next to the start or the end of the chord set
// and note c, in note list `row` of the current Rip.
bool NoteNeighbourTest(int32_t row, const std::array<float, 4>& thresholds, const ChordSet& chordSet, uint32_t note);

}  // namespace dormant
