#include "editing/harmonic_transfer.h"

#include <gtest/gtest.h>

namespace {

class TransferStateTest : public ::testing::Test {
 protected:
  void SetUp() override { harmonicTransferState() = HarmonicTransferState{}; }
  void TearDown() override { harmonicTransferState() = HarmonicTransferState{}; }
};

TEST_F(TransferStateTest, ModeQueriesFollowTheMode)
{
  HarmonicTransferState& state = harmonicTransferState();
  state.mode = kHarmonicTransfer;
  state.amount = 2.0f;
  EXPECT_TRUE(IsHarmonicTransferMode());
  EXPECT_FALSE(IsPercussionTransferMode());
  EXPECT_FLOAT_EQ(HarmonicTransferAmount(), 2.0f);

  state.mode = kPercussionTransfer;
  EXPECT_FALSE(IsHarmonicTransferMode());
  EXPECT_TRUE(IsPercussionTransferMode());
  // Outside harmonic transfer the amount is reset, not just hidden.
  EXPECT_FLOAT_EQ(HarmonicTransferAmount(), 0.0f);
  EXPECT_FLOAT_EQ(state.amount, 0.0f);
}

TEST_F(TransferStateTest, FactorFollowsTheAmount)
{
  const struct {
    float amount;
    float factor;
  } cases[] = {
      {-3.0f, 0.25f}, {-2.0f, 1.0f / 3.0f}, {-1.0f, 0.5f}, {-0.5f, 2.0f / 3.0f}, {0.0f, 1.0f},
      {0.5f, 1.5f},   {1.0f, 2.0f},         {2.0f, 3.0f},  {3.0f, 4.0f},
  };
  for (const auto& c : cases) {
    harmonicTransferState().amount = c.amount;
    EXPECT_FLOAT_EQ(TransferFactor(), c.factor) << "amount " << c.amount;
  }
}

}  // namespace
