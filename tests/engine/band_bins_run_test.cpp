// The band bins of whole runs on generated audio: with MeasureBandBins as
// the only pass, a stereo tone twice as loud on the right must appear in
// every own frame's band entry at its frequency with the mean of both
// sides' amplitudes and its pan, the same for one worker and for four.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include "../support/engine_driver.h"
#include "../support/signal_generator.h"
#include "document/audio_hooks.h"
#include "document/level_helpers.h"
#include "document/sine_table.h"
#include "engine/analysis_context.h"
#include "engine/analysis_passes.h"
#include "engine/band_table.h"
#include "engine/engine_params.h"
#include "engine/partial_estimator.h"
#include "platform/system_info.h"

namespace {

using enginetest::EngineInput;

// What a run measured at the tone's bin: per absolute frame, the entry's
// amplitude and pan.
struct BinAtFrame {
  float amplitude;
  int16_t pan;
  bool operator==(const BinAtFrame&) const = default;
};

std::mutex recordedLock;
std::map<int32_t, BinAtFrame> recorded;
float toneFrequency = 0.0f;

void MeasureAndRecord(AnalysisContext& context)
{
  MeasureBandBins(context);
  const int32_t t = context.job.firstFrame;
  std::lock_guard hold(recordedLock);
  for (int32_t frame = t; frame < context.job.endFrame; ++frame) {
    const BandEntry* entries = BandEntriesAt(context, frame);
    const uint16_t count = context.bandEntryCounts[frame - (t - 1)];
    for (uint16_t i = 0; i < count; ++i) {
      if (entries[i].frequency != toneFrequency) continue;
      recorded[context.job.startFrame + frame - t] = {entries[i].amplitude, entries[i].pan};
    }
  }
}

class BandBinsRunTest : public enginetest::EngineTest {
 protected:
  static constexpr double kSeconds = 2.0;
  // Half the usual rate keeps the run short: it measures every band bin of
  // every frame.
  static constexpr uint32_t kRate = 22050;
  static constexpr double kLeft = 3000.0;

  static void SetUpTestSuite() { BuildSineTable(); }
  static void TearDownTestSuite() { FreeSineTable(); }

  void SetUp() override
  {
    EngineTest::SetUp();
    document::audioHooks().ChannelBufferCount = [] { return 3; };
    // The band bin nearest 1 kHz (the first band spans it).
    AddAnalysisTrack(kRate, 2);
    ASSERT_TRUE(DeriveEngineParameters(-1));
    toneFrequency = BandBinFrequency(kFirstBandId, BandBinIndex(kFirstBandId, 1000.0f));
    ASSERT_NEAR(toneFrequency, 1000.0f, 25.0f);

    testsignal::Signal signal = testsignal::MakeSignal(kRate, kSeconds, 2);
    testsignal::Tone tone;
    tone.fundamental = toneFrequency;
    tone.duration = kSeconds;
    tone.harmonics = testsignal::Harmonics({kLeft});
    tone.rightLevel = 2.0;
    testsignal::AddTone(signal, tone);
    testsignal::AddNoise(signal, 30.0, 7);
    input_ = enginetest::InputFromSignal(signal, 16);
    // Only the band bins are measured: no peaks are needed.
    analysisPasses().SpectralFrontEnd = [](AnalysisContext&) { return false; };
    analysisPasses().MainAnalysisPass = MeasureAndRecord;
    analysisPasses().SecondAnalysisPass = [](AnalysisContext&, int32_t) {};
    recorded.clear();
  }

  std::map<int32_t, BinAtFrame> Run(int32_t workers)
  {
    LogicalProcessorCount = workers;
    recorded.clear();
    enginetest::WithWatchdog(120, [&] { ASSERT_TRUE(enginetest::RunSectioned(input_)); });
    return std::exchange(recorded, {});
  }

  EngineInput input_;
};

TEST_F(BandBinsRunTest, EveryOwnFrameCarriesTheTonesMeanAmplitudeAndPan)
{
  const std::map<int32_t, BinAtFrame> one = Run(1);
  const std::map<int32_t, BinAtFrame> four = Run(4);
  EXPECT_EQ(one, four);

  // Frames whose two-frame window lies inside the tone.
  const int32_t frames = static_cast<int32_t>(kSeconds * kRate) / FrameLength;
  const int16_t pan = StereoPanningFromLevels({1.0, 2.0});
  EXPECT_NEAR(pan, 10922, 2);
  int32_t checked = 0;
  for (int32_t frame = 2; frame < frames - 2; ++frame) {
    const auto found = one.find(frame);
    ASSERT_NE(found, one.end()) << frame;
    EXPECT_LT(std::abs(20.0 * std::log10(found->second.amplitude / (1.5 * kLeft))), 1.0) << frame;
    EXPECT_NEAR(found->second.pan, pan, 100) << frame;
    ++checked;
  }
  EXPECT_GT(checked, 160);
}

}  // namespace
