#include "theory/chord_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "document/note_list.h"
#include "document/note_selection.h"
#include "document/note_table.h"
#include "theory_fixture.h"

namespace {

class ChordTablesTest : public TheoryTest {
 protected:
  void TearDown() override
  {
    ClearChordTables();
    TheoryTest::TearDown();
  }

  // A slot over the note indices; kind as given (the lookups do not
  // recognise).
  static int32_t AddSlot(std::initializer_list<uint32_t> notes, uint8_t kind = kChordMajor)
  {
    ChordSlot& slot = ChordTable().emplace_back();
    for (const uint32_t note : notes) slot.notes[slot.noteCount++] = note;
    slot.kind = kind;
    return static_cast<int32_t>(ChordTable().size() - 1);
  }

  // A slot over new notes of the current track at the pitches.
  static int32_t AddSlotOfPitches(const std::vector<float>& pitches)
  {
    ChordSlot& slot = ChordTable().emplace_back();
    for (const float pitch : pitches) slot.notes[slot.noteCount++] = AddPitchedNote(0, 0.0f, 1.0f, pitch);
    return static_cast<int32_t>(ChordTable().size() - 1);
  }

  static void AddGroup(std::initializer_list<uint32_t> notes, uint8_t kind = 1)
  {
    HarmonyGroup& group = HarmonyGroupTable().emplace_back();
    for (const uint32_t note : notes) group.notes[group.noteCount++] = note;
    group.kind = kind;
  }

  static void Recognize()
  {
    RecognizeChords();
    ChordSlotRoots();
  }

  static uint16_t Mask(std::initializer_list<int32_t> classes)
  {
    uint16_t mask = 0;
    for (const int32_t pitchClass : classes) mask |= static_cast<uint16_t>(1u << pitchClass);
    return mask;
  }
};

// A chord pattern relative to its lowest pitch class, with the chord it is
// and the interval of its root above the lowest pitch class, worked out by
// hand from the chord's spelling.
struct PatternCase {
  std::vector<int32_t> intervals;
  uint8_t kind;
  int8_t rotation;
  int32_t rootInterval;
};

const std::vector<PatternCase>& PatternCases()
{
  static const std::vector<PatternCase> cases = {
      {{0, 3, 6}, kChordDiminished, -1, 0},        {{0, 3, 7}, kChordMinor, 0, 0},
      {{0, 4, 7}, kChordMajor, 0, 0},              {{0, 3, 8}, kChordMajor, 1, 8},
      {{0, 4, 8}, kChordAugmented, -1, 0},         {{0, 1, 4, 8}, kChordMinorMajorSeventh, 3, 1},
      {{0, 5, 8}, kChordMinor, 2, 5},              {{0, 1, 5, 8}, kChordMajorSeventh, 3, 1},
      {{0, 3, 5, 8}, kChordMinorSeventh, 2, 5},    {{0, 4, 5, 8}, kChordMinorMajorSeventh, 2, 5},
      {{0, 3, 6, 8}, kChordDominantSeventh, 1, 8}, {{0, 3, 7, 8}, kChordMajorSeventh, 1, 8},
      {{0, 3, 9}, kChordDiminished, 1, 9},         {{0, 6, 9}, kChordDiminished, 2, 6},
      {{0, 4, 9}, kChordMinor, 1, 9},              {{0, 5, 9}, kChordMajor, 2, 5},
      {{0, 2, 5, 9}, kChordMinorSeventh, 3, 2},    {{0, 3, 5, 9}, kChordDominantSeventh, 2, 5},
      {{0, 4, 5, 9}, kChordMajorSeventh, 2, 5},    {{0, 2, 6, 9}, kChordDominantSeventh, 3, 2},
      {{0, 3, 6, 9}, kChordDiminishedSeventh, -1, 0}, {{0, 4, 7, 9}, kChordMinorSeventh, 1, 9},
      {{0, 4, 8, 9}, kChordMinorMajorSeventh, 1, 9}, {{0, 3, 7, 10}, kChordMinorSeventh, 0, 0},
      {{0, 4, 7, 10}, kChordDominantSeventh, 0, 0}, {{0, 3, 7, 11}, kChordMinorMajorSeventh, 0, 0},
      {{0, 4, 7, 11}, kChordMajorSeventh, 0, 0},
  };
  return cases;
}

std::string Describe(const PatternCase& chord, int32_t shift)
{
  std::string text = "intervals";
  for (const int32_t interval : chord.intervals) text += " " + std::to_string(interval);
  return text + " shifted by " + std::to_string(shift);
}

// Each pattern, built upwards from every pitch class that keeps it below
// the octave (from C4, so pitch class and interval agree), and in a
// different octave and voicing: kind, rotation, mask and root.
TEST_F(ChordTablesTest, RecognisesEveryPatternWithItsRoot)
{
  struct Built {
    int32_t slot;
    const PatternCase* chord;
    int32_t shift;
    uint16_t mask;
  };
  std::vector<Built> built;
  for (const PatternCase& chord : PatternCases()) {
    for (int32_t shift = 0; shift + chord.intervals.back() < 12; ++shift) {
      std::vector<float> pitches;
      uint16_t mask = 0;
      for (const int32_t interval : chord.intervals) {
        pitches.push_back(static_cast<float>(60 + shift + interval) + 0.3f);
        mask |= static_cast<uint16_t>(1u << (shift + interval));
      }
      // The highest note an octave down, below the others: the rotation
      // counts from the lowest pitch class, not from the lowest note.
      pitches.back() -= 12.0f;
      built.push_back({AddSlotOfPitches(pitches), &chord, shift, mask});
    }
  }
  Recognize();
  for (const Built& entry : built) {
    SCOPED_TRACE(Describe(*entry.chord, entry.shift));
    const ChordSlot& slot = ChordTable()[static_cast<size_t>(entry.slot)];
    EXPECT_EQ(slot.kind, entry.chord->kind);
    EXPECT_EQ(slot.rotation, entry.chord->rotation);
    EXPECT_EQ(slot.pitchClasses, entry.mask);
    EXPECT_EQ(slot.root, entry.shift + entry.chord->rootInterval);
  }
}

// Moving a chord round the octave changes its pattern but not the chord:
// the kind stays and the root moves with it (the root of augmented and
// diminished seventh chords, symmetric all round, is their lowest pitch
// class present). The diminished triads of all twelve roots are among them:
// B D F, the seventh-degree chord of C major, has the pattern 0, 3, 9.
TEST_F(ChordTablesTest, TransposedChordsKeepTheirKindAndRoot)
{
  std::vector<std::pair<int32_t, int32_t>> built;  // slot, expected root
  std::vector<uint8_t> kinds;
  for (const PatternCase& chord : PatternCases()) {
    for (int32_t shift = 0; shift < 12; ++shift) {
      std::vector<float> pitches;
      int32_t lowest = 12;
      for (const int32_t interval : chord.intervals) {
        pitches.push_back(static_cast<float>(60 + shift + interval));
        lowest = std::min(lowest, (shift + interval) % 12);
      }
      const bool symmetric = chord.kind == kChordAugmented || chord.kind == kChordDiminishedSeventh;
      built.emplace_back(AddSlotOfPitches(pitches), symmetric ? lowest : (shift + chord.rootInterval) % 12);
      kinds.push_back(chord.kind);
    }
  }
  Recognize();
  for (size_t i = 0; i < built.size(); ++i) {
    const ChordSlot& slot = ChordTable()[static_cast<size_t>(built[i].first)];
    EXPECT_EQ(slot.kind, kinds[i]) << "slot " << i;
    EXPECT_EQ(slot.root, built[i].second) << "slot " << i;
  }
}

TEST_F(ChordTablesTest, RecognitionCases)
{
  struct Case {
    const char* name;
    std::vector<float> pitches;
    uint8_t kind;
    int8_t rotation;
    uint16_t mask;
    uint8_t root;
  };
  const std::vector<Case> cases = {
      {"C E G B", {60, 64, 67, 71}, kChordMajorSeventh, 0, Mask({0, 4, 7, 11}), 0},
      {"E G B D", {64, 67, 71, 74}, kChordMinorSeventh, 3, Mask({2, 4, 7, 11}), 4},
      {"A C E", {57, 60, 64}, kChordMinor, 1, Mask({0, 4, 9}), 9},
      {"C E G#", {60, 64, 68}, kChordAugmented, -1, Mask({0, 4, 8}), 0},
      {"C Eb Gb A", {60, 63, 66, 69}, kChordDiminishedSeventh, -1, Mask({0, 3, 6, 9}), 0},
      {"C E C'", {60, 64, 72}, kChordNone, -1, Mask({0, 4}), kNoChordRoot},
      {"C D E F#", {60, 62, 64, 66}, kChordNone, -1, Mask({0, 2, 4, 6}), kNoChordRoot},
      {"C E G with C#", {60, 61, 64, 67}, kChordNone, -1, Mask({0, 1, 4, 7}), kNoChordRoot},
      {"no notes", {}, kChordNone, -1, 0, kNoChordRoot},
  };
  for (const Case& wanted : cases) AddSlotOfPitches(wanted.pitches);
  // A slot recognised before keeps nothing of it when its notes change.
  ChordTable()[5].kind = kChordMajor;
  ChordTable()[5].rotation = 2;
  ChordTable()[5].root = 3;
  Recognize();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const ChordSlot& slot = ChordTable()[i];
    EXPECT_EQ(slot.kind, cases[i].kind);
    EXPECT_EQ(slot.rotation, cases[i].rotation);
    EXPECT_EQ(slot.pitchClasses, cases[i].mask);
    EXPECT_EQ(slot.root, cases[i].root);
  }
}

TEST_F(ChordTablesTest, PitchClassesOfMaskAndRootsBeyondThem)
{
  std::array<uint8_t, 12> classes{};
  ASSERT_EQ(PitchClassesOfMask(Mask({11, 2, 7, 0}), classes), 4);
  EXPECT_EQ(std::vector<uint8_t>(classes.begin(), classes.begin() + 4), (std::vector<uint8_t>{0, 2, 7, 11}));
  EXPECT_EQ(PitchClassesOfMask(0, classes), 0);
  EXPECT_EQ(PitchClassesOfMask(0xFFFF, classes), 12);

  // A slot that took a seventh chord's rotation over a triad's mask (as
  // filling from a neighbour can give) names a root past its pitch classes.
  ChordSlot& slot = ChordTable().emplace_back();
  slot.kind = kChordDominantSeventh;
  slot.rotation = 1;
  slot.pitchClasses = Mask({0, 4, 7});
  slot.root = 0;
  ChordSlotRoots();
  EXPECT_EQ(ChordTable()[0].root, kNoChordRoot);
}

TEST_F(ChordTablesTest, EmptyTablesFindNothingAndWriteNothing)
{
  ChordSlotIndices slots;
  slots.fill(77);
  EXPECT_EQ(FindChordSlotsOfNote(0, slots), 0);
  EXPECT_TRUE(std::all_of(slots.begin(), slots.end(), [](uint32_t value) { return value == 77; }));
  int32_t group = 77;
  EXPECT_FALSE(FindHarmonyGroupOfNote(0, group));
  EXPECT_EQ(group, 77);
}

TEST_F(ChordTablesTest, LookupsSkipUnrecognisedSlotsAndRejectedGroupsAndStopAt32)
{
  std::vector<uint32_t> expected;
  for (int32_t i = 0; i < 60; ++i) {
    if (i % 3 == 1) {
      AddSlot({7, 9}, kChordNone);
    } else if (i % 3 == 2) {
      AddSlot({1, 2, 3});
    } else {
      expected.push_back(static_cast<uint32_t>(AddSlot({1, 2, 7})));
    }
  }
  for (int32_t i = 0; i < 20; ++i) expected.push_back(static_cast<uint32_t>(AddSlot({7})));
  ASSERT_EQ(expected.size(), 40u);

  ChordSlotIndices slots;
  ASSERT_EQ(FindChordSlotsOfNote(7, slots), 32);
  EXPECT_EQ(std::vector<uint32_t>(slots.begin(), slots.end()),
            std::vector<uint32_t>(expected.begin(), expected.begin() + 32));
  EXPECT_EQ(FindChordSlotsOfNote(9, slots), 0);

  AddGroup({7, 8}, kRejectedHarmonyGroup);
  AddGroup({1, 2});
  AddGroup({5, 7}, 0);
  AddGroup({7});
  int32_t group = -1;
  ASSERT_TRUE(FindHarmonyGroupOfNote(7, group));
  EXPECT_EQ(group, 2);
  EXPECT_FALSE(FindHarmonyGroupOfNote(8, group));
  EXPECT_EQ(group, 2);
}

TEST_F(ChordTablesTest, SelectsTheOtherNotesOfTheChordsAndTheLine)
{
  for (int32_t i = 0; i < 10; ++i) AddPitchedNote(0, static_cast<float>(i), static_cast<float>(i) + 1.0f, 60.0f);
  AddSlot({0, 1, 2});
  AddSlot({5, 0}, kChordNone);
  AddSlot({9, 2, 0});
  AddGroup({6, 0}, kRejectedHarmonyGroup);
  AddGroup({3, 0, 4});

  SelectChordAndGroupOfNote(0);
  EXPECT_EQ(Items(NoteSelection()), (std::vector<uint32_t>{1, 2, 3, 4, 9}));
}

// Notes deleted after the analysis leave indices in the tables past the
// note count: recognition and selection skip them instead of reading past
// the notes.
TEST_F(ChordTablesTest, StaleNoteIndicesAreSkipped)
{
  AddSlotOfPitches({60, 64, 67, 71});  // C E G B, notes 0..3
  AddPitchedNote(0, 0.0f, 1.0f, 62.0f);  // note 4
  ChordTable()[0].notes[ChordTable()[0].noteCount++] = 4;
  ChordTable()[0].notes[ChordTable()[0].noteCount++] = 100000;
  AddGroup({0, 4, 100000});
  ASSERT_TRUE(DeleteNote(4, 0, 0, false));
  ASSERT_TRUE(DeleteNote(3, 0, 0, false));

  Recognize();
  const ChordSlot& slot = ChordTable()[0];
  EXPECT_EQ(slot.pitchClasses, Mask({0, 4, 7}));
  EXPECT_EQ(slot.kind, kChordMajor);
  EXPECT_EQ(slot.root, 0);

  SelectChordAndGroupOfNote(0);
  EXPECT_EQ(Items(NoteSelection()), (std::vector<uint32_t>{1, 2}));
}

}  // namespace
