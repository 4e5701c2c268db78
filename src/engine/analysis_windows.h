#pragma once
// The windows of samples and frames that a measurement of a frequency at a
// frame uses: long enough for several periods of the frequency, bounded by
// a time and by the part of the block the successor does not analyse again.
//
// These are the forms without an analysis context; they read the engine
// parameters of the bound track (engine_params.h).

#include <cstdint>

// Samples of a block buffer, start inclusive, end exclusive.
struct SampleSpan {
  int32_t start = 0;
  int32_t end = 0;
};

// Frames of a block buffer, first inclusive, end exclusive.
struct FrameSpan {
  int32_t first = 0;
  int32_t end = 0;
};

struct AnalysisWindow {
  SampleSpan samples;
  FrameSpan frames;
};

// The window length in samples for a frequency: 8 periods (short) or 30,
// at least 0.025 s, at most 0.035 s (short) or 0.15 s, and at most the
// samples of the frames per block less MainPassLookahead. Each value is
// rounded as trunc(x + 0.5001) and compared unsigned. 0 for a frequency of
// 0 (or not a number).
uint32_t WindowSamplesForFrequency(bool isShort, float frequency);

// The window centred on the middle of the frame: start = max(0, frame x L +
// L / 2 - W / 2), end = start + W.
SampleSpan AnalysisFrameSpan(int32_t frame, bool isShort, float frequency);

// The frames a span of samples touches: first = start / L, end = (end + L -
// 1) / L.
FrameSpan SamplesToFrames(SampleSpan span);

// AnalysisFrameSpan followed by SamplesToFrames.
FrameSpan AnalysisFrameRange(int32_t frame, bool isShort, float frequency);

// Both at once.
AnalysisWindow AnalysisSpanAndFrames(int32_t frame, bool isShort, float frequency);
