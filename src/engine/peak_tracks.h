#pragma once
// Peak tracks: a partial whose frequency moves is measured more precisely
// when the estimator knows how it moves. These follow a bin peak or a
// measured peak through the neighbouring frames into a frequency track of
// at most 64 frames and hand it to the estimator; with them the small
// lookups of pans and bins the tracks use.
//
// Each runs on a worker over its own tables and peak lists.

#include <cstdint>
#include <span>

#include "engine/analysis_windows.h"
#include "engine/engine_records.h"
#include "engine/partial_estimator.h"

struct AnalysisContext;

// The estimator's resolution class of a frequency: 1 below 75 Hz, 2 below
// 290 Hz, else 3.
int32_t ResolutionClass(float frequency);
// The estimator's tolerance for a frequency of that class: max(0, max(f - 7
// x class, lower band limit) / 17732.766) Hz.
float WidthFactor(float frequency, int32_t resolutionClass);

// The side of the stereo image a pan lies on: 0 the centre (always with
// one channel buffer), 1 left (below -18432), 2 right (above 18432); the
// channel buffer that carries it.
int32_t PanSide(int16_t pan);
// The reference-width bin that holds the frequency: trunc(f / width +
// 0.5001) - 1.
int32_t FrequencyToBin(float frequency);
// Pans close enough for one partial's track: less than 5633 apart.
bool PansNear(int16_t a, int16_t b);

// The measured peaks of a run of buffer frames: lists[k] with counts[k]
// entries holds frame firstFrame + k; a frame has at most kMaxFramePeaks,
// as a row of the frame peak table holds.
struct FramePeakLists {
  SpectralPeak* const* lists = nullptr;
  const uint16_t* counts = nullptr;
  int32_t firstFrame = 0;
  int32_t frames = 0;

  // The peaks of a frame (the first kMaxFramePeaks of a longer list); empty
  // outside the run.
  std::span<SpectralPeak> At(int32_t frame) const;
};

// Follows a bin peak of the frame forward through the channel's peak table
// into values (Hz per frame from range.first, 0 = none), while the frame is
// before both the block's own frames plus the spectral look-ahead and the
// range's end plus 2, and at most 63 frames past the range's first frame.
// A frame without a match is bridged by interpolation when the next one
// matches; two in a row end the track.
void FollowBinForward(AnalysisContext& context, int32_t channel, int32_t frame, const BinPeak& bin,
                      const FramePeakLists& peaks, FrameSpan range, double* values);

// A partial measured from a bin peak's track.
struct BinPartial {
  bool found = false;  // false: the bin gave no partial
  float frequency = 0.0f;       // the estimate's
  float measurementValue = 0.0f;  // the estimate's phase
  float binFrequency = 0.0f;
  int16_t pan = 0;  // the bin's
  PartialEstimate estimate{};  // the whole measurement
};

// Walks the frame's bin order (the bin indices of the channel's peak table,
// loudest first) from the cursor to the next bin with a frequency and a
// level, follows it forward into a track and measures it on the channel
// buffer of its side of the image (PanSide). False when the
// order is exhausted; true otherwise, with result.found telling whether a
// partial came out. Every estimated bin's level is set to 0 (consumed);
// a bin too weak to estimate is only passed.
bool NextBinPartial(AnalysisContext& context, int32_t channel, int32_t frame, std::span<const uint16_t> order,
                    int32_t& cursor, const FramePeakLists& peaks, BinPartial& result);

// Follows the measured peak forward and backward through the frames' peak
// lists and measures it again along that track on the channel; true when
// the new measurement replaced the peak (pan 0, kPeakRefined set). The
// peak's kPeakRefined flag is cleared first in any case.
bool RefinePeakAlongTrack(AnalysisContext& context, int32_t channel, int32_t frame, SpectralPeak& peak,
                          const FramePeakLists& peaks);
