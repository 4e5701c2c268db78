// Section plans, the memory check, and the output turn of blocks after an
// abandoned block.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../support/engine_driver.h"
#include "engine/analysis_sections.h"
#include "engine/engine_params.h"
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
