#include "document/time_signature_value.h"
#include "score_fixture.h"
#include "theory/metrical_grouping.h"
#include "theory/metrical_tree.h"
#include "theory/notation_elements.h"
#include "theory/score_layout.h"
#include "theory/voice_layout.h"

namespace {

constexpr uint8_t kTupletMark = 0x10;

class VoiceLayoutTest : public ScoreTest {
 protected:
  // Rebuilds bars first to last from the notes in the signature.
  static void RebuildBars(int32_t numerator, int32_t denominator, uint32_t first, uint32_t last)
  {
    const TimeSignatureValue signature(numerator, denominator);
    MetricNode tree;
    BuildMetricalTree(tree, signature, 32);
    for (uint32_t bar = first; bar <= last; ++bar) GetScoreModel().RebuildBar(bar, signature, tree);
    ReleaseMetricalTree(tree);
  }

  // The spans of a voice's elements, in bar order.
  static std::vector<NotationSpan> VoiceSpans(const ScoreBar& bar, uint8_t staff, uint8_t voice)
  {
    std::vector<NotationSpan> spans;
    for (const auto& element : bar.Elements()) {
      int32_t index = 0;
      element->GetNoteIndex(index);
      const NoteRecord& note = Note(0, static_cast<uint32_t>(index));
      if (note.staff == staff && note.voice == voice) spans.push_back(element->Position());
    }
    std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    return spans;
  }

  // The spans follow one another from step 0 to the bar's last step.
  static void ExpectCoversBar(const ScoreBar& bar, uint8_t staff, uint8_t voice)
  {
    const std::vector<NotationSpan> spans = VoiceSpans(bar, staff, voice);
    uint32_t at = 0;
    for (const NotationSpan& span : spans) {
      EXPECT_EQ(span.start, at) << SpanListText(spans);
      at = span.End();
    }
    EXPECT_EQ(at, bar.StepsPerBar()) << SpanListText(spans);
  }
};

TEST_F(VoiceLayoutTest, BarWithoutUsableNotesIsEmpty)
{
  SetRegularBars(0, 2, 2.0f);
  AddVoiceNote(0, 4, 0.0f, 1.0f);  // voice 4
  AddVoiceNote(2, 0, 0.0f, 1.0f);  // staff 2
  Note(0, AddVoiceNote(0, 0, 0.5f, 1.0f)).extraNotationSegments.count = -1;
  AddVoiceNote(0, 1, 2.5f, 3.0f);  // next bar
  GetScoreLayout().Require(TimeSignatureValue(4, 4), 4);
  VoiceLayout layout(BarReference::For(0), TimeSignatureValue(4, 4), GetScoreLayout().StepsPerWhole());
  EXPECT_TRUE(ScoreBar::FromNotes(layout, 0)->IsEmpty());
  // Placed, the bar's voice 1 takes the rest of its next note.
  RebuildBars(4, 4, 0, 0);
  EXPECT_EQ(Summary(GetScoreModel().Bar(0)), std::vector<std::string>{"3:whole"});
}

// 4/4 and 6/8 bars of 2 s: voice 0 holds a quarter, a half and a note that
// runs into the next bar; voice 1 a rest, a note and the rest before its
// next note; voice 4 and staff 2 are ignored.
class VoiceCoverageTest : public VoiceLayoutTest, public ::testing::WithParamInterface<std::pair<int32_t, int32_t>> {};

TEST_P(VoiceCoverageTest, VoicesCoverTheBarAndNotesCrossingItsEndContinue)
{
  SetRegularBars(0, 2, 2.0f);
  TrackAt(0)->noteArrayCount = 2;
  AddVoiceNote(0, 0, 0.0f, 0.5f);
  AddVoiceNote(0, 1, 0.25f, 0.75f);
  AddVoiceNote(0, 4, 0.25f, 1.0f);
  AddVoiceNote(2, 0, 0.25f, 1.0f);
  AddVoiceNote(0, 0, 0.5f, 1.5f);
  const uint32_t crossing = AddVoiceNote(0, 0, 1.5f, 2.5f);
  AddVoiceNote(0, 1, 2.5f, 3.0f);
  RebuildBars(GetParam().first, GetParam().second, 0, 0);

  const ScoreBar& bar = GetScoreModel().Bar(0);
  ExpectCoversBar(bar, 0, 0);
  ExpectCoversBar(bar, 0, 1);
  EXPECT_FALSE(bar.VoiceHasElements(0, 4));
  EXPECT_FALSE(bar.VoiceHasElements(2, 0));
  const INotation* last = bar.LastElementOfVoice(0, 0);
  ASSERT_NE(last, nullptr);
  int32_t index = 0;
  last->GetNoteIndex(index);
  EXPECT_EQ(static_cast<uint32_t>(index), crossing);
  EXPECT_TRUE(last->EndFlag());
  EXPECT_FALSE(last->IsCompleteNote());
}

INSTANTIATE_TEST_SUITE_P(Metres, VoiceCoverageTest, ::testing::Values(std::pair{4, 4}, std::pair{6, 8}));

// A note from the last beat of bar 0 to the first of bar 2: bar 1 holds
// nothing of it, bar 2's piece joins bar 0's with a whole bar between.
TEST_F(VoiceLayoutTest, ContinuedNoteJoinsItsPieceTwoBarsBack)
{
  SetRegularBars(0, 3, 2.0f);
  const uint32_t held = AddVoiceNote(0, 0, 1.5f, 4.5f);
  AddVoiceNote(0, 0, 4.5f, 6.0f);
  RebuildBars(4, 4, 0, 2);
  ASSERT_EQ(GetScoreModel().BarCount(), 3u);
  EXPECT_TRUE(GetScoreModel().Bar(1).IsEmpty());
  EXPECT_EQ(Summary(GetScoreModel().Bar(2)), std::vector<std::string>{"1:note"});

  const INote* joined = GetScoreModel().Bar(0).LastNoteOfVoice(0, 0);
  ASSERT_NE(joined, nullptr);
  int32_t index = 0;
  joined->GetNoteIndex(index);
  EXPECT_EQ(static_cast<uint32_t>(index), held);
  EXPECT_TRUE(joined->IsCompleteNote());
  std::vector<uint32_t> bars;
  for (size_t i = 0; i < joined->SegmentCount(); ++i) bars.push_back(joined->Segment(i).barIndex);
  EXPECT_EQ(bars.front(), 0u);
  EXPECT_EQ(std::count(bars.begin(), bars.end(), 1u), 1);  // one whole note for bar 1
  EXPECT_EQ(bars.back(), 2u);
}

TEST_F(VoiceLayoutTest, TupletNoteOnABeatOpensAOneBeatWindow)
{
  SetRegularBars(0, 1, 2.0f);
  const uint32_t note = AddVoiceNote(0, 0, 0.5f, 0.7f);
  Note(0, note).maskingBytes[3] |= kTupletMark;
  VoiceLayout layout(BarReference::For(0), TimeSignatureValue(4, 4), 16);
  EXPECT_EQ(layout.StepsPerBar(), 16u);
  layout.Enter(note, true);
  const NotationCursor window = layout.CurrentWindow(0);
  EXPECT_TRUE(window.IsTuplet());
  EXPECT_EQ(window.BarSteps(), 4u);
  EXPECT_EQ(window.OwnSteps(), 6u);
  EXPECT_EQ(window.Position(), (NotationSpan{4, 4}));
}

TEST_F(VoiceLayoutTest, SignaturesWithoutStepsGiveNoStepDuration)
{
  SetRegularBars(0, 1, 2.0f);
  for (const auto& [numerator, denominator] : {std::pair{0, 0}, std::pair{4, 64}, std::pair{4, 0}}) {
    const VoiceLayout layout(BarReference::For(0), TimeSignatureValue(numerator, denominator), 16);
    EXPECT_EQ(layout.StepsPerBar(), 0u);
    EXPECT_EQ(layout.StepDuration(), 0.0);
  }
}

}  // namespace
