// A worker context with the process-wide spectral set-up of a pool start
// (stage design, cache geometry, Hann windows) for a bound track, and
// helpers that fill its channel buffers with generated signals and measure
// a tone in a signal, for the tests of the band cascade and the spectral
// frames.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

#include "../support/engine_driver.h"
#include "../support/signal_generator.h"
#include "document/sine_table.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "engine/analysis_context.h"
#include "engine/engine_params.h"
#include "engine/worker_pool.h"

namespace enginetest {

// A tone's amplitude and phase at sample 0, as a least-squares fit.
struct ToneFit {
  double amplitude = 0.0;
  double phase = 0.0;
};

// Fits A sin(2 pi f i F / R + phase) to x[first .. end - 1], x being a
// signal decimated by F: exact to well within 0.1 dB over many periods.
inline ToneFit FitTone(const float* x, int32_t first, int32_t end, double frequency, double rate, int32_t factor = 1) {
  double c = 0.0;
  double s = 0.0;
  for (int32_t i = first; i < end; ++i) {
    const double angle = testsignal::kTwoPi * frequency * i * factor / rate;
    c += x[i] * std::cos(angle);
    s += x[i] * std::sin(angle);
  }
  const double count = end - first;
  return {2.0 * std::hypot(c, s) / count, std::atan2(c, s)};
}

inline double Decibels(double ratio) { return 20.0 * std::log10(ratio); }

// The energy of x[first .. end - 1].
inline double Energy(const float* x, int32_t first, int32_t end) {
  double sum = 0.0;
  for (int32_t i = first; i < end; ++i) sum += static_cast<double>(x[i]) * x[i];
  return sum;
}

class SignalContextTest : public EngineTest {
 protected:
  // A bound track at the rate (with frames of frameLength samples when it
  // is given), the spectral set-up that StartAnalysisWorkers makes, and a
  // context with the job of block 1.
  void MakeContext(uint32_t rate, int32_t channels = 1, int32_t frameLength = 0) {
    BuildSineTable();
    const int32_t track = AddAnalysisTrack(rate, channels);
    if (frameLength > 0) {
      TrackRecord* record = TrackAt(track);
      record->frameLength = frameLength;
      record->secondsPerFrame = static_cast<double>(static_cast<float>(frameLength) / static_cast<float>(rate));
      int32_t block = 1;
      while (block < 0.5 / record->secondsPerFrame + 0.5) block *= 2;
      AnalysisTiming.blockFactor = block;
      AnalysisTiming.stepFactor = block;
    }
    ASSERT_TRUE(StartAnalysisWorkers(false, true));
    context_ = NewAnalysisContext();
    ASSERT_TRUE(context_);
    context_->job = {FramesPerBlock, 2 * FramesPerBlock, FramesPerBlock, 1, 0, 0, false};
  }

  // Channel buffer `channel` gets value(i) at buffer sample i.
  void Fill(int32_t channel, const std::function<double(int32_t)>& value) {
    float* samples = context_->samples[channel].get();
    for (int32_t i = 0; i < ChannelBufferSamples; ++i) samples[i] = static_cast<float>(value(i));
  }

  static std::function<double(int32_t)> Sine(double amplitude, double frequency, double phase = 0.0) {
    return [=](int32_t i) {
      return amplitude * std::sin(testsignal::kTwoPi * frequency * i / SampleRate + phase);
    };
  }

  std::unique_ptr<AnalysisContext> context_;
};

}  // namespace enginetest
