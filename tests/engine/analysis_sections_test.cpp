// Section plans, the memory check, the order in which blocks are handed out,
// and the output turn of blocks after an abandoned block.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../support/engine_driver.h"
#include "engine/analysis_sections.h"
#include "engine/engine_params.h"
#include "engine/worker_pool.h"
#include "platform/key_state.h"
#include "platform/system_info.h"

namespace {

using Plan = std::vector<std::pair<int32_t, int32_t>>;

class AnalysisSectionsTest : public enginetest::EngineTest {
 protected:
  void SetUp() override
  {
    EngineTest::SetUp();
    AddAnalysisTrack(44100);  // blocks of 64 x 512 samples
  }

  static Plan PlanFor(int32_t blocks)
  {
    PlanSections(static_cast<uint32_t>(blocks) * kBlockSamples);
    Plan plan;
    for (int32_t i = 0; i < AnalysisSectionCount; ++i) {
      plan.emplace_back(AnalysisSections[i].startBlock, AnalysisSections[i].endBlock);
    }
    return plan;
  }

  static constexpr uint32_t kBlockSamples = 64 * 512;
};

TEST_F(AnalysisSectionsTest, PlansShareOneBlockBetweenNeighbours)
{
  const struct {
    int32_t blocks;
    int32_t processors;
    Plan plan;
  } cases[] = {
      {10, 4, {{0, 3}, {2, 6}, {5, 8}, {7, 10}}},
      {4, 8, {{0, 2}, {1, 3}, {2, 4}}},
      {1, 4, {{0, 1}}},
      {0, 4, {{0, 0}}},
      {2, 4, {{0, 2}}},
      {5, 2, {{0, 3}, {2, 5}}},
      {10, 1, {{0, 10}}},
  };
  for (const auto& c : cases) {
    LogicalProcessorCount = c.processors;
    EXPECT_EQ(PlanFor(c.blocks), c.plan) << c.blocks << " blocks, " << c.processors << " processors";
    for (int32_t i = 0; i < AnalysisSectionCount; ++i) {
      const AnalysisSection& section = AnalysisSections[i];
      EXPECT_EQ(section.nextBlockToRead, section.startBlock);
      EXPECT_EQ(section.nextBlockToOutput, section.startBlock);
      EXPECT_EQ(section.blocksInFlight, 0);
    }
  }
  // A part block counts as a block.
  LogicalProcessorCount = 4;
  PlanSections(kBlockSamples + 1);
  EXPECT_EQ(AnalysisSections[0].endBlock, 2);
}

TEST_F(AnalysisSectionsTest, CommandKeyRipperFlagAndMemoryLimitGiveFewerSections)
{
  LogicalProcessorCount = 4;
  KeyMapState keys;
  SetKeyStateSource(&keys);
  keys.SetVirtualKeyDown(kKeyCommand, true);
  EXPECT_EQ(PlanFor(10), (Plan{{0, 10}}));

  RipperSingleSection = 0;  // the Ripper reads its queue entry, never the key
  EXPECT_EQ(PlanFor(10).size(), 4u);
  keys.SetVirtualKeyDown(kKeyCommand, false);
  RipperSingleSection = 1;
  EXPECT_EQ(PlanFor(10), (Plan{{0, 10}}));
  RipperSingleSection = -1;

  SectionLimit = 2;
  EXPECT_EQ(PlanFor(10), (Plan{{0, 5}, {4, 10}}));
  SectionLimit = 1;
  EXPECT_EQ(PlanFor(10), (Plan{{0, 10}}));
}

TEST_F(AnalysisSectionsTest, MemoryCheckLowersTheLimitOnlyWhenMemoryIsShort)
{
  const struct {
    uint32_t memoryMB;
    int32_t processors;
    bool smallModel;
    int32_t limit;
  } cases[] = {
      {2048, 8, false, 1},      // (2048 - 2048) / 460 = 0, raised to 1
      {4096, 8, false, 4},      // 2048 / 460
      {4096, 8, true, 6},       // 2048 / 320
      {5728, 8, false, 128},    // exactly enough
      {5208, 8, false, 128},    // 110 % of it is enough
      {5207, 8, false, 6},
      {1024, 2, false, 1},      // less than the base: still one section
  };
  for (const auto& c : cases) {
    SectionLimit = kMaxAnalysisSections;
    EnginePhysicalMemoryMB = c.memoryMB;
    LogicalProcessorCount = c.processors;
    CheckAnalysisMemory(false, c.smallModel);
    EXPECT_EQ(SectionLimit, c.limit) << c.memoryMB << " MB, small " << c.smallModel;
  }
  EXPECT_TRUE(alerts_.Requests().empty());
}

// The check before a read counts the Rip of the audio's length too (about
// 31 KB per analysis frame: 2.6 MB a second at 44.1 kHz, 3.8 at 8 kHz).
TEST_F(AnalysisSectionsTest, TheAudiosLengthMustFitBesideTheBaseAndOneSection)
{
  const struct {
    uint32_t memoryMB;
    double minutes;
    uint32_t rate;
    bool holds;
  } cases[] = {
      {0, 600.0, 44100, true},     // memory not known
      {8192, 20.0, 44100, true},   // 2508 + 3130 MB of 9011
      {8192, 60.0, 44100, false},  // 2508 + 9388
      {16384, 60.0, 44100, true},
      {8192, 35.0, 44100, true},   // 2508 + 5476
      {8192, 35.0, 8000, false},   // 2508 + 7947: more frames a second
      {2600, 1.0, 44100, true},    // 2508 + 157 of 2860
      {2600, 10.0, 8000, false},
  };
  for (const auto& c : cases) {
    EnginePhysicalMemoryMB = c.memoryMB;
    EXPECT_EQ(AnalysisMemoryHolds(c.minutes * 60.0, c.rate), c.holds) << c.memoryMB << " MB, " << c.minutes
                                                                       << " min at " << c.rate << " Hz";
  }
  ASSERT_EQ(alerts_.Requests().size(), 3u) << "each refusal says so";
  const std::u16string text = alerts_.Requests()[0].message;
  for (const std::u16string part : {u"its 60 minutes need about 12 GB", u"has 8 GB"}) {
    EXPECT_NE(text.find(part), std::u16string::npos) << std::string(part.begin(), part.end());
  }
}

TEST_F(AnalysisSectionsTest, ALongReadHasNoMoreSectionsThanTheMemoryHolds)
{
  LogicalProcessorCount = 8;
  const int32_t blocksPerMinute = 60 * 44100 / static_cast<int32_t>(kBlockSamples) + 1;
  const struct {
    uint32_t memoryMB;
    double minutes;
    size_t sections;
  } cases[] = {
      {0, 60.0, 8},
      {8192, 20.0, 8},  // (9011 - 2048 - 3130) / 460
      {8192, 30.0, 4},  // (9011 - 2048 - 4694) / 460
      {8192, 50.0, 1},  // none fits: one (the check at open refuses such a file)
  };
  for (const auto& c : cases) {
    EnginePhysicalMemoryMB = c.memoryMB;
    EXPECT_EQ(PlanFor(static_cast<int32_t>(c.minutes * blocksPerMinute)).size(), c.sections)
        << c.memoryMB << " MB, " << c.minutes << " min";
  }
}

TEST_F(AnalysisSectionsTest, MemoryMessageGivesNeedMemoryShareAndProcessors)
{
  EnginePhysicalMemoryMB = 2048;
  LogicalProcessorCount = 8;
  CheckAnalysisMemory(true, false);
  ASSERT_EQ(alerts_.Requests().size(), 1u);
  const std::u16string text = alerts_.Requests()[0].message + u" " + alerts_.Requests()[0].informativeText;
  for (const std::u16string part : {u"8 GB", u"2 GB", u"13 %", u"8 processors"}) {
    EXPECT_NE(text.find(part), std::u16string::npos) << std::string(part.begin(), part.end());
  }
  EXPECT_EQ(SectionLimit, 1);
}

// A block after an abandoned one writes nothing: it waits until the blocks
// before the abandoned one have written, or skips at once when stopping.
// Every section runs a block before any takes a second; a section takes a
// second only for a worker that would otherwise idle, the one with the most
// blocks left first, and never a third.
TEST_F(AnalysisSectionsTest, ASecondBlockPerSectionOnlyForAnIdleWorker)
{
  LogicalProcessorCount = 4;
  ASSERT_EQ(PlanFor(10), (Plan{{0, 3}, {2, 6}, {5, 8}, {7, 10}}));
  SectionBlocksInFlight = 1;
  WorkerCount = 4;
  using Picked = std::pair<int32_t, int32_t>;  // section, block
  // A pick that finds every section busy waits for a block to finish.
  const auto pick = [] {
    Picked picked{-1, -1};
    enginetest::WithWatchdog(10, [&] { picked.first = PickNextSection(&picked.second); });
    return picked;
  };
  const auto finish = [](int32_t section, int32_t block) {
    BlockPosition position;
    position.sectionIndex = section;
    position.blockIndex = block;
    FinishSectionBlock(position, true);
  };
  EXPECT_EQ(pick(), Picked(1, 2));  // the longest first
  EXPECT_EQ(pick(), Picked(0, 0));
  EXPECT_EQ(pick(), Picked(2, 5));
  EXPECT_EQ(pick(), Picked(3, 7));
  finish(0, 0);
  EXPECT_EQ(pick(), Picked(0, 1));
  finish(0, 1);
  EXPECT_EQ(pick(), Picked(0, 2));
  finish(0, 2);
  // Section 0 is done: its worker takes a second block of section 1.
  EXPECT_EQ(pick(), Picked(1, 3));
  // A section with nothing in flight comes before a second block.
  finish(2, 5);
  EXPECT_EQ(pick(), Picked(2, 6));
  // Section 1, as many blocks left as section 3, has two in flight already.
  WorkerCount = 8;
  EXPECT_EQ(pick(), Picked(3, 8));
  EXPECT_EQ(pick(), Picked(2, 7));
  for (int32_t i = 0; i < AnalysisSectionCount; ++i) EXPECT_LE(AnalysisSections[i].blocksInFlight, 2);
  WorkerCount = 0;
}

TEST_F(AnalysisSectionsTest, OutputTurnsAroundAnAbandonedBlock)
{
  LogicalProcessorCount = 1;
  PlanFor(6);
  const auto at = [](int32_t block) {
    BlockPosition position;
    position.blockIndex = block;
    position.sectionIndex = 0;
    return position;
  };
  EXPECT_EQ(BlockOutputTurn(at(0), false), OutputTurn::Write);
  EXPECT_EQ(BlockOutputTurn(at(1), true), OutputTurn::Wait);
  MarkBlockAbandoned(0, 2);
  EXPECT_EQ(BlockOutputTurn(at(1), false), OutputTurn::Wait);
  EXPECT_EQ(BlockOutputTurn(at(3), false), OutputTurn::Wait);
  EXPECT_EQ(BlockOutputTurn(at(3), true), OutputTurn::Skip);
  FinishSectionBlock(at(0), true);
  FinishSectionBlock(at(1), true);
  EXPECT_EQ(BlockOutputTurn(at(3), false), OutputTurn::Skip);
  EXPECT_EQ(BlockOutputTurn(at(5), false), OutputTurn::Skip);
  MarkBlockAbandoned(0, 4);
  EXPECT_EQ(AnalysisSections[0].firstAbandonedBlock, 2);

  RestartSingleRunOutput();
  BlockPosition sequential = at(0);
  sequential.sectionIndex = -1;
  EXPECT_EQ(BlockOutputTurn(sequential, false), OutputTurn::Write);
  FinishSectionBlock(sequential, true);
  EXPECT_EQ(SingleRunOutputCounter, 1);
  RestartSingleRunOutput();
  EXPECT_EQ(SingleRunOutputCounter, 0);
}

TEST_F(AnalysisSectionsTest, ProgressIsZeroBeforeAnyBlockAndWithoutSections)
{
  EXPECT_EQ(SectionProgress(), 0.0f);
  LogicalProcessorCount = 4;
  PlanFor(10);
  EXPECT_EQ(SectionProgress(), 0.0f);
  AnalysisSections[1].nextBlockToRead = 6;  // [2, 6): three handed out beyond the first
  EXPECT_FLOAT_EQ(SectionProgress(), 3.0f / 13.0f);
  PlanFor(0);
  EXPECT_EQ(SectionProgress(), 0.0f);
}

}  // namespace
