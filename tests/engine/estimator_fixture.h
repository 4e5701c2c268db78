// The signal context of the cascade tests with the band stages computed
// after every fill, for the tests of the partial estimator and the
// re-measurement: a 44.1 kHz track, one or two channels.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>

#include "document/audio_hooks.h"
#include "engine/band_cascade.h"
#include "engine/partial_estimator.h"
#include "signal_context_fixture.h"

namespace enginetest {

using testsignal::kTwoPi;

// A sine of constant frequency, A sin(2 pi f i / R + q), that knows its phase.
struct SteadySine {
  double frequency = 440.0;
  double amplitude = 8000.0;
  double phase = 0.0;

  double operator()(int32_t i) const { return amplitude * std::sin(kTwoPi * frequency * i / SampleRate + phase); }
  // The phase at sample i, 0 .. 2 pi.
  double PhaseAt(int32_t i) const { return std::fmod(kTwoPi * frequency * i / SampleRate + phase, kTwoPi); }
};

class EstimatorTest : public SignalContextTest {
 protected:
  void MakeContext(int32_t channels = 1)
  {
    if (channels == 2) document::audioHooks().ChannelBufferCount = [] { return 3; };
    SignalContextTest::MakeContext(44100, channels);
  }

  // Fills a channel buffer with the signal and computes the band stages.
  void Fill(int32_t channel, const std::function<double(int32_t)>& signal)
  {
    SignalContextTest::Fill(channel, signal);
    RunBandCascade(*context_);
  }

  const ChannelSource& Source(int32_t channel = 0) const { return context_->sources[channel]; }
  const ChannelSource* Sources() const { return context_->sources.data(); }

  // A zeroed estimate of the frequency over frames [first, end).
  static PartialEstimate EstimateOver(int32_t first, int32_t end, float frequency, int32_t stage)
  {
    PartialEstimate estimate{};
    estimate.frequency = frequency;
    estimate.spanStart = first * FrameLength;
    estimate.spanEnd = end * FrameLength;
    estimate.stage = stage;
    return estimate;
  }
};

// The distance of two angles on the circle.
inline double AngleDistance(double a, double b)
{
  const double d = std::fmod(std::abs(a - b), kTwoPi);
  return std::min(d, kTwoPi - d);
}

}  // namespace enginetest
