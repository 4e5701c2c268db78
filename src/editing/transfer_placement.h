#pragma once
// Moves level between a selected note and its partners at the transfer
// pitch, frame by frame, for the harmonics the two share, and measures how
// much has been moved already. In every frame the note and that frame's
// partner form a pair: the lower note S and the higher note D, whose pitches
// stand in the ratio r >= 1, so that harmonic k of D coincides with harmonic
// k x r of S. The shared harmonics of S carry, besides S's own sound, a
// share that belongs to D; that share is estimated from the pair's combined
// spectrum (the neighbour limit against the harmonic-set model) and moved,
// layer by layer, into D or back into S.
//
// Concurrency: main task, under the DocumentLock that the caller holds.

#include <cstdint>

struct HarmonicRecord;

// The layer of harmonic harmonicIndex of the record that a layer with this
// phase pair, frequency and amplitude continues at the frame without a
// phase break (period: the seconds per frame between the two); 255 when
// none does.
uint8_t FindContinuingLayer(const HarmonicRecord& record, uint8_t harmonicIndex, int32_t frame, uint32_t phasePair,
                            float period, float frequency, double amplitude);

// With measure, level becomes the share of the coinciding harmonics' excess
// already moved to the higher note (0..1; 1 when the note has no partner).
// Otherwise applies level P: 0 leaves the whole share in the lower note, 1
// moves it all to the higher one, below 0 or above 1 moves every shared
// harmonic's level one way. direction restricts the moves: above 0 only
// from the lower to the higher note, below 0 only back, 0 both ways.
// Afterwards the partners' silent layers are removed; a partner left empty
// by a move against the amount's direction is deleted, one emptied in it is
// trimmed.
void PlaceTransferredNote(int32_t note, float& level, bool measure, float direction);
