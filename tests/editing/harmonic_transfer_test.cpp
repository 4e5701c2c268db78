// The harmonic transfer's mode and amount, the shifted copies of notes and
// the playback attenuation, on records alone.
#include "editing/harmonic_transfer.h"

#include <gtest/gtest.h>

#include <vector>

#include "document/harmonic_record.h"
#include "document/note_harmonics.h"
#include "document/note_record.h"
#include "document/track_timing.h"
#include "editing/interaction_hooks.h"
#include "transfer_notes.h"

namespace {

// Harmonic transfer moves a note to a pitch that is a simple ratio of its old one, and its state
// is one global object holding the mode, the amount and the playback attenuation. The tests set or
// step that state, then run the shifting and attenuating functions on records built in memory. The
// amount gives the factor, and the factor decides the new pitch, the new harmonic count and which
// harmonics coincide. SetUp resets the state and saves the analysis timing, which one test
// overwrites; TearDown restores both and clears the hooks.
class TransferStateTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    harmonicTransferState() = HarmonicTransferState{};
    band_ = AnalysisTiming;
  }
  void TearDown() override
  {
    harmonicTransferState() = HarmonicTransferState{};
    editing::interactionHooks() = {};
    AnalysisTiming = band_;
  }

  // Mode and amount are set together because reading the amount in another mode resets it to 0.
  static void SetAmount(float amount)
  {
    harmonicTransferState().mode = kHarmonicTransfer;
    harmonicTransferState().amount = amount;
  }

  AnalysisTimingValues band_;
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
  // Read directly from the state, after the query above, to show that the query itself changed the
  // stored value.
  EXPECT_FLOAT_EQ(state.amount, 0.0f);
}

TEST_F(TransferStateTest, FactorFollowsTheAmount)
{
  // From 0 upwards the factor is 1 + amount; below 0 it is 1 / (1 - amount). So 0.5 gives 1.5 and
  // -0.5 gives 1 / 1.5, which makes opposite amounts reciprocal.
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

TEST_F(TransferStateTest, StepsMoveInHalvesAroundZero)
{
  const struct {
    float from;
    int32_t step;
    // The amounts reached one after another. Half steps occur only between -1 and 1; beyond that
    // the steps are whole, so going up from 1 leads to 2.
    std::vector<float> visited;
  } cases[] = {
      {0.0f, 1, {0.5f, 1.0f, 2.0f, 3.0f}},
      {3.0f, -1, {2.0f, 1.0f, 0.5f, 0.0f, -0.5f, -1.0f, -2.0f}},
      {-2.0f, 1, {-1.0f, -0.5f, 0.0f}},
  };
  for (const auto& c : cases) {
    harmonicTransferState().amount = c.from;
    for (const float expected : c.visited) {
      const TransferStepResult result = StepHarmonicTransfer(c.step);
      EXPECT_TRUE(result.ok);
      EXPECT_FLOAT_EQ(result.amount, expected) << "stepping " << c.step << " from " << c.from;
    }
    // The test sets only the amount, so harmonic mode here comes from the state and the steps
    // themselves.
    EXPECT_TRUE(IsHarmonicTransferMode());
  }
}

TEST_F(TransferStateTest, ModesAreEnteredAndLeft)
{
  HarmonicTransferState& state = harmonicTransferState();
  EnterTransferMode(-1);
  EXPECT_TRUE(IsPercussionTransferMode());
  EnterTransferMode(1);
  EXPECT_TRUE(IsHarmonicTransferMode());
  EXPECT_FLOAT_EQ(state.amount, 0.0f);
  StepHarmonicTransfer(1);
  // Stepping also switches on the attenuation used for playback.
  EXPECT_TRUE(state.attenuate);
  state.lastPreviewIncrement = 0.2f;
  // Entering with 0 keeps the harmonic mode that is active and clears the preview increment.
  EnterTransferMode(0);
  EXPECT_TRUE(IsHarmonicTransferMode());
  EXPECT_FLOAT_EQ(state.lastPreviewIncrement, 0.0f);
  LeaveTransferMode(false);
  EXPECT_EQ(state.mode, kTransferOff);
  EXPECT_FLOAT_EQ(state.amount, 0.0f);

  // The view refuses its copies while a drag is in progress: the step
  // fails and leaves the mode.
  editing::interactionHooks().SnapshotSelectedNotes = [](bool) { return false; };
  // The transfer was left just above, so this step would have to start it again. The refused
  // copies make it fail, and the mode must end up off, not half entered.
  const TransferStepResult refused = StepHarmonicTransfer(1);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(state.mode, kTransferOff);
  EXPECT_FLOAT_EQ(state.amount, 0.0f);
}

// Harmonic h of a shifted copy: its layer count and which old harmonic's
// frequencies it carries (0: none).
struct ShiftedHarmonic {
  int32_t layers;
  int32_t oldHarmonic;
};

TEST_F(TransferStateTest, ShiftedCopiesKeepTheCoincidingHarmonicsSilent)
{
  // New harmonic n lies at n times the factor times the old pitch, so it meets old harmonic n x
  // factor when that is a whole number. With amount 0.5 the factor is 1.5: new 2, 4 and 6 meet old
  // 3, 6 and 9, while 1, 3 and 5 fall between harmonics. The new count is the old one divided by
  // the factor, with 11 / 2 becoming 6.
  const struct {
    float amount;
    int32_t oldCount;
    int32_t newCount;
    // (new harmonic number, old harmonic number) pairs that coincide.
    std::vector<std::pair<int32_t, int32_t>> coinciding;
  } cases[] = {
      {1.0f, 10, 5, {{1, 2}, {2, 4}, {3, 6}, {4, 8}, {5, 10}}},
      {-1.0f, 10, 20, {{2, 1}, {4, 2}, {6, 3}, {8, 4}, {10, 5}, {12, 6}, {14, 7}, {16, 8}, {18, 9}, {20, 10}}},
      // Harmonic 6 would map to old harmonic 12, which an 11-harmonic note
      // does not have: it stays without layers.
      {1.0f, 11, 6, {{1, 2}, {2, 4}, {3, 6}, {4, 8}, {5, 10}}},
      {0.5f, 9, 6, {{2, 3}, {4, 6}, {6, 9}}},
  };
  for (const auto& c : cases) {
    SetAmount(c.amount);
    NoteRecord note;
    note.frequency = 200.0f;
    std::vector<uint16_t> levels(static_cast<size_t>(c.oldCount), 900);
    std::unique_ptr<HarmonicRecord> record = MakeTransferRecord(6, 200.0f, levels, CyclingLayers(c.oldCount));
    // The shift rewrites the record in place, so the old layers, frequencies and phases have to be
    // copied beforehand for the comparison.
    const std::unique_ptr<HarmonicRecord> old = DuplicateNote(record.get(), false, false);

    ASSERT_TRUE(ShiftNoteHarmonics(note, *record, false, kFrameSeconds));

    ASSERT_EQ(record->harmonicCount, c.newCount) << "amount " << c.amount;
    // Harmonics without a counterpart are expected to have no layers; the loop below fills in the
    // others. The tables count harmonics from 1 and the arrays from 0, hence the - 1.
    std::vector<int32_t> expectedLayers(static_cast<size_t>(c.newCount), 0);
    for (const auto& [now, was] : c.coinciding) {
      expectedLayers[static_cast<size_t>(now - 1)] = old->layerCounts[was - 1];
    }
    for (int32_t h = 0; h < c.newCount; ++h) {
      EXPECT_EQ(record->layerCounts[h], expectedLayers[static_cast<size_t>(h)])
          << "amount " << c.amount << " harmonic " << h + 1;
      for (int32_t l = 0; l < record->layerCounts[h]; ++l) {
        // The layers are carried over with level 0: the slot, its frequency and its phase exist,
        // but nothing sounds.
        EXPECT_EQ(WVGetHarmonicLevel(record.get(), static_cast<uint32_t>(h), 3, l), 0.0f);
      }
    }
    for (const auto& [now, was] : c.coinciding) {
      EXPECT_FLOAT_EQ(WVGetHarmonicFrequency(record.get(), static_cast<uint32_t>(now - 1), 3, 0),
                      WVGetHarmonicFrequency(old.get(), static_cast<uint32_t>(was - 1), 3, 0));
      EXPECT_EQ(GetHarmonicPhasePair(record.get(), now - 1, 3, 0), GetHarmonicPhasePair(old.get(), was - 1, 3, 0));
    }
    // The note's cached frequency moves by the same factor, for instance from 200 to 300 Hz at
    // amount 0.5.
    EXPECT_FLOAT_EQ(note.frequency, 200.0f * TransferFactor());
  }
}

TEST_F(TransferStateTest, ShiftedPitchStaysWithinThePitchBand)
{
  AnalysisTiming.lowestNoteFrequency = 21.0f;
  AnalysisTiming.highestNoteFrequency = 4187.0f;
  SetAmount(1.0f);
  NoteRecord note;
  std::unique_ptr<HarmonicRecord> record = MakeTransferRecord(3, 1000.0f, {100, 100});
  record->fundamental = {1000.0f, 3000.0f, 1000.0f};
  // Three relations to the fundamental: 10 percent above it, equal to it, and 0.004 Hz away. The
  // last would become 2000.008 if it were kept in proportion, but it is set to 2000 exactly.
  record->referenceFundamental = {1100.0f, 3000.0f, 1000.004f};

  // Passing true moves the pitch alone; false, as in the test above, also rebuilds the harmonics.
  ASSERT_TRUE(ShiftNoteHarmonics(note, *record, true, kFrameSeconds));
  EXPECT_FLOAT_EQ(record->fundamental[0], 2000.0f);
  EXPECT_FLOAT_EQ(record->referenceFundamental[0], 2200.0f);  // kept in proportion
  EXPECT_FLOAT_EQ(record->fundamental[1], 4187.0f);           // not 6000
  EXPECT_FLOAT_EQ(record->referenceFundamental[1], 4187.0f);
  EXPECT_FLOAT_EQ(record->referenceFundamental[2], 2000.0f);  // within 0.01 Hz: the same
  EXPECT_EQ(record->harmonicCount, 2);                        // pitch only

  // A percussion record keeps one fundamental: it moves once, not once
  // per frame.
  std::unique_ptr<HarmonicRecord> percussion = MakeTransferRecord(3, 100.0f, {100});
  percussion->flags |= kHarmonicPercussion;
  // The record was built with three frames, so its pitch arrays are cut to one value by hand.
  // Doubling once per frame would give 800 Hz instead of 200.
  percussion->fundamental.resize(1);
  percussion->referenceFundamental.resize(1);
  ASSERT_TRUE(ShiftNoteHarmonics(note, *percussion, true, kFrameSeconds));
  EXPECT_FLOAT_EQ(percussion->fundamental[0], 200.0f);
}

TEST_F(TransferStateTest, PlaybackLowersTheHarmonicsAboutToMove)
{
  // Lowering needs the attenuate flag, a copy made for rendering, and a whole factor above 1.
  // Amount 2 means factor 3 and picks harmonics 3, 6 and 9; the factors 1.5 and 0.5 pick none.
  const struct {
    float amount;
    bool attenuate;
    int32_t copyMode;
    std::vector<int32_t> lowered;  // harmonic numbers
  } cases[] = {
      {2.0f, true, kCopyForRendering, {3, 6, 9}},
      {1.0f, true, kCopyForRendering, {2, 4, 6, 8, 10}},
      {0.5f, true, kCopyForRendering, {}},
      {-1.0f, true, kCopyForRendering, {}},
      {2.0f, false, kCopyForRendering, {}},
      {2.0f, true, kCopyForNoteImage, {}},
  };
  for (const auto& c : cases) {
    SetAmount(c.amount);
    harmonicTransferState().attenuate = c.attenuate;
    std::unique_ptr<HarmonicRecord> record = MakeTransferRecord(4, 100.0f, std::vector<uint16_t>(10, 1000));
    AttenuateTransferredHarmonics(record.get(), c.copyMode);
    for (int32_t h = 1; h <= 10; ++h) {
      const bool lowered = std::find(c.lowered.begin(), c.lowered.end(), h) != c.lowered.end();
      // A lowered harmonic keeps a tenth of its level, 1000 becoming 100, so it stays faintly
      // audible. The others must be exactly unchanged.
      EXPECT_EQ(WVGetHarmonicLevel(record.get(), static_cast<uint32_t>(h - 1), 2, -1), lowered ? 100.0f : 1000.0f)
          << "amount " << c.amount << " harmonic " << h;
    }
  }
}

}  // namespace
