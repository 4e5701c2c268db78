// Runs the engine over generated audio with the spectral front end as its
// only pass and records the measured peaks of every block's own frames by
// absolute frame, for the end-to-end tests of the front end.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "../support/engine_driver.h"
#include "../support/signal_generator.h"
#include "document/audio_hooks.h"
#include "document/sine_table.h"
#include "engine/analysis_context.h"
#include "engine/analysis_passes.h"
#include "engine/analysis_sections.h"
#include "engine/engine_params.h"
#include "engine/hand_over.h"
#include "platform/system_info.h"

namespace enginetest {

// What a test compares of a measured peak.
struct RecordedPeak {
  float frequency = 0.0f;
  float amplitude = 0.0f;
  double strength = 0.0;
  float phase = 0.0f;
  int16_t pan = 0;
  uint8_t flags = 0;

  bool operator==(const RecordedPeak&) const = default;
};

using FramePeakMap = std::map<int32_t, std::vector<RecordedPeak>>;  // by absolute frame

// The peaks of each block's own frames, by section and block (a block at
// a section border is analysed by both sections).
struct RecordedRun {
  std::map<std::pair<int32_t, int32_t>, FramePeakMap> blocks;

  // Every block's frames together (blocks that share a frame: the later).
  FramePeakMap Frames() const {
    FramePeakMap frames;
    for (const auto& [block, peaks] : blocks)
      for (const auto& [frame, list] : peaks) frames[frame] = list;
    return frames;
  }
};

inline double AmplitudeDb(double amplitude) { return 20.0 * std::log10(amplitude / 32767.0); }
inline double DbAmplitude(double db) { return 32767.0 * std::pow(10.0, db / 20.0); }

class FrontEndRunTest : public EngineTest {
 protected:
  // Analyses the input with `processors` logical processors and at most
  // `sections` sections, the front end as the only pass.
  RecordedRun Run(const EngineInput& input, int32_t processors = 2, int32_t sections = 1) {
    BuildSineTable();
    AddAnalysisTrack(input);
    // The pans of a stereo read come from the audio layer's buffer count.
    if (input.channels == 2) document::audioHooks().ChannelBufferCount = [] { return 3; };
    LogicalProcessorCount = processors;
    SectionLimit = sections;
    RecordedRun run;
    recording_ = &run;
    analysisPasses().MainAnalysisPass = Record;
    analysisPasses().SecondAnalysisPass = [](AnalysisContext&, int32_t) {};
    WithWatchdog(300, [&] { EXPECT_TRUE(RunSectioned(input)); });
    recording_ = nullptr;
    return run;
  }

  static EngineInput Input(const testsignal::Signal& signal) { return InputFromSignal(signal, 16); }

 private:
  // Runs on the workers after the front end: copies the own frames' peaks.
  static void Record(AnalysisContext& context) {
    if (context.job.sectionIndex == kWarmUpSection) return;
    std::lock_guard lock(mutex_);
    FramePeakMap& block = recording_->blocks[{context.job.sectionIndex, context.job.blockIndex}];
    for (int32_t frame = context.job.firstFrame; frame < context.job.endFrame; ++frame) {
      std::vector<RecordedPeak>& peaks = block[context.job.startFrame + frame - context.job.firstFrame];
      for (const SpectralPeak& peak : context.framePeaks.At(frame))
        peaks.push_back({peak.frequency, peak.amplitude, peak.strength, peak.measurements[0].value, peak.pan,
                         peak.flags});
    }
  }

  static inline std::mutex mutex_;
  static inline RecordedRun* recording_ = nullptr;
};

}  // namespace enginetest
