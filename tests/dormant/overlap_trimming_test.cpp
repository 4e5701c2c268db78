/*
 * Checks how the notated end of a note is cut back where the next note takes over its line, and
 * how very short notes are lengthened to one step of the grid. All limits follow from the metre
 * and the length of the bar, so the tests set both, place a few notes and read the notated times
 * back, while the sounding times must stay. Further tests cover those limits themselves, the
 * lookups of notes and bars by time, and the search for short neighbours at a note's start or end.
 */
#include <cmath>

#include "dormant/overlap_trimming.h"
#include "dormant_fixture.h"

namespace {

using namespace dormant;

class OverlapTrimmingTest : public DormantTest {
 protected:
  void SetUp() override
  {
    DormantTest::SetUp();
    SetRegularBars(0, 4, 2.0f);  // 4/4 at 120 BPM: beat 0.5 s, step 0.0625 s
  }

  struct Span {
    float start, end, pitch;
  };
  // Track 0 holds exactly these notes.
  static void Notes(const std::vector<Span>& spans)
  {
    // Setting the count to 0 drops the earlier notes, so the indices in each case start again from
    // 0.
    TrackAt(0)->noteArrays[0].count = 0;
    for (const Span& span : spans) AddPitched(span.start, span.end, span.pitch);
  }
};

TEST_F(OverlapTrimmingTest, LegatoIsTrimmedAndHeldNotesAreNot)
{
  const struct {
    const char* name;
    std::vector<Span> notes;
    float firstEnd;
  } cases[] = {
      {"legato pair", {{0.0f, 0.6f, 60}, {0.5f, 1.0f, 62}}, 0.5f},
      {"second note too soon after the first", {{0.0f, 0.6f, 60}, {0.05f, 1.0f, 62}}, 0.6f},
      {"held under a moving line", {{0.0f, 2.0f, 60}, {0.5f, 1.0f, 64}, {1.0f, 1.5f, 65}}, 2.0f},
      {"successor after the end", {{0.0f, 0.5f, 60}, {0.5f, 1.0f, 62}}, 0.5f},
  };
  // The limits at work: in the second case the offset of 0.05 s is below the minimum of about
  // 0.083 s. In the third, a note that ends while the first still sounds shows that the first is
  // held.
  for (const auto& c : cases) {
    Notes(c.notes);
    TrimOverlaps(0);
    EXPECT_FLOAT_EQ(At(0).firstEnd, c.firstEnd) << c.name;
    // Trimming changes the notated end alone; what is heard keeps its length.
    EXPECT_EQ(At(0).end, c.notes[0].end) << c.name;  // sounding times stay
  }
}

TEST_F(OverlapTrimmingTest, EachCandidateConditionRefusesJustPastItsEdge)
{
  // With a beat of 0.5 s the minimum offset is 0.5 / 6, about 0.083, which 0.08 misses and 0.09
  // passes. The long overlap is 7/8 of a beat, 0.4375: an overlap of 1.0 - 0.5 = 0.5 is refused
  // and one of 0.9 - 0.5 = 0.4 is trimmed.
  const struct {
    const char* name;
    Span note, next;
    float end;
  } cases[] = {
      {"minimum offset hit", {0.0f, 0.15f, 60}, {0.08f, 0.5f, 62}, 0.15f},
      {"minimum offset missed", {0.0f, 0.15f, 60}, {0.09f, 0.5f, 62}, 0.09f},
      {"ends too close after", {0.0f, 0.6f, 60}, {0.5f, 0.61f, 62}, 0.6f},
      {"ends clearly after", {0.0f, 0.6f, 60}, {0.5f, 0.7f, 62}, 0.5f},
      {"mostly overlapped from a beat in", {0.0f, 0.9f, 60}, {0.5f, 0.98f, 62}, 0.9f},
      {"mostly overlapped from less than that", {0.1f, 0.9f, 60}, {0.5f, 0.98f, 62}, 0.5f},
      {"overlap of seven eighths of a beat", {0.0f, 1.0f, 60}, {0.5f, 1.6f, 62}, 1.0f},
      {"overlap below it", {0.0f, 0.9f, 60}, {0.5f, 1.5f, 62}, 0.5f},
      {"early and long overlap", {0.0f, 0.5f, 60}, {0.1f, 1.0f, 62}, 0.5f},
      {"a quarter beat in", {0.0f, 0.5f, 60}, {0.13f, 1.0f, 62}, 0.13f},
  };
  // In both cases called mostly overlapped, 0.4 of the next note's 0.48 s is covered. That blocks
  // the trim when it enters a full beat after the first, but not at 0.4 s. A quarter beat is 0.125
  // s, so 0.13 is late enough where 0.1 is not.
  for (const auto& c : cases) {
    Notes({c.note, c.next});
    TrimOverlaps(0);
    EXPECT_FLOAT_EQ(At(0).firstEnd, c.end) << c.name;
  }
}

TEST_F(OverlapTrimmingTest, HeldAndCarryingNotesPassTheSuccessorOver)
{
  // In the last two cases the first note, at 60, lies below the middle one at 64. A later note at
  // 58 is also below it and continues the lower line, so the end moves to 0.62; one at 66 does
  // not, and the end is 0.5.
  const struct {
    const char* name;
    std::vector<Span> notes;
    float end;
  } cases[] = {
      // A note between N and K ends inside N: K is another voice.
      {"a note ends inside", {{0.1f, 0.9f, 60}, {0.12f, 0.6f, 55}, {0.5f, 0.98f, 64}}, 0.9f},
      {"a note ends after the window", {{0.1f, 0.9f, 60}, {0.12f, 0.75f, 55}, {0.5f, 0.98f, 64}}, 0.5f},
      // J below K like N carries N's line: N ends where J starts.
      {"carried on below", {{0.1f, 0.9f, 60}, {0.5f, 0.98f, 64}, {0.62f, 1.03f, 58}}, 0.62f},
      {"the later note lies above", {{0.1f, 0.9f, 60}, {0.5f, 0.98f, 64}, {0.62f, 1.03f, 66}}, 0.5f},
  };
  for (const auto& c : cases) {
    Notes(c.notes);
    TrimOverlaps(0);
    EXPECT_FLOAT_EQ(At(0).firstEnd, c.end) << c.name;
  }
}

TEST_F(OverlapTrimmingTest, DisabledAndExcludedNotesTakeNoPart)
{
  AddInstrument(0, 3, 0x2);
  for (const bool firstLeftOut : {true, false}) {
    for (const bool muted : {true, false}) {
      // This pair would be cut to 0.5 if both notes took part, so an end still at 0.6 shows that
      // one was left out. It is rebuilt each round to remove the marks of the last.
      Notes({{0.0f, 0.6f, 60}, {0.5f, 1.0f, 62}});
      NoteRecord& out = At(firstLeftOut ? 0 : 1);
      if (muted) {
        // A note is muted through its analysis: the first candidate names instrument 3, which was
        // added as a muted one.
        out.analysis = std::make_unique<HarmonicRecord>();
        out.analysis->candidates[0].instrument = 3;
        out.analysisCount = 1;
      } else {
        // A segment count of -1 takes the note out of notation without muting it.
        out.notationSegments.count = -1;
      }
      TrimOverlaps(0);
      EXPECT_EQ(At(0).firstEnd, 0.6f) << firstLeftOut << muted;
    }
  }
}

TEST_F(OverlapTrimmingTest, ThresholdsOfTheMetres)
{
  const struct {
    int32_t numerator, denominator;
    // For a 2 s bar of 4/4 the step is 2 / 32 = 0.0625; 3/4 and 6/8 have 24 steps, about 0.083
    // each. The minimum offset is a sixth of the beat in 4/4 and 3/4 but a quarter in 6/8. The
    // neighbour limits are 1/2, 1, 2 and 8/3 steps.
    float beat, minimumOffset, longOverlap, step;
    std::array<float, 4> neighbour;
  } cases[] = {
      {4, 4, 0.5f, 0.0833333f, 0.4375f, 0.0625f, {0.03125f, 0.0625f, 0.125f, 0.1666667f}},
      {3, 4, 0.6666667f, 0.1111111f, 0.5833333f, 0.0833333f, {0.0416667f, 0.0833333f, 0.1666667f, 0.2222222f}},
      {6, 8, 1.0f, 0.25f, 0.875f, 0.0833333f, {0.0416667f, 0.0833333f, 0.1666667f, 0.2222222f}},
      {0, 0, 0.5f, 0.0833333f, 0.4375f, 0.0625f, {0.03125f, 0.0625f, 0.125f, 0.1666667f}},
  };
  for (const auto& c : cases) {
    // The neighbour limits are asked for with a bar length alone, so their metre has to come from
    // the track.
    SetTimeSignature(static_cast<uint16_t>(c.numerator), static_cast<uint16_t>(c.denominator));
    const OverlapThresholdValues values =
        OverlapThresholds(TimeSignatureValue::Create(c.numerator, c.denominator), 2.0f);
    EXPECT_NEAR(values.beat, c.beat, 1e-6f) << c.numerator << "/" << c.denominator;
    EXPECT_NEAR(values.minimumOffset, c.minimumOffset, 1e-6f);
    EXPECT_NEAR(values.longOverlap, c.longOverlap, 1e-6f);
    EXPECT_NEAR(values.longOverlapLimit, c.longOverlap, 1e-6f);
    EXPECT_NEAR(values.stepLength, c.step, 1e-6f);
    EXPECT_TRUE(values.hasStepGrid);
    const std::array<float, 4> neighbour = NoteNeighbourThresholds(2.0f);
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(neighbour[i], c.neighbour[i], 1e-6f) << i;
  }
  const OverlapThresholdValues noGrid = OverlapThresholds(TimeSignatureValue::Create(4, 64), 2.0f);
  EXPECT_FALSE(noGrid.hasStepGrid);
  EXPECT_EQ(noGrid.stepLength, 0.0f);
}

TEST_F(OverlapTrimmingTest, MinimumLengthAndTheOrigin)
{
  // The grid starts at 0.5, so the note from 0.2 has its notated start moved there while its
  // sounding start stays. In 4/4 with 2 s bars the step is 0.0625, and the 0.01 s note at 1.0
  // grows to 1.0625.
  SetBars(0, 0.5f, {2.5f, 4.5f});
  Notes({{0.2f, 1.0f, 60}, {1.0f, 1.01f, 62}, {3.0f, 3.2f, 64}, {4.6f, 4.61f, 65}});
  ExtendNotesToMinimum();
  EXPECT_EQ(At(0).firstStart, 0.5f);
  EXPECT_EQ(At(0).start, 0.2f);
  EXPECT_FLOAT_EQ(At(1).firstEnd, 1.0625f);
  EXPECT_FLOAT_EQ(At(2).firstEnd, 3.2f);
  EXPECT_FLOAT_EQ(At(3).firstEnd, 4.61f);  // after the last bar time

  SetTimeSignature(4, 64);  // no step grid: nothing changes
  // Set back to the short length, so that an extension would show; the same value then serves the
  // case without bars.
  At(1).firstEnd = 1.01f;
  ExtendNotesToMinimum();
  EXPECT_FLOAT_EQ(At(1).firstEnd, 1.01f);
  SetBars(0, 0.0f, {});
  SetTimeSignature(4, 4);
  ExtendNotesToMinimum();
  EXPECT_FLOAT_EQ(At(1).firstEnd, 1.01f);
}

TEST_F(OverlapTrimmingTest, UnusableMetresAndBarsTrimSoundly)
{
  const struct {
    const char* name;
    uint16_t numerator, denominator;
    std::vector<float> bars;
    Span note, next;
    float end;
  } cases[] = {
      {"0/0 reads as 4/4", 0, 0, {2.0f, 4.0f}, {0.0f, 0.6f, 60}, {0.5f, 1.0f, 62}, 0.5f},
      {"4/64 has no step grid", 4, 64, {2.0f, 4.0f}, {0.0f, 0.6f, 60}, {0.5f, 1.0f, 62}, 0.6f},
      {"after the last bar: its 1 s length", 4, 4, {2.0f, 3.0f}, {5.0f, 5.5f, 60}, {5.2f, 5.8f, 62}, 5.5f},
      {"after the last bar: 2 s bars trim it", 4, 4, {2.0f, 4.0f}, {5.0f, 5.5f, 60}, {5.2f, 5.8f, 62}, 5.2f},
      {"repeated bar times count as 2 s", 4, 4, {2.0f, 2.0f}, {3.0f, 3.6f, 60}, {3.5f, 4.0f, 62}, 3.5f},
      {"no bars count as 2 s", 4, 4, {}, {3.0f, 3.6f, 60}, {3.5f, 4.0f, 62}, 3.5f},
  };
  // Past the grid the last bar's length sets the limits. At 1 s the beat is 0.25 and the long
  // overlap about 0.219, so an overlap of 5.5 - 5.2 = 0.3 is kept; at 2 s the limit is 0.4375 and
  // the note is trimmed to 5.2.
  for (const auto& c : cases) {
    SetTimeSignature(c.numerator, c.denominator);
    SetBars(0, 0.0f, c.bars);
    Notes({c.note, c.next});
    TrimOverlaps(0);
    EXPECT_FLOAT_EQ(At(0).firstEnd, c.end) << c.name;
  }
  // Without a current track both calls have nothing to work on and must simply return.
  trackStore().current = -1;
  TrimOverlaps(-1);
  ExtendNotesToMinimum();
}

TEST_F(OverlapTrimmingTest, FirstNotesAndBarsAfterATime)
{
  Notes({{0.9998f, 2.0f, 60}, {0.99995f, 2.0f, 60}, {1.0f, 2.0f, 60}, {2.0f, 3.0f, 60}, {3.9f, 4.0f, 60},
         {4.0f, 5.0f, 60}, {6.5f, 7.0f, 60}});
  const StartOrder notes = AllNotesByStart();
  EXPECT_EQ(*FirstNoteAtOrAfter(1.0f, notes), 1u);  // 0.00005 before counts, 0.0002 before does not
  EXPECT_EQ(*FirstNoteAtOrAfter(0.9998f, notes), 0u);
  EXPECT_EQ(FirstNoteAtOrAfter(7.0f, notes), notes.end());
  EXPECT_EQ(*FirstNoteAtOrAfterBarLine(0, notes), 0u);
  // The answer is the note at 4.0, where bar 1 ends, not the one at 2.0, where it begins.
  EXPECT_EQ(*FirstNoteAtOrAfterBar(1, notes), 5u);
  // Bar 1 runs from 2.0 up to but not including 4.0, so the note at 3.9 belongs to it and the one
  // at 4.0 does not.
  const auto [first, last] = NotesOfBars(1, 1, notes);
  EXPECT_EQ(std::vector<uint32_t>(first, last), (std::vector<uint32_t>{3, 4}));
  const auto [none, noneEnd] = NotesOfBars(3, 1, notes);  // the end before the start: empty
  EXPECT_EQ(none, noneEnd);

  const struct {
    // A time on a bar line, or just after it, gives the bar that opens there, so 2.0 gives 1.
    // Times before the grid give 0, and both 100.0 and NaN end at the last bar.
    float time;
    int32_t bar;
  } bars[] = {{-1.0f, 0}, {2.0f, 1}, {2.00005f, 1}, {3.0f, 1}, {7.0f, 3}, {100.0f, 3}, {std::nanf(""), 3}};
  for (const auto& c : bars) EXPECT_EQ(FirstBarAfter(c.time), c.bar) << c.time;
  SetBars(0, 0.0f, {});
  EXPECT_EQ(FirstBarAfter(1.0f), 0);
}

TEST_F(OverlapTrimmingTest, NeighbourTestFindsShortNotesAtStartsAndEnds)
{
  const std::array<float, 4> thresholds = NoteNeighbourThresholds(2.0f);  // T[0] 0.03125, T[2] 0.125
  AddInstrument(0, 3, 0x2);
  const struct {
    const char* name;
    std::vector<Span> notes;
    uint32_t set, note;
    bool yes;
  } cases[] = {
      {"short note at c's start", {{1.0f, 2.0f, 60}, {1.01f, 1.1f, 62}, {1.2f, 2.0f, 64}}, 2, 0, true},
      {"long note at c's start", {{1.0f, 2.0f, 60}, {1.01f, 1.5f, 62}, {1.2f, 2.0f, 64}}, 2, 0, false},
      {"short note at the set's start", {{1.0f, 2.0f, 60}, {1.01f, 1.1f, 62}, {1.2f, 2.0f, 64}}, 0, 2, true},
      {"short note at c's end", {{0.0f, 1.0f, 60}, {0.5f, 1.2f, 62}, {1.15f, 1.22f, 64}}, 0, 1, true},
      {"long note at c's end", {{0.0f, 1.0f, 60}, {0.5f, 1.2f, 62}, {1.15f, 1.6f, 64}}, 0, 1, false},
      {"short note at the set's end", {{0.0f, 1.2f, 60}, {0.5f, 1.0f, 62}, {0.95f, 1.21f, 64}}, 0, 1, true},
  };
  // In the first case the neighbour starts 0.01 s after the note, within 0.03125, and lasts 0.09
  // s, under 0.125, so it counts. In the second it lasts 0.49 s and does not. The test holds for
  // either side, the given note or the chord set.
  for (const auto& c : cases) {
    Notes(c.notes);
    const auto chordSet = MakeChordSet({c.set});
    EXPECT_EQ(NoteNeighbourTest(0, thresholds, *chordSet, c.note), c.yes) << c.name;
  }
  // A muted neighbour at the end does not count.
  Notes({{0.0f, 1.2f, 60}, {0.5f, 1.0f, 62}, {0.95f, 1.21f, 64}});
  // These are the notes of the last case above, which answered yes, so the muting alone turns the
  // answer to no.
  At(2).analysis = std::make_unique<HarmonicRecord>();
  At(2).analysis->candidates[0].instrument = 3;
  At(2).analysisCount = 1;
  EXPECT_FALSE(NoteNeighbourTest(0, thresholds, *MakeChordSet({0}), 1));
  EXPECT_FALSE(NoteNeighbourTest(5, thresholds, *MakeChordSet({0}), 1));
}

}  // namespace
