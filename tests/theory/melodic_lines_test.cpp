// The melodic-line analysis over small Rips of hand-made notes: linking
// notes into lines, classifying and cutting lines, and lines competing with
// chords for their notes.
#include "theory/melodic_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis_fixture.h"

namespace {

class MelodicLinesTest : public AnalysisTest {
 protected:
  // A group over a new line of the pitches.
  static int32_t AddLineGroup(const std::vector<float>& pitches, float start = 0.0f, float length = 0.3f)
  {
    AddGroup(AddLine(pitches, start, length));
    return static_cast<int32_t>(HarmonyGroupTable().size() - 1);
  }

  struct GroupShape {
    int32_t members;
    uint8_t kind;
    uint8_t flags;
    int32_t pivot;

    friend bool operator==(const GroupShape&, const GroupShape&) = default;
  };

  static std::vector<GroupShape> Shapes()
  {
    std::vector<GroupShape> shapes;
    for (const HarmonyGroup& group : HarmonyGroupTable()) {
      shapes.push_back({group.noteCount, group.kind, group.flags, group.pivot});
    }
    return shapes;
  }
};

TEST_F(MelodicLinesTest, LinksAStepwiseLineAndLeavesOtherNotesOut)
{
  AddInstrument(0, 2, 0);
  AddCounted(0.0f, 2.1f, 40.0f);  // a bass far below: no link within 9 semitones
  const std::vector<uint32_t> line = {
      AddCounted(0.0f, 0.3f, 60), AddCounted(0.3f, 0.6f, 60),  // a repeated pitch is looked through
      AddCounted(0.6f, 0.9f, 62), AddCounted(0.9f, 1.2f, 64),
  };
  AddCounted(1.2f, 1.5f, 63, 100, 2);  // another instrument where the line goes on
  AddCounted(1.2f, 1.5f, 63, 0);       // a note without a count
  std::vector<uint32_t> rest = {AddCounted(1.2f, 1.5f, 62), AddCounted(1.5f, 1.8f, 64),
                                AddCounted(1.8f, 2.1f, 65)};
  BuildHarmonyGroups();

  std::vector<uint32_t> expected = line;
  expected.insert(expected.end(), rest.begin(), rest.end());
  ASSERT_EQ(HarmonyGroupTable().size(), 1u);
  const HarmonyGroup& group = HarmonyGroupTable()[0];
  EXPECT_EQ(Members(group), expected);
  EXPECT_FLOAT_EQ(group.start, 0.0f);
  EXPECT_FLOAT_EQ(group.end, 2.1f);
}

TEST_F(MelodicLinesTest, LineStopsAtTheThirdRepetitionOfAPitch)
{
  const std::vector<uint32_t> notes = AddLine({60, 62, 64, 64, 64, 64, 65, 67});
  BuildHarmonyGroups();

  ASSERT_EQ(HarmonyGroupTable().size(), 1u);
  EXPECT_EQ(Members(HarmonyGroupTable()[0]), std::vector<uint32_t>(notes.begin(), notes.begin() + 5));
}

TEST_F(MelodicLinesTest, ClassifiesLinesByStepsRangeAndSpeed)
{
  struct Case {
    std::string name;
    std::vector<float> pitches;
    float length;  // of each note
    uint8_t kind;
    uint8_t flags;
  };
  const std::vector<Case> cases = {
      {"whole and half steps", {60, 62, 64, 62, 64, 65}, 0.3f, kLineSteps, 0},
      {"semitones", {60, 61, 62, 61, 62, 63}, 0.3f, kLineSemitones, 0},
      {"narrow semitones", {60, 61, 62, 61, 62, 60}, 0.3f, kLineSemitones, kLineNarrow},
      {"fast wide leaps", {60, 64, 67, 62, 69, 73}, 0.3f, kLineLeaps, kLineFast},
      {"slow wide leaps", {60, 64, 67, 62, 69, 73}, 1.0f, kLineLeaps, 0},
      {"steps of two and a half round away from zero", {60, 62.5f, 65, 67.5f, 70, 72.5f}, 1.0f, kLineLeaps, 0},
      {"fewer than four pitches other than the first", {60, 62, 60, 62, 64}, 0.3f, kRejectedHarmonyGroup, 0},
      {"one pitch class", {60, 72, 84, 72, 84, 96}, 0.3f, kRejectedHarmonyGroup, 0},
  };
  float start = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t group = AddLineGroup(c.pitches, start, c.length);
    start += 20.0f;
    EXPECT_EQ(ClassifyHarmonyGroup(group, false), 0);
    EXPECT_EQ(HarmonyGroupTable()[group].kind, c.kind);
    if (c.kind != kRejectedHarmonyGroup) {
      EXPECT_EQ(HarmonyGroupTable()[group].flags, c.flags);
    }
  }
}

TEST_F(MelodicLinesTest, TurnsCutLinesWithTheirPivots)
{
  struct Case {
    std::string name;
    std::vector<float> pitches;
    std::vector<GroupShape> groups;
  };
  const std::vector<Case> cases = {
      // Up 3 steps, down 4, up again: cut at the step that ends the fall.
      {"falling turn from the first member",
       {60, 62, 64, 65, 64, 62, 60, 59, 60},
       {{7, kLineSteps, kLineFallingTurn, 3}, {2, kRejectedHarmonyGroup, 0, -1}}},
      // The first step falls: the turn starts at member 1, which is cut off
      // first, and the rest is cut again as above.
      {"falling turn from a later member",
       {62, 60, 62, 64, 65, 64, 62, 60, 59, 60},
       {{1, kRejectedHarmonyGroup, 0, -1}, {7, kLineSteps, kLineFallingTurn, 3}, {2, kRejectedHarmonyGroup, 0, -1}}},
      {"rising run",
       {60, 62, 64, 65, 67, 69, 67},
       {{5, kLineSteps, kLineRisingRun, 4}, {2, kRejectedHarmonyGroup, 0, -1}}},
      {"no turn", {60, 62, 64, 62, 64, 65}, {{6, kLineSteps, 0, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddLineGroup(c.pitches);
    ClassifyAllHarmonyGroups();
    EXPECT_EQ(Shapes(), c.groups);
    HarmonyGroupTable().clear();
  }
}

TEST_F(MelodicLinesTest, CutPartsKeepTheirOwnSpansAndSpeed)
{
  // A fast wide turn over 2.1 s whose last two notes come 8 s later: the
  // part kept is fast over its own span (over the whole line's it is not).
  std::vector<uint32_t> notes = AddLine({60, 65, 70, 74, 70, 66, 62});
  const std::vector<uint32_t> late = AddLine({58, 60}, 10.0f);
  notes.insert(notes.end(), late.begin(), late.end());
  AddGroup(notes);
  ClassifyAllHarmonyGroups();

  ASSERT_EQ(HarmonyGroupTable().size(), 2u);
  const HarmonyGroup& turn = HarmonyGroupTable()[0];
  EXPECT_EQ(turn.noteCount, 7);
  EXPECT_EQ(turn.flags, kLineFallingTurn | kLineFast);
  EXPECT_FLOAT_EQ(turn.start, 0.0f);
  EXPECT_FLOAT_EQ(turn.end, 2.1f);
  EXPECT_FLOAT_EQ(HarmonyGroupTable()[1].start, 10.0f);
  EXPECT_FLOAT_EQ(HarmonyGroupTable()[1].end, 10.6f);
}

TEST_F(MelodicLinesTest, WeakLineGivesWayToAChord)
{
  // Mostly whole steps (kind 2): weak. Its second note is in a chord.
  const std::vector<uint32_t> notes = AddLine({60, 62, 64, 62, 64, 65, 67, 69});
  const std::vector<uint32_t> chordNotes = AddChord(3.0f, 4.0f, {50, 53});
  AddGroup(notes);
  ASSERT_EQ(ClassifyHarmonyGroup(0, false), 0);
  ASSERT_EQ(HarmonyGroupTable()[0].kind, kLineSteps);
  AddSlot({chordNotes[0], notes[1], chordNotes[1]}, kChordMinor);
  ReconcileGroupsWithChords();

  ASSERT_EQ(HarmonyGroupTable().size(), 2u);
  EXPECT_EQ(Members(HarmonyGroupTable()[0]), std::vector<uint32_t>{notes[0]});
  EXPECT_EQ(HarmonyGroupTable()[0].kind, kRejectedHarmonyGroup);
  EXPECT_EQ(Members(HarmonyGroupTable()[1]), std::vector<uint32_t>(notes.begin() + 2, notes.end()));
  EXPECT_EQ(HarmonyGroupTable()[1].kind, kLineSteps);
  EXPECT_FLOAT_EQ(HarmonyGroupTable()[1].start, 0.6f);
  EXPECT_EQ(ChordTable()[0].kind, kChordMinor);
}

TEST_F(MelodicLinesTest, StrongLineTakesItsNotesFromChordsAndSparesANarrowLineBesideIt)
{
  // A narrow line first, then a long semitone line (strong). One chord
  // holds a note of each: the narrow line is spared by the strong one,
  // which then clears the chord; a second chord of the strong line's notes
  // is cleared too, a chord of other notes stays.
  const std::vector<uint32_t> narrow = AddLine({60, 61, 62, 61, 62, 60});
  const std::vector<uint32_t> strong = AddLine({70, 71, 72, 71, 72, 73, 74, 73, 74}, 2.0f);
  const std::vector<uint32_t> others = AddChord(6.0f, 7.0f, {40, 44, 47});
  AddGroup(narrow);
  AddGroup(strong);
  for (int32_t g = 0; g < 2; ++g) ASSERT_EQ(ClassifyHarmonyGroup(g, false), 0);
  ASSERT_EQ(HarmonyGroupTable()[0].flags, kLineNarrow);
  ASSERT_EQ(HarmonyGroupTable()[1].kind, kLineSemitones);
  AddSlot({narrow[2], strong[2], others[0]}, kChordMajor);
  AddSlot({strong[5], others[1]}, kChordMinor);
  AddSlot(others, kChordMajor);
  ReconcileGroupsWithChords();

  ASSERT_EQ(HarmonyGroupTable().size(), 2u);
  EXPECT_EQ(Members(HarmonyGroupTable()[0]), narrow);
  EXPECT_EQ(Members(HarmonyGroupTable()[1]), strong);
  EXPECT_EQ(ChordTable()[0].kind, kChordNone);
  EXPECT_EQ(ChordTable()[1].kind, kChordNone);
  EXPECT_EQ(ChordTable()[2].kind, kChordMajor);
}

}  // namespace
