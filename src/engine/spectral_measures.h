#pragma once
// The spectral measures the passes of a block share, read from the tables
// the peak structure has marked: the level of the marked spectrum near a
// frequency, the analysis window of a frequency cut at the nearest marked
// transient, how close a peak lies to a predicted partial, whether two
// peaks sit on the same side of the stereo image, and the order of a
// frame's bins by level.
//
// Each runs on a worker over its own tables; the level cache it fills is
// the worker's own.

#include <algorithm>
#include <cstdint>

#include "engine/analysis_windows.h"
#include "engine/engine_records.h"

struct AnalysisContext;

// The largest marked level near the frequency at the frame (0 above 750
// Hz). Mode 0: the frame alone, marked magnitudes; 1, 2: the frequency's
// analysis window (2 also reads the finer table below 250 Hz); 3: its short
// window, plain magnitudes; 4: the frame alone, plain magnitudes. The
// frame's own level counts 15 dB louder than its neighbours'. Cached per
// mode in the frame's coarse or fine bin.
float SpectralLevelAt(AnalysisContext& context, int32_t frame, int32_t channel, int32_t mode, float frequency);

// SpectralLevelAt / (N0 x 2 x 0.7071067812): about the amplitude a sine of
// that level has.
float NormalisedLevelAt(AnalysisContext& context, int32_t frame, int32_t channel, int32_t mode, float frequency);

// The analysis window of the frequency at the frame, cut where the nearest
// frame before or after it holds a marked level above 8 within 180 Hz
// (both sides of a stereo read when the mix channel is asked for), so that
// a measurement never reaches across a transient.
SampleSpan AnalysisFrameSpan(AnalysisContext& context, int32_t frame, int32_t channel, bool isShort, float frequency);
FrameSpan AnalysisFrameRange(AnalysisContext& context, int32_t frame, int32_t channel, bool isShort, float frequency);
AnalysisWindow AnalysisSpanAndFrames(AnalysisContext& context, int32_t frame, int32_t channel, bool isShort,
                                     float frequency);

// How close a peak (pitch a, frequency c) lies to a predicted partial
// (pitch b, frequency d): 1 when equal, falling to 0 at 0.95 semitone and,
// below 166.1581 Hz, at 10.1 Hz apart, whichever comes first. Inline: the
// set search weighs every peak of every window of every series with it.
inline float PartialCloseness(float peakPitch, float partialPitch, float peakFrequency, float partialFrequency) {
  constexpr float kSemitoneReach = 0.95f;
  constexpr float kLowCeiling = 166.1581f;
  constexpr float kHertzReach = 10.1f;
  const bool above = peakPitch >= partialPitch;
  float x = std::min((above ? peakPitch - partialPitch : partialPitch - peakPitch) / kSemitoneReach, 1.0f);
  if (peakFrequency < kLowCeiling) {
    const float hertz = above ? peakFrequency - partialFrequency : partialFrequency - peakFrequency;
    x = std::min(x, std::min(hertz / kHertzReach, 1.0f));
  }
  return 1.0f - x;
}

// A peak or partial this many semitones or more from a partial lies nearer
// the partial of a neighbouring semitone: it belongs to another note.
inline constexpr float kOtherNoteSemitones = 0.5f;

// True when two peaks may belong together in the stereo image: always for
// one channel buffer, else when their pans are close.
bool PeakPanTest(const SpectralPeak& a, const SpectralPeak& b);

// The PeakBinCount bin indices of a peak-table row ordered by level,
// loudest first (equal levels in bin order).
void SortBinsByLevel(const BinPeak* row, uint16_t* order);
