#pragma once
// The fit of a harmonic series' levels to what a harmonic series can
// plausibly hold: a harmonic may not stand out from its neighbours beyond a
// local support, and the harmonics of a sub-series (every second, third,
// ... harmonic) that the support cut back may win level back within a
// budget set by the balance between the sub-series and the rest.
//
// Arrays hold up to kSetHarmonics values, element h standing for harmonic
// h + 1. Reentrant: the set search, its scoring and acceptance, the track
// refinement and the editor's harmonic transfer all call it.

#include <cstdint>

#include "engine/engine_records.h"

// The registers the fit's loops take: the plain ones, or the wide ones
// (AVX), which give the same levels to the bit.
enum class FitRegisters { kNarrow, kWide };

// The widest the processor has, unless a test chose narrower ones.
FitRegisters ChosenFitRegisters();

// For tests: the fit takes these registers from now on, at most the widest
// the processor has; answers those it takes.
FitRegisters ChooseFitRegisters(FitRegisters registers);

// Where the fit may keep a per-harmonic bound of its support.
inline constexpr double kFirstBoundMark = 32767.0;

struct HarmonicFitRequest {
  const double* levels = nullptr;  // the measured levels
  int32_t count = 0;               // harmonics considered (at most kSetHarmonics)
  float fundamental = 0.0f;        // Hz
  // The levels that make a harmonic's neighbours' support (count of them,
  // as of the levels); the levels themselves when null.
  const double* alternative = nullptr;
  // Gives the continuation age for the budget of the every-second-harmonic
  // sub-series; none for a candidate not yet followed.
  const HarmonicCandidate* candidate = nullptr;
  // Strides of the sub-series considered, largest first; a smallest stride
  // of 0 leaves the sub-series out. The largest is capped at 5, at the
  // harmonic count and at 2 with MaxNotesRipOption 1.
  int32_t smallestStride = 2;
  int32_t largestStride = kSetHarmonics;
};

// Writes kSetHarmonics fitted levels (0 beyond the count and when nothing
// remains) and, when bounds is given, each harmonic's support as its bound
// (bounds[0] is kFirstBoundMark before the fit, the others 0). Returns the
// sum of the fitted levels. fitted and bounds may not overlap the levels or
// the alternative levels.
double FitHarmonicLevels(const HarmonicFitRequest& request, double* fitted, double* bounds = nullptr);

// FitHarmonicLevels for a caller that reads the levels or the bounds alone:
// the same to the bit, without their sum.
void FitHarmonicLevelsWithoutSum(const HarmonicFitRequest& request, double* fitted, double* bounds = nullptr);

// The last refit of one series whose levels change at few harmonics from
// one fit to the next (RefitHarmonicLevels): its fitted levels, and what
// its cap left before the raise. count 0 holds nothing.
struct KeptCap {
  double fitted[kSetHarmonics];
  // The capped level of each raised harmonic (bit h of raised).
  double unraised[kSetHarmonics];
  uint64_t below = 0;   // bit h: harmonic h + 1 was cut
  uint64_t raised = 0;  // bit h: the raise lifted harmonic h + 1
  int32_t count = 0;    // the harmonics the cap covered
};

// FitHarmonicLevels of a request without alternative levels, without
// bounds, into kept.fitted: the same levels to the bit, without their sum
// (its caller reads a few levels). The levels may differ from those of the
// last refit with the same kept cap only at the harmonics of `changed`
// (bit h for harmonic h + 1); the cap is worked out again only as far as
// those reach, unless the count of harmonics that hold a level changed too.
void RefitHarmonicLevels(const HarmonicFitRequest& request, uint64_t changed, KeptCap& kept);

// The fit of two levels, neither negative, with the default strides, for a
// caller that tries it on every seed: harmonic 2's only support is harmonic
// 1's level, and no budget raises it past its support. Writes two levels.
void FitTwoHarmonicLevels(const double* levels, double* fitted);

// The local support step alone: levels (v) capped by the support their
// neighbours' alternative levels (a) give, over n harmonics; output[0] is
// v[0]. A harmonic of level 0 stays 0. With bounds, the support is computed
// over n + 2 harmonics (at most kSetHarmonics) and written to bounds[1 ..].
// Writes kSetHarmonics values.
void CapHarmonicLevels(const double* v, const double* a, int32_t n, double* output, double* bounds = nullptr);
