/*
 * Turns a frequency and a frame into the stretch of samples to measure: the length is chosen
 * first, then centred on the frame, then widened to whole frames. Nothing is cached, so each
 * result follows the engine parameters at the time of the call.
 */
#include "engine/analysis_windows.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/engine_params.h"

namespace {

// trunc(x + 0.5001) as an unsigned value: negative results wrap as they do
// in unsigned arithmetic (so a negative bound never binds), and results
// beyond the range saturate.
uint32_t RoundUnsigned(double x) {
  const double rounded = std::trunc(x + 0.5001);
  constexpr double kLimit = 4294967295.0;
  // Clamped first, since converting a double outside the integer's range is undefined; going
  // through int64_t makes -3 wrap to 4294967293.
  const double bounded = std::clamp(rounded, -kLimit, kLimit);
  return static_cast<uint32_t>(static_cast<int64_t>(bounded));
}

}  // namespace

uint32_t WindowSamplesForFrequency(bool isShort, float frequency) {
  if (frequency == 0.0f || std::isnan(frequency)) return 0;
  const double rate = SampleRate;
  const uint32_t periods = RoundUnsigned((isShort ? 8.0 : 30.0) * rate / frequency);
  const uint32_t shortest = RoundUnsigned(0.025 * rate);
  const uint32_t longest = RoundUnsigned((isShort ? 0.035 : 0.15) * rate);
  const auto blockCap =
      static_cast<uint32_t>((static_cast<int64_t>(FramesPerBlock) - MainPassLookahead) * FrameLength);
  // The caps win over the minimum. At 44100 Hz, a long window for 440 Hz takes 3007 samples; 100
  // Hz would need 13230 and is cut to 6615.
  return std::min({blockCap, longest, std::max(periods, shortest)});
}

SampleSpan AnalysisFrameSpan(int32_t frame, bool isShort, float frequency) {
  const int64_t window = WindowSamplesForFrequency(isShort, frequency);
  // Near the buffer's start the window shifts right and keeps its length.
  const int64_t start =
      std::max<int64_t>(0, static_cast<int64_t>(frame) * FrameLength + FrameLength / 2 - window / 2);
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  return {static_cast<int32_t>(std::min(start, kMax)), static_cast<int32_t>(std::min(start + window, kMax))};
}

FrameSpan SamplesToFrames(SampleSpan span) {
  if (FrameLength <= 0) return {};
  const int64_t length = FrameLength;
  // With 512-sample frames, samples 500 to 1025 give frames 0 to 3.
  return {static_cast<int32_t>(span.start / length),
          static_cast<int32_t>((static_cast<int64_t>(span.end) + length - 1) / length)};
}

FrameSpan AnalysisFrameRange(int32_t frame, bool isShort, float frequency) {
  return SamplesToFrames(AnalysisFrameSpan(frame, isShort, frequency));
}

AnalysisWindow AnalysisSpanAndFrames(int32_t frame, bool isShort, float frequency) {
  const SampleSpan samples = AnalysisFrameSpan(frame, isShort, frequency);
  return {samples, SamplesToFrames(samples)};
}
