// The selection queries: the edit span of notes and time ranges, the bars a
// note list covers and a time's place within its bar, and the hook entries
// through which the lower layers reach them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../support/note_track_fixture.h"
#include "audio/editing_hooks.h"
#include "document/editing_hooks.h"
#include "document/interaction_hooks.h"
#include "document/note_list.h"
#include "document/note_selection.h"
#include "editing/install_editing_hooks.h"
#include "editing/selection_queries.h"
#include "editing/view_hooks.h"
#include "notes/editing_hooks.h"

namespace {

// Sets up notes, bar lines and a selection on track 0, then compares the queries' answers with
// times worked out by hand. The queries read shared state (the note selection, the selection modes
// and the hook tables), so a test sets these first and the fixture resets modes and hooks around
// it. In the selection a time of -1 means unset; in the tables of expected values -2 stands for
// the Rip's duration. The last test repeats some queries through the installed hooks to show that
// the lower layers get the same answers.
class SelectionQueriesTest : public NoteTrackTest {
 protected:
  void SetUp() override
  {
    NoteTrackTest::SetUp();
    selectionModes() = {};
    editing::viewHooks() = {};
    TrackRecord& record = *TrackAt(0);
    // 2000 frames of 0.01 s make 20 s, well past the notes and bar lines used here, so a fallback
    // to the duration cannot be mistaken for another result.
    record.secondsPerFrame = 0.01;
    record.frameCount = 2000;
    record.timeSignatureNumerator = 4;
    duration_ = static_cast<float>(RipDurationSeconds(0));
  }

  void TearDown() override
  {
    // Modes and hooks are shared by the whole process; a replaced bar time or an installed hook
    // would otherwise reach the next test.
    selectionModes() = {};
    editing::viewHooks() = {};
    notes::editingHooks() = {};
    audio::editingHooks() = {};
    NoteTrackTest::TearDown();
  }

  // Adds notes starting at the times (each 0.5 s long) and selects those
  // with the given positions.
  static std::vector<uint32_t> AddNotes(const std::vector<float>& starts)
  {
    std::vector<uint32_t> indices;
    for (const float start : starts) indices.push_back(AddNote(0, start, start + 0.5f));
    return indices;
  }

  static void Select(const std::vector<uint32_t>& notes, float start = -1.0f, float end = -1.0f)
  {
    NoteList& selection = NoteSelection();
    // The item buffer only grows; count says how many entries are valid, and older ones may remain
    // behind it.
    if (selection.items.size() < notes.size()) selection.items.resize(notes.size());
    std::copy(notes.begin(), notes.end(), selection.items.begin());
    selection.count = static_cast<int32_t>(notes.size());
    selection.start = start;
    selection.end = end;
  }

  float duration_ = 0.0f;
};

TEST_F(SelectionQueriesTest, EditSpanFollowsTheTimeRangeOrTheSelectedNotesWithFallbacks)
{
  AddNotes({1.0f, 3.0f, 2.0f});
  struct Case {
    const char* what;
    uint8_t timeRange;
    std::vector<uint32_t> selected;
    float rangeStart, rangeEnd;
    bool toEnd;
    float wantStart;  // -2: the Rip's duration
    float wantEnd;
  };
  const std::vector<Case> cases = {
      {"nothing, start fallback 0", 0, {}, -1, -1, false, 0.0f, -2},
      {"nothing, start fallback the duration", 0, {}, -1, -1, true, -2, -2},
      // Lowest index for the start, highest index for the end, not list order
      // nor time order.
      {"notes by index", 0, {2, 1, 0}, -1, -1, true, 1.0f, 2.5f},
      {"time range", 1, {0}, 4.0f, 6.0f, true, 4.0f, 6.0f},
      {"unset time range falls back", 1, {0}, -1, -1, false, 0.0f, -2},
      {"unset time range, to end", 1, {}, -1, -1, true, -2, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Select(c.selected, c.rangeStart, c.rangeEnd);
    selectionModes().timeRange = c.timeRange;
    // In time range mode an unset range goes straight to the fallback: note 0 is selected in one
    // row, yet the span is 0 to the duration, not 1.0 to 1.5. The argument changes only the
    // start's fallback; where notes or a range give a start, it has no effect.
    EXPECT_FLOAT_EQ(EditStartTime(c.toEnd), c.wantStart == -2 ? duration_ : c.wantStart);
    EXPECT_FLOAT_EQ(EditEndTime(), c.wantEnd == -2 ? duration_ : c.wantEnd);
  }
}

TEST_F(SelectionQueriesTest, HasSelectionCountsNotesOrATimeRangeOfSomeLength)
{
  AddNotes({1.0f});
  struct Case {
    std::vector<uint32_t> selected;
    float start, end;
    bool rangeAllowed, want;
  };
  // A range counts only when the caller allows it, its start is set and its end lies after its
  // start; selected notes count either way.
  const std::vector<Case> cases = {
      {{0}, -1, -1, false, true},   {{}, 1.0f, 2.0f, false, false}, {{}, 1.0f, 2.0f, true, true},
      {{}, 1.0f, 1.0f, true, false}, {{}, -1.0f, 2.0f, true, false},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(k);
    Select(cases[k].selected, cases[k].start, cases[k].end);
    EXPECT_EQ(HasSelection(cases[k].rangeAllowed), cases[k].want);
  }
}

TEST_F(SelectionQueriesTest, FitSelectionTimeRangeCoversTheNotesAndAlwaysMarksATimeRange)
{
  Select({});
  NoteSelection().start = 2.0f;
  NoteSelection().end = 3.0f;
  // With true the old range of 2 to 3 s is dropped first. No notes are selected to give a new one,
  // so both ends become unset, yet the mode is still switched on.
  FitSelectionTimeRange(true);
  EXPECT_EQ(NoteSelection().start, -1.0f);
  EXPECT_EQ(NoteSelection().end, -1.0f);
  EXPECT_EQ(selectionModes().timeRange, 1);

  const std::vector<uint32_t> notes = AddNotes({4.0f, 1.0f, 2.5f});
  Select({notes[0], notes[2]});
  FitSelectionTimeRange(true);
  // Notes 0 and 2 cover 4.0 to 4.5 and 2.5 to 3.0 s. Note 1 at 1.0 s is not selected and must not
  // pull the start down.
  EXPECT_FLOAT_EQ(NoteSelection().start, 2.5f);
  EXPECT_FLOAT_EQ(NoteSelection().end, 4.5f);

  // A present range is widened, never narrowed.
  Select({notes[2]}, 0.5f, 2.7f);
  FitSelectionTimeRange(false);
  EXPECT_FLOAT_EQ(NoteSelection().start, 0.5f);
  EXPECT_FLOAT_EQ(NoteSelection().end, 3.0f);
}

TEST_F(SelectionQueriesTest, BarSpanOfNotesMatchesHandWorkedSpans)
{
  struct Case {
    const char* what;
    std::vector<float> bars;  // empty: no bar lines
    uint16_t numerator;
    std::vector<float> starts;
    float tolerance;
    float start, end;  // -2: the Rip's duration
    int32_t firstBar, count;
  };
  const std::vector<float> bars = {2.0f, 4.0f, 6.0f, 8.0f};
  const std::vector<Case> cases = {
      {"0.02 s before a line, with tolerance", bars, 4, {3.98f}, 1.0f, 4.0f, 6.0f, 2, 1},
      {"0.02 s before a line, without", bars, 4, {3.98f}, 0.0f, 2.0f, 4.0f, 1, 1},
      {"an unset signature reads as four beats", bars, 0, {3.98f}, 1.0f, 4.0f, 6.0f, 2, 1},
      // Only note starts count: the second note ends past 6 s.
      {"three bars from the origin", bars, 4, {1.0f, 5.0f}, 0.0f, 0.0f, 6.0f, 0, 3},
      {"after the last line", bars, 4, {8.5f}, 0.0f, 8.0f, -2, 4, 1},
      {"no bar lines", {}, 4, {3.0f}, 1.0f, 0.0f, -2, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied for each row, so that the new notes are numbered from 0 and none are left from the
    // row before.
    ASSERT_TRUE(WVSetNumNotes(0, 0, 0));
    SetBars(0, 0.0f, c.bars);
    TrackAt(0)->timeSignatureNumerator = c.numerator;
    Select(AddNotes(c.starts));
    float start = 0, end = 0;
    int32_t first = 0, count = 0;
    // A null list stands for the current selection. Bar 0 runs from the origin to the first line,
    // so four lines make five bars, the last reaching to the Rip's end.
    BarSpanOfNotes(start, end, first, count, c.tolerance, nullptr);
    EXPECT_FLOAT_EQ(start, c.start);
    EXPECT_FLOAT_EQ(end, c.end == -2 ? duration_ : c.end);
    EXPECT_EQ(first, c.firstBar);
    EXPECT_EQ(count, c.count);
  }
}

TEST_F(SelectionQueriesTest, BarSpanOfAnEmptyListLeavesTheBarsAlone)
{
  SetRegularBars(0, 4, 2.0f);
  AddNotes({1.0f});
  std::unique_ptr<NoteList> empty = NewNoteList(0, 0, 0);
  float start = 5, end = 5;
  int32_t first = 77, count = 77;
  BarSpanOfNotes(start, end, first, count, 1.0f, empty.get());
  EXPECT_EQ(start, -1.0f);
  EXPECT_EQ(end, -1.0f);
  // Only the times are reset to -1; the bar outputs keep what the caller put in, so a caller must
  // check the times before using them.
  EXPECT_EQ(first, 77);
  EXPECT_EQ(count, 77);
}

TEST_F(SelectionQueriesTest, BarPositionAtTimeIsTheFractionBetweenTheShownLines)
{
  SetBars(0, 0.0f, {2.0f, 4.0f, 6.0f});
  EXPECT_FLOAT_EQ(BarPositionAtTime(false, 3.0f), 0.5f);
  EXPECT_FLOAT_EQ(BarPositionAtTime(false, 0.5f), 0.25f);
  EXPECT_EQ(BarPositionAtTime(false, 6.5f), 0.0f);  // after the last line
  // The longest track is the one with the most lines.
  SetBars(1, 0.0f, {1.0f, 2.0f, 3.0f, 4.0f});
  // Track 1 has four lines against three and is chosen: 2.5 s is halfway from 2 to 3. Track 0
  // would give 0.25.
  EXPECT_FLOAT_EQ(BarPositionAtTime(true, 2.5f), 0.5f);

  // The shown times count, and a line shown at -1 gives 0.
  editing::viewHooks().DisplayedBarTime = [](int32_t, float time) { return time + 1.0f; };
  // The lines now show at 3, 5 and 7 s, so 4.0 s is halfway through a bar, where the stored times
  // would put it on a line.
  EXPECT_FLOAT_EQ(BarPositionAtTime(false, 4.0f), 0.5f);
  editing::viewHooks().DisplayedBarTime = [](int32_t, float time) { return time == 2.0f ? -1.0f : time; };
  EXPECT_EQ(BarPositionAtTime(false, 3.0f), 0.0f);
}

TEST_F(SelectionQueriesTest, BarPositionAtTimeOfTwoLinesAtOneTimeIsZero)
{
  SetBars(0, 2.0f, {2.0f, 4.0f});  // the origin and the first line coincide
  const float position = BarPositionAtTime(false, 1.0f);
  // The first bar has no length, so dividing by it would give an infinity or NaN.
  EXPECT_TRUE(std::isfinite(position));
  EXPECT_EQ(position, 0.0f);
}

TEST_F(SelectionQueriesTest, SelectedBarBoundsAreTheLowestAndHighestSelectedBar)
{
  int32_t low = -1, high = -1;
  SelectedBarBounds(low, high);
  // With no bars selected both outputs are still written, replacing the -1 they came in with.
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 0);
  document::interactionHooks().SelectedBars = [](int32_t* bars, int32_t capacity) -> int32_t {
    const int32_t chosen[] = {5, 2, 9};
    std::copy(chosen, chosen + std::min(3, capacity), bars);
    return 3;
  };
  SelectedBarBounds(low, high);
  // The hook lists the bars as 5, 2, 9, so the bounds have to be searched for; the first and last
  // entries would give 5 and 9.
  EXPECT_EQ(low, 2);
  EXPECT_EQ(high, 9);
}

TEST_F(SelectionQueriesTest, InstalledHooksReachTheQueries)
{
  InstallEditingHooks();
  const std::vector<uint32_t> notes = AddNotes({1.0f, 3.0f});
  Select(notes);
  notes::editingHooks().FitSelectionTimeRange(true);
  EXPECT_FLOAT_EQ(NoteSelection().start, 1.0f);
  EXPECT_FLOAT_EQ(NoteSelection().end, 3.5f);

  SetRegularBars(0, 4, 2.0f);
  float start = 0, end = 0;
  int32_t first = 0, count = 0;
  document::editingHooks().BarSpanOfNotes(start, end, first, count, 0.0f, nullptr);
  EXPECT_FLOAT_EQ(start, 0.0f);
  EXPECT_FLOAT_EQ(end, 4.0f);
  EXPECT_EQ(count, 2);

  // The fit above switched time range mode on; it is cleared so that the span comes from the
  // selected notes.
  selectionModes().timeRange = 0;
  EXPECT_FLOAT_EQ(audio::editingHooks().EditStartTime(true), 1.0f);
  EXPECT_FLOAT_EQ(audio::editingHooks().EditEndTime(), 3.5f);
}

}  // namespace
