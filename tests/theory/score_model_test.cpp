/*
 * Checks how the score of a track is built from its notes and written back to them.
 * RebuildFromBars collects the pieces stored with the notes and fills empty voices with whole-bar
 * rests, RebuildBar makes one bar for a signature and a metrical tree, and WriteBarRange stores
 * the bars' elements with the notes again, so the last test can run the full circle. Bars are
 * mostly compared through the short summaries of the score fixture.
 */
#include <random>

#include "document/time_signature_value.h"
#include "score_fixture.h"
#include "theory/metrical_tree.h"
#include "theory/notation_elements.h"
#include "theory/score_layout.h"

namespace {

using Bars = std::vector<std::vector<std::string>>;

class ScoreModelTest : public ScoreTest {};

TEST_F(ScoreModelTest, TrackWithoutBarsGivesAnEmptyScore)
{
  // The note has a piece in bar 0, but the track has no bars to put it in.
  AddVoiceNote(0, 0, 0.0f, 1.0f, {0});
  EXPECT_EQ(GetScoreModel().RebuildFromBars(), 0);
  EXPECT_EQ(GetScoreModel().BarCount(), 0u);
  EXPECT_EQ(GetScoreModel().FirstBarStart(), 0.0);
}

// Voice 0: a rest carries its note on; voice 1: after a note the next note
// that may hold a rest (not the -1 one); voice 2: a note with pieces in
// bars 2 and 4 stays two complete elements and bar 3 gets a rest; voice 3:
// bars before its first piece take its note, bars after it stay empty. A
// muted note gives nothing.
TEST_F(ScoreModelTest, EmptyVoicesGetWholeBarRestsFromTheirHistory)
{
  SetRegularBars(0, 5, 2.0f);
  AddVoiceNote(0, 0, 0.0f, 1.0f, {0});
  AddVoiceNote(0, 0, 2.0f, 3.0f, {}, {1});
  AddVoiceNote(0, 1, 0.0f, 1.0f, {0});
  Note(0, AddVoiceNote(0, 1, 1.0f, 2.0f)).extraNotationSegments.count = -1;
  AddVoiceNote(0, 1, 5.0f, 6.0f);
  AddVoiceNote(0, 2, 4.0f, 5.0f, {2, 4});
  AddVoiceNote(0, 2, 9.0f, 10.0f);
  AddVoiceNote(0, 3, 6.0f, 7.0f, {3});
  AddInstrument(0, 7, kInstrumentMuteBits);
  const uint32_t muted = AddNote(0, 0.5f, 1.0f, 7);
  StoreBars(Note(0, muted).notationSegments, {0, 1});

  ASSERT_EQ(GetScoreModel().RebuildFromBars(), 5);
  // Notes count in the order added: 0 and 1 in voice 0, 2 to 4 in voice 1, 5 and 6 in voice 2, 7
  // in voice 3; the muted 8 appears nowhere. Voice 1 skips note 3 with its -1, so its rests belong
  // to 4. Bar 4 has three elements because voice 3 stays empty after its piece in bar 3.
  EXPECT_EQ(Summaries(GetScoreModel()), (Bars{{"0:note", "2:note", "5:whole", "7:whole"},
                                              {"1:rest", "4:whole", "5:whole", "7:whole"},
                                              {"5:note>", "1:whole", "4:whole", "7:whole"},
                                              {"7:note", "1:whole", "4:whole", "6:whole"},
                                              {"5:note<", "1:whole", "4:whole"}}));
  // The layout is not set up: the whole-bar rests hold no segments and
  // print nothing, yet they fill their voices.
  const ScoreBar& bar = GetScoreModel().Bar(1);
  EXPECT_EQ(bar.Elements()[1]->Describe(), "");
  EXPECT_TRUE(bar.VoiceHasElements(0, 1));
  EXPECT_FALSE(bar.VoiceHasNotes(0, 1));
  // No bar comes before bar 0, hence -1. Searching back from bar 4 finds voice 3 in bar 3, where
  // note 7 stands.
  EXPECT_EQ(GetScoreModel().FindPreviousBarWithVoice(0, 0, 0), -1);
  EXPECT_EQ(GetScoreModel().FindPreviousBarWithVoice(4, 0, 3), 3);
}

TEST_F(ScoreModelTest, PlacingReplacesHeldBarsAndGrowsPastTheEnd)
{
  SetRegularBars(0, 6, 2.0f);
  AddVoiceNote(0, 0, 0.0f, 1.0f, {0, 1});
  GetScoreModel().RebuildFromBars();
  GetScoreModel().TruncateBars(2);
  ASSERT_EQ(GetScoreModel().BarCount(), 2u);

  auto replacement = ScoreBar::Empty(BarReference::For(1));
  // Taken before the move, to show that the score holds the very bar handed over and replaces the
  // old one without growing.
  const ScoreBar* placed = replacement.get();
  GetScoreModel().PlaceBar(std::move(replacement), 1);
  EXPECT_EQ(&GetScoreModel().Bar(1), placed);
  EXPECT_EQ(GetScoreModel().BarCount(), 2u);

  // Placing at 5 with two bars present has to create bars 2 to 4 as well, each with its own index
  // and start time.
  GetScoreModel().PlaceBar(ScoreBar::Empty(BarReference::For(5)), 5);
  ASSERT_EQ(GetScoreModel().BarCount(), 6u);
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(GetScoreModel().Bar(i).Index(), i);
    EXPECT_DOUBLE_EQ(GetScoreModel().Bar(i).Start(), 2.0 * i);
  }
}

// The one-pass rebuild against the literal per-bar collection and the
// downward walks, on random Rips.
class ScoreRebuildDifferentialTest : public ScoreTest, public ::testing::WithParamInterface<int> {};

TEST_P(ScoreRebuildDifferentialTest, MatchesThePerBarRebuild)
{
  // Seeding from the test parameter makes a failing case repeatable.
  std::mt19937 random(static_cast<uint32_t>(GetParam()));
  const auto draw = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  const int bars = draw(1, 16);
  SetRegularBars(0, bars, 2.0f);
  TrackAt(0)->noteArrayCount = 2;
  AddInstrument(0, 7, kInstrumentMuteBits);
  // Odd seeds run with the layout set up and even ones without, so whole-bar rests are compared
  // with and without segments.
  if (GetParam() % 2 == 1) GetScoreLayout().Require(TimeSignatureValue(4, 4), 4);
  const int notes = draw(0, 40);
  for (int n = 0; n < notes; ++n) {
    const float start = static_cast<float>(draw(0, bars * 4)) * 0.5f;
    std::vector<uint32_t> noteBars(static_cast<size_t>(draw(0, 3)));
    std::vector<uint32_t> restBars(static_cast<size_t>(draw(0, 2)));
    // The upper limit is included, so a piece may name the bar just past the last one, which
    // neither way of building may trip over.
    for (uint32_t& bar : noteBars) bar = static_cast<uint32_t>(draw(0, bars));
    for (uint32_t& bar : restBars) bar = static_cast<uint32_t>(draw(0, bars));
    const uint32_t index = draw(0, 5) == 0 ? AddNote(0, start, start + 0.5f, 7) : AddNote(0, start, start + 0.5f);
    NoteRecord& note = Note(0, index);
    note.level = -1.0f;
    StoreBars(note.notationSegments, noteBars);
    StoreBars(note.extraNotationSegments, restBars);
    for (int32_t r = 0; r < note.extraNotationSegments.count; ++r) {
      // In a rest segment this field holds the whole-bar count: 0 is an ordinary rest, 1 a rest of
      // the whole bar.
      note.extraNotationSegments.segments[r].beam = static_cast<uint32_t>(draw(0, 1));
    }
    if (draw(0, 6) == 0) note.extraNotationSegments.count = -1;
    note.staff = static_cast<uint8_t>(draw(0, 2));
    note.voice = static_cast<uint8_t>(draw(0, 4));
  }

  ScoreModel reference;
  for (uint32_t i = 0; i < static_cast<uint32_t>(bars); ++i) {
    reference.PlaceBar(std::make_unique<ScoreBar>(BarReference::For(i)), i);
  }
  ASSERT_EQ(GetScoreModel().RebuildFromBars(), bars);
  EXPECT_EQ(Summaries(GetScoreModel()), Summaries(reference));
  // The summaries carry just note index, kind and continuation, so the full descriptions are
  // compared too.
  EXPECT_EQ(GetScoreModel().Describe(), reference.Describe());
}

INSTANTIATE_TEST_SUITE_P(Seeds, ScoreRebuildDifferentialTest, ::testing::Range(0, 32));

// A tree of resolution 32 for the signature, released when done.
struct Tree {
  explicit Tree(const TimeSignatureValue& signature) { BuildMetricalTree(root, signature, 32); }
  ~Tree() { ReleaseMetricalTree(root); }
  MetricNode root;
};

TEST_F(ScoreModelTest, RebuildBarBuildsOnlyForSupportedSignaturesAndRealBars)
{
  struct Case {
    int32_t numerator;
    int32_t denominator;
    std::vector<float> ends;
    uint32_t bar;
    uint32_t barsAfter;
  };
  const Case cases[] = {
      {5, 4, {2.0f, 4.0f}, 0, 0},        // unsupported signature
      {4, 4, {2.0f, 2.0f, 4.0f}, 1, 0},  // a bar of no length
      {0, 0, {2.0f, 4.0f}, 0, 1},        // unset: read as 4/4
      {3, 4, {2.0f, 4.0f, 6.0f, 8.0f}, 3, 4},  // past the end: the score grows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator));
    // Each case starts from an empty score, so the bar count afterwards shows whether a bar was
    // built.
    DestroyScoreModel();
    SetBars(0, 0.0f, c.ends);
    const TimeSignatureValue signature(c.numerator, c.denominator);
    Tree tree(signature);
    // The result is 0 whether or not a bar was built; the count below tells the cases apart.
    EXPECT_EQ(GetScoreModel().RebuildBar(c.bar, signature, tree.root), 0);
    EXPECT_EQ(GetScoreModel().BarCount(), c.barsAfter);
    if (c.barsAfter > 0) {
      EXPECT_EQ(GetScoreModel().Bar(c.bar).Index(), c.bar);
    }
  }
  // The test never sets up the layout itself, so this shows that RebuildBar did, for the 3/4 of
  // the last case.
  EXPECT_EQ(GetScoreLayout().StepsPerBar(), GetScoreLayout().StepsPerWhole() * 3 / 4);
}

TEST_F(ScoreModelTest, ClearNotationKeepsWhatLiesOutsideTheBars)
{
  struct Case {
    bool wholeRange;
    std::vector<uint32_t> notes;
    std::vector<std::pair<uint32_t, uint32_t>> rests;  // bar, whole-bar count
  };
  // The rest in bar 0 covers five bars, 0 to 4. Clearing bars 1 and 2 splits it into one bar at 0
  // and two bars at 3, next to the ordinary rest of bar 3. With the flag set, nothing from bar 1
  // on remains.
  const Case cases[] = {
      {false, {0, 3, 4}, {{0, 1}, {3, 0}, {3, 2}}},
      {true, {0}, {{0, 1}}},
  };
  SetRegularBars(0, 6, 2.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wholeRange);
    const uint32_t n = AddVoiceNote(0, 0, 0.0f, 1.0f, {0, 1, 2, 3, 4}, {0, 3});
    auto& rests = Note(0, n).extraNotationSegments;
    rests.segments[0].beam = 5;
    ClearNotationInBars(n, n, 1, 2, c.wholeRange);
    EXPECT_EQ(StoredBars(Note(0, n).notationSegments), c.notes);
    std::vector<std::pair<uint32_t, uint32_t>> kept;
    for (int32_t i = 0; i < rests.count; ++i) kept.emplace_back(rests.segments[i].barIndex, rests.segments[i].beam);
    // The order in which the kept rests are stored is not part of the check.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, c.rests);
  }
}

TEST_F(ScoreModelTest, ClearNotationNeverOverfillsTheRestAreaAndKeepsMinusOne)
{
  SetRegularBars(0, 6, 2.0f);
  const uint32_t full = AddVoiceNote(0, 0, 0.0f, 1.0f, {}, std::vector<uint32_t>(16, 5));
  const uint32_t apart = AddVoiceNote(0, 0, 2.0f, 3.0f, {1});
  Note(0, apart).extraNotationSegments.count = -1;
  auto& rests = Note(0, full).extraNotationSegments;
  rests.segments[0].barIndex = 0;
  rests.segments[0].beam = 5;

  // Splitting the rest over bars 0 to 4 would need a 17th place. The part before the gap is kept
  // with count 1, the part from bar 3 on is not stored, and the neighbouring entries stay as they
  // are.
  ClearNotationInBars(full, apart, 1, 2, false);
  ASSERT_EQ(rests.count, 16);
  EXPECT_EQ(rests.segments[0].beam, 1u);
  EXPECT_EQ(rests.segments[1].barIndex, 5u);
  // The -1 is a mark and not a number of rests, so it survives while the note's piece in bar 1 is
  // cleared.
  EXPECT_EQ(Note(0, apart).extraNotationSegments.count, -1);
  EXPECT_EQ(Note(0, apart).notationSegments.count, 0);
}

// Bars 0 to 3 of 4/4; a note fills bar 0, the next lies in bar 3: bars 1
// and 2 hold its whole-bar rests, written back as one rest over two bars.
TEST_F(ScoreModelTest, WriteBarRangeWritesElementsBackAndMergesWholeBarRests)
{
  SetRegularBars(0, 4, 2.0f);
  TrackAt(0)->timeSignatureNumerator = 4;
  TrackAt(0)->timeSignatureDenominator = 4;
  const uint32_t first = AddVoiceNote(0, 0, 0.0f, 2.0f);
  const uint32_t second = AddVoiceNote(0, 0, 6.0f, 8.0f);
  const TimeSignatureValue signature(4, 4);
  Tree tree(signature);
  for (uint32_t bar = 0; bar < 4; ++bar) GetScoreModel().RebuildBar(bar, signature, tree.root);
  ASSERT_EQ(Summaries(GetScoreModel()), (Bars{{"0:note"}, {"1:whole"}, {"1:whole"}, {"1:note"}}));

  // Bar 2 is already in the list, so the check below also shows that a successful write leaves no
  // old entry behind.
  std::vector<uint32_t> failed{2};
  GetScoreModel().WriteBarRange(failed, 0, 3, true);
  EXPECT_TRUE(failed.empty());
  EXPECT_EQ(StoredBars(Note(0, first).notationSegments), std::vector<uint32_t>{0});
  EXPECT_EQ(StoredBars(Note(0, second).notationSegments), std::vector<uint32_t>{3});
  // Both rests belong to the second note, the one that follows the empty bars. They become one
  // segment that begins in bar 1 with a count of 2, and the rebuild below spreads it over bars 1
  // and 2 again.
  const auto& rests = Note(0, second).extraNotationSegments;
  ASSERT_EQ(rests.count, 1);
  EXPECT_EQ(rests.segments[0].barIndex, 1u);
  EXPECT_EQ(rests.segments[0].beam, 2u);

  // The score rebuilt from what was written shows the same bars.
  GetScoreModel().RebuildFromBars();
  EXPECT_EQ(Summaries(GetScoreModel()), (Bars{{"0:note"}, {"1:whole"}, {"1:whole"}, {"1:note"}}));
}

}  // namespace
