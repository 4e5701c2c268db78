#pragma once
// Splitting band sets at onsets: a band set can run through several attacks
// of a sound; where its summed level jumps up or falls away the part from
// that frame on becomes a set of its own, with a new set id and new track
// ids, so that each attack becomes a note of its own.
//
// Runs on a worker over its own context; only the id counters are shared
// (main_pass.h).

#include <cstdint>

struct AnalysisContext;

// Over the frames first .. end - 1 of the slot table as last listed with
// the band tracks (ListFrameSlots with otherModes): each set's summed
// layer-0 level per frame goes into its points' first work value (bit 0 of
// their flags marks a summed point). After a track's first 0.05 s, a sum
// above max(2.3713737 x the previous frame's sum, 384), or below 10^(-5/20)
// x a previous sum above 256, moves the set's points from that frame on to
// new tracks of a new set, re-aiming the slots. Nothing is split unless 48
// long point buffers and 48 track records are free; a track with no free
// buffer, or a harmonic number outside 1 .. 48, stays with the old set.
void SplitSetsAtOnsets(AnalysisContext& context, int32_t first, int32_t end);
