// A worker context of a 44.1 kHz track whose block buffers hold signals
// given as functions of the sample, with the band stages computed from them,
// for the tests of the partial estimator and the re-measurement.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>

#include "../support/engine_driver.h"
#include "document/audio_hooks.h"
#include "document/sine_table.h"
#include "engine/analysis_context.h"
#include "engine/band_cascade.h"
#include "engine/engine_params.h"
#include "engine/partial_estimator.h"
#include "engine/worker_pool.h"

namespace enginetest {

inline constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A sine of constant frequency: A sin(2 pi f i / R + q).
struct Sine {
  double frequency = 440.0;
  double amplitude = 8000.0;
  double phase = 0.0;

  double operator()(int32_t i) const { return amplitude * std::sin(kTwoPi * frequency * i / SampleRate + phase); }
  // The phase at sample i, 0 .. 2 pi.
  double PhaseAt(int32_t i) const { return std::fmod(kTwoPi * frequency * i / SampleRate + phase, kTwoPi); }
};

class EstimatorTest : public EngineTest {
 protected:
  static void SetUpTestSuite() { BuildSineTable(); }
  static void TearDownTestSuite() { FreeSineTable(); }

  // The bound track (one or two channels) and a context with the job of a
  // block in the middle of a section.
  void MakeContext(int32_t channels = 1)
  {
    AddAnalysisTrack(44100, channels);
    if (channels == 2) document::audioHooks().ChannelBufferCount = [] { return 3; };
    ASSERT_TRUE(StartAnalysisWorkers(false, true));
    context_ = NewAnalysisContext();
    ASSERT_TRUE(context_);
    const int32_t t = FramesPerBlock;
    context_->job = {t, 2 * t, t, 1, 0, 0, false};
  }

  // Fills a channel buffer with the signal and computes its band stages.
  void Fill(int32_t channel, const std::function<double(int32_t)>& signal)
  {
    float* samples = context_->samples[channel].get();
    for (int32_t i = 0; i < ChannelBufferSamples; ++i) samples[i] = static_cast<float>(signal(i));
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

  // The energy of the raw samples of a channel over a span.
  double RawEnergy(int32_t channel, int32_t start, int32_t end) const
  {
    double energy = 0.0;
    for (int32_t i = start; i < end; ++i) energy += double{context_->samples[channel][i]} * context_->samples[channel][i];
    return energy;
  }

  std::unique_ptr<AnalysisContext> context_;
};

// The distance of two angles on the circle.
inline double AngleDistance(double a, double b)
{
  const double d = std::fmod(std::abs(a - b), kTwoPi);
  return std::min(d, kTwoPi - d);
}

inline double Decibels(double a, double b) { return 20.0 * std::log10(a / b); }

}  // namespace enginetest
