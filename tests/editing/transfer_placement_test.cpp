// The level placement of the harmonic transfer: what moves between a note
// and its partner for a level, and that it can be moved back.
#include "editing/transfer_placement.h"

#include <gtest/gtest.h>

#include <vector>

#include "transfer_notes.h"

namespace {

using TransferPlacementTest = TransferRipTest;

TEST_F(TransferPlacementTest, ANoteWithoutPartnerMeasuresOneAndOnlyLosesSilentLayers)
{
  EnterHarmonicTransfer(1.0f);
  const uint32_t note = AddToneNote(0.0f, 20, 200.0f, {1000, 0, 500});
  AddToneNote(0.0f, 20, 300.0f, {700});  // not at the partner pitch

  float level = 0.0f;
  PlaceTransferredNote(IndexOf(note), level, true, 1.0f);
  EXPECT_FLOAT_EQ(level, 1.0f);

  level = 1.2f;
  PlaceTransferredNote(IndexOf(note), level, false, 1.0f);
  const HarmonicRecord& record = Record(note);
  EXPECT_EQ(HarmonicLevels(record, 5), (std::vector<float>{1000.0f, 0.0f, 500.0f}));
  EXPECT_EQ(record.layerCounts[1], 0);
  EXPECT_EQ(NoteCount(), 2);
}

TEST_F(TransferPlacementTest, TakingBackMovesThePartnersCoincidingHarmonics)
{
  // The selected note S at 200 Hz takes back all of its partner's share:
  // partner harmonic k lands on S's harmonic k x r.
  const struct {
    float amount;
    float partnerPitch;
    std::vector<float> selected;  // S's levels afterwards
    std::vector<float> partner;   // what stays in the partner (none: deleted)
  } cases[] = {
      {1.0f, 400.0f, {1000, 1300, 1000, 1200, 1000, 1100, 1000, 1050}, {}},
      {0.5f, 300.0f, {1000, 1000, 1200, 1000, 1000, 1050, 1000, 1000}, {300, 0, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    WVFreeTrackNotes(trackStore().records[track_], 0);
    EnterHarmonicTransfer(c.amount);
    const uint32_t note = AddToneNote(0.0f, 20, 200.0f, std::vector<uint16_t>(8, 1000));
    const uint32_t partner = AddToneNote(0.0f, 20, c.partnerPitch, {300, 200, 100, 50});

    float level = -TransferLevelStep;
    PlaceTransferredNote(IndexOf(note), level, false, -1.0f);

    EXPECT_EQ(HarmonicLevels(Record(note), 7), c.selected);
    if (c.partner.empty()) {
      // Emptied by a move against the amount's direction: deleted.
      EXPECT_EQ(IndexOf(partner), -1);
    } else {
      ASSERT_NE(IndexOf(partner), -1);
      EXPECT_EQ(HarmonicLevels(Record(partner), 7), c.partner);
    }
  }
}

TEST_F(TransferPlacementTest, LevelMovedUpComesBackDown)
{
  EnterHarmonicTransfer(1.0f);
  const std::vector<uint16_t> levels = {1000, 800, 600, 400, 300, 200};
  const uint32_t note = AddToneNote(0.0f, 20, 200.0f, levels);
  const uint32_t partner = AddToneNote(0.0f, 20, 400.0f, {0, 0, 0});

  float level = 1.0f + TransferLevelStep;
  PlaceTransferredNote(IndexOf(note), level, false, 1.0f);
  EXPECT_EQ(HarmonicLevels(Record(partner), 3), (std::vector<float>{800, 400, 200}));
  EXPECT_EQ(HarmonicLevels(Record(note), 3), (std::vector<float>{1000, 0, 600, 0, 300}));

  level = -TransferLevelStep;
  PlaceTransferredNote(IndexOf(note), level, false, -1.0f);
  for (int32_t frame = 0; frame < 20; ++frame) {
    EXPECT_EQ(HarmonicLevels(Record(note), frame), std::vector<float>(levels.begin(), levels.end())) << frame;
  }
  EXPECT_EQ(IndexOf(partner), -1);
}

TEST_F(TransferPlacementTest, AReceivingLayerSaturates)
{
  EnterHarmonicTransfer(1.0f);
  const uint32_t note = AddToneNote(0.0f, 20, 200.0f, {1000, 60000});
  // The partner's layer runs in phase with the note's second harmonic, so
  // it takes the moved level instead of a new layer.
  const uint32_t partner = AddToneNote(0.0f, 20, 400.0f, {10000});

  float level = 1.0f + TransferLevelStep;
  PlaceTransferredNote(IndexOf(note), level, false, 1.0f);

  EXPECT_EQ(Record(partner).layerCounts[0], 1);
  EXPECT_EQ(WVGetHarmonicLevel(&Record(partner), 0, 4, 0), 65535.0f);
  EXPECT_EQ(Record(note).harmonicCount, 1);
}

TEST(TransferLayerTest, AContinuingLayerIsOneInPhase)
{
  std::unique_ptr<HarmonicRecord> record = MakeTransferRecord(4, 100.0f, {1000}, {2});
  // Layer 1 starts a radian later than layer 0 (AdvancePhases).
  const uint32_t layer0 = GetHarmonicPhasePair(record.get(), 0, 2, 0);
  const uint32_t layer1 = GetHarmonicPhasePair(record.get(), 0, 2, 1);
  EXPECT_EQ(FindContinuingLayer(*record, 0, 2, layer0, kFrameSeconds, 100.0f, 500.0), 0);
  EXPECT_EQ(FindContinuingLayer(*record, 0, 2, layer1, kFrameSeconds, 100.0f, 500.0), 1);
  uint32_t apart = 0;
  PackPhasePair(apart, 3.0, 4.0);
  EXPECT_EQ(FindContinuingLayer(*record, 0, 2, apart, kFrameSeconds, 100.0f, 500.0), 255);
  EXPECT_EQ(FindContinuingLayer(*record, 1, 2, layer0, kFrameSeconds, 100.0f, 500.0), 255);  // no such harmonic
}

}  // namespace
