/*
 * Re-estimates one partial's frequency around the value its track gives for a frame, then measures
 * its phase, amplitude and strength there. The search, when asked for, runs on the first measured
 * channel only; its result is written back into the track before the track is turned into
 * per-frame chirps, so the final measurement follows the refined value. That measurement covers
 * the measure span and fills one estimate per measured channel, while the return value is the
 * expected or refined frequency.
 */
#include "engine/partial_remeasure.h"

#include <algorithm>
#include <cmath>

#include "engine/analysis_windows.h"
#include "engine/engine_params.h"

namespace {

// Search reach around the expected frequency, Hz.
constexpr float kSearchReach = 7.0f;

// The track's value at a frame, 0 outside the values the caller holds.
float TrackValue(const FrequencyTrack& track, int32_t frame)
{
  const int32_t index = frame - track.start;
  return index >= 0 && index < track.length ? track.values[index] : 0.0f;
}

}  // namespace

RemeasureSearch RemeasureSearchFor(float expected, double deviation, float vibratoWidth)
{
  RemeasureSearch search;
  // A track that strays less than the reach from the expected value, or a low partial, gets a
  // single step; otherwise the first iteration may walk the window once. A vibrato width can only
  // raise this: 21 Hz gives lround(21 / 7) = 3.
  search.order = expected < 75.0f || deviation < kSearchReach ? 1 : 2;
  if (vibratoWidth != 0.0f) {
    search.order = std::max(search.order, static_cast<int32_t>(std::lround(vibratoWidth / kSearchReach)));
  }
  search.low = std::max(expected - kSearchReach, LowerBandLimit);
  search.high = std::min(expected + kSearchReach, NyquistLimit);
  // The tolerance grows with the lowest frequency the steps span: 1000 Hz with order 2 gives 986 /
  // 17732.766, about 0.056 Hz.
  search.tolerance = std::max(0.0f, std::max(expected - kSearchReach * search.order, LowerBandLimit) / 17732.766f);
  return search;
}

float WVRemeasurePartial(const ChannelSource* channels, int32_t frame, FrequencyTrack track, int32_t searchStart,
                         int32_t searchEnd, float vibratoWidth, int32_t measureStart, int32_t measureEnd,
                         PartialEstimate* results, bool refine, bool noStage)
{
  const FrameSpan measured = SamplesToFrames({measureStart, measureEnd});
  float expected = TrackValue(track, frame);
  const bool stereo = ChannelBufferCount >= 3;
  // With three channel buffers, results needs room up to index 2, and entry 0 stays untouched.
  const int32_t firstChannel = stereo ? 1 : 0;
  const int32_t lastChannel = stereo ? 2 : 0;

  if (refine) {
    PartialEstimate scratch{};
    const FrameSpan searched = SamplesToFrames({searchStart, searchEnd});
    double deviation = 0.0;
    for (int32_t j = searched.first; j < searched.end && j - searched.first < kEstimateTrackFrames; ++j) {
      const float value = TrackValue(track, j);
      // A gap must be skipped, or its 0 would count as a deviation as large as the expected
      // frequency.
      if (value == 0.0f) continue;
      deviation = std::max(deviation, std::abs(static_cast<double>(value) - expected));
      scratch.track[j - searched.first] = value;
    }
    const RemeasureSearch search = RemeasureSearchFor(expected, deviation, vibratoWidth);
    scratch.frequency = expected;
    scratch.spanStart = searchStart;
    scratch.spanEnd = searchEnd;
    scratch.stage = noStage ? -1 : StageForFrequency(true, expected);
    const int32_t result = RefinePartialFrequency(channels[firstChannel], frame, scratch, search.order, search.low,
                                                  search.high, search.tolerance, 0.0f);
    // Any other outcome keeps the expected frequency and leaves the track unchanged.
    if (result == kPeakInside && scratch.amplitude > 0.0) {
      expected = scratch.frequency;
      const int32_t index = frame - track.start;
      if (index >= 0 && index < track.length) track.values[index] = expected;
    }
  }

  // Every channel measures the same estimate.
  PartialEstimate& result = results[firstChannel];
  result = PartialEstimate{};
  result.stage = noStage ? -1 : BandStageCount;
  result.spanStart = searchStart;
  result.spanEnd = searchEnd;
  result.workingStart = measureStart;
  result.workingEnd = measureEnd;
  float firstChirped = 0.0f;
  // A chirp needs values at both frames; next to a gap the entry stays 0, which means constant
  // frequency.
  for (int32_t j = measured.first; j + 1 < measured.end && j - measured.first < kEstimateTrackFrames; ++j) {
    const float from = TrackValue(track, j);
    const float to = TrackValue(track, j + 1);
    if (from == 0.0f || to == 0.0f) continue;
    result.track[j - measured.first] = FrameChirp(from, to);
    if (firstChirped == 0.0f) firstChirped = from;
  }
  result.frequency = firstChirped != 0.0f ? firstChirped : expected;
  if (lastChannel == firstChannel) {
    MeasurePartial(channels[firstChannel], frame, result, true, true, true);
  } else {
    // Copied before measuring, so both estimates hold the same inputs and one walk can serve both
    // channels.
    results[lastChannel] = result;
    MeasurePartialOnTwoChannels(channels[firstChannel], channels[lastChannel], frame, result, results[lastChannel],
                                true, true);
  }
  return expected;
}
