#pragma once
// Measures one partial again at one frame, close to a frequency already
// known: track building measures every layer it builds with it, the
// percussion buffer the partials of the notes it moves. It may first search
// the first analysed channel within 7 Hz of the expected frequency for the
// frequency that explains the most energy, then measures the partial on
// every analysed channel with the chirp that the frequency track around the
// frame gives.
//
// Reentrant for different channel sources and results.

#include <cstdint>

#include "engine/band_cascade.h"
#include "engine/partial_estimator.h"

// A frequency track: Hz per frame from a start frame, 0 where the partial
// is absent.
struct FrequencyTrack {
  float* values = nullptr;
  int32_t start = 0;   // the frame of values[0]
  int32_t length = 0;  // values the caller holds
};

// channels: the channel sources (three slots: 0 one channel buffer, 1 and 2
// the sides of three). The expected frequency is the track's value at the
// frame; with refine a better frequency found in the search window
// (samples) replaces it, also in the track. results (three slots) get one
// measurement per analysed channel over the measurement window (samples),
// on the full-rate copy, or on the raw samples with noStage. vibratoWidth
// (Hz, 0 none) widens the search's walk. Answers the frequency used.
float WVRemeasurePartial(const ChannelSource* channels, int32_t frame, FrequencyTrack track, int32_t searchStart,
                         int32_t searchEnd, float vibratoWidth, int32_t measureStart, int32_t measureEnd,
                         PartialEstimate* results, bool refine, bool noStage);

// The search's settings for an expected frequency: the walk's order, the
// window and the tolerance (Hz) at which the search stops narrowing.
struct RemeasureSearch {
  int32_t order = 1;
  float low = 0.0f;
  float high = 0.0f;
  float tolerance = 0.0f;
};

// dev is the largest distance of the track's values in the search window
// from the expected frequency.
RemeasureSearch RemeasureSearchFor(float expected, double deviation, float vibratoWidth);
