// Rendering adjustment lists onto copies of synthetic notes: volume, scale
// snap, slides, vibrato, quantizing, formants and the level gate against
// hand-computed values; the changed flag; the stored record left as it was;
// values from files that are not numbers or do not fit; and the installed
// working-copy hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "../support/harmonic_record_builder.h"
#include "../support/note_track_fixture.h"
#include "document/editing_hooks.h"
#include "document/harmonic_record.h"
#include "document/note_harmonics.h"
#include "document/pitch_conversions.h"
#include "editing/adjustment_rendering.h"
#include "editing/install_editing_hooks.h"
#include "editing/note_adjustments.h"
#include "notes/note_measures.h"

namespace {

constexpr double kFrame = 1.0 / 64;

double Note(double n) { return NoteNumberToFrequency(n, 440.0); }

// Renders onto a duplicate, so the caller can go on to compare the result with the stored record.
// The changed flag is optional.
std::unique_ptr<HarmonicRecord> Rendered(const HarmonicRecord& record, uint8_t* changed = nullptr)
{
  std::unique_ptr<HarmonicRecord> copy = DuplicateNote(&record, false, false);
  ApplyNoteAdjustments(*copy, false, 1, changed, kFrame, kFrame);
  return copy;
}

// Writes straight into the adjustment array, which lets a test store values as a file might hold
// them. Nothing here checks the capacity, so the caller must keep the count below
// kMaxNoteAdjustments.
void AddRaw(HarmonicRecord& record, int32_t type, int32_t mode, float amount, float parameter = 0.0f)
{
  record.adjustments[record.adjustmentCount++] = NoteAdjustment{type, amount, parameter, mode};
}

// A gain of 6 dB is a factor of about 1.9953, rounded to the nearest whole level: 1000 gives 1995
// and 7 gives 14. The level 30000 would reach about 59858 and is held at 32767, while 16000 still
// fits at 31924.
TEST(AdjustmentRenderingTest, VolumeScalesTheCopyAndLeavesTheRecord)
{
  auto record = BuildHarmonicRecord(
      RecordCurves(Steady(6, 220.0f)).Levels({1000, 2000, 16000, 30000, 0, 7}).Harmonics(2).Layers(2));
  AddNoteAdjustment(*record, kAdjustVolume, 1, 6.0f, 0.0f);
  auto before = DuplicateNote(record.get(), false, false);
  uint8_t changed = 0;
  auto copy = Rendered(*record, &changed);
  ExpectSameRecord(*record, *before);
  EXPECT_EQ(changed, 0);  // no pitch moved
  const double gain = std::pow(10.0, 6.0 / 20.0);
  for (int32_t h = 0; h < 2; ++h) {
    for (int32_t l = 0; l < 2; ++l) {
      for (int32_t f = 0; f < 6; ++f) {
        const double level = WVGetHarmonicLevel(record.get(), h, f, l);
        EXPECT_EQ(WVGetHarmonicLevel(copy.get(), h, f, l), std::min(std::trunc(level * gain + 0.5), 32767.0))
            << h << " " << l << " " << f;
      }
    }
  }
  // Twice the same.
  ExpectSameRecord(*copy, *Rendered(*record));
}

// Each bit of the mask allows one pitch class counted from C, so 0x81 sets bits 0 and 7. The pitch
// 64.2 rounds to 64, which is not allowed, and ends on G at 67, 3 semitones up, and not on C at
// 60, 4 semitones down.
TEST(AdjustmentRenderingTest, ScaleSnapSearchesAwayFromTheRoundingAndFlagsThePhases)
{
  auto record = BuildHarmonicRecord(RecordCurves(Steady(8, static_cast<float>(Note(64.2)))).Harmonics(3));
  AddNoteAdjustment(*record, kAdjustScaleSnap, 0x81, 0.0f, 0.0f);  // C and G
  uint8_t changed = 0;
  auto copy = Rendered(*record, &changed);
  EXPECT_EQ(changed, 1);
  for (int32_t f = 0; f < 8; ++f) {
    EXPECT_NEAR(NoteFrequencyAtFrame(copy.get(), f), Note(67.0), 1e-3) << f;
    EXPECT_NEAR(WVGetHarmonicFrequency(copy.get(), 2, f, 0), 3.0 * Note(67.0), 1e-2) << f;
  }
}

TEST(AdjustmentRenderingTest, SlidesOfAmountZeroMoveTwoSemitonesOverTheNote)
{
  constexpr int32_t kFrames = 16;
  const float start = static_cast<float>(Note(60.0));
  for (const int32_t mode : {1, 0}) {
    auto record = BuildHarmonicRecord(RecordCurves(Steady(kFrames, start)));
    AddNoteAdjustment(*record, kAdjustSlide, mode, 0.0f, 0.0f);
    auto copy = Rendered(*record);
    const double direction = mode == 1 ? 1.0 : -1.0;
    for (int32_t f = 0; f < kFrames; ++f) {
      const double semitones = direction * 2.0 * f / kFrames;
      EXPECT_NEAR(NoteFrequencyAtFrame(copy.get(), f), Note(60.0 + semitones), 1e-3) << mode << " " << f;
    }
  }
}

TEST(AdjustmentRenderingTest, VibratoDepthFollowsTheLevelAroundEachFrame)
{
  // One harmonic of level 4096: the mean level over the window is 1 inside
  // the note and (w + 1 + k) / (2w + 1) near its start. At 7 Hz and 1/64 s
  // per frame the window w is trunc(2.2857 + 0.5) = 2.
  constexpr int32_t kFrames = 12;
  auto record = BuildHarmonicRecord(RecordCurves(Steady(kFrames, 440.0f)).Levels(Steady(kFrames, 4096.0f)));
  AddNoteAdjustment(*record, kAdjustVibrato, 0, 0.3f, 7.0f);
  auto copy = Rendered(*record);
  for (int32_t f = 0; f < kFrames; ++f) {
    // Counts the frames of the five-frame window that lie inside the note. Frame 0 has 3 of them,
    // giving a depth of 0.3 * 3 / 5 = 0.18, while frame 5 has all 5 and the full 0.3.
    const int32_t inside = std::min(f, 2) + 1 + std::min(kFrames - 1 - f, 2);
    const double depth = 0.3 * inside / 5.0;
    const double t = f * kFrame;
    const double expected = Note(69.0 + depth * std::sin(2.0 * std::numbers::pi * 7.0 * t) - depth / 3.75);
    EXPECT_NEAR(NoteFrequencyAtFrame(copy.get(), f), expected, 1e-3) << f;
  }
}

TEST(AdjustmentRenderingTest, QuantizeModesSnapShiftAndFlatten)
{
  const std::vector<float> pitch = {static_cast<float>(Note(69.3)), static_cast<float>(Note(68.8)),
                                    static_cast<float>(Note(69.1)), static_cast<float>(Note(70.4))};
  auto record = BuildHarmonicRecord(RecordCurves(pitch));
  const float measured = MeasureNotePitch(record.get(), 1, -1, -1, false);
  const double nearest = Note(NearestNoteNumber(measured, 440.0f));

  // Mode 0 rounds each frame by itself, so 68.8 goes to 69 and 70.4 to 70. Mode 1 scales all
  // frames by one ratio and keeps the shape of the curve. Mode 2 puts every frame on the note
  // nearest to the measured pitch.
  const std::vector<std::vector<double>> expected = {
      {Note(69), Note(69), Note(69), Note(70)},
      {pitch[0] * nearest / measured, pitch[1] * nearest / measured, pitch[2] * nearest / measured,
       pitch[3] * nearest / measured},
      {nearest, nearest, nearest, nearest},
  };
  for (int32_t mode = 0; mode < 3; ++mode) {
    auto note = DuplicateNote(record.get(), false, false);
    AddNoteAdjustment(*note, kAdjustQuantize, mode, 0.0f, 0.0f);
    auto copy = Rendered(*note);
    for (int32_t f = 0; f < 4; ++f) EXPECT_NEAR(NoteFrequencyAtFrame(copy.get(), f), expected[mode][f], 1e-2) << mode;
  }
}

// The reference moves against the sign of the amount: -2 raises it by two semitones, from 300 to
// about 336.7, while the sounding pitch stays.
TEST(AdjustmentRenderingTest, FormantShiftMovesTheReferenceOnly)
{
  auto record = BuildHarmonicRecord(RecordCurves(Steady(4, 300.0f)));
  AddNoteAdjustment(*record, kAdjustFormants, 0, -2.0f, 0.0f);
  auto copy = Rendered(*record);
  EXPECT_NEAR(copy->referenceFundamental[1], 300.0 * std::pow(1.059463094, 2.0), 1e-3);
  EXPECT_FLOAT_EQ(copy->fundamental[1], 300.0f);
}

// The amount selects a sample from the sorted list as the threshold, and frames strictly below it
// fall silent. The expected flags follow frame order, 100, 2000, 50, so a threshold of 2000 leaves
// the middle frame alone.
TEST(AdjustmentRenderingTest, GateThresholdStaysWithinTheSamples)
{
  // Sorted samples of the three frames: 50, 100, 2000.
  struct Case {
    float amount;
    std::vector<bool> silenced;
  };
  const std::vector<Case> cases = {
      {8.0f, {true, false, true}},     // index 3 limited to 2
      {2.0f, {false, false, true}},    // index 1: below 100
      {-3.0f, {false, false, false}},  // index 0: nothing below the lowest
  };
  for (const Case& c : cases) {
    auto record = BuildHarmonicRecord(RecordCurves(Steady(3, 200.0f)).Levels({100, 2000, 50}).Harmonics(2));
    AddRaw(*record, kAdjustLevelGate, 0, c.amount);
    auto copy = Rendered(*record);
    for (int32_t f = 0; f < 3; ++f) {
      EXPECT_EQ(SumNoteAmplitudes(copy.get(), f, -1, 0, 0, nullptr) == 0.0f, c.silenced[f]) << c.amount << " " << f;
    }
    EXPECT_EQ(copy->layerCounts[1], 1);
  }
  // A record without frames has no samples to pick a threshold from; the call simply has to
  // return.
  HarmonicRecord empty;
  AddRaw(empty, kAdjustLevelGate, 0, 8.0f);
  ApplyNoteAdjustments(empty, false, 1, nullptr, kFrame, kFrame);
}

TEST(AdjustmentRenderingTest, AmountsThatAreNotNumbersOrDoNotFitRenderSafely)
{
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f,
                          std::numeric_limits<float>::infinity()}) {
    auto record = BuildHarmonicRecord(RecordCurves(Steady(5, 440.0f)).Harmonics(2));
    record->pan.assign(5, 0);
    for (int32_t type = 1; type <= 10; ++type) {
      // The list has a fixed capacity, so the later types may not fit. The second record below
      // adds stereo, gate and volume by themselves to make sure they are rendered too.
      if (record->adjustmentCount < kMaxNoteAdjustments) AddRaw(*record, type, type == 9 ? 0x81 : 1, bad, bad);
    }
    uint8_t changed = 0;
    auto copy = Rendered(*record, &changed);
    for (int32_t f = 0; f < 5; ++f) {
      const float frequency = NoteFrequencyAtFrame(copy.get(), f);
      EXPECT_FALSE(std::isnan(frequency)) << bad;
    }
    auto rest = BuildHarmonicRecord(RecordCurves(Steady(5, 440.0f)));
    rest->pan.assign(5, 0);
    AddRaw(*rest, kAdjustStereo, 1, bad);
    AddRaw(*rest, kAdjustLevelGate, 0, bad);
    AddRaw(*rest, kAdjustVolume, 0, bad);
    Rendered(*rest);
  }
}

// The drawing copy takes the pitch adjustments and skips the volume one: 64.2 is flattened to 64,
// while the level stays as stored.
TEST(AdjustmentRenderingTest, PitchOnlyCopyForDrawing)
{
  auto record = BuildHarmonicRecord(RecordCurves(Steady(4, static_cast<float>(Note(64.2)))));
  AddNoteAdjustment(*record, kAdjustVolume, 1, 6.0f, 0.0f);
  AddNoteAdjustment(*record, kAdjustQuantize, 2, 0.0f, 0.0f);
  auto copy = CopyWithAdjustments(*record, kFrame);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->noteId, record->noteId);
  EXPECT_NEAR(NoteFrequencyAtFrame(copy.get(), 0), Note(64.0), 1e-3);
  EXPECT_EQ(WVGetHarmonicLevel(copy.get(), 0, 0, 0), WVGetHarmonicLevel(record.get(), 0, 0, 0));
}

TEST(AdjustmentRenderingTest, WorkingCopyRendersThroughTheInstalledHooks)
{
  InstallEditingHooks();
  auto record = BuildHarmonicRecord(RecordCurves(Steady(4, 300.0f)).Levels({1000, 1200, 400, 9000}));
  document::editingHooks().AddNoteAdjustment(record.get(), kAdjustVolume, 1, 6.0f, 0.0f);
  std::unique_ptr<HarmonicRecord> copy;
  ASSERT_TRUE(WVPrepareNoteCopy(record.get(), copy, kCopyForRendering, static_cast<float>(kFrame),
                                static_cast<float>(kFrame), false, false, -1, nullptr, 0));
  ASSERT_TRUE(copy);
  for (int32_t f = 0; f < 4; ++f) {
    // The true factor for 6 dB is 1.9953, not 2, so the tolerance allows 0.005 of the level plus 1
    // for rounding. At 9000 the result is 17957 against 18000, a difference of 43 within the
    // allowed 46.
    EXPECT_NEAR(WVGetHarmonicLevel(copy.get(), 0, f, 0), 2.0 * WVGetHarmonicLevel(record.get(), 0, f, 0),
                0.005 * WVGetHarmonicLevel(record.get(), 0, f, 0) + 1.0);
  }
  // The hooks are global to the process, so they go back to their defaults here and later tests do
  // not inherit the installed ones.
  document::editingHooks() = document::EditingHooks{};
}

}  // namespace

class PurityRenderingTest : public NoteTrackTest {
 protected:
  void SetUp() override
  {
    NoteTrackTest::SetUp();
    TrackAt(0)->secondsPerFrame = kFrame;
  }
};

// The rebuild itself is not visible, so the stale flag serves as the witness: it is set on the
// record, carried into the copy, and cleared there from 0.5 upwards. NaN and negative amounts
// leave it set.
TEST_F(PurityRenderingTest, PhasesAreRebuiltFromHalfAnAmountUp)
{
  // The rebuild clears the stale mark that edits leave on the phases.
  const struct {
    float amount;
    bool rebuilt;
  } cases[] = {{0.49f, false}, {0.5f, true}, {3.0f, true}, {-1.0f, false},
               {std::numeric_limits<float>::quiet_NaN(), false}};
  for (const auto& c : cases) {
    auto record = BuildHarmonicRecord(RecordCurves(Steady(8, 220.0f)).Harmonics(2));
    record->flags |= kHarmonicPhasesStale;
    AddRaw(*record, kAdjustPurity, 0, c.amount);
    auto copy = Rendered(*record);
    EXPECT_EQ((copy->flags & kHarmonicPhasesStale) == 0, c.rebuilt) << c.amount;
    // Clearing the flag on the copy must not reach the stored record.
    EXPECT_NE(record->flags & kHarmonicPhasesStale, 0);
  }
}
