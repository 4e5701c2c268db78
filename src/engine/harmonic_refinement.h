#pragma once
// After track building every frame of a block holds, per harmonic set,
// measured layers for each harmonic. Where notes overlap, one set often
// holds amplitude that belongs to a partial of another. The refinement
// moves such amplitude between sets over the block's own frames in three
// passes with different references: the set's harmonic model over a 0.025 s
// window, the model frame by frame, and the harmonic's own level over
// 0.15 s. It then trims high harmonics to the model, orders and trims the
// layers of every point and assigns the set pans again.
//
// A pass only moves amplitude from one point's layer to another's, or (the
// trim) lowers it: no amplitude is made. Up to 6 layers per point in the
// short-window pass and 9 in the others; at most 5, strongest first, after
// the refinement.
//
// Runs on the worker that owns the context; no lock.

#include <cstdint>

struct AnalysisContext;

// The block's refinement over its own frames first .. end - 1, in order:
// slots listed, short window, slots listed again, against the model, long
// window, high harmonics trimmed, layers sorted and trimmed, set pans.
void RefineHarmonicTables(AnalysisContext& context, int32_t first, int32_t end);

// What the short-window pass did in each round it ran.
inline constexpr int32_t kMaxShortWindowRounds = 6;
struct ShortWindowRounds {
  int32_t count = 0;
  double moved[kMaxShortWindowRounds] = {};
  double smallestMove[kMaxShortWindowRounds] = {};  // 0 when nothing moved
};

// Up to six rounds over the frames, moving only amounts of at least 64 in
// round 1, 16 in round 2 and 1 after; from the third round on, a round that
// moves less than 256 in all ends the pass. singleRound runs one round with
// threshold 1. Round 1 (not single) also lets a set that starts one frame
// late take its onset from the frame before.
ShortWindowRounds RedistributeShortWindow(AnalysisContext& context, int32_t first, int32_t end, bool singleRound);

// Moves what a set's harmonics hold above the set's model, frame by frame.
void RedistributeAgainstModel(AnalysisContext& context, int32_t first, int32_t end);

// Moves what a set's harmonics hold above their own 0.15 s mean level.
void RedistributeLongWindow(AnalysisContext& context, int32_t first, int32_t end);

// Harmonics above 16 whose partial lies at or above 3000 Hz are cut to the
// set's model on both sides; nothing moves to another set.
void TrimHighHarmonics(AnalysisContext& context, int32_t first, int32_t end);

// Orders every point's layers by level, strongest first, and drops those 35
// dB or more below the first; at most 5 stay.
void SortAndTrimLayers(AnalysisContext& context, int32_t first, int32_t end);
