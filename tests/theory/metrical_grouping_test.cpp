/*
 * Checks how a metre is cut into nested levels of equal units, and how those levels steer the
 * writing of notes and rests. The first half works on spans alone: a span is split at the unit
 * boundaries it crosses, then runs and equal pairs of pieces are joined again where the metre
 * permits. The second half places notes of one or more voices through the score layout and reads
 * back the beam state of their segments. Spans are {start, length} in steps, and the length of a
 * step depends on the metre.
 */
#include "theory/metrical_grouping.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "notation_fixture.h"
#include "theory/score_layout.h"

namespace {

// 4/4 at depth 4: 16 steps per bar and per whole note.
MetricalGrouping FourFour()
{
  MetricalGrouping grouping;
  grouping.Build(TimeSignatureValue(4, 4), 16, 16, 4);
  return grouping;
}

TEST(MetricalGroupingTest, FourFourLevelsRunFromTheBarToSixteenths)
{
  const MetricalGrouping grouping = FourFour();
  ASSERT_EQ(grouping.LevelCount(), 5u);
  const std::vector<uint32_t> units = {16, 8, 4, 2, 1};
  // The units of a level tile the bar: length 4 gives 16 / 4 = 4 units, the last being {12, 4}.
  // The finest level has nothing below it, so its lower length is 0.
  for (uint32_t i = 0; i < 5; ++i) {
    const GroupLevel& level = grouping.Level(i);
    EXPECT_EQ(level.unitLength, units[i]);
    EXPECT_EQ(level.units.size(), 16u / units[i]);
    EXPECT_EQ(level.units.back(), (NotationSpan{16 - units[i], units[i]}));
    EXPECT_EQ(level.upper, units[i]);
    EXPECT_EQ(level.lower, i < 4 ? units[i + 1] : 0u);
  }
  EXPECT_EQ(grouping.BeamGroups().units.size(), 4u);
}

TEST(MetricalGroupingTest, BeamGroupsAreBeatsOrDottedBeats)
{
  struct Case {
    int32_t numerator;
    int32_t denominator;
    uint32_t length;
    size_t count;
  };
  // The lengths are in steps of the layout's own choosing, so they cannot be compared between
  // metres. In 4/4 a beat is 4 steps of a 16-step bar, in 2/4 it is 8 steps, also of a 16-step
  // bar. The dotted beat is 12 steps in 6/8 but 6 in 12/8. Length times count gives the bar.
  const std::vector<Case> cases = {
      {2, 4, 8, 2}, {3, 4, 8, 3}, {4, 4, 4, 4}, {3, 8, 4, 3}, {6, 8, 12, 2}, {9, 8, 12, 3}, {12, 8, 6, 4},
  };
  ScoreLayout layout;
  for (const Case& c : cases) {
    layout.SetTimeSignature(TimeSignatureValue(c.numerator, c.denominator));
    const GroupLevel& groups = layout.Grouping().BeamGroups();
    EXPECT_EQ(groups.unitLength, c.length) << c.numerator << "/" << c.denominator;
    EXPECT_EQ(groups.units.size(), c.count) << c.numerator << "/" << c.denominator;
  }
}

TEST(MetricalGroupingTest, SpansSplitAtTheBoundariesTheyCross)
{
  struct Case {
    NotationSpan span;
    SpanPieces pieces;  // empty: not split
  };
  // {0, 7} shows the repeated cut: it passes 4, which leaves {4, 3}, and that passes 6, which
  // leaves {6, 1}. A span may fill a unit's length and still be split, as {2, 4} does, because it
  // starts off that level's grid.
  const std::vector<Case> cases = {
      {{2, 4}, {{2, 2}, {4, 2}}},
      {{0, 6}, {{0, 4}, {4, 2}}},
      {{2, 6}, {{2, 2}, {4, 4}}},
      {{6, 4}, {{6, 2}, {8, 2}}},
      {{0, 7}, {{0, 4}, {4, 2}, {6, 1}}},
      {{3, 2}, {{3, 1}, {4, 1}}},
      {{0, 3}, {{0, 2}, {2, 1}}},
      // A unit of any level is not split.
      {{0, 16}, {}},
      {{8, 8}, {}},
      {{4, 4}, {}},
      {{3, 1}, {}},
  };
  const MetricalGrouping grouping = FourFour();
  for (const Case& c : cases) {
    SpanPieces pieces;
    // The return value and the list must agree: an unsplit span returns false and leaves the list
    // empty, so a caller has to keep the original span itself.
    EXPECT_EQ(grouping.Split(c.span, pieces), !c.pieces.empty()) << c.span.Text();
    EXPECT_EQ(SpanListText(pieces), SpanListText(c.pieces)) << c.span.Text();
  }
}

TEST(MetricalGroupingTest, RunsJoinWhereOneLevelWritesThem)
{
  struct Case {
    SpanPieces pieces;
    bool forRests;
    SpanPieces merged;
  };
  const std::vector<Case> cases = {
      {{{0, 4}, {4, 2}}, false, {{0, 6}}},                // halving 4 + 2 inside a half
      {{{0, 4}, {4, 2}}, true, {{0, 6}}},
      {{{0, 4}, {4, 2}, {6, 1}}, false, {{0, 7}}},        // the widest join first
      {{{2, 2}, {4, 4}}, false, {{2, 6}}},                // doubling, for notes
      {{{2, 2}, {4, 4}}, true, {{2, 2}, {4, 4}}},         // but not for rests
      {{{4, 4}, {8, 2}}, false, {{4, 4}, {8, 2}}},        // the join would cross the middle
      {{{3, 1}, {4, 1}}, false, {{3, 1}, {4, 1}}},        // equal lengths are no run
  };
  const MetricalGrouping grouping = FourFour();
  for (const Case& c : cases) {
    SpanPieces pieces = c.pieces;
    grouping.MergeRun(pieces, c.forRests);
    EXPECT_EQ(SpanListText(pieces), SpanListText(c.merged)) << SpanListText(c.pieces) << " rests " << c.forRests;
  }
}

TEST(MetricalGroupingTest, EqualPairsJoinUnlessABoundaryBlocks)
{
  struct Case {
    SpanPieces pieces;
    SpanPieces merged;
  };
  // At most one pair is joined per call. In the last case 3 and 4 lie in different beam groups, so
  // the pair at 4 and 5 is taken instead and becomes {4, 2}.
  const std::vector<Case> cases = {
      {{{1, 1}, {2, 1}}, {{1, 2}}},                            // inside one beam group
      {{{3, 1}, {4, 1}}, {{3, 1}, {4, 1}}},                    // across a beam group
      {{{2, 2}, {4, 2}}, {{2, 4}}},                            // a beat long, inside a half
      {{{6, 2}, {8, 2}}, {{6, 2}, {8, 2}}},                    // across the middle of the bar
      {{{3, 1}, {4, 1}, {5, 1}}, {{3, 1}, {4, 2}}},            // the first pair that may join
  };
  const MetricalGrouping grouping = FourFour();
  for (const Case& c : cases) {
    SpanPieces pieces = c.pieces;
    grouping.MergeEqualPair(pieces);
    EXPECT_EQ(SpanListText(pieces), SpanListText(c.merged)) << SpanListText(c.pieces);
  }
}

TEST(MetricalGroupingTest, CanBeamInsideOneGroupOnly)
{
  const MetricalGrouping grouping = FourFour();
  EXPECT_TRUE(grouping.CanBeam({0, 2}, {2, 2}));
  EXPECT_FALSE(grouping.CanBeam({2, 2}, {4, 2}));
  // Without beam groups there is no boundary to cross, so the pair refused just above is accepted
  // here.
  EXPECT_TRUE(MetricalGrouping().CanBeam({2, 2}, {4, 2})) << "no beam groups";
}

// --- Beaming the notes of a bar ---------------------------------------------------

class VoiceBeamingTest : public NotationTest {
 protected:
  void SetUp() override
  {
    NotationTest::SetUp();
    InstallNotationLayout(nullptr);
    // The score layout is shared between tests and one of them changes it to 6/8, so the metre has
    // to be set again before each test.
    GetScoreLayout().SetTimeSignature(TimeSignatureValue(4, 4));
  }

  // A note of the voice placed over [from, to) of a 4/4 bar by the score
  // layout.
  INotation* AddPlaced(uint8_t voice, uint32_t from, uint32_t to)
  {
    // The times given here are the same for every note and play no part in its place, which comes
    // from the step positions in the two endpoints. The returned pointer stays valid until the
    // list is cleared, since growing the list moves the owning pointers and not the notes.
    const uint32_t note = AddScoredNote(0.0f, 1.0f, {});
    Note(0, note).voice = voice;
    const NotationCursor cursor = NotationCursor::ForBar(0);
    elements.push_back(std::make_unique<INote>(NotationEndpoint(kNotationStart, 0, note, {from, 0}, cursor, 0, 0.0f),
                                               NotationEndpoint(kNotationEnd, 0, note, {to, 0}, cursor, 0, 0.0f)));
    return elements.back().get();
  }

  // The beam state of each segment, in order: 0 is no beam, 1 begins one, 2 carries it on and 3
  // ends it. An element that is not a note makes the cast throw.
  static std::vector<uint32_t> Beams(const INotation* element)
  {
    const auto& note = dynamic_cast<const INote&>(*element);
    std::vector<uint32_t> beams;
    for (size_t i = 0; i < note.SegmentCount(); ++i) beams.push_back(note.Segment(i).beam);
    return beams;
  }

  NotationList elements;
};

TEST_F(VoiceBeamingTest, NeighbouringNotesOfAVoiceBeamInsideABeamGroup)
{
  struct Placed {
    uint8_t voice;
    uint32_t from;
    uint32_t to;
  };
  struct Case {
    std::string name;
    std::vector<Placed> notes;
    std::vector<uint32_t> beams;  // of every segment, element by element
  };
  // Two neighbours need the same voice, the same beam group and no space between them. In the last
  // case both notes lie in the beat from 4 to 8, but step 6 is empty, so they stay apart. The
  // quarter in the third case belongs to voice 1 and does not break the beam of voice 0 around it.
  const std::vector<Case> cases = {
      {"eighths inside one beat", {{0, 0, 2}, {0, 2, 4}}, {1, 3}},
      {"eighths across the middle of the bar", {{0, 6, 8}, {0, 8, 10}}, {0, 0}},
      {"a note of another voice in between", {{0, 0, 2}, {1, 0, 4}, {0, 2, 4}}, {1, 0, 3}},
      {"a quarter", {{0, 0, 4}, {0, 4, 6}}, {0, 0}},
      {"a gap", {{0, 4, 6}, {0, 7, 8}}, {0, 0}},
  };
  for (const Case& c : cases) {
    elements.clear();
    for (const Placed& p : c.notes) AddPlaced(p.voice, p.from, p.to);
    BeamBarNotes(elements);
    std::vector<uint32_t> beams;
    for (const auto& element : elements) {
      const std::vector<uint32_t> own = Beams(element.get());
      beams.insert(beams.end(), own.begin(), own.end());
    }
    EXPECT_EQ(beams, c.beams) << c.name;
  }
}

TEST_F(VoiceBeamingTest, TheLastNoteLosesItsDanglingForwardLink)
{
  AddPlaced(0, 0, 2);
  auto& last = dynamic_cast<INote&>(*elements.back());
  // With no note to follow, a beam that was just begun (1) is dropped, and one that was carried on
  // (2) is ended (3). A beam already ended stays as it is.
  for (const auto& [before, after] : std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {2, 3}, {3, 3}}) {
    last.Segment(0).beam = before;
    BeamBarNotes(elements);
    EXPECT_EQ(last.Segment(0).beam, after) << before;
  }
}

TEST_F(VoiceBeamingTest, APieceOfSeveralValuesIsBeamedInsideAndOnward)
{
  // 6/8: 32 steps per whole note, beam groups of a dotted quarter (12).
  GetScoreLayout().SetTimeSignature(TimeSignatureValue(6, 8));
  // Five steps have no single note value here, so the note is written as 4 + 1, an eighth and a
  // thirty-second. The beam begins on its first segment, runs through its second and ends on the
  // next note.
  const INotation* eighthAndThirtySecond = AddPlaced(0, 0, 5);
  const INotation* thirtySecond = AddPlaced(0, 5, 6);
  BeamBarNotes(elements);
  EXPECT_EQ(Beams(eighthAndThirtySecond), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(Beams(thirtySecond), std::vector<uint32_t>{3});
}

}  // namespace
