#pragma once
// Tidies freshly analysed notes against what sounds with them: a note's
// faint top harmonics, faint tail and faint upper layers are cut where they
// lie under a per-frame masking level (made of the whole track's level and
// the note's own), and every note gets a rating of how far its neighbours
// drown it (0 none .. 1 fully), stored in its masking bytes.
//
// A track argument below 0 means the current track. Callers hold the
// DocumentLock and the NoteImageLock; nothing here runs while the engine
// writes the same track.
#include <cstdint>
#include <vector>

// Cuts every note's inaudible top harmonics, tail and upper layers in place
// (the arrays keep their size; the counts and the end frame shrink, the three
// end times move in proportion). Nothing for a missing track or one without
// frames. A note without frames loses its harmonics and keeps its length.
void TrimMaskedNoteParts(int32_t track);

// How far note noteIndex is drowned: 0 when it has no analysis or is at least
// as loud as its loudest neighbour, 1 from 30 dB below it, in proportion
// between.
float NoteMaskingAmount(int32_t track, int32_t noteIndex);

// The notes, by index, that their neighbours drown fully: a masking amount
// of 1, or of 1 on their levels as the ear weighs them. That weighting
// takes each harmonic (1..16) at its frequency and level from the
// equal-loudness table, the track played with its loudest such harmonic at
// full scale: the recording's own gain does not change it, and at the
// loudest playback, where low tones are heard best, a low resonance under
// louder higher tones is still far under them. Empty for a missing track or
// one without a frame time.
std::vector<int32_t> FullyMaskedNotes(int32_t track);

// Stores the masking amount of every note from the first one not yet rated
// (less a second of look-back) and, with timeLimit > 0, ending before it;
// the amount as a byte 0..255 and the computed mark. Nothing for a missing
// track, one without notes or one whose tuning re-check flag is set (its
// masking values are not computed).
void UpdateNoteMasking(int32_t track, float timeLimit);

// Deletes every note drowned by at least 0.1.
void DeleteMaskedNotes(int32_t track);

// The masking byte of an amount: trunc(min(255, max(0, a x 255 + 0.5001))).
uint8_t MaskingAmountByte(float amount);
