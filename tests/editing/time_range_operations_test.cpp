// The time-range operations on note lists: the boundary cases of moving,
// copying, stretching, deleting, inserting and reversing, moves within a
// track with bars, copies into another track, refusals that change
// nothing, the bar limit, mixing in, pitch moves and the notes layer's
// hook.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "document/note_groups.h"
#include "document/note_list.h"
#include "notes/instrument_catalogue.h"
#include "editing/install_editing_hooks.h"
#include "editing/note_list_edits.h"
#include "editing/note_list_move_copy.h"
#include "editing/note_list_stretch.h"
#include "editing/range_grid.h"
#include "notes/editing_hooks.h"
#include "time_range_fixture.h"

namespace {

// Runs the time-range operations on small hand-made tracks and checks note times, bar ends, lists
// and recorded hook calls against values worked out by hand. Short edge cases sit in a table whose
// entries each carry a function, and one parameterized test runs them. The longer scenarios are
// separate tests on the same fixture, and each begins with fresh tracks and an empty call record.
// An operation takes the key of a note list, and its result is a key, a flag or a small struct,
// with a negative key for a refusal.
struct BoundaryCase {
  const char* name;
  std::function<void(TimeRangeTest&)> run;
};

// GoogleTest finds this overload by argument lookup and prints the case's name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const BoundaryCase& boundaryCase, std::ostream* out) { *out << boundaryCase.name; }

class TimeRangeBoundaryTest : public TimeRangeTest, public ::testing::WithParamInterface<BoundaryCase> {};

// A copy of [2, 4] into its own range snaps to its nearer end.
void CopyInsideOwnRange(float to, float placedAt)
{
  // The note starts 0.5 into the range, so its copy must start 0.5 after wherever the copied range
  // lands. For a target of 2.9, the start at 2 is 0.9 away and the end at 4 is 1.1 away, so the
  // copy lands at 2. A target of 3.1 lands at 4, and the tie at 3.0 goes to the start.
  TimeRangeTest::AddNote(0, 2.5f, 3.5f);
  const int32_t key = TimeRangeTest::Range(0, 2.0f, 4.0f);
  const int32_t copies = MoveCopyNoteList(key, -1, false, true, to);
  ASSERT_GE(copies, 0);
  // A copy gets a list of its own, so its key must differ from the source's.
  ASSERT_NE(copies, key);
  EXPECT_FLOAT_EQ(FindNoteList(copies)->start, placedAt);
  EXPECT_FLOAT_EQ(FindNoteList(copies)->end, placedAt + 2.0f);
  ExpectSpans(TimeRangeTest::Spans(0), {{2.5f, 3.5f}, {placedAt + 0.5f, placedAt + 1.5f}});
}

TEST_P(TimeRangeBoundaryTest, Holds)
{
  GetParam().run(*this);
}

const BoundaryCase kBoundaryCases[] = {
    {"CopyTo2_9LandsAt2", [](TimeRangeTest&) { CopyInsideOwnRange(2.9f, 2.0f); }},
    {"CopyTo3_1LandsAt4", [](TimeRangeTest&) { CopyInsideOwnRange(3.1f, 4.0f); }},
    {"CopyTo3_0LandsAt2", [](TimeRangeTest&) { CopyInsideOwnRange(3.0f, 2.0f); }},
    {"MoveToOwnStartChangesNothing",
     [](TimeRangeTest&) {
       TimeRangeTest::SetRegularBars(0, 4, 1.0f);
       TimeRangeTest::AddNote(0, 1.2f, 1.8f);
       const int32_t key = TimeRangeTest::Range(0, 1.0f, 2.0f);
       // The move still counts as done and returns the list's own key, though notes and bars stay
       // where they are.
       EXPECT_EQ(MoveCopyNoteList(key, -1, true, false, 1.0f), key);
       ExpectSpans(TimeRangeTest::Spans(0), {{1.2f, 1.8f}});
       ExpectTimes(TimeRangeTest::BarEnds(0), {1, 2, 3, 4});
     }},
    {"StretchToEarlierStartMapsBarsInside",
     [](TimeRangeTest&) {
       TimeRangeTest::SetRegularBars(0, 4, 1.0f);
       TimeRangeTest::AddNote(0, 1.0f, 2.0f);
       const int32_t key = TimeRangeTest::Range(0, 1.0f, 3.0f);
       // The end at 3 stays fixed while the length grows from 2 to 2.5, a factor of 1.25. A time t
       // maps to 3 - (3 - t) x 1.25, so the bar line and the note end at 2 both go to 1.75, and
       // the start at 1 goes to 0.5.
       ASSERT_TRUE(StretchNoteListToStart(key, true, 0.5f));
       const std::vector<float> bars = TimeRangeTest::BarEnds(0);
       EXPECT_NEAR(bars[1], 1.75f, 1e-5);
       EXPECT_FLOAT_EQ(bars[2], 3.0f);
       ExpectSpans(TimeRangeTest::Spans(0), {{0.5f, 1.75f}});
       EXPECT_FLOAT_EQ(FindNoteList(key)->start, 0.5f);
     }},
    {"StretchToLengthZeroKeepsOneFrame",
     [](TimeRangeTest&) {
       TimeRangeTest::AddNote(0, 1.0f, 3.0f);
       const int32_t key = TimeRangeTest::Range(0, 1.0f, 3.0f);
       // A length of zero is raised to one frame less a millisecond, 0.01 - 0.001 = 0.009 s, so
       // the note keeps a positive length and ends at 1.009.
       const StretchResult result = StretchNoteListToLength(key, false, 0.0f);
       ASSERT_TRUE(result.done);
       EXPECT_NEAR(result.end - 1.0f, TimeRangeTest::kFrame - 0.001f, 1e-6);
       ExpectSpans(TimeRangeTest::Spans(0), {{1.0f, 1.0f + TimeRangeTest::kFrame - 0.001f}});
     }},
    {"DeleteWithCloseGapRemovesInnerBars",
     [](TimeRangeTest&) {
       TimeRangeTest::SetRegularBars(0, 6, 1.0f);
       TimeRangeTest::AddNote(0, 2.5f, 3.0f);
       TimeRangeTest::AddNote(0, 5.0f, 5.5f);
       const int32_t key = TimeRangeTest::Range(0, 2.0f, 4.0f);
       // Closing the gap takes 2 s out: the note at 5 moves to 3, and six bars become four. The
       // recorded shift starts at bar index 1, the bar ending at 2.0, with a count of -2 for the
       // two bars removed.
       ASSERT_TRUE(DeleteNoteListNotes(key, true));
       ExpectSpans(TimeRangeTest::Spans(0), {{3.0f, 3.5f}});
       ExpectTimes(TimeRangeTest::BarEnds(0), {1, 2, 3, 4});
       EXPECT_EQ(timeRangeCalls().shifted, (std::vector<BarObjectCall>{{1, -2, 0}}));
     }},
    {"InsertTimeRepeatsBarLinesInTheGap",
     [](TimeRangeTest&) {
       TimeRangeTest::SetBars(0, 0.0f, {1.0f, 2.5f, 4.0f});
       TimeRangeTest::AddNote(0, 2.2f, 2.8f);
       const int32_t key = TimeRangeTest::Range(0, 2.0f, 3.0f);
       // The gap is as long as the range, 1 s, and opens at 2. The line at 2.5 moves to 3.5 and is
       // repeated at 2.5 inside the gap, the line at 4 moves to 5, and the note at 2.2 moves to
       // 3.2. The returned list covers the gap.
       const int32_t gap = InsertTimeAtList(key, true, true);
       ASSERT_GE(gap, 0);
       ExpectTimes(TimeRangeTest::BarEnds(0), {1.0f, 2.5f, 3.5f, 5.0f});
       ExpectSpans(TimeRangeTest::Spans(0), {{3.2f, 3.8f}});
       EXPECT_FLOAT_EQ(FindNoteList(gap)->start, 2.0f);
       EXPECT_FLOAT_EQ(FindNoteList(gap)->end, 3.0f);
     }},
    {"MirroredReverseReflectsNotes",
     [](TimeRangeTest&) {
       TimeRangeTest::SetRegularBars(0, 4, 1.0f);
       TimeRangeTest::AddNote(0, 1.0f, 1.5f);
       const int32_t key = TimeRangeTest::Range(0, 0.0f, 4.0f);
       // Mirroring the range [0, 4] maps t to 4 - t, so the note's end at 1.5 becomes its start at
       // 2.5 and its start at 1 becomes its end at 3. The evenly spaced bars map onto themselves.
       ASSERT_TRUE(ReverseNoteList(key, true));
       ExpectSpans(TimeRangeTest::Spans(0), {{2.5f, 3.0f}});
       ExpectTimes(TimeRangeTest::BarEnds(0), {1, 2, 3, 4});
     }},
};

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, TimeRangeBoundaryTest, ::testing::ValuesIn(kBoundaryCases),
                         [](const ::testing::TestParamInfo<BoundaryCase>& info) { return info.param.name; });

// Bars of one second from 0 to 6; notes a in [1, 2], b and c in [2, 4], d
// in [4, 5].
class MoveWithinTrackTest : public TimeRangeTest {
 protected:
  void SetUp() override
  {
    // The base setup has to run first, because it prepares the tracks that the bars and notes are
    // added to.
    TimeRangeTest::SetUp();
    SetRegularBars(0, 6, 1.0f);
    AddNote(0, 1.0f, 1.5f);
    AddNote(0, 2.2f, 2.8f);
    AddNote(0, 3.2f, 3.8f);
    AddNote(0, 4.5f, 5.0f);
  }
};

TEST_F(MoveWithinTrackTest, MovingLaterSendsTheJumpedMaterialBack)
{
  const int32_t key = Range(0, 1.0f, 2.0f);
  // The range [1, 2] lands at [3, 4], and the two seconds it jumps over slide back by its length
  // of 1 s: 2.2 becomes 1.2 and 3.2 becomes 2.2. The note at 4.5 lies beyond the destination and
  // stays.
  ASSERT_EQ(MoveCopyNoteList(key, -1, true, false, 3.0f), key);
  ExpectSpans(Spans(0), {{1.2f, 1.8f}, {2.2f, 2.8f}, {3.0f, 3.5f}, {4.5f, 5.0f}});
  ExpectTimes(BarEnds(0), {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(timeRangeCalls().moved, (std::vector<BarObjectCall>{{0, 2, 1}}));
  EXPECT_FLOAT_EQ(FindNoteList(key)->start, 3.0f);
  EXPECT_FLOAT_EQ(FindNoteList(key)->end, 4.0f);
  // The moved note is still the list's, at its new index.
  ASSERT_EQ(FindNoteList(key)->count, 1);
  // Moving may renumber the notes, so the list's item has to be followed to the note that now
  // starts at 3.0.
  EXPECT_FLOAT_EQ(Note(0, FindNoteList(key)->items[0]).start, 3.0f);
}

TEST_F(MoveWithinTrackTest, MovingABarLaterLandsItAtTheDestinationBar)
{
  // Moving the bar by index gives the same spans as moving the list over [1, 2] to 3.0 in the test
  // above.
  ASSERT_TRUE(MoveCopyBars(0, 1, 1, 3, -1, false));
  ExpectSpans(Spans(0), {{1.2f, 1.8f}, {2.2f, 2.8f}, {3.0f, 3.5f}, {4.5f, 5.0f}});
  ExpectTimes(BarEnds(0), {1, 2, 3, 4, 5, 6});
}

TEST_F(MoveWithinTrackTest, MovingEarlierSendsTheJumpedMaterialForward)
{
  const int32_t key = Range(0, 4.0f, 5.0f);
  // The opposite direction: the note at 4.5 goes back by 2 s to 2.5, and the notes between 2 and 4
  // go forward by the moved length, 2.2 to 3.2 and 3.2 to 4.2.
  ASSERT_EQ(MoveCopyNoteList(key, -1, true, false, 2.0f), key);
  ExpectSpans(Spans(0), {{1.0f, 1.5f}, {2.5f, 3.0f}, {3.2f, 3.8f}, {4.2f, 4.8f}});
  ExpectTimes(BarEnds(0), {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(timeRangeCalls().moved, (std::vector<BarObjectCall>{{3, 1, 1}}));
}

TEST_F(TimeRangeTest, CopyIntoAnotherTrackMakesNewNotesInCopiedGroups)
{
  SetRegularBars(0, 4, 1.0f);
  const uint16_t instrument = FindOrAddCatalogueInstrument(u"Kazoo", RGBColor{}, 9, 1);
  ASSERT_NE(instrument, kNoInstrument);
  AddInstrument(0, instrument, 0);
  const uint32_t a = AddToneNote(0, 1.0f, 1.5f, instrument);
  const uint32_t b = AddToneNote(0, 1.5f, 2.0f, instrument);
  // Both sources start with flags 0x61. The copy is expected to hold 0x01, so the 0x60 bits must
  // not be carried over.
  for (const uint32_t n : {a, b}) Note(0, n).flags = 0x60 | 0x01;
  MakeGroup(0, 1, {a, b});
  const int32_t other = Range(0, 1.0f, 1.5f);
  // The items are saved by value before the copy, so that the check at the end can show that a
  // second list on the source track was left alone.
  const std::vector<uint32_t> otherItems = Items(*FindNoteList(other));
  const int32_t key = Range(0, 1.0f, 2.0f);

  // Copying the range from 1.0 to 0.5 shifts everything by -0.5, so the notes at 1.0 and 1.5
  // arrive at 0.5 and 1.0 on track 1.
  const int32_t copies = MoveCopyNoteList(key, 1, true, true, 0.5f);
  ASSERT_GE(copies, 0);
  const NoteList& made = *FindNoteList(copies);
  ASSERT_EQ(made.count, 2);
  EXPECT_EQ(NoteListTrack(made), 1);
  ExpectSpans(Spans(1), {{0.5f, 1.0f}, {1.0f, 1.5f}});
  const NoteRecord& first = Note(1, made.items[0]);
  const NoteRecord& second = Note(1, made.items[1]);
  // Copies get ids that differ from the source's and from each other, but they share one nonzero
  // group id, with a group record on the destination track that holds both.
  EXPECT_NE(first.analysis->noteId, Note(0, a).analysis->noteId);
  EXPECT_NE(first.analysis->noteId, second.analysis->noteId);
  EXPECT_EQ(first.flags, 0x01u);
  EXPECT_NE(first.groupId, 0);
  EXPECT_EQ(first.groupId, second.groupId);
  const NoteGroupRecord* group = TrackAt(1)->noteGroups.get();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->items.size(), 2u);
  const TrackRecord& destination = *TrackAt(1);
  // The destination track had no entry for this instrument, so the copy has to bring one along for
  // the notes to refer to.
  EXPECT_TRUE(std::any_of(destination.instruments.get(), destination.instruments.get() + destination.instrumentCount,
                          [&](const TrackInstrumentEntry& entry) { return entry.instrument == instrument; }));
  // The bar line at the copied range's start went along, a bar closes the
  // copies, and the source kept its notes and its other list.
  ExpectTimes(BarEnds(1), {0.5f, 1.5f});
  ExpectSpans(Spans(0), {{1.0f, 1.5f}, {1.5f, 2.0f}});
  EXPECT_EQ(Items(*FindNoteList(other)), otherItems);
  EXPECT_FLOAT_EQ(FindNoteList(other)->start, 1.0f);
}

TEST_F(TimeRangeTest, MovingARangeIntoAnotherTrackTakesTheListAlong)
{
  SetRegularBars(0, 4, 1.0f);
  AddToneNote(0, 1.2f, 1.8f);
  AddToneNote(0, 2.2f, 2.8f);
  const int32_t key = Range(0, 1.0f, 2.0f);

  // The note keeps its offset of 0.2 within the range, so it goes from 1.2 to 0.7. The same key
  // now names a list on track 1.
  ASSERT_EQ(MoveCopyTimeRange(key, 1, false, 0.5f), key);
  const NoteList& list = *FindNoteList(key);
  EXPECT_EQ(NoteListTrack(list), 1);
  EXPECT_FLOAT_EQ(list.start, 0.5f);
  EXPECT_FLOAT_EQ(list.end, 1.5f);
  ExpectSpans(Spans(1), {{0.7f, 1.3f}});
  // The source closed the gap: its bar line at 1.0 went and the rest moved
  // back by a second.
  ExpectSpans(Spans(0), {{1.2f, 1.8f}});
  ExpectTimes(BarEnds(0), {1, 2, 3});
}

TEST_F(TimeRangeTest, StretchesOfAnEmptyRangeAreRefused)
{
  SetRegularBars(0, 4, 1.0f);
  AddNote(0, 2.0f, 2.5f);
  // The range is half a millisecond long, which the stretches treat as empty. Each of the four
  // calls below must refuse and leave notes, bars and the list's bounds as they were.
  const int32_t key = NoteListFromTimeRange(0, true, 2.0f, 2.0005f);
  const std::vector<NoteSpan> spans = Spans(0);

  EXPECT_FALSE(StretchNoteListToStart(key, true, 1.0f));
  const StretchResult toEnd = StretchNoteListToEnd(key, true, 3.0f);
  EXPECT_FALSE(toEnd.done);
  // A refused stretch reports the list's present end, not the requested one.
  EXPECT_FLOAT_EQ(toEnd.end, 2.0005f);
  EXPECT_FALSE(StretchNoteListToLength(key, true, 1.0f).done);
  EXPECT_FALSE(StretchTimeRangeEnd(key, 3.0f));
  EXPECT_EQ(Spans(0), spans);
  ExpectTimes(BarEnds(0), {1, 2, 3, 4});
  EXPECT_FLOAT_EQ(FindNoteList(key)->end, 2.0005f);
}

TEST_F(TimeRangeTest, CopyIntoAFullTrackIsRefusedWithNothingChanged)
{
  SetRegularBars(1, 2, 1.0f);
  // One slot is left free on the destination, so copying two notes must fail as a whole rather
  // than place the first.
  ASSERT_TRUE(WVSetNumNotes(1, 0, kMaxNotesPerArray - 1));
  AddNote(0, 0.2f, 0.4f);
  AddNote(0, 0.6f, 0.8f);
  const int32_t key = Range(0, 0.0f, 1.0f);
  // Counts the lists by walking the chain that starts at the selection. An equal count afterwards
  // shows that the refused copies left no list behind.
  const int32_t lists = [] {
    int32_t count = 0;
    for (const NoteList* list = &NoteSelection(); list != nullptr; list = list->next.get()) ++count;
    return count;
  }();

  EXPECT_EQ(MoveCopyNoteList(key, 1, true, true, 0.5f), -1);
  EXPECT_EQ(MoveCopyNoteList(key, 1, true, false, 0.5f), -1);
  EXPECT_EQ(TrackAt(1)->noteArrays[0].count, kMaxNotesPerArray - 1);
  ExpectTimes(BarEnds(1), {1, 2});
  ExpectSpans(Spans(0), {{0.2f, 0.4f}, {0.6f, 0.8f}});
  int32_t after = 0;
  for (const NoteList* list = &NoteSelection(); list != nullptr; list = list->next.get()) ++after;
  EXPECT_EQ(after, lists);
  // One slot is left: a single note still fits.
  EXPECT_GE(MoveCopyNote(0, 0, 1, true, 0.0f), 0);
  // The copy before this one took the last slot, so the same call is now refused.
  EXPECT_EQ(MoveCopyNote(0, 0, 1, true, 0.0f), -1);
}

TEST_F(TimeRangeTest, InsertsAndCopiesStopAtTheBarLimit)
{
  SetRegularBars(0, kMaxBars - 1, 0.5f);
  AddNote(0, 1.0f, 1.2f);
  // Repeating bars 2 to 4 asks for three more bars where only one fits. The insert still succeeds
  // and the count stops at the limit.
  EXPECT_TRUE(InsertBars(0, 2, 4));
  EXPECT_EQ(TrackAt(0)->barCount, kMaxBars);

  SetRegularBars(0, kMaxBars - 1, 0.5f);
  const int32_t key = Range(0, 0.0f, 2.0f);
  // The copied range spans four bars of 0.5 s with room for one. The copy is made all the same,
  // and the bar count ends at the limit.
  EXPECT_GE(MoveCopyNoteList(key, -1, true, true, 10.0f), 0);
  EXPECT_EQ(TrackAt(0)->barCount, kMaxBars);
}

TEST_F(TimeRangeTest, InsertBarsTakesOffTheBarsItsLookupAdded)
{
  SetRegularBars(0, 3, 1.0f);
  // Bar 3 has to be made to be found; the insert then repeats it, and the
  // made one goes again: one bar more than before, not two.
  EXPECT_TRUE(InsertBars(0, 3, 3));
  ExpectTimes(BarEnds(0), {1, 2, 3, 4});
  ASSERT_FALSE(timeRangeCalls().shifted.empty());
  // The three bars grow to four for the lookup and to five by the insert. Taking off index 4
  // leaves four, and this is the last shift announced.
  EXPECT_EQ(timeRangeCalls().shifted.back(), (BarObjectCall{4, -1, 0}));
}

TEST_F(TimeRangeTest, MixInStretchesTheCopiesToTheNewEnd)
{
  AddToneNote(0, 1.0f, 1.5f);
  AddToneNote(0, 1.5f, 2.5f);  // crosses the range's end: its copy is cut
  const int32_t key = Range(0, 1.0f, 2.0f);
  // The range's 1 s is spread over the 2 s from 4 to 6. The note [1, 1.5] becomes [4, 5], and the
  // second one, cut at 2.0, becomes [5, 6]. The source note keeps its full length.
  const int32_t copies = MixInNoteList(key, 1, 4.0f, 6.0f);
  ASSERT_GE(copies, 0);
  ExpectSpans(Spans(1), {{4.0f, 5.0f}, {5.0f, 6.0f}});
  EXPECT_FLOAT_EQ(FindNoteList(copies)->end, 6.0f);
  ExpectSpans(Spans(0), {{1.0f, 1.5f}, {1.5f, 2.5f}});
}

TEST_F(TimeRangeTest, ReverseWithoutMirrorKeepsTheTimes)
{
  SetRegularBars(0, 4, 1.0f);
  AddNote(0, 1.0f, 1.5f);
  const int32_t key = Range(0, 0.0f, 4.0f);
  ASSERT_TRUE(ReverseNoteList(key, false));
  ExpectSpans(Spans(0), {{1.0f, 1.5f}});
}

TEST_F(TimeRangeTest, PitchMovesCutTheListFirstAndDragEachNote)
{
  AddToneNote(0, 0.5f, 1.5f);
  AddToneNote(0, 1.2f, 1.8f);
  for (uint32_t n = 0; n < 2; ++n) Note(0, n).pitch = 60.0f;
  const int32_t key = Range(0, 1.0f, 2.0f);

  // The note [0.5, 1.5] is cut at the range's start, and only the piece from 1.0 on is dragged
  // together with the second note. That makes three notes but two drags.
  ASSERT_TRUE(AdjustNoteListPitch(key, 2.0f));
  ExpectSpans(Spans(0), {{0.5f, 1.0f}, {1.0f, 1.5f}, {1.2f, 1.8f}});
  ASSERT_EQ(timeRangeCalls().pitchDrags.size(), 2u);
  for (const auto& [note, semitones] : timeRangeCalls().pitchDrags) {
    EXPECT_GE(Note(0, note).start, 1.0f);
    EXPECT_FLOAT_EQ(semitones, 2.0f);
  }

  // Without this the first operation's drags would be checked again along with the new ones.
  timeRangeCalls().pitchDrags.clear();
  ASSERT_TRUE(SetNoteListPitch(key, 200.0f));  // clamped into the note band
  for (const auto& [note, semitones] : timeRangeCalls().pitchDrags) {
    // The fake adds the requested semitones to the present pitch, so reaching the highest pitch
    // shows that the drag was computed from the clamped target and not from 200.
    EXPECT_FLOAT_EQ(Note(0, note).pitch, AnalysisTiming.highestNotePitch);
  }
}

TEST_F(TimeRangeTest, InstrumentDuplicationReachesTheRangeCopy)
{
  InstallEditingHooks();
  AddNote(0, 1.0f, 1.5f);
  const int32_t key = Range(0, 1.0f, 2.0f);
  const int32_t copies = notes::editingHooks().MoveCopyTimeRange(key, -1, true, 3.0f);
  // The hooks are global and the fixture's TearDown does not reset these. They are cleared before
  // the first assertion that could leave the test early.
  notes::editingHooks() = {};
  ASSERT_GE(copies, 0);
  ExpectSpans(Spans(0), {{1.0f, 1.5f}, {3.0f, 3.5f}});
}

TEST_F(TimeRangeTest, BarLookups)
{
  SetBars(0, 0.5f, {1.0f, 2.0f, 3.0f});
  // A time before the grid's start gives -1, a time on a bar line gives the bar that starts there,
  // and a time past the last line gives the bar count.
  EXPECT_EQ(BarIndexAfterTime(0, 0.2f), -1);
  EXPECT_EQ(BarIndexAfterTime(0, 1.0f), 1);
  EXPECT_EQ(BarIndexAfterTime(0, 5.0f), 3);
  int32_t first = 0;
  int32_t last = 0;
  BarsInRange(0, first, last, 0.5f, 2.0f);
  // The grid's start at 0.5 counts as -1 and the line at 1.0 as 0, while the line at 2.0, on the
  // range's end, is left out. A range without bar lines gives a first above its last, as 3 and -2
  // below.
  EXPECT_EQ(first, -1);
  EXPECT_EQ(last, 0);
  BarsInRange(0, first, last, 3.5f, 4.0f);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(last, -2);
  // This lookup gives the bars that contain the two times: 1.2 lies in bar 1, from 1 to 2, and 2.5
  // in bar 2, from 2 to 3.
  SelectedBarRange(0, first, last, 1.2f, 2.5f);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 2);
  float start = 0.0f;
  float end = 0.0f;
  // The grid has bars 0 to 2 and its last one is 1 s long, so bar 3 would run from 3 to 4 and bar
  // 4 from 4 to 5.
  ASSERT_TRUE(BarBounds(0, 4, start, end, 0.0f));  // extends the grid at its last bar's length
  EXPECT_FLOAT_EQ(start, 4.0f);
  EXPECT_FLOAT_EQ(end, 5.0f);
}

}  // namespace
