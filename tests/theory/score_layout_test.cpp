/*
 * Checks how durations counted in grid steps become written note values with dots. It begins with
 * the fixed-size segment lists, goes on to the layout that keeps such lists per duration for a
 * time signature, and ends with notes and rests placed in a bar and the beams between them. The
 * fixture makes the program's score layout the current one, and placed elements take their
 * spelling from it, so a signature has to be set before an element is built. Results are compared
 * as short texts of value and dots.
 */
#include "theory/score_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "notation_fixture.h"
#include "theory/segment_lists.h"

namespace {

// "value:dots" for every segment, separated by blanks: "5:1 3:0" is a
// dotted quarter and a sixteenth.
template <class Segmented>
std::string WrittenSegments(size_t count, const Segmented& segmented)
{
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    const NotationSegment& segment = segmented.Segment(i);
    if (!text.empty()) text += " ";
    text += std::to_string(segment.noteValue) + ":" + std::to_string(segment.dots);
  }
  return text;
}

// Capacity and code are deduced, so one overload serves both note and rest lists. Elements name
// their count differently, which is why the count is passed on separately.
template <size_t Capacity, uint32_t Code>
std::string Written(const SegmentList<Capacity, Code>& list)
{
  return WrittenSegments(list.Count(), list);
}
std::string Written(const INote& note) { return WrittenSegments(note.SegmentCount(), note); }
std::string Written(const IRest& rest) { return WrittenSegments(rest.SegmentCount(), rest); }

TimeSignatureValue Signature(int32_t numerator, int32_t denominator) { return {numerator, denominator}; }

// --- Segment lists -----------------------------------------------------------------

TEST(SegmentListTest, PlainValuesAreWholeNoteDivisions)
{
  NoteSegmentList list;
  // The eight powers of two from 1 to 128 give values 7 down to 0, so value v lasts 2^v / 128 of a
  // whole note: a quarter is 5, since 32 / 128 = 1/4.
  for (uint32_t d = 1; d <= 128; d *= 2) EXPECT_TRUE(list.AppendPlain(d)) << d;
  EXPECT_EQ(Written(list), "7:0 6:0 5:0 4:0 3:0 2:0 1:0 0:0");
  // Zero, numbers that are no power of two and divisions finer than 128 are refused and add
  // nothing, so the count stays at 8.
  for (const uint32_t d : {0u, 3u, 6u, 256u}) EXPECT_FALSE(list.AppendPlain(d)) << d;
  EXPECT_EQ(list.Count(), 8u);
  EXPECT_EQ(list.Segment(0).segmentCode, 2u) << "fresh note segments";
  RestSegmentList rests;
  rests.AppendPlain(4);
  // The code a new segment starts with depends on the list type: 2 for notes, 0 for rests.
  EXPECT_EQ(rests.Segment(0).segmentCode, 0u);
}

TEST(SegmentListTest, DottedValuesFromTheirDottedLength)
{
  struct Case {
    uint32_t steps;
    uint32_t dots;
    std::string written;  // empty: refused
  };
  // Steps are the full dotted length on a grid of 16 per whole note. 7 steps with two dots are 4 +
  // 2 + 1, so the base is 4 steps, a quarter, value 5. One step with one dot is refused because
  // its base would be 2/3 of a step; 0 and 4 dots are refused as well.
  const std::vector<Case> cases = {
      {3, 1, "4:1"}, {6, 1, "5:1"}, {24, 1, "7:1"}, {7, 2, "5:2"}, {15, 3, "6:3"},
      {3, 0, ""},    {3, 4, ""},    {1, 1, ""},
  };
  for (const Case& c : cases) {
    NoteSegmentList list;
    EXPECT_EQ(list.AppendDotted(c.steps, c.dots, 16), !c.written.empty()) << c.steps;
    EXPECT_EQ(Written(list), c.written) << c.steps << " with " << c.dots;
  }
}

TEST(SegmentListTest, DurationAndConcatenationUpToTheCapacity)
{
  RestSegmentList dotted;
  dotted.AppendDotted(7, 2, 16);
  dotted.AppendPlain(16);
  // Durations are in whole notes: 7 of 16 steps, then a sixteenth.
  EXPECT_DOUBLE_EQ(dotted.Duration(), 0.4375 + 0.0625);

  RestSegmentList full;
  for (int i = 0; i < 5; ++i) full.Concatenate(dotted);
  EXPECT_EQ(full.Count(), 10u);
  EXPECT_FALSE(full.IsCut());
  // Five more pairs would make 20 segments. The list stops at its capacity of 16 and remembers
  // that it was cut, and from then on even a valid value is refused.
  for (int i = 0; i < 5; ++i) full.Concatenate(dotted);
  EXPECT_EQ(full.Count(), 16u);
  EXPECT_TRUE(full.IsCut());
  EXPECT_FALSE(full.AppendPlain(4));
  EXPECT_TRUE(full.Run().cut);
}

// --- The layout ----------------------------------------------------------------------

class ScoreLayoutTest : public NotationTest {
 protected:
  void SetUp() override
  {
    NotationTest::SetUp();
    // Has to follow the base set-up. With no other layout installed, the program's score layout
    // answers CurrentNotationLayout.
    InstallNotationLayout(nullptr);
  }

  static ScoreLayout& SetUpFor(int32_t numerator, int32_t denominator, int32_t depth = 4)
  {
    ScoreLayout& layout = GetScoreLayout();
    layout.SetTimeSignature(Signature(numerator, denominator));
    // The signature is set first and then required again unchanged, so only the depth can cause
    // the second set-up.
    if (depth != ScoreLayout::kDefaultDepth) layout.Require(Signature(numerator, denominator), depth);
    return layout;
  }

  // The element of note 0 from step from to step to of bar 0.
  static INote NoteOver(uint32_t from, uint32_t to)
  {
    // Both endpoints have length 0, so the extent comes from their steps alone: from 2 to 6 gives
    // the position <2,4>.
    const NotationCursor cursor = NotationCursor::ForBar(0);
    return INote(NotationEndpoint(kNotationStart, 0, 0, {from, 0}, cursor, 0, 0.0f),
                 NotationEndpoint(kNotationEnd, 0, 0, {to, 0}, cursor, 0, 0.0f));
  }
};

TEST_F(ScoreLayoutTest, AFreshLayoutHasNoStepsAndEmptyTables)
{
  ScoreLayout& layout = GetScoreLayout();
  EXPECT_EQ(layout.StepsPerWhole(), 0u);
  EXPECT_EQ(layout.StepsPerBar(), 0u);
  EXPECT_EQ(layout.Depth(), 4);
  // Lookups made before a signature is set give empty lists, whatever the duration.
  EXPECT_EQ(layout.NoteSegments(5).Count(), 0u);
  EXPECT_EQ(layout.RestSegments(70).Count(), 0u);
  EXPECT_EQ(layout.WholeBarRest().Count(), 0u);
  EXPECT_EQ(&CurrentNotationLayout(), &layout);
}

TEST_F(ScoreLayoutTest, GridStepsFollowTheSignatureAndDepth)
{
  struct Case {
    int32_t numerator;
    int32_t denominator;
    int32_t depth;
    uint32_t perWhole;
    uint32_t perBar;
  };
  // Steps per bar are steps per whole times the signature: 3/4 gives 32 * 3 / 4 = 24 and 12/8
  // gives 16 * 12 / 8 = 24. Depth 5 doubles the 4/4 grid from 16 to 32 steps, but depth 15 leaves
  // it at 32.
  const std::vector<Case> cases = {
      {4, 4, 4, 16, 16}, {3, 4, 4, 32, 24}, {6, 8, 4, 32, 24}, {2, 4, 4, 32, 16}, {12, 8, 4, 16, 24},
      {2, 2, 4, 16, 16}, {9, 8, 4, 32, 36}, {3, 8, 4, 32, 12}, {4, 4, 5, 32, 32}, {12, 8, 5, 32, 48},
      {4, 4, 15, 32, 32},
  };
  for (const Case& c : cases) {
    const ScoreLayout& layout = SetUpFor(c.numerator, c.denominator, c.depth);
    EXPECT_EQ(layout.StepsPerWhole(), c.perWhole) << c.numerator << "/" << c.denominator << " depth " << c.depth;
    EXPECT_EQ(layout.StepsPerBar(), c.perBar) << c.numerator << "/" << c.denominator << " depth " << c.depth;
  }
}

TEST_F(ScoreLayoutTest, DurationsAreWrittenAsValuesWithDots)
{
  struct Case {
    int32_t numerator;
    int32_t denominator;
    bool rest;
    uint32_t steps;
    std::string written;
  };
  // Steps count on each signature's own grid. In 4/4 a whole note has 16, so 11 is 8 + 3, a half
  // and a dotted eighth. In 6/8 it has 32, so a rest of 20 is 16 + 4, a half and an eighth.
  const std::vector<Case> cases = {
      {4, 4, false, 3, "4:1"},
      {4, 4, false, 7, "5:2"},
      {4, 4, false, 5, "5:0 3:0"},
      {4, 4, false, 11, "6:0 4:1"},
      {4, 4, false, 16, "7:0"},
      {3, 4, false, 24, "6:1"},
      {3, 4, false, 40, "6:1 6:0"},  // a whole bar, then 16 steps
      {12, 8, false, 22, "7:0 5:1"},
      {4, 4, true, 6, "5:0 4:0"},     // simple metres: no dotted rests
      {4, 4, true, 7, "5:0 4:0 3:0"},
      {4, 4, true, 16, "7:0"},
      {3, 4, true, 24, "7:0"},         // a rest of the bar is a whole rest
      {6, 8, true, 12, "5:1"},         // compound metres dot their rests
      {6, 8, true, 20, "6:0 4:0"},
      {12, 8, true, 24, "7:0"},
      {12, 8, true, 20, "7:0 5:0"},
  };
  for (const Case& c : cases) {
    ScoreLayout& layout = SetUpFor(c.numerator, c.denominator);
    const std::string written = c.rest ? Written(layout.RestSegments(c.steps)) : Written(layout.NoteSegments(c.steps));
    EXPECT_EQ(written, c.written) << c.numerator << "/" << c.denominator << (c.rest ? " rest " : " note ") << c.steps;
  }
}

TEST_F(ScoreLayoutTest, EveryTableEntryLastsItsDuration)
{
  for (const int32_t numerator : {2, 3, 4, 6, 9, 12}) {
    for (const int32_t denominator : {2, 4, 8}) {
      for (const int32_t depth : {4, 5}) {
        ScoreLayout& layout = SetUpFor(numerator, denominator, depth);
        const uint32_t bar = layout.StepsPerBar();
        const uint32_t whole = layout.StepsPerWhole();
        const std::string name =
            std::to_string(numerator) + "/" + std::to_string(denominator) + " depth " + std::to_string(depth);
        // Notes are checked from 0 up to three bars, because a note may outlast its bar; rests are
        // checked from 1 step to one bar.
        for (uint32_t a = 0; a <= 3 * bar; ++a) {
          EXPECT_TRUE(layout.IsDurationOf(a, layout.NoteSegments(a))) << name << " note " << a;
          if (a == 0 || a > bar) continue;
          const RestSegmentList rest = layout.RestSegments(a);
          // A rest of the whole bar is one whole rest, but for 6/8, whose
          // rest of a bar is a dotted half, and 3/2 and 4/2, whose bars are
          // longer than a whole note and are written out.
          const bool barWrittenOut =
              (numerator == 6 && denominator == 8) || (denominator == 2 && (numerator == 3 || numerator == 4));
          if (a < bar || !barWrittenOut) {
            // A whole rest can stand for a shorter bar: in 3/4 it is nominally 1.0 long while the
            // bar lasts 24 / 32 = 0.75. IsDurationOf has to accept it as the bar's length.
            EXPECT_TRUE(layout.IsDurationOf(a, rest)) << name << " rest " << a;
          } else {
            // Here the written values add up to the real length, 24 / 32 = 0.75 for the dotted
            // half of 6/8.
            EXPECT_DOUBLE_EQ(rest.Duration(), static_cast<double>(bar) / whole) << name << " rest of the bar";
          }
        }
      }
    }
  }
}

TEST_F(ScoreLayoutTest, TheWholeBarRestIsOneRest)
{
  struct Case {
    int32_t numerator;
    int32_t denominator;
    std::string written;
  };
  const std::vector<Case> cases = {
      {4, 4, "7:0"}, {3, 4, "7:0"}, {2, 4, "6:0"}, {3, 8, "6:0"},
      // Bars longer than a whole note: a whole rest too.
      {12, 8, "7:0"}, {9, 8, "7:0"}, {3, 2, "7:0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Written(SetUpFor(c.numerator, c.denominator).WholeBarRest()), c.written)
        << c.numerator << "/" << c.denominator;
  }
  // A deeper grid doubles the bar from 24 to 48 steps but must not change the symbol.
  EXPECT_EQ(Written(SetUpFor(12, 8, 5).WholeBarRest()), "7:0");
}

TEST_F(ScoreLayoutTest, UnsetAndUnsupportedSignaturesSetUpSafely)
{
  struct Case {
    int32_t numerator;
    int32_t denominator;
    bool supported;
  };
  // 0 reads as 4, as bar finding reads it; the others set up an empty layout.
  const std::vector<Case> cases = {
      {0, 0, true}, {4, 0, true}, {0, 4, true}, {5, 4, false}, {7, 8, false}, {4, 64, false}, {65535, 65535, false},
  };
  for (const Case& c : cases) {
    // The same layout is used for all cases, so an unsupported signature that follows a supported
    // one also shows that the earlier steps and tables are gone.
    ScoreLayout& layout = GetScoreLayout();
    const std::string name = std::to_string(c.numerator) + "/" + std::to_string(c.denominator);
    EXPECT_EQ(layout.SetTimeSignature(Signature(c.numerator, c.denominator)), c.supported) << name;
    EXPECT_EQ(layout.StepsPerBar(), c.supported ? 16u : 0u) << name;
    EXPECT_EQ(layout.StepsPerWhole(), c.supported ? 16u : 0u) << name;
    EXPECT_EQ(layout.Grouping().LevelCount(), c.supported ? 5u : 0u) << name;
    EXPECT_EQ(layout.Grouping().BeamGroups().units.size(), c.supported ? 4u : 0u) << name;
    // 24 steps are a bar and a half of 4/4, hence two segments.
    EXPECT_EQ(layout.NoteSegments(24).Count(), c.supported ? 2u : 0u) << name;
    EXPECT_EQ(layout.WholeBarRest().Count(), c.supported ? 1u : 0u) << name;
    // Built after the signature is set, because the note is written with the layout current at
    // that moment. Without steps it gets no segments.
    INote note = NoteOver(2, 6);
    EXPECT_EQ(note.SegmentCount(), c.supported ? 1u : 0u) << name;
  }
}

TEST_F(ScoreLayoutTest, RequireSetsUpForDeeperLevelsDirtinessOrAnotherSignature)
{
  ScoreLayout& layout = GetScoreLayout();
  // The set-up runs because the layout is dirty, not because of the depth: 3 is below the present
  // 4, and the depth stays at 4.
  EXPECT_TRUE(layout.Require(Signature(4, 4), 3)) << "dirty at creation";
  EXPECT_EQ(layout.Depth(), 4);
  EXPECT_EQ(layout.StepsPerWhole(), 16u);

  EXPECT_FALSE(layout.Require(Signature(4, 4), 2)) << "a smaller depth changes nothing";
  EXPECT_EQ(layout.Depth(), 4);
  EXPECT_EQ(layout.StepsPerWhole(), 16u);

  EXPECT_TRUE(layout.Require(Signature(3, 4), 4)) << "another signature";
  EXPECT_EQ(layout.StepsPerBar(), 24u);
  EXPECT_EQ(Written(layout.NoteSegments(24)), "6:1");

  EXPECT_TRUE(layout.Require(Signature(3, 4), 5));
  EXPECT_EQ(layout.Depth(), 5);

  // The depth is capped at 15. The next request, for 41, then finds nothing deeper to set up and
  // returns false.
  EXPECT_TRUE(layout.Require(Signature(3, 4), 40));
  EXPECT_EQ(layout.Depth(), 15);
  EXPECT_EQ(layout.Grouping().LevelCount(), MetricalGrouping::kMostLevels);
  EXPECT_FALSE(layout.Require(Signature(3, 4), 41)) << "the depth stays at 15";
}

TEST_F(ScoreLayoutTest, ANoteOfManyBarsIsCutAtTheCapacity)
{
  ScoreLayout& layout = SetUpFor(4, 4);
  // A note over full 4/4 bars takes one whole note per bar, so 70 bars need 70 segments and only
  // 64 fit. Exactly 64 bars fit uncut; one step more would need a 65th segment.
  const NoteSegmentList list = layout.NoteSegments(70 * 16);
  EXPECT_EQ(list.Count(), 64u);
  EXPECT_TRUE(list.IsCut());
  EXPECT_FALSE(layout.NoteSegments(64 * 16).IsCut());
  EXPECT_EQ(layout.NoteSegments(64 * 16 + 1).Count(), 64u);

  const INote note = NoteOver(0, 70 * 16);
  EXPECT_TRUE(note.IsOverFull());
  EXPECT_FALSE(NoteOver(0, 64 * 16).IsOverFull());
}

TEST_F(ScoreLayoutTest, PlacedNotesAndRestsFollowTheMetre)
{
  struct Case {
    uint32_t from;
    uint32_t to;
    std::string written;
    std::string spans;
  };
  // The place in the bar matters, not just the length. Three of these last 6 steps, but 4 to 10
  // crosses the middle at step 8 and is split into 4 + 2 where the others are one dotted quarter.
  const std::vector<Case> notes = {
      {0, 6, "5:1", "<0,6>"},
      {2, 8, "5:1", "<2,6>"},               // an off-beat dotted quarter inside the half
      {4, 10, "5:0 4:0", "<4,4><8,2>"},     // tied across the middle of the bar
      {2, 6, "5:0", "<2,4>"},
      {3, 5, "3:0 3:0", "<3,1><4,1>"},      // tied across a beat
      {0, 16, "7:0", "<0,16>"},
  };
  SetUpFor(4, 4);
  for (const Case& c : notes) {
    const INote note = NoteOver(c.from, c.to);
    EXPECT_EQ(Written(note), c.written) << c.from << ".." << c.to;
    EXPECT_EQ(SpanListText(note.SegmentSpans()), c.spans) << c.from << ".." << c.to;
    EXPECT_EQ(note.Position(), (NotationSpan{c.from, c.to - c.from}));
  }

  // The spans stay empty because the loop over the rests compares the written values only. The
  // rest from 2 to 8 fills up the first beat, 2 steps, and then takes a quarter.
  const std::vector<Case> rests = {
      {2, 8, "4:0 5:0", ""},
      {0, 6, "5:0 4:0", ""},  // joined, but simple metres have no dotted rests
      {0, 16, "7:0", ""},
  };
  for (const Case& c : rests) {
    const IRest rest({c.from, c.to - c.from}, 0, 0, false, 0.0f);
    EXPECT_EQ(Written(rest), c.written) << "rest " << c.from << ".." << c.to;
  }
}

TEST_F(ScoreLayoutTest, BeamElementsLinksAcrossElementsInsideAGroup)
{
  ScoreLayout& layout = SetUpFor(4, 4);
  INote a = NoteOver(0, 2);
  INote b = NoteOver(2, 4);
  INote c = NoteOver(4, 6);
  // a and b lie in the first beat, steps 0 to 4, and get a start link (1) and an end link (3). c
  // begins the next beat, so the second call changes nothing.
  layout.BeamElements(a, b);
  layout.BeamElements(b, c);
  EXPECT_EQ(a.Segment(0).beam, 1u);
  EXPECT_EQ(b.Segment(0).beam, 3u) << "not linked on to the next beat";
  EXPECT_EQ(c.Segment(0).beam, 0u);

  // Tuplet segments beam regardless of the groups.
  b.Segment(0).tupletNormal = 2;
  b.Segment(0).tupletActual = 3;
  // Only b is marked as a tuplet segment, and that is enough to link it to c across the beat.
  layout.BeamElements(b, c);
  EXPECT_EQ(b.Segment(0).beam, 2u) << "an end link becomes a link on both sides";
  EXPECT_EQ(c.Segment(0).beam, 3u);
}

}  // namespace
