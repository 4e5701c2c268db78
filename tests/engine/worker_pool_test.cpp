// The worker pool on generated audio, with recording passes in place of the
// analysis: what every job receives, the order and the frames of the
// output, the joins at section borders, the track the output goes to, the
// pool's refusals, failing task starts, and stops at every stage of a run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../support/engine_driver.h"
#include "../support/signal_generator.h"
#include "audio/channel_reading.h"
#include "audio/reading_state.h"
#include "engine/analysis_sections.h"
#include "engine/engine_params.h"
#include "engine/hand_over.h"
#include "engine/install_engine_hooks.h"
#include "engine/worker_pool.h"
#include "pass_recorder.h"
#include "platform/system_info.h"
#include "platform/tasks.h"
#include "platform/text16.h"

namespace {

using enginetest::EngineInput;
using enginetest::PassRecorder;
using FrameContents = std::map<int32_t, std::vector<double>>;

constexpr int32_t kFrames = 64;  // frames per block at 44.1 kHz

// A tone in each channel (stereo) or one tone (mono), over noise, so that
// every sample and every frame differs.
EngineInput TestInput(int32_t channels, int32_t bits, double seconds)
{
  testsignal::Signal signal = testsignal::MakeSignal(44100, seconds, channels);
  testsignal::Tone tone;
  tone.fundamental = 220.0;
  tone.harmonics = testsignal::Harmonics({6000, 3000, 1500});
  tone.duration = seconds;
  tone.leftLevel = 1.0;
  tone.rightLevel = 0.3;
  testsignal::AddTone(signal, tone);
  testsignal::AddNoise(signal, 800, 7);
  return enginetest::InputFromSignal(signal, bits);
}

class PoolTest : public enginetest::EngineTest {
 protected:
  static bool IsWarmUp(const enginetest::JobRecord& job) { return job.job.sectionIndex == kWarmUpSection; }

  // The border frames of the planned sections.
  static std::vector<int32_t> BorderFrames()
  {
    std::vector<int32_t> borders;
    for (int32_t i = 0; i + 1 < AnalysisSectionCount; ++i) {
      borders.push_back(AnalysisSections[i].endBlock * kFrames - kFrames / 2);
    }
    return borders;
  }

  static int32_t SectionOfBlockStart(int32_t section) { return AnalysisSections[section].startBlock; }

  // What every finished run must show, stopped or not: each job got its
  // block's samples and ran the passes in order; each section (or the
  // sequential read) wrote a prefix of its blocks in block order; output
  // steps never overlapped; nothing ran after the pool was shut down.
  static void ExpectOrderedPrefixes(const PassRecorder& recorder)
  {
    for (const enginetest::JobRecord& job : recorder.Jobs()) {
      EXPECT_EQ(job.sampleMismatches, 0) << "block " << job.job.blockIndex;
      // A warm-up's own frames end where its block's begin, in its buffer.
      const int32_t first = IsWarmUp(job) ? SpectrumMargin : kFrames;
      EXPECT_EQ(job.job.firstFrame, first);
      EXPECT_EQ(job.job.endFrame, IsWarmUp(job) ? kFrames : 2 * kFrames);
      EXPECT_EQ(job.job.startFrame, job.job.blockIndex * kFrames - (kFrames - first));
    }
    std::map<int32_t, int32_t> nextBlock;
    for (const enginetest::OutputRecord& output : recorder.Outputs()) {
      const int32_t section = output.section;
      if (!nextBlock.count(section)) nextBlock[section] = section < 0 ? 0 : SectionOfBlockStart(section);
      EXPECT_EQ(output.block, nextBlock[section]) << "section " << section;
      nextBlock[section] = output.block + 1;
      EXPECT_TRUE(output.collectedSameFrames);
    }
    EXPECT_EQ(recorder.OverlappingOutputs(), 0);
    EXPECT_EQ(recorder.ContentConflicts(), 0);
    EXPECT_EQ(recorder.CallsAfterClose(), 0);
  }

  // A whole run: every block analysed once, every frame of the file written
  // once but each border frame twice, the joins at exactly those frames.
  static void ExpectCompleteRun(const PassRecorder& recorder, const EngineInput& input)
  {
    ExpectOrderedPrefixes(recorder);
    const int32_t blocks = enginetest::BlockCount(input);
    std::map<int32_t, int32_t> writes;
    for (const enginetest::OutputRecord& output : recorder.Outputs()) {
      for (int32_t frame = output.firstFrame; frame < output.endFrame; ++frame) ++writes[frame];
    }
    const std::vector<int32_t> borders = BorderFrames();
    const std::set<int32_t> twice(borders.begin(), borders.end());
    ASSERT_EQ(writes.size(), static_cast<size_t>(blocks * kFrames));
    EXPECT_EQ(writes.begin()->first, 0);
    for (const auto& [frame, count] : writes) EXPECT_EQ(count, twice.count(frame) ? 2 : 1) << "frame " << frame;
    EXPECT_EQ(recorder.JoinFrames(), borders);
    EXPECT_TRUE(recorder.JoinsFollowEveryOutput());
    // Each later section's first block warms up once, writing nothing.
    std::set<int32_t> warmedUp;
    for (const enginetest::JobRecord& job : recorder.Jobs()) {
      if (IsWarmUp(job)) {
        EXPECT_TRUE(warmedUp.insert(job.job.blockIndex).second);
      }
    }
    std::set<int32_t> laterStarts;
    for (int32_t i = 1; i < AnalysisSectionCount; ++i) laterStarts.insert(AnalysisSections[i].startBlock);
    EXPECT_EQ(warmedUp, laterStarts);
    EXPECT_EQ(recorder.Outputs().size() + warmedUp.size(), recorder.Jobs().size());
    for (const enginetest::JobRecord& job : recorder.Jobs()) {
      const std::vector<std::string> order{"front end", "main", "tracks", "refine", "second", "hand over"};
      EXPECT_EQ(job.passes, order);
      if (job.job.sectionIndex >= 0 && !IsWarmUp(job)) {
        const AnalysisSection& section = AnalysisSections[job.job.sectionIndex];
        EXPECT_EQ(job.job.sectionStartBlock, section.startBlock);
        EXPECT_EQ(job.job.last, job.job.blockIndex + 1 == section.endBlock);
      }
    }
  }
};

// The same file analysed with 1 to 8 workers in 1 to 4 sections: the same
// frames, with the same contents, reach the output, in block order.
TEST_F(PoolTest, EveryWorkerAndSectionCountWritesTheSameFramesInBlockOrder)
{
  for (const auto& [channels, bits] : {std::pair{2, 16}, std::pair{1, 8}}) {
    const EngineInput input = TestInput(channels, bits, 3.0);
    FrameContents reference;
    std::set<int32_t> sectionCounts;
    for (const int32_t processors : {1, 2, 4, 8}) {
      for (const int32_t limit : {1, 2, 3, 4}) {
        if (limit > processors) continue;  // the same plan as limit = processors
        SCOPED_TRACE(std::to_string(bits) + "-bit, " + std::to_string(processors) + " processors, limit " +
                     std::to_string(limit));
        AddAnalysisTrack(input);
        LogicalProcessorCount = processors;
        SectionLimit = limit;
        PassRecorder recorder(input);
        enginetest::WithWatchdog(60, [&] { ASSERT_TRUE(enginetest::RunSectioned(input)); });
        recorder.Close();
        EXPECT_EQ(WorkerCount, 0);
        ExpectCompleteRun(recorder, input);
        sectionCounts.insert(AnalysisSectionCount);
        if (reference.empty()) reference = recorder.FrameContents();
        EXPECT_TRUE(recorder.FrameContents() == reference);
      }
    }
    EXPECT_EQ(sectionCounts, (std::set<int32_t>{1, 2, 3, 4}));
  }
}

TEST_F(PoolTest, SequentialReadsWriteInOrderAndEachStartRestartsTheTurn)
{
  const EngineInput input = TestInput(2, 16, 3.0);
  LogicalProcessorCount = 4;
  FrameContents reference;
  for (int32_t run = 0; run < 2; ++run) {
    AddAnalysisTrack(input);
    PassRecorder recorder(input);
    enginetest::WithWatchdog(60, [&] { ASSERT_TRUE(enginetest::RunSequential(input)); });
    recorder.Close();
    ExpectOrderedPrefixes(recorder);
    ASSERT_EQ(recorder.Outputs().size(), static_cast<size_t>(enginetest::BlockCount(input)));
    EXPECT_EQ(recorder.FrameContents().size(), static_cast<size_t>(enginetest::BlockCount(input) * kFrames));
    EXPECT_TRUE(recorder.JoinFrames().empty());
    if (run == 0) reference = recorder.FrameContents();
    EXPECT_TRUE(recorder.FrameContents() == reference);
  }
}

// The real section reader on a generated wave file gives the workers what
// the driver gives them.
TEST_F(PoolTest, TheSectionReaderOnAGeneratedWaveFeedsTheSameBlocks)
{
  const EngineInput input = TestInput(2, 16, 2.0);
  std::string pattern = (std::filesystem::temp_directory_path() / "sonabelle-engine-XXXXXX").string();
  const std::filesystem::path folder = mkdtemp(pattern.data());
  const std::filesystem::path path = folder / "tone.wav";
  enginetest::WriteWaveFile(path, input);
  Text16FromUtf8(WaveDataPath, kPathCapacity, path.string());
  LogicalProcessorCount = 4;

  FrameContents fromDriver;
  {
    AddAnalysisTrack(input);
    PassRecorder recorder(input);
    enginetest::WithWatchdog(60, [&] { enginetest::RunSectioned(input); });
    fromDriver = recorder.FrameContents();
  }
  AddAnalysisTrack(input);
  InstallEngineHooks();
  PassRecorder recorder(input);
  enginetest::WithWatchdog(60, [&] { EXPECT_TRUE(WVOpenFullWaveFileInConcurrentSections()); });
  recorder.Close();
  ExpectCompleteRun(recorder, input);
  EXPECT_TRUE(recorder.FrameContents() == fromDriver);
  WaveDataPath[0] = 0;
  std::filesystem::remove_all(folder);
}

// The analysis belongs to the track that was current when the pool started,
// whatever the user selects meanwhile; the join sorts that track's notes.
TEST_F(PoolTest, OutputAndJoinsStayWithTheBoundTrack)
{
  const EngineInput input = TestInput(1, 16, 3.0);
  const int32_t other = AddAnalysisTrack(input);
  const int32_t bound = AddAnalysisTrack(input);
  for (const int32_t track : {other, bound}) {
    for (const float start : {2.0f, 1.0f, 0.0f}) {
      ASSERT_TRUE(WVAddNote(track, 0));
      NoteRecord& note = TrackAt(track)->noteArrays[0].notes[TrackAt(track)->noteArrays[0].count - 1];
      note.start = start;
      note.end = start + 0.5f;
    }
  }
  LogicalProcessorCount = 2;
  PassRecorder recorder(input);
  enginetest::WithWatchdog(60, [&] {
    enginetest::RunSectioned(input, [&](int32_t, int32_t) { trackStore().current = other; });
  });
  recorder.Close();
  ASSERT_EQ(AnalysisSectionCount, 2);
  for (const enginetest::OutputRecord& output : recorder.Outputs()) EXPECT_EQ(output.boundTrack, bound);
  EXPECT_EQ(recorder.JoinTracks(), std::vector<int32_t>{bound});
  EXPECT_EQ(TrackAt(bound)->noteArrays[0].notes[0].start, 0.0f);
  EXPECT_EQ(TrackAt(other)->noteArrays[0].notes[0].start, 2.0f);
}

TEST_F(PoolTest, NoNewParametersWhileAPoolRuns)
{
  const EngineInput input = TestInput(1, 16, 1.0);
  AddAnalysisTrack(input);
  LogicalProcessorCount = 2;
  ASSERT_TRUE(StartAnalysisWorkers(false, false));
  const int32_t workers = WorkerCount;
  AddAnalysisTrack(48000);
  EXPECT_FALSE(StartAnalysisWorkers(false, true));
  EXPECT_FALSE(StartAnalysisWorkers(false, false));
  EXPECT_EQ(SampleRate, 44100u);
  EXPECT_EQ(BoundTrack, 0);
  EXPECT_EQ(WorkerCount, workers);
  enginetest::WithWatchdog(60, WaitAnalysisIdle);
  EXPECT_EQ(WorkerCount, 0);
  EXPECT_TRUE(StartAnalysisWorkers(false, true));
  EXPECT_EQ(SampleRate, 48000u);
}

// Task starts that fail, through the pool's seam.
std::atomic<int32_t> taskStarts{0};
std::atomic<int32_t> failingStarts{0};

bool StartFailingTheFirst(JoinableTask* task, TaskEntry entry, void* parameter, uint32_t weight)
{
  if (taskStarts++ < failingStarts) {
    task->taskId = 0;
    return false;
  }
  return StartJoinableTask(task, entry, parameter, weight);
}

TEST_F(PoolTest, WorkersThatCannotStartAreNeverWaitedFor)
{
  const EngineInput input = TestInput(2, 16, 3.0);
  LogicalProcessorCount = 4;
  StartWorkerTask = StartFailingTheFirst;
  {
    SCOPED_TRACE("one worker fails");
    AddAnalysisTrack(input);
    taskStarts = 0;
    failingStarts = 1;
    PassRecorder recorder(input);
    enginetest::WithWatchdog(60, [&] { EXPECT_TRUE(enginetest::RunSectioned(input)); });
    recorder.Close();
    ExpectCompleteRun(recorder, input);
  }
  {
    SCOPED_TRACE("every worker fails");
    AddAnalysisTrack(input);
    taskStarts = 0;
    failingStarts = 1000;
    PassRecorder recorder(input);
    enginetest::WithWatchdog(60, [&] { EXPECT_FALSE(enginetest::RunSectioned(input)); });
    enginetest::WithWatchdog(60, [&] { EXPECT_FALSE(enginetest::RunSequential(input)); });
    EXPECT_TRUE(recorder.Jobs().empty());
    EXPECT_TRUE(recorder.JoinFrames().empty()) << "no pool analysed the sections";
    EXPECT_EQ(WorkerCount, 0);
  }
}

// A stop at each stage of a run, with random delays, many times: the run
// ends (a watchdog fails the test instead of hanging), the pool is gone,
// and what was written is a prefix of each section in block order.
enum class StopAt {
  BeforePosting,
  WhileWorkersWaitForJobs,
  DuringAPass,
  WhileABlockWaitsForItsTurn,
  RightAfterAPost,
};

struct StopCase {
  const char* name;
  StopAt stage;
  bool sequential;
  int32_t processors;
  int32_t sectionLimit;
};

class PoolStopTest : public PoolTest, public ::testing::WithParamInterface<StopCase> {
 protected:
  void RunStopped(std::mt19937& random)
  {
    const StopCase& stop = GetParam();
    const EngineInput input = TestInput(2, 16, 1.5);
    AddAnalysisTrack(input);
    LogicalProcessorCount = stop.processors;
    SectionLimit = stop.sectionLimit;
    PassRecorder recorder(input);
    const auto delay = [&random](int32_t most) { return std::uniform_int_distribution<int32_t>(0, most)(random); };
    // Pass lengths per block; waiting for the turn: every other block slow.
    std::vector<int32_t> passMs(16);
    for (size_t i = 0; i < passMs.size(); ++i) {
      if (stop.stage == StopAt::WhileABlockWaitsForItsTurn) {
        passMs[i] = i % 2 == 0 ? 60 : 0;
      } else if (stop.stage != StopAt::RightAfterAPost) {
        passMs[i] = delay(25);
      }
    }
    recorder.duringMainPass = [&passMs](const BlockPosition& job) {
      SleepMilliseconds(static_cast<uint32_t>(passMs[static_cast<size_t>(job.blockIndex) % passMs.size()]));
    };
    std::thread stopper;
    const auto stopAfter = [&stopper](int32_t ms) {
      stopper = std::thread([ms] {
        SleepMilliseconds(static_cast<uint32_t>(ms));
        AnalysisStopFlag = 1;
      });
    };
    const int32_t stopBlock = 1 + delay(enginetest::BlockCount(input) - 2);

    enginetest::WithWatchdog(60, [&] {
      switch (stop.stage) {
        case StopAt::BeforePosting:
          enginetest::RunSectioned(input, [](int32_t, int32_t) { AnalysisStopFlag = 1; });
          break;
        case StopAt::WhileWorkersWaitForJobs: {
          PlanSections(static_cast<uint32_t>(input.frames()));
          ASSERT_TRUE(StartAnalysisWorkers(true, false));
          SleepMilliseconds(static_cast<uint32_t>(delay(60)));
          AnalysisStopFlag = 1;
          int32_t block = 0;
          EXPECT_EQ(PickNextSection(&block), -1);
          JoinSections();
          WaitAnalysisIdle();
          break;
        }
        case StopAt::RightAfterAPost:
          // Two idle workers each take a block at their next 30 ms check: a
          // stop between the two checks abandons the earlier block while
          // the later one runs.
          enginetest::RunSequential(input, [&](int32_t block) {
            if (block == stopBlock) stopAfter(delay(30));
          });
          break;
        case StopAt::DuringAPass:
        case StopAt::WhileABlockWaitsForItsTurn:
          stopAfter(delay(150));
          if (stop.sequential) {
            enginetest::RunSequential(input);
          } else {
            enginetest::RunSectioned(input);
          }
          break;
      }
    });
    recorder.Close();
    if (stopper.joinable()) stopper.join();
    EXPECT_EQ(WorkerCount, 0);
    ExpectOrderedPrefixes(recorder);
    if (stop.stage == StopAt::BeforePosting || stop.stage == StopAt::WhileWorkersWaitForJobs) {
      EXPECT_TRUE(recorder.Outputs().empty());
    }
    AnalysisStopFlag = 0;
  }
};

TEST_P(PoolStopTest, EndsTheRunWithOrderedPrefixes)
{
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  for (int32_t repeat = 0; repeat < 8; ++repeat) {
    SCOPED_TRACE("repeat " + std::to_string(repeat) + ", seed " + std::to_string(seed));
    RunStopped(random);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stages, PoolStopTest,
    ::testing::Values(StopCase{"BeforePosting", StopAt::BeforePosting, false, 4, 4},
                      StopCase{"WhileWorkersWaitForJobs", StopAt::WhileWorkersWaitForJobs, false, 4, 4},
                      StopCase{"DuringAPass", StopAt::DuringAPass, false, 4, 4},
                      StopCase{"DuringASequentialPass", StopAt::DuringAPass, true, 2, 1},
                      StopCase{"WhileABlockWaitsForItsTurn", StopAt::WhileABlockWaitsForItsTurn, false, 2, 1},
                      StopCase{"RightAfterAPost", StopAt::RightAfterAPost, true, 2, 1}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
