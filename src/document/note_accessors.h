#pragma once
// Small accessors on the notes of the track store that nearly every
// subsystem uses: stretch ratio, seconds per frame, percussion and
// instrument tests, partial frequencies. A track argument below 0 means the
// current track.

#include <cstdint>

struct HarmonicRecord;
struct NoteArray;
struct NoteRecord;

// The notes the editor shows of the current Rip (its first note array);
// null when there is no current track.
NoteArray* CurrentRipNotes();
// Their count; 0 without a current track.
int32_t CurrentRipNoteCount();
// One of them; null for an index outside them.
NoteRecord* CurrentRipNote(int32_t note);

// The note's time-stretch ratio: its length over the length of its frames
// (with a HarmonicRecord) or over its unstretched length; exactly 1.0 when
// the denominator is not positive or the ratio lies within 0.0001 of 1.
float NoteStretchRatio(const NoteRecord& note, int32_t track);

// (end - start) / frames of the note's HarmonicRecord when it has frames,
// else the track's seconds per frame.
float NoteSecondsPerFrame(const NoteRecord& note, int32_t track);

// The note's HarmonicRecord, null when it has none.
HarmonicRecord* NoteAnalysis(NoteRecord& note);
const HarmonicRecord* NoteAnalysis(const NoteRecord& note);

// The note has a HarmonicRecord with the percussion bit.
bool IsPercussionNote(const NoteRecord& note);

// False when the track's instrument entry of the note's instrument (none
// counts as 0) is muted (0x2 or 0x8). A note whose instrument has no entry
// is reset to no instrument and entry 0 is tested; false when that is
// missing too or the note has no HarmonicRecord.
bool IsNoteInstrumentEnabled(NoteRecord& note, int32_t track);

// PartialFrequency for every mode but 1: f for a mode above 3 (own
// frequency), else 0.
float NonHarmonicPartialFrequency(uint8_t mode, float f);

// The frequency of harmonic n of fundamental f: mode 1 f n ((n^2 - 1) c + 1)
// (f n when c <= 0); a mode above 3 (own frequency) f; other modes 0.
// Inline: the set search asks for it tens of millions of times a minute of
// audio, nearly always in mode 1.
inline float PartialFrequency(uint8_t mode, float n, float c, float f)
{
  if (mode == 1) return c > 0.0f ? f * n * ((n * n - 1.0f) * c + 1.0f) : f * n;
  return NonHarmonicPartialFrequency(mode, f);
}

// Copies every note's current fundamental into its reference fundamental.
void ResetNotePitchCurves(int32_t track);
