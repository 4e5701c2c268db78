#pragma once
// Tools over the timbre training data: a note's colour by its best matching
// taught window, how much a note's timbre changes, a note's measured
// features as text, carrying taught timbres onto notes, marking the notes
// that sound like the selected ones, and comparing two notes' instruments.
//
// Notes are those of the current Rip unless a record is given; hop is the
// current track's seconds per frame. Nothing in the program's commands
// reaches these tools except InstrumentsEqual (chord analysis).
//
// Concurrency: main task; the caller keeps the notes from changing (the
// tools take no lock).

#include <array>
#include <cstddef>
#include <cstdint>

#include "document/harmonic_record.h"
#include "notes/instrument_models.h"
#include "platform/colours.h"
#include "platform/text16.h"

// NoteRecord::flags: the note sounds like the notes MarkSimilarNotes was
// given.
inline constexpr uint32_t kNoteSimilarMark = 0x04;

// Units of NoteFeatureText's text, the terminator included.
inline constexpr size_t kNoteFeatureTextCapacity = 256;

// The colour of a note at a frame by the taught window that best matches the
// frame's harmonic levels: black below a score of 0.1 or without a match;
// else the matched instrument's colour in the current Rip, each 8-bit
// component (for instruments other than 0 and none) scaled by
// max((s - 0.1) / (1 - s), r / 255), r the red component of instrument 0's
// colour, and kept to its low 8 bits. A score of 1 or more gives 255.
RGBColor NoteMatchColour(const HarmonicRecord& note, int32_t frame);

// 1 - the mean similarity of each 0.025 s window of the note to the one
// before; 0 with fewer than two windows.
float NoteTimbreChange(HarmonicRecord& note);

// "A %.2f, V %.2f, PV %.2f, TV %.2f": the note's attack ratio, vibrato
// depth, pitch spread and timbre change, into text of
// kNoteFeatureTextCapacity units.
void NoteFeatureText(HarmonicRecord& note, Text16* text);

// Gives frames [position, position + length) of the note the description's
// harmonic proportions: on every layer the engine keeps, a frame's level
// is spread over the harmonics as the description's levels are, and the
// phases are cleared. Nothing when the description holds no level.
void ApplyTimbreToNote(const TimbreDescription& description, HarmonicRecord& note, int32_t position,
                       int32_t length);

// Gives every selected pitched note of the current Rip, window by window,
// the timbre of the store's best taught window of the instrument
// (kNoInstrument: of any), then matches the note again. Store null: the
// global tables. Nothing for instrument 0.
void ApplyTaughtTimbres(uint16_t instrument, TimbreStore* store);

// Teaches the pitched notes of the note clipboard into private tables and
// applies what they taught to the selected notes.
void TransferClipboardTimbres();

// Marks (kNoteSimilarMark) every enabled note that is selected or lies left
// of the view's origin and sounds like the selected pitched notes; clears
// the mark on the others.
void MarkSimilarNotes();
// Clears the mark on every note; selects every marked note.
void ClearSimilarMarks();
void SelectSimilarNotes();

// Whether two notes of the current Rip have the same instrument; 0 counts
// as none, and a note without harmonic data (or outside the Rip) has none.
bool InstrumentsEqual(int32_t noteA, int32_t noteB);

// --- Alternative timbre measures (nothing uses them) -------------------------------

// |a - b|, at most 1 when capped.
float FeaturePairDistance(float a, float b, bool capped);
// Whether any value of 48 value pairs, respectively of 58 values, is not 0.
bool AnyNonZeroValuePair(const std::array<std::array<float, 2>, 48>& pairs);
bool AnyNonZeroFeature(const std::array<float, 58>& values);
// Does nothing: the alternative measures keep no state to prepare.
void PrepareAlternativeTimbreMeasures();
