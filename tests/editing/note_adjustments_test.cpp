// The adjustment list's operations: how repeated entries add up, cancel out,
// are limited and refused; the lookups the renderers and images ask; the
// volume factor of the mix timeline; pans set per frame; and the overlay
// reload after a change to the one selected note.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../support/note_track_fixture.h"
#include "document/harmonic_record.h"
#include "document/interaction_hooks.h"
#include "document/note_selection.h"
#include "editing/note_adjustments.h"

namespace {


// The arguments of one AddNoteAdjustment call, in the order type, mode, amount, parameter.
// NoteAdjustment puts the mode last, so the two kinds of braces in the table below read
// differently.
struct Call {
  int32_t type;
  int32_t mode;
  float amount;
  float parameter = 0.0f;
};

// One row: the calls in before build the starting list through AddNoteAdjustment itself, then call
// is the one whose result is checked. The list is the complete expected content, in order.
struct AddCase {
  std::string name;
  bool percussion;
  std::vector<Call> before;
  Call call;
  bool result;
  std::vector<NoteAdjustment> list;  // {type, amount, parameter, mode}
};

// Fills a record's list with eight different types; a ninth type is refused after that.
std::vector<Call> EightTypes()
{
  std::vector<Call> calls;
  for (int32_t type = 1; type <= 8; ++type) calls.push_back({type, 1, 1.0f});
  return calls;
}

// The list that EightTypes leaves, with the amount of one type replaced. Type 0 matches no entry,
// so passing it gives the unchanged list.
std::vector<NoteAdjustment> EightEntriesWith(int32_t type, float amount)
{
  std::vector<NoteAdjustment> list;
  for (int32_t t = 1; t <= 8; ++t) list.push_back({t, t == type ? amount : 1.0f, 0.0f, 1});
  return list;
}

TEST(NoteAdjustmentListTest, AddingChangesSumsLimitsAndRefuses)
{
  // Expected result of re-adding quantize to a full list: the type 2 entry at index 1 is taken out
  // and comes back at the end with its new mode and amount 0. The count stays eight, which is why
  // a full list accepts it.
  std::vector<NoteAdjustment> fullWithQuantizeLast = EightEntriesWith(0, 0.0f);
  fullWithQuantizeLast.erase(fullWithQuantizeLast.begin() + 1);
  fullWithQuantizeLast.push_back({2, 0.0f, 0.0f, 2});

  // Limits differ by type. Stereo is held to 65534 either way, even for a first entry, while the
  // gate range of 1 to 7 applies to sums: 4 + 5 gives 7 and 1 - 0.5 gives 1, yet a new gate of 12
  // is stored as it is. Vibrato that reaches zero or less loses its entry; a slide of 1 - 2 stays
  // in the list as -1.
  const std::vector<AddCase> cases = {
      {"lowering a missing vibrato", false, {}, {1, 0, -0.15f, 7.0f}, true, {}},
      {"vibrato 0.15 - 0.15", false, {{1, 0, 0.15f, 7.0f}}, {1, 0, -0.15f, 7.0f}, true, {}},
      {"vibrato lowered below nothing goes", false, {{1, 0, 0.15f, 7.0f}}, {1, 0, -0.2f, 7.0f}, true, {}},
      {"vibrato steps add up", false, {{1, 0, 0.15f, 7.0f}}, {1, 0, 0.15f, 7.0f}, true, {{1, 0.3f, 7.0f, 0}}},
      {"+1.5 -1.5 dB", false, {{4, 1, 1.5f}}, {4, 1, -1.5f}, true, {}},
      {"+1.5 +1.5 dB", false, {{4, 1, 1.5f}}, {4, 1, 1.5f}, true, {{4, 3.0f, 0.0f, 1}}},
      {"stereo 70000", false, {}, {5, 1, 70000.0f}, true, {{5, 65534.0f, 0.0f, 1}}},
      {"stereo summed past the limit", false, {{5, 1, -60000.0f}}, {5, 1, -10000.0f}, true,
       {{5, -65534.0f, 0.0f, 1}}},
      {"gate summed to 9", false, {{10, 0, 4.0f}}, {10, 0, 5.0f}, true, {{10, 7.0f, 0.0f, 0}}},
      {"gate summed to 0.5", false, {{10, 0, 1.0f}}, {10, 0, -0.5f}, true, {{10, 1.0f, 0.0f, 0}}},
      {"new gate stored as given", false, {}, {10, 0, 12.0f}, true, {{10, 12.0f, 0.0f, 0}}},
      {"purity lowered without an entry", false, {}, {7, 0, -1.0f}, true, {}},
      {"slide lowered below nothing turns down", false, {{3, 1, 1.0f}}, {3, 1, -2.0f}, true,
       {{3, -1.0f, 0.0f, 1}}},
      {"quantize mode 1 over mode 0 moves to the end", false, {{2, 0, 0.0f}, {4, 1, 1.5f}}, {2, 1, 0.0f}, true,
       {{4, 1.5f, 0.0f, 1}, {2, 0.0f, 0.0f, 1}}},
      {"a full list refuses a ninth type", false, EightTypes(), {9, 0x91, 0.0f}, false, EightEntriesWith(0, 0.0f)},
      {"a full list sums its own type", false, EightTypes(), {4, 1, 1.5f}, true, EightEntriesWith(4, 2.5f)},
      {"a full list re-appends its quantize", false, EightTypes(), {2, 2, 0.0f}, true, fullWithQuantizeLast},
      {"percussion vibrato refused", true, {{1, 0, 0.15f, 7.0f}}, {1, 0, 0.15f, 7.0f}, false,
       {{1, 0.15f, 7.0f, 0}}},
      {"percussion quantize refused", true, {{2, 0, 0.0f}}, {2, 1, 0.0f}, false, {{2, 0.0f, 0.0f, 0}}},
      {"percussion volume accepted", true, {{4, 1, 1.5f}}, {4, 1, 1.5f}, true, {{4, 3.0f, 0.0f, 1}}},
  };
  for (const AddCase& c : cases) {
    SCOPED_TRACE(c.name);
    HarmonicRecord record;
    // The flag is set before the earlier calls run. The expected lists show that a first vibrato
    // or quantize entry is still stored on a percussion record and that the repeated one is
    // refused.
    if (c.percussion) record.flags = kHarmonicPercussion;
    for (const Call& call : c.before) AddNoteAdjustment(record, call.type, call.mode, call.amount, call.parameter);
    EXPECT_EQ(AddNoteAdjustment(record, c.call.type, c.call.mode, c.call.amount, c.call.parameter), c.result);
    // Stops the row when the counts differ, since the loop below indexes the record by the
    // expected size.
    ASSERT_EQ(record.adjustmentCount, c.list.size());
    for (size_t i = 0; i < c.list.size(); ++i) {
      EXPECT_EQ(record.adjustments[i].type, c.list[i].type) << i;
      EXPECT_FLOAT_EQ(record.adjustments[i].amount, c.list[i].amount) << i;
      EXPECT_FLOAT_EQ(record.adjustments[i].parameter, c.list[i].parameter) << i;
      EXPECT_EQ(record.adjustments[i].mode, c.list[i].mode) << i;
    }
  }
}

TEST(NoteAdjustmentListTest, RemovalAndLookups)
{
  HarmonicRecord record;
  // The lookups take a null record and answer that nothing was found, so callers need no check of
  // their own.
  EXPECT_EQ(FindPitchAdjustment(nullptr), -1);
  EXPECT_FALSE(HasFrameQuantize(nullptr));
  EXPECT_FALSE(HasFormantShift(nullptr));
  EXPECT_FALSE(RemoveNoteAdjustment(record, kAdjustVolume));

  AddNoteAdjustment(record, kAdjustVolume, 1, 3.0f, 0.0f);
  AddNoteAdjustment(record, kAdjustFormants, 0, -2.0f, 0.0f);
  AddNoteAdjustment(record, kAdjustScaleSnap, 0x91, 0.0f, 0.0f);
  AddNoteAdjustment(record, kAdjustQuantize, 0, 0.0f, 0.0f);
  // The entries sit in the order they were added: volume, formants, scale snap, quantize. Index 2
  // shows that the scale snap entry counts as a pitch adjustment.
  EXPECT_EQ(FindPitchAdjustment(&record), 2);
  EXPECT_TRUE(HasFrameQuantize(&record));
  EXPECT_TRUE(HasFormantShift(&record));

  // Valid indices are 0 to 3 here, so 4, equal to the count, is the first one outside.
  RemoveNoteAdjustmentAt(record, 4);   // outside: nothing
  RemoveNoteAdjustmentAt(record, -1);
  EXPECT_EQ(record.adjustmentCount, 4);
  RemoveNoteAdjustmentAt(record, 1);  // the formant entry; the later ones move down
  EXPECT_EQ(record.adjustmentCount, 3);
  EXPECT_EQ(record.adjustments[1].type, kAdjustScaleSnap);
  EXPECT_EQ(record.adjustments[2].type, kAdjustQuantize);
  EXPECT_FALSE(HasFormantShift(&record));

  EXPECT_TRUE(RemoveNoteAdjustment(record, kAdjustScaleSnap));
  EXPECT_EQ(FindNoteAdjustment(record, kAdjustScaleSnap), -1);
  // Quantize in mode 1 replaces the mode 0 entry, and the frame quantize lookup answers for mode 0
  // but not for mode 1.
  EXPECT_TRUE(AddNoteAdjustment(record, kAdjustQuantize, 1, 0.0f, 0.0f));
  EXPECT_FALSE(HasFrameQuantize(&record));
}

TEST(NoteAdjustmentListTest, VolumeFactorTruncatesSaturatesAndSkipsOtherModes)
{
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<NoteAdjustment> list;
    int8_t factor;
  };
  // Mode 1 takes the amount as it is, mode 0 negates it and mode 2 is passed over. The result is
  // cut towards zero, so -3.9 gives -3, and held to the range of int8_t: 500 in mode 0 becomes
  // -128. NaN gives 0. In the last row the 9.0 of mode 2 is skipped and 6.5 gives 6.
  const std::vector<Case> cases = {
      {{}, 0},
      {{{4, 200.0f, 0.0f, 1}}, 127},
      {{{4, -3.9f, 0.0f, 1}}, -3},
      {{{4, 3.9f, 0.0f, 0}}, -3},
      {{{4, 500.0f, 0.0f, 0}}, -128},
      {{{4, 1e30f, 0.0f, 1}}, 127},
      {{{4, kNaN, 0.0f, 1}}, 0},
      {{{4, 9.0f, 0.0f, 2}, {4, 6.5f, 0.0f, 1}}, 6},
  };
  for (const Case& c : cases) {
    HarmonicRecord record;
    // Writes the entries straight into the record, so that the amounts reach the function
    // untouched by the sums and limits of AddNoteAdjustment.
    for (const NoteAdjustment& entry : c.list) record.adjustments[record.adjustmentCount++] = entry;
    EXPECT_EQ(AdjustmentVolumeFactor(record), c.factor) << (c.list.empty() ? 0.0f : c.list.back().amount);
  }
}

TEST(NoteAdjustmentListTest, PanIsSetOnlyInsideTheRecordsFrames)
{
  // A null record is ignored.
  SetNotePanAtFrame(nullptr, 0, 5);
  HarmonicRecord record;
  record.firstFrame = 10;
  // The end frame is exclusive: frames 10, 11 and 12 belong to the record and map to pan indices
  // 0, 1 and 2. Frame 12 therefore writes the last element, and 13 must not write past it.
  record.endFrame = 13;
  SetNotePanAtFrame(&record, 11, 5);  // no pan array: nothing
  record.pan.assign(3, 0);
  SetNotePanAtFrame(&record, 9, 1);
  SetNotePanAtFrame(&record, 13, 1);
  SetNotePanAtFrame(&record, 12, -700);
  EXPECT_EQ(record.pan, (std::vector<int16_t>{0, 0, -700}));
}

TEST(NoteAdjustmentListTest, ReverbLevelUsesItsThreeBitsOnly)
{
  const struct {
    // The three bits of the level are scattered over the flag word: 1 goes to 0x0080, 2 to 0x0002
    // and 4 to 0x0008. Level 7 sets all three, which is 0x008a.
    int32_t level;
    uint16_t bits;
  } cases[] = {{0, 0x0000}, {1, 0x0080}, {2, 0x0002}, {4, 0x0008}, {7, 0x008a}};
  for (const auto& c : cases) {
    EXPECT_EQ(WithNoteReverbLevel(0x8000 | 0x0010, c.level), 0x8010 | c.bits) << c.level;
    // Starting from all ones shows that the old level bits are cleared before the new ones go in;
    // merely setting bits would read back as 7 for every level.
    EXPECT_EQ(WithNoteReverbLevel(0xffff, c.level), (0xffff & ~0x008a) | c.bits) << c.level;
    // 0x7f75 has none of the level bits set but many of its other bits, so a reader with too wide
    // a mask would give a wrong level.
    EXPECT_EQ(NoteReverbLevel(static_cast<uint16_t>(0x7f75 | c.bits)), c.level) << c.level;
  }
}

// Stands in for the harmonic edit overlay: one hook tells whether it shows a note, the other
// records which note it is asked to load. Both states are function statics because the hook
// lambdas capture nothing.
class NoteAdjustmentOverlayTest : public NoteTrackTest {
 protected:
  void SetUp() override
  {
    NoteTrackTest::SetUp();
    reloaded().clear();
    // The static keeps the value the last test left, so it is set for every test.
    overlayShown() = true;
    auto& hooks = document::interactionHooks();
    hooks.HarmonicEditHasNote = [] { return overlayShown(); };
    hooks.LoadHarmonicEditNote = [](int32_t note, bool) { reloaded().push_back(note); };
  }
  void TearDown() override
  {
    document::interactionHooks() = document::InteractionHooks{};
    NoteTrackTest::TearDown();
  }
  static bool& overlayShown()
  {
    static bool shown = false;
    return shown;
  }
  static std::vector<int32_t>& reloaded()
  {
    static std::vector<int32_t> notes;
    return notes;
  }
};

TEST_F(NoteAdjustmentOverlayTest, AChangeReloadsTheOneSelectedNoteIntoTheOverlay)
{
  AddNote(0, 0.0f, 1.0f);
  const uint32_t second = AddNote(0, 1.0f, 2.0f);
  // The record is a separate local, not one owned by either note. The reload goes by the
  // selection, so the index of the selected note is reported whichever record was changed.
  HarmonicRecord record;

  ToggleNoteSelection(second);
  EXPECT_TRUE(AddNoteAdjustment(record, kAdjustVolume, 1, 1.5f, 0.0f));
  EXPECT_EQ(reloaded(), std::vector<int32_t>{static_cast<int32_t>(second)});

  // A refusal reloads nothing.
  record.flags = kHarmonicPercussion;
  // The first vibrato entry is stored even on a percussion record and may reload the overlay. The
  // list is therefore cleared before the repeated call, the one that is refused.
  AddNoteAdjustment(record, kAdjustVibrato, 0, 0.15f, 7.0f);
  reloaded().clear();
  EXPECT_FALSE(AddNoteAdjustment(record, kAdjustVibrato, 0, 0.15f, 7.0f));
  EXPECT_TRUE(reloaded().empty());

  ToggleNoteSelection(0);  // two selected
  AddNoteAdjustment(record, kAdjustVolume, 1, 1.5f, 0.0f);
  // The second toggle of note 0 leaves one note selected again, so this time the hidden overlay is
  // what prevents the reload. The final check covers both this change and the one with two notes
  // selected.
  overlayShown() = false;
  ToggleNoteSelection(0);
  AddNoteAdjustment(record, kAdjustVolume, 1, 1.5f, 0.0f);
  EXPECT_TRUE(reloaded().empty());
}

}  // namespace
