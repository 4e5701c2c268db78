// A block's front end takes the refinements its predecessor ran at the
// frames they share: run by the worker pool over generated audio with
// partials starting right at the borders that matter.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "../support/engine_driver.h"
#include "../support/signal_generator.h"
#include "document/sine_table.h"
#include "engine/analysis_context.h"
#include "engine/analysis_passes.h"
#include "engine/analysis_sections.h"
#include "engine/band_cascade.h"
#include "engine/engine_params.h"
#include "engine/fft.h"
#include "engine/refinement_reuse.h"
#include "platform/system_info.h"

namespace {

using enginetest::EngineInput;

template <typename T>
bool SameReuseBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

bool SameReusedEstimate(const PartialEstimate& a, const PartialEstimate& b) {
  return SameReuseBits(a.frequency, b.frequency) && SameReuseBits(a.phase, b.phase) && SameReuseBits(a.strength, b.strength) &&
         SameReuseBits(a.amplitude, b.amplitude) && SameReuseBits(a.track, b.track) && a.spanStart == b.spanStart &&
         a.spanEnd == b.spanEnd && a.workingStart == b.workingStart && a.workingEnd == b.workingEnd &&
         a.stage == b.stage;
}

// The stage signals of a block's buffer (the first channel buffer).
struct BlockStageCopy {
  int32_t block = -1;
  std::vector<std::vector<float>> stages;
};

// What the checks found over the run.
struct ReuseFindings {
  int32_t blocksTaking = 0;
  int32_t taken = 0;
  std::map<int32_t, int32_t> takenByBlock;
  int32_t takenDiffering = 0;
  int32_t comparedPairs = 0;
  int32_t settledDiffering = 0;
  int32_t stagesDifferingPastSettled = 0;
  int32_t filteredStages = 0;
};

class RefinementReuseRunTest : public enginetest::EngineTest {
 protected:
  // The usual block's settled span on the current track.
  static SampleSpan SettledSpan() {
    EXPECT_TRUE(DeriveEngineParameters(-1));
    DesignBandStages();
    return SettledCascadeSpan(BlockPosition{FramesPerBlock, 2 * FramesPerBlock});
  }

  ReuseFindings Run(const EngineInput& input) {
    LogicalProcessorCount = 1;  // one worker: each block's predecessor ran just before it
    SectionLimit = 1;
    analysisPasses().MainAnalysisPass = Check;
    analysisPasses().SecondAnalysisPass = [](AnalysisContext&, int32_t) {};
    findings_ = {};
    previous_ = {};
    enginetest::WithWatchdog(300, [&] { EXPECT_TRUE(enginetest::RunSectioned(input)); });
    return findings_;
  }

 private:
  static BlockStageCopy CopyStages(const AnalysisContext& context) {
    BlockStageCopy copy{context.job.blockIndex, {}};
    for (int32_t s = 0; s < BandStageCount; ++s) {
      const float* signal = context.sources[0].slots[static_cast<size_t>(s) + 1];
      copy.stages.emplace_back(signal, signal + BandStages[s].stage.bufferLength);
    }
    return copy;
  }

  // Runs after each block's front end, while its signals are as the
  // refinements read them.
  static void Check(AnalysisContext& context) {
    const RefinementReuse& reuse = context.refinementReuse;
    findings_.blocksTaking += reuse.taken.empty() ? 0 : 1;
    findings_.takenByBlock[context.job.blockIndex] = static_cast<int32_t>(reuse.taken.size());
    for (const KeptRefinement& kept : reuse.taken) {
      PartialEstimate fresh = RestoredEstimate(kept.asked);
      const int32_t answer = RefinePartialFrequency(context.sources[static_cast<size_t>(kept.channel)], kept.frame,
                                                    fresh, kept.steps, kept.low, kept.high, kept.tolerance, 0.0f);
      ++findings_.taken;
      if (answer != kept.answer || !SameReusedEstimate(fresh, RestoredEstimate(kept.answered))) ++findings_.takenDiffering;
    }
    if (!previous_.stages.empty() && previous_.block == context.job.blockIndex - 1) CompareWithPredecessor(context, reuse.settled);
    previous_ = CopyStages(context);
  }

  // The predecessor's stage samples against the same samples in this
  // block's buffer: the same bits wherever the predecessor's are settled,
  // not past its settled end.
  static void CompareWithPredecessor(const AnalysisContext& context, SampleSpan settled) {
    ++findings_.comparedPairs;
    const int32_t shift = FramesPerBlock * FrameLength;
    const bool topIsCopy = BandStages[0].passLowEdge == 0.0f;
    for (int32_t s = 0; s < BandStageCount; ++s) {
      const int32_t factor = BandStages[s].stage.factor;
      const std::vector<float>& before = previous_.stages[static_cast<size_t>(s)];
      const float* now = context.sources[0].slots[static_cast<size_t>(s) + 1];
      bool differsPast = false;
      for (int32_t p = settled.start + shift; p < settled.end + kBlockSamples; p += factor) {
        const bool same = SameReuseBits(before[static_cast<size_t>(p / factor)], now[(p - shift) / factor]);
        if (p < settled.end && !same) ++findings_.settledDiffering;
        if (p >= settled.end && !same) differsPast = true;
      }
      if (s == 0 && topIsCopy) continue;
      ++findings_.filteredStages;
      findings_.stagesDifferingPastSettled += differsPast ? 1 : 0;
    }
  }

  static inline ReuseFindings findings_;
  static inline BlockStageCopy previous_;
};

// A vibrato tone throughout gives the refinements moving tracks; one tone
// starts where block 2's own frames begin (block 1's first look-ahead
// frame), one where block 1's cascade ends, so that its samples past the
// settled span differ from block 2's.
TEST_F(RefinementReuseRunTest, TakenRefinementsEqualFreshOnesAndSettledStageSamplesMatch) {
  BuildSineTable();
  testsignal::Signal signal = testsignal::MakeSignal(44100, 3.5, 1);
  const EngineInput input = enginetest::InputFromSignal(signal, 16);
  AddAnalysisTrack(input);
  const SampleSpan settled = SettledSpan();
  const double blockSeconds = FramesPerBlock * FrameLength / 44100.0;
  testsignal::Tone background = testsignal::HarmonicTone(196.0, 6, 8000.0, 0.0, 3.5, 0.01, 0.3);
  background.vibratoRate = 5.0;
  background.vibratoDepth = 0.3;
  testsignal::AddTone(signal, background);
  // Block b's buffer starts b - 1 blocks into the signal.
  for (const double start : {2.0 * blockSeconds, (settled.end + kBlockSamples / 2) / 44100.0}) {
    testsignal::Tone onset = testsignal::HarmonicTone(523.0, 4, 12000.0, start, 1.0, 0.01, 0.7);
    onset.attack = 0.0;
    testsignal::AddTone(signal, onset);
  }
  const ReuseFindings found = Run(enginetest::InputFromSignal(signal, 16));

  EXPECT_GE(found.blocksTaking, 3);
  EXPECT_GT(found.taken, 500);
  EXPECT_EQ(found.takenDiffering, 0);
  EXPECT_GE(found.comparedPairs, 3);
  EXPECT_EQ(found.settledDiffering, 0);
  EXPECT_GT(found.filteredStages, 0);
  EXPECT_EQ(found.stagesDifferingPastSettled, found.filteredStages);
}

// Every block has a constant offset removed, +1500 over the signal's
// blocks 0 and 1 and -1500 from block 4 on. Blocks 2 and 3 hold the tone on
// two samples in five only, too few to measure an offset from: a buffer
// fills them from its nearest measured block, so block 2's buffer (signal
// blocks 1 to 3) subtracts +1500 from them and block 3's (2 to 4) -1500.
// Block 3 must take nothing from block 2; elsewhere the buffers subtract
// the same values from the samples they share, and the blocks take.
TEST_F(RefinementReuseRunTest, BlocksWithAnOffsetRemovedTakeOnlyWhereTheirSamplesAreTheSame) {
  BuildSineTable();
  testsignal::Signal signal = testsignal::MakeSignal(44100, 4.5, 1);
  AddAnalysisTrack(enginetest::InputFromSignal(signal, 16));
  EXPECT_TRUE(DeriveEngineParameters(-1));
  const size_t blockSamples = static_cast<size_t>(FramesPerBlock) * static_cast<size_t>(FrameLength);
  testsignal::Tone tone = testsignal::HarmonicTone(196.0, 6, 8000.0, 0.0, 4.5, 0.01, 0.3);
  tone.vibratoRate = 5.0;
  tone.vibratoDepth = 0.3;
  testsignal::AddTone(signal, tone);
  std::vector<double>& samples = signal.channels[0];
  ASSERT_GT(samples.size(), 6 * blockSamples);
  for (size_t i = 0; i < samples.size(); ++i) {
    const size_t block = i / blockSamples;
    if (block == 2 || block == 3) {
      samples[i] = i % 5 < 2 ? samples[i] + 1500.0 : 0.0;
    } else {
      samples[i] += block < 2 ? 1500.0 : -1500.0;
    }
  }
  const ReuseFindings found = Run(enginetest::InputFromSignal(signal, 16));

  EXPECT_GE(found.blocksTaking, 4);
  EXPECT_GT(found.taken, 500);
  EXPECT_EQ(found.takenDiffering, 0);
  ASSERT_TRUE(found.takenByBlock.contains(3));
  EXPECT_EQ(found.takenByBlock.at(3), 0);
}

}  // namespace
