// The RipList drop area on the panes' fixture with the area switched on:
// the copy count, the positions under the pointer, the drop into bars,
// gaps and new Rips with its undo step and bar budget, the strip's press
// and drag, its fading, the target as a reference into the RipList, and
// what the two drawing passes produce.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "audio/engine_activity.h"
#include "audio/interaction_hooks.h"
#include "document/harmonic_record.h"
#include "document/note_selection.h"
#include "document/rip_list.h"
#include "document/scripting_hooks.h"
#include "document/track_store.h"
#include "document/undo_restore.h"
#include "interaction/note_drag.h"
#include "interaction/shell_hooks.h"
#include "interaction/view_layout.h"
#include "interaction/view_menu_layout.h"
#include "panes/drop_area.h"
#include "panes/drop_area_drawing.h"
#include "panes/mixes_pane_layout.h"
#include "panes/riplist_selection.h"
#include "panes_fixture.h"
#include "platform/folders.h"
#include "view/quad_batch.h"
#include "view/smooth_scroll_zoom.h"
#include "view/time_axis.h"

namespace {

// Checks how a captured note drag turns into copies in another Rip. The fixture swaps global hooks
// for recording fakes, and the drop itself lives in globals such as DropTarget, DropDestBar,
// DropInsertGap and CopyCount. Pointer tests let UpdateCopyToBarsCount fill these globals. Drop
// tests capture a note, write the globals directly, run ApplyCopyToBars and compare notes and bar
// ends. Drawing tests read the same state back as quads and texts. Because the state outlives a
// test, SetUp and TearDown both reset it.
constexpr int32_t kUnitWidth = 7;
// The strip: the main rectangle {50, 0, 700, 800}, the status area from 676.
constexpr int32_t kStripTop = 669;
constexpr int32_t kStripBottom = 673;
// Two rows below the strip's top, because the rows 669 and 670 do not count as a hit.
constexpr int32_t kOnStrip = 671;
constexpr int32_t kMiddle = 400;

// What the fakes were told and what they answer. A queued nullopt and an empty queue both make the
// text prompt report a cancel.
struct Recorded {
  std::deque<std::optional<std::u16string>> answers;
  std::vector<std::string> barShifts;
  std::vector<int32_t> tools;
  bool playing = false;
  int32_t stops = 0;
};

// The fakes are lambdas without captures, so they reach their state through this function's static
// object. SetUp assigns an empty record to it, which keeps one test's calls out of the next.
Recorded& recorded()
{
  static Recorded record;
  return record;
}

struct Span {
  float start;
  float end;
  // Exact float comparison works here because the expected times are multiples of half a second,
  // which binary floats hold without rounding.
  friend bool operator==(const Span&, const Span&) = default;
};

void PrintTo(const Span& span, std::ostream* out) { *out << "[" << span.start << ", " << span.end << "]"; }

}  // namespace

class DropAreaTest : public PanesTest {
 protected:
  static constexpr int32_t kSource = 0;  // entry 0, the current Rip
  static constexpr int32_t kTarget = 1;

  // The old hooks and layout are saved before anything is replaced. The area must be switched on
  // before LayoutRipListDropText runs, since a layout with it off leaves a strip of no height. The
  // target and drag resets come last, so a test starts with nothing held.
  void SetUp() override
  {
    PanesTest::SetUp();
    // The values follow the field order of Saved, so a new field needs its value at the same place
    // here and its own line in TearDown.
    saved_ = {MenuLayout, viewLayout().main, PaneTextWidth, dropAreaCalls(), ripListPlaybackCalls()};
    recorded() = {};
    CreateSharedFolders(false);
    PaneTextWidth = [](FTTextureFont*, const Text16* text) {
      return static_cast<int32_t>(Text16Length(text)) * kUnitWidth;
    };
    viewLayout().main = {50, 0, 700, 800};
    MenuLayout.statusArea = {676, 0, 705, 800};
    // The selection's time span, as the interaction layer installs it.
    audio::interactionHooks().NoteSetTimeSpan = NoteSetTimeSpan;
    dropAreaCalls().StartMouseTool = [](int32_t kind) { recorded().tools.push_back(kind); };
    // Stopping also clears the playing flag, so a later query sees playback ended, and the count
    // shows how many times a stop was asked for.
    ripListPlaybackCalls() = {[] { return recorded().playing; },
                              [] {
                                ++recorded().stops;
                                recorded().playing = false;
                              },
                              [] { return int32_t{-1}; }};
    interaction::shellHooks().AskForText = [](const Text16*, Text16* answer, int32_t capacity) {
      std::optional<std::u16string> next;
      if (!recorded().answers.empty()) {
        next = recorded().answers.front();
        recorded().answers.pop_front();
      }
      if (!next) return false;
      Text16CopyView(answer, static_cast<size_t>(capacity), *next);
      return true;
    };
    // Joins key, bar and count into one string, so two bars inserted at bar 4 read as "<key> 4 2"
    // and a test can compare the whole list of calls at once.
    document::scriptingHooks().ShiftBarObjects = [](uint32_t key, int32_t bar, int32_t count) {
      recorded().barShifts.push_back(std::to_string(key) + " " + std::to_string(bar) + " " + std::to_string(count));
    };
    for (int32_t i = 0; i < kRipCount; ++i) {
      RipListEntry& entry = ripList().entries[static_cast<size_t>(i)];
      Text16FromUtf8(entry.name, kRipNameCapacity, "Rip" + std::to_string(i));
      entry.length = 8.0f;
      TrackAt(RipTrack(i))->frameCount = 1000;  // 10 s: room to scroll
    }
    DropAreaEnabled = true;
    ASSERT_TRUE(LayoutRipListDropText());
    ResetDropArea();
    ResetDropTarget();
    draggedNotes() = {};
    noteDrag().mode = kDragNone;
  }

  // Resets the drop state first, then puts the saved hooks and layout back, and leaves the base
  // fixture for last because SetUp started with it.
  void TearDown() override
  {
    DropAreaEnabled = false;
    ResetDropArea();
    ResetDropTarget();
    draggedNotes() = {};
    noteDrag().mode = kDragNone;
    WaveDataTaskActive = 0;
    document::scriptingHooks() = {};
    interaction::shellHooks() = {};
    audio::interactionHooks() = {};
    MenuLayout = saved_.menu;
    viewLayout().main = saved_.main;
    PaneTextWidth = saved_.measure;
    dropAreaCalls() = saved_.calls;
    ripListPlaybackCalls() = saved_.playback;
    ResetRipListReferences();
    PanesTest::TearDown();
  }

  // The current Rip's note [0.5, 1.5] (bar 0 of 2 s) is selected and
  // captured by a note drag, which then leaves it at [5.5, 6.5].
  static void DragSourceNote()
  {
    // The capture must come before the move: it remembers the note at [0.5, 1.5], which is the
    // place a drop copies from and puts the dragged note back to.
    ClearSelection(false);
    ASSERT_TRUE(SelectNote(0, false, nullptr, nullptr));
    CaptureDraggedNotes(false);
    ASSERT_TRUE(draggedNotes().held);
    ASSERT_EQ(draggedNotes().barCount, 1);
    MoveTo(Note(RipTrack(kSource), 0), 5.5f);
    noteDrag().mode = kDragMoveNotes;
  }

  static void MoveTo(NoteRecord& note, float start)
  {
    // The length is taken before start is overwritten. The three pairs of times change together,
    // so the note looks moved and not stretched.
    const float length = note.end - note.start;
    note.start = note.firstStart = note.unstretchedStart = start;
    note.end = note.firstEnd = note.unstretchedEnd = start + length;
  }

  // A release over the strip with these positions and this many copies.
  static bool Drop(int32_t entry, int32_t bar, int32_t gap, int32_t copies)
  {
    // Writes the state that pointer movement would have left, so the drop can be tested without
    // any geometry. A bar and a gap exclude each other, with -1 for the one not meant, and entry
    // -1 stands for no target Rip.
    DropTarget = {entry, -1};
    DropActive = true;
    DropDestBar = bar;
    DropInsertGap = gap;
    CopyCount = copies;
    return ApplyCopyToBars();
  }

  static std::vector<Span> Notes(int32_t track)
  {
    // Reads the first note array of the track and sorts by start, so a test does not depend on
    // where a drop places its new records in the array.
    std::vector<Span> spans;
    const NoteArray& notes = TrackAt(track)->noteArrays[0];
    for (int32_t i = 0; i < notes.count; ++i) spans.push_back({notes.notes[i].start, notes.notes[i].end});
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    return spans;
  }

  static std::vector<float> BarEnds(int32_t track)
  {
    const TrackRecord& record = *TrackAt(track);
    // The braces pick the vector's iterator constructor, as pointers cannot become floats. A
    // barCount of 0 gives an empty vector.
    return {record.barEnds.get(), record.barEnds.get() + record.barCount};
  }

  static uint32_t Key(int32_t entry) { return ripList().entries[static_cast<size_t>(entry)].key; }

  // Keeps the time t at the view's middle for a target that is not current.
  static void CentreSavedPosition(int32_t entry, float t)
  {
    // The saved position is the time at the view's left edge, so half the view's width, 400 pixels
    // turned into seconds, is taken off t.
    ripList().entries[static_cast<size_t>(entry)].viewPosition = t - kMiddle / PixelsPerSecond();
  }

 private:
  struct Saved {
    MenuBarLayout menu;
    LongRect main;
    PaneTextMeasurer measure;
    DropAreaCalls calls;
    RipListPlaybackCalls playback;
  } saved_{};
};

// --- The copy count ----------------------------------------------------------

struct CountCase {
  int32_t dx;
  int32_t spanBars;
  int32_t copies;
};

TEST(DropCopyCountTest, FollowsTheCurveAndTheBarLimit)
{
  // One more copy comes with each 16 pixels beyond 32, up to 8. From there four steps double the
  // count: step 10 gives 14, step 11 gives 16, step 15 gives 32. The result is capped at 256
  // divided by the span's bars, rounded down, so 3 bars allow 85.
  const CountCase cases[] = {
      {-200, 1, 1}, {0, 1, 1},     {47, 1, 1},     {48, 1, 2},     {32 + 16 * 6, 1, 7},  {32 + 16 * 7, 1, 8},
      {32 + 16 * 10, 1, 14},       {32 + 16 * 11, 1, 16},          {32 + 16 * 14, 1, 28},
      {32 + 16 * 15, 1, 32},       {32 + 16 * 18, 1, 56},          {32 + 16 * 19, 1, 64},
      {32 + 16 * 22, 1, 112},      {32 + 16 * 23, 1, 128},         {32 + 16 * 26, 1, 224},
      {32 + 16 * 27, 1, 256},      {5000, 1, 256}, {32 + 16 * 7, 4, 8}, {5000, 4, 64}, {5000, 3, 85},
      // A span without bars counts as one bar.
      {5000, 0, 256}, {32 + 16 * 7, 0, 8},
  };
  for (const CountCase& c : cases) {
    EXPECT_EQ(CopyCountForOffset(c.dx, c.spanBars), c.copies) << "dx " << c.dx << ", " << c.spanBars << " bars";
  }
}

TEST_F(DropAreaTest, PointerFindsThePositionThenCountsCopiesGoingRight)
{
  DropTarget = {kTarget, -1};
  CentreSavedPosition(kTarget, 5.0f);
  draggedNotes().barCount = 1;
  const std::vector<DropBlock> blocks = DropStripBlocks();
  ASSERT_EQ(blocks.size(), 4u);
  // Five pixels inside the block of bar 1, which is why the first hit below must report bar 1 and
  // no gap.
  const int32_t press = blocks[1].x + 5;

  EXPECT_FALSE(UpdateCopyToBarsCount(press, kStripTop - 20)) << "off the strip";
  ASSERT_TRUE(UpdateCopyToBarsCount(press, kOnStrip));
  EXPECT_EQ(DropDestBar, 1);
  EXPECT_EQ(DropInsertGap, -1);
  EXPECT_EQ(CopyCount, 1);
  EXPECT_TRUE(DropActive);

  // An offset of 32 + 16 * 7 = 144 pixels from the press makes 8 copies. The pointer is far past
  // bar 1 by now, but the position is looked up at the start and then kept.
  EXPECT_TRUE(UpdateCopyToBarsCount(press + 32 + 16 * 7, kOnStrip));
  EXPECT_EQ(CopyCount, 8);
  EXPECT_EQ(DropDestBar, 1) << "the position stays where it was found";
  EXPECT_TRUE(UpdateCopyToBarsCount(press + 2000, kStripTop - 100)) << "several copies keep the drop active";
  EXPECT_EQ(CopyCount, 256);
  // With four bars in the span the same offset stops at 64 copies, which again makes 256 bars.
  draggedNotes().barCount = 4;
  EXPECT_TRUE(UpdateCopyToBarsCount(press + 2000, kStripTop - 100));
  EXPECT_EQ(CopyCount, 64);

  // Going back takes two calls. This one still passes because the previous call left 64 copies,
  // and it lowers the count to 1. The next call finds one copy off the strip and clears the drop.
  EXPECT_TRUE(UpdateCopyToBarsCount(press, kStripTop - 100));
  EXPECT_EQ(CopyCount, 1);
  EXPECT_FALSE(UpdateCopyToBarsCount(press, kStripTop - 100)) << "one copy off the strip ends the drop";
  EXPECT_EQ(DropDestBar, -1);
  EXPECT_EQ(CopyCount, 0);
  EXPECT_FALSE(DropActive);
}

// --- Positions -----------------------------------------------------------------

struct PositionCase {
  int32_t x;
  int32_t bar;
  int32_t gap;
};

TEST_F(DropAreaTest, PositionsUnderThePointer)
{
  // The view's middle time 5.0 s lies 1 s into bar 2: bar 2 starts 20
  // pixels left of the middle, after two blocks of 40 and two gaps of 20.
  DropTarget = {kTarget, -1};
  CentreSavedPosition(kTarget, 5.0f);
  EXPECT_EQ(DropStripOrigin(), kMiddle - 140);
  // The strip shows 20 pixels per second, so a 2 s bar is 40 wide. From the origin 260, bar 0
  // covers 260 to 299 and gap 1 covers 300 to 319. Left of the origin is gap 0, and from 480, past
  // bar 3, it is gap 4.
  const PositionCase cases[] = {
      {200, -1, 0}, {259, -1, 0}, {260, 0, -1}, {299, 0, -1}, {300, -1, 1}, {319, -1, 1},
      {400, 2, -1}, {479, 3, -1}, {480, -1, 4}, {1000, -1, 4},
  };
  for (const PositionCase& c : cases) {
    // Both start at 0 so that an expected -1 proves the call wrote it.
    int32_t bar = 0;
    int32_t gap = 0;
    DropInsertPosition(c.x, kOnStrip, bar, gap);
    EXPECT_EQ(bar, c.bar) << "x " << c.x;
    EXPECT_EQ(gap, c.gap) << "x " << c.x;
  }
  int32_t bar = 0;
  int32_t gap = 0;
  DropInsertPosition(400, kStripTop + 1, bar, gap);
  // A sum of -2 stands for both being -1, neither bar nor gap.
  EXPECT_EQ(bar + gap, -2) << "the strip's top two rows find nothing";

  TrackAt(RipTrack(kTarget))->barCount = 0;
  DropInsertPosition(400, kOnStrip, bar, gap);
  EXPECT_EQ(bar, -1);
  EXPECT_EQ(gap, 0) << "a target without bars";

  ResetDropTarget();
  DropInsertPosition(400, kOnStrip, bar, gap);
  EXPECT_EQ(bar + gap, -2) << "no target, no drop";
  DropActive = true;
  DropInsertPosition(400, kOnStrip, bar, gap);
  EXPECT_EQ(gap, 0) << "dropping without a target";
}

TEST_F(DropAreaTest, CurrentTargetFollowsTheViewScroll)
{
  DropTarget = {kSource, -1};
  SetTimeAxisScroll(5.0f * PixelsPerSecond() - kMiddle);
  // Confirms that the scroll was taken as asked and not limited, as the origin below is worked out
  // from exactly this value.
  ASSERT_FLOAT_EQ(GetTimeAxis().scroll, 5.0f * PixelsPerSecond() - kMiddle);
  EXPECT_EQ(DropStripOrigin(), kMiddle - 140);
  ResetDropTarget();
  EXPECT_EQ(DropStripOrigin(), kMiddle) << "without a target the strip's middle";
}

// --- The drop ----------------------------------------------------------------------

TEST_F(DropAreaTest, DropIntoTheLastGapAppendsBarsAndMovesNothing)
{
  DragSourceNote();
  // Gap 4 lies behind the fourth bar, at 8 s. The two copies get new bars [8, 10] and [10, 12],
  // and the note keeps its 0.5 s offset in each, giving 8.5 and 10.5. The dragged position 5.5
  // plays no part.
  ASSERT_TRUE(Drop(kTarget, -1, 4, 2));
  const int32_t target = RipTrack(kTarget);
  EXPECT_EQ(BarEnds(target), (std::vector<float>{2, 4, 6, 8, 10, 12}));
  EXPECT_EQ(Notes(target), (std::vector<Span>{{0.5f, 1.5f}, {8.5f, 9.5f}, {10.5f, 11.5f}}));
  EXPECT_EQ(recorded().barShifts, (std::vector<std::string>{std::to_string(Key(kTarget)) + " 4 2"}));
  EXPECT_EQ(Notes(RipTrack(kSource)), (std::vector<Span>{{0.5f, 1.5f}})) << "the dragged note back in place";
  EXPECT_EQ(trackStore().current, RipTrack(kSource));
  EXPECT_TRUE(IsRipListEntryModified(kTarget));
}

TEST_F(DropAreaTest, DropIntoAMiddleGapMovesLaterNotesAndBars)
{
  const int32_t target = RipTrack(kTarget);
  AddNote(target, 4.5f, 5.0f);
  DragSourceNote();
  // Gap 2 is at 4 s and two bars of 2 s go in there. The note at 4.5 therefore moves by 4 s to
  // 8.5, the copies land at 4.5 and 6.5, and the note at 0.5 before the gap stays.
  ASSERT_TRUE(Drop(kTarget, -1, 2, 2));
  EXPECT_EQ(BarEnds(target), (std::vector<float>{2, 4, 6, 8, 10, 12}));
  EXPECT_EQ(Notes(target), (std::vector<Span>{{0.5f, 1.5f}, {4.5f, 5.5f}, {6.5f, 7.5f}, {8.5f, 9.0f}}));
  EXPECT_EQ(recorded().barShifts, (std::vector<std::string>{std::to_string(Key(kTarget)) + " 2 2"}))
      << "the scripts are told once, at the gap";
}

TEST_F(DropAreaTest, DropOntoBarZeroOfARipWithoutBarsExtendsItsGrid)
{
  TrackRecord& source = *TrackAt(RipTrack(kSource));
  source.timeSignatureNumerator = 3;
  source.timeSignatureDenominator = 4;
  TrackRecord& target = *TrackAt(RipTrack(kTarget));
  // A target with neither bars nor a numerator has no grid of its own, so it gets two bars as long
  // as the source's and the source's 3/4. Its existing note stays beside the first copy.
  target.barCount = 0;
  target.timeSignatureNumerator = 0;
  DragSourceNote();
  ASSERT_TRUE(Drop(kTarget, 0, -1, 2));
  EXPECT_EQ(BarEnds(RipTrack(kTarget)), (std::vector<float>{2, 4}));
  EXPECT_EQ(Notes(RipTrack(kTarget)), (std::vector<Span>{{0.5f, 1.5f}, {0.5f, 1.5f}, {2.5f, 3.5f}}));
  EXPECT_EQ(target.timeSignatureNumerator, 3);
  EXPECT_EQ(target.timeSignatureDenominator, 4);
}

TEST_F(DropAreaTest, CopiesStretchToTheirDestinationBars)
{
  // Bar 1 runs from 2 to 6 s, twice as long as the source bar, so offsets double: 0.5 becomes 2 +
  // 1 = 3 and 1.5 becomes 2 + 3 = 5. No bar is added, hence no call to the scripts.
  SetBars(RipTrack(kTarget), 0.0f, {2, 6, 8, 10});
  DragSourceNote();
  ASSERT_TRUE(Drop(kTarget, 1, -1, 1));
  EXPECT_EQ(Notes(RipTrack(kTarget)), (std::vector<Span>{{0.5f, 1.5f}, {3.0f, 5.0f}}));
  EXPECT_TRUE(recorded().barShifts.empty());
}

TEST_F(DropAreaTest, HighlightedTargetTakesTheNotesOnceAtTheirTimes)
{
  ripList().entries[kTarget].flags |= kRipEntryHighlighted;
  DragSourceNote();
  // Bar 2 and four copies are asked for, yet a highlighted target ignores both: the notes arrive
  // once at 0.5 to 1.5 and the bars stay as they were.
  ASSERT_TRUE(Drop(kTarget, 2, -1, 4));
  EXPECT_EQ(Notes(RipTrack(kTarget)), (std::vector<Span>{{0.5f, 1.5f}, {0.5f, 1.5f}}));
  EXPECT_EQ(BarEnds(RipTrack(kTarget)), (std::vector<float>{2, 4, 6, 8}));
}

TEST_F(DropAreaTest, EveryDropIsOneUndoStepOfTheTarget)
{
  // Undo finds notes again by the ids of their records.
  const int32_t target = RipTrack(kTarget);
  NoteRecord& kept = Note(target, 0);
  kept.analysis = std::make_unique<HarmonicRecord>();
  kept.analysis->noteId = TakeNoteId();
  kept.analysisCount = 1;
  DragSourceNote();
  ASSERT_TRUE(Drop(kTarget, 1, -1, 3));
  ASSERT_EQ(Notes(target).size(), 4u);
  // Undo works on the current track while the step belongs to the target, so the target is made
  // current first. One Undo must take back all three copies.
  trackStore().current = target;
  ASSERT_TRUE(CanUndo());
  Undo(true);
  EXPECT_EQ(Notes(target), (std::vector<Span>{{0.5f, 1.5f}}));
  EXPECT_FALSE(CanUndo()) << "one step";
}

TEST_F(DropAreaTest, DropBeyondTheBarLimitChangesNothing)
{
  const int32_t target = RipTrack(kTarget);
  SetRegularBars(target, kMaxBars - 2, 2.0f);
  struct Case {
    int32_t bar;
    int32_t gap;
  };
  // Three copies of one bar need kMaxBars + 1 bars in each case: at the end, at the front, and
  // onto the first bar past the last. The drop still returns true and puts the dragged note back,
  // but it must not leave part of the copies behind.
  for (const Case c : {Case{-1, kMaxBars - 2}, Case{-1, 0}, Case{kMaxBars - 2, -1}}) {
    DragSourceNote();
    EXPECT_TRUE(Drop(kTarget, c.bar, c.gap, 3));
    EXPECT_EQ(TrackAt(target)->barCount, kMaxBars - 2);
    EXPECT_EQ(Notes(target), (std::vector<Span>{{0.5f, 1.5f}}));
    EXPECT_EQ(Notes(RipTrack(kSource)), (std::vector<Span>{{0.5f, 1.5f}}));
    trackStore().current = target;
    EXPECT_FALSE(CanUndo()) << "no step stored";
    // The next pass selects and captures its note in the current Rip, so the source has to be
    // current again.
    trackStore().current = RipTrack(kSource);
  }
  EXPECT_TRUE(recorded().barShifts.empty());
}

TEST_F(DropAreaTest, ShortSpanCopiesNothing)
{
  DragSourceNote();
  // A span of a tenth of a second is too short to copy. The drop still counts as handled, and the
  // dragged note returns to 0.5.
  draggedNotes().spanEnd = draggedNotes().spanStart + 0.1f;
  ASSERT_TRUE(Drop(kTarget, 0, -1, 1));
  EXPECT_EQ(Notes(RipTrack(kTarget)), (std::vector<Span>{{0.5f, 1.5f}}));
  EXPECT_EQ(Notes(RipTrack(kSource)), (std::vector<Span>{{0.5f, 1.5f}}));
}

TEST_F(DropAreaTest, EmptyCaptureLeavesTheDraggedNotesWhereTheyAre)
{
  DragSourceNote();
  // Without captured notes there is no remembered place to return to, so the source note stays at
  // 5.5 and the target gains nothing.
  draggedNotes().notes.clear();
  draggedNotes().held = false;
  ASSERT_TRUE(Drop(kTarget, 0, -1, 1));
  EXPECT_EQ(Notes(RipTrack(kSource)), (std::vector<Span>{{5.5f, 6.5f}}));
  EXPECT_EQ(Notes(RipTrack(kTarget)), (std::vector<Span>{{0.5f, 1.5f}}));
}

TEST_F(DropAreaTest, DropWithoutTargetNamesANewRip)
{
  DragSourceNote();
  // The first prompt is cancelled: no Rip is added and the target stays at -1, but the dragged
  // note still goes back. The second prompt gets a name, and the new Rip is appended at index
  // kRipCount and becomes the target.
  recorded().answers.push_back(std::nullopt);
  ASSERT_TRUE(Drop(-1, -1, 0, 1));
  EXPECT_EQ(ripList().Count(), kRipCount) << "cancelled";
  EXPECT_EQ(DropTarget.entry, -1);
  EXPECT_EQ(Notes(RipTrack(kSource)), (std::vector<Span>{{0.5f, 1.5f}}));

  DragSourceNote();
  recorded().answers.push_back(u"Loops");
  ASSERT_TRUE(Drop(-1, -1, -1, 1));
  ASSERT_EQ(ripList().Count(), kRipCount + 1);
  EXPECT_EQ(DropTarget.entry, kRipCount);
  EXPECT_EQ(DropTargetName(), u"Loops");
  const int32_t track = DropTargetTrack();
  ASSERT_GE(track, 0);
  EXPECT_EQ(TrackAt(track)->noteArrays[0].count, 1);
  EXPECT_EQ(Notes(RipTrack(kSource)), (std::vector<Span>{{0.5f, 1.5f}}));
}

// --- The strip's press and drag --------------------------------------------

TEST_F(DropAreaTest, DoublePressSelectsTheTargetAndCentresTheBar)
{
  DropTarget = {kTarget, -1};
  CentreSavedPosition(kTarget, 5.0f);
  DropActive = true;
  DropAreaPress(400, kOnStrip, true);
  EXPECT_EQ(ripList().current, kTarget);
  EXPECT_EQ(trackStore().current, RipTrack(kTarget));
  EXPECT_TRUE(recorded().tools.empty());
  // The press found bar 2 ([4, 6]) after the selection moved the view.
  EXPECT_FLOAT_EQ(SmoothScroll.target, ScaleByViewZoom(std::max(0.0f, 5.0f - kMiddle / PixelsPerSecond())));
}

TEST_F(DropAreaTest, SinglePressDragsTheStripWithinTheTarget)
{
  DropTarget = {kSource, -1};
  ripList().entries[kSource].viewPosition = 3.0f;
  recorded().playing = true;
  ResetSmoothScroll();
  DropAreaPress(400, kOnStrip, false);
  EXPECT_EQ(recorded().stops, 1);
  EXPECT_EQ(recorded().tools, (std::vector<int32_t>{kDropStripTool}));
  EXPECT_FLOAT_EQ(DropStripPosition, 3.0f);
  // Dragging left moves forward in time: 40 pixels at 20 per second add 2 s to the 3.0 held since
  // the press. For the current Rip this goes to the smooth scroll target, and for another Rip to
  // its saved position.
  DragDropStrip(-40);
  EXPECT_FLOAT_EQ(SmoothScroll.target, ScaleByViewZoom(5.0f)) << "the current Rip's view follows";

  DropTarget = {kTarget, -1};
  ripList().entries[kTarget].viewPosition = 3.0f;
  DropAreaPress(400, kOnStrip, false);
  EXPECT_EQ(recorded().stops, 1) << "a target that is not current stops nothing";
  EXPECT_EQ(recorded().tools.size(), 2u);
  // Offsets count from the press and do not add up, so 20 after -40 gives 3 - 1 = 2 and not 4. The
  // far offsets would reach -47 and 53, and are limited to 0 and 8.
  const struct {
    int32_t dx;
    float position;
  } steps[] = {{-40, 5.0f}, {20, 2.0f}, {1000, 0.0f}, {-1000, 8.0f}};
  for (const auto& step : steps) {
    DragDropStrip(step.dx);
    EXPECT_FLOAT_EQ(ripList().entries[kTarget].viewPosition, step.position) << "dx " << step.dx;
  }

  ResetDropTarget();
  recorded().tools.clear();
  DropAreaPress(400, kOnStrip, false);
  EXPECT_TRUE(recorded().tools.empty()) << "no target, no press";
}

// --- Fading ----------------------------------------------------------------------

TEST_F(DropAreaTest, StripAlphaFollowsDragsTargetAndPointer)
{
  struct Case {
    const char* name;
    int32_t dragMode;
    bool target;
    int32_t pointerY;
    int32_t alpha;
  };
  // Above the strip the alpha drops by 80 over ten rows, below it by 64 over two, and it ends at
  // 32. A note drag, a strip drag or a target holds it at 160 wherever the pointer is. A strip
  // drag appears as a mode of 10 plus the tool number.
  const Case cases[] = {
      {"pointer on the strip", kDragNone, false, kOnStrip, 160},
      {"10 above", kDragNone, false, kStripTop - 10, 80},
      {"far above", kDragNone, false, kStripTop - 100, 32},
      {"2 below", kDragNone, false, kStripBottom + 1, 96},
      {"note drag", kDragMoveNotes, false, kStripTop - 100, 160},
      {"strip drag", 10 + kDropStripTool, false, kStripTop - 100, 160},
      {"target", kDragNone, true, kStripTop - 100, 160},
  };
  for (const Case& c : cases) {
    noteDrag().mode = c.dragMode;
    DropTarget = c.target ? DropTargetRef{kTarget, -1} : DropTargetRef{};
    // This call hands the pointer's height to the fading, so it must precede the alpha query.
    UpdateCopyToBarsCount(0, c.pointerY);
    EXPECT_EQ(DropStripAlpha(), c.alpha) << c.name;
  }
  // The target from the last case is still set and would give 160, so this shows that a running
  // engine task takes precedence.
  WaveDataTaskActive = 1;
  EXPECT_EQ(DropStripAlpha(), 32) << "engine busy";
}

// --- The target as a reference -------------------------------------------------

TEST_F(DropAreaTest, TargetFollowsTheRipList)
{
  DropTarget = {kTarget, -1};
  EXPECT_TRUE(MustStayLoaded(kTarget, nullptr));
  EXPECT_FALSE(MustStayLoaded(2, nullptr));
  RipListEntryMoved(kTarget, 2);
  EXPECT_EQ(DropTarget.entry, 2);
  // Moving entry 0 to place 2 shifts the entries between down by one, so the target goes from 2 to
  // 1. Removing entry 0 then makes it 0, and removing the target itself ends at -1.
  RipListEntryMoved(0, 2);
  EXPECT_EQ(DropTarget.entry, 1);
  RipListEntryRemoved(0);
  EXPECT_EQ(DropTarget.entry, 0);
  RipListEntryRemoved(0);
  EXPECT_EQ(DropTarget.entry, -1);
  DropTarget = {kTarget, -1};
  ResetRipListReferences();
  EXPECT_EQ(DropTarget.entry, -1);
}

// --- Drawing ---------------------------------------------------------------------

class DropAreaDrawingTest : public DropAreaTest {
 protected:
  // The target is set after the base SetUp, which clears it. Three bars of 2 s leave room on the
  // strip to show bars beyond the last one.
  void SetUp() override
  {
    DropAreaTest::SetUp();
    ASSERT_TRUE(AllocateQuadBatch());
    SetRegularBars(RipTrack(kTarget), 3, 2.0f);
    DropTarget = {kTarget, -1};
    CentreSavedPosition(kTarget, 3.0f);  // 1 s into bar 1: bar 0 at 320
    draggedNotes().barCount = 1;
  }

  void TearDown() override
  {
    FreeQuadBatch();
    DropAreaTest::TearDown();
  }

  struct Quad {
    LongRect rect;
    uint32_t argb;
    friend bool operator==(const Quad&, const Quad&) = default;
  };

  // Runs the pass that fills the batch and turns the vertices back into rectangles, four to a
  // quad. Vertices 0 and 2 are opposite corners, and the colour is read from the first vertex
  // alone.
  static std::vector<Quad> DrawFill()
  {
    int32_t count = 0;
    DrawRipListDropArea(0, count);
    std::vector<Quad> quads;
    for (int32_t i = 0; i < count; i += 4) {
      const BatchVertex& a = QuadBatch[i];
      const BatchVertex& c = QuadBatch[i + 2];
      const uint32_t argb = static_cast<uint32_t>(a.alpha) << 24 | static_cast<uint32_t>(a.red) << 16 |
                            static_cast<uint32_t>(a.green) << 8 | a.blue;
      quads.push_back({{static_cast<int32_t>(a.y), static_cast<int32_t>(a.x), static_cast<int32_t>(c.y),
                        static_cast<int32_t>(c.x)},
                       argb});
    }
    return quads;
  }

  static std::vector<std::u16string> Texts()
  {
    std::vector<std::u16string> texts;
    for (const DropAreaText& text : CollectDropAreaTexts()) texts.push_back(text.text);
    return texts;
  }
};

void PrintTo(const LongRect& r, std::ostream* out)
{
  *out << "{" << r.top << ", " << r.left << ", " << r.bottom << ", " << r.right << "}";
}

TEST_F(DropAreaDrawingTest, ThreeBarTargetShowsItsBlocksAndName)
{
  // Blocks are drawn two pixels wider on both sides than their bars, so bar 0 at 320 to 360
  // becomes 318 to 362. The alpha 0xa0 is the 160 of a strip with a target.
  const std::vector<Quad> expected = {
      {{kStripTop, 0, kStripBottom, 800}, 0xa01f2877},
      {{kStripTop, 318, kStripBottom, 362}, 0xa05c63a6},
      {{kStripTop, 378, kStripBottom, 422}, 0xa05c63a6},
      {{kStripTop, 438, kStripBottom, 482}, 0xa05c63a6},
  };
  EXPECT_EQ(DrawFill(), expected);
  const std::vector<DropAreaText> texts = CollectDropAreaTexts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[1].text, u"2");
  EXPECT_EQ(texts[1].rect, (LongRect{kStripTop, 380, kStripBottom, 420}));
  EXPECT_EQ(texts[3].text, u"Rip1");
  EXPECT_EQ(texts[3].rect, (LongRect{kStripTop, 320 - 16 - 4 * kUnitWidth, kStripBottom, 304}))
      << "right-aligned before the first block";
  EXPECT_EQ(DropHintImage().image, -1);
}

TEST_F(DropAreaDrawingTest, DropOntoABarWidensTheDestinationRange)
{
  noteDrag().mode = kDragMoveNotes;
  DropActive = true;
  // Three copies from bar 1 cover bars 1 to 3, although the target ends with bar 2. Bar 3 is
  // therefore drawn as a fourth block at 500 to 540, and destination blocks grow by four pixels
  // sideways and two rows up and down.
  DropDestBar = 1;
  CopyCount = 3;
  const std::vector<Quad> quads = DrawFill();
  ASSERT_EQ(quads.size(), 5u) << "fill, three bars and one beyond the last";
  EXPECT_EQ(quads[0].rect, (LongRect{kStripTop - 8, 0, kStripBottom + 8, 800}));
  EXPECT_EQ(quads[1], (Quad{{kStripTop, 318, kStripBottom, 362}, 0xa05c63a6}));
  EXPECT_EQ(quads[2], (Quad{{kStripTop - 2, 376, kStripBottom + 2, 424}, 0xc05c63a6}));
  EXPECT_EQ(quads[4], (Quad{{kStripTop - 2, 496, kStripBottom + 2, 544}, 0xc05c63a6}));
  EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"1", u"2", u"3", u"4", u"Rip1", u"Copy to 3 bars"}));
  CopyCount = 8;
  DropDestBar = -1;
  DropInsertGap = 3;
  EXPECT_EQ(Texts().back(), u"Copy to 8 bars");
  CopyCount = 1;
  EXPECT_EQ(Texts().back(), u"Copy to multiple bars by going right");
}

TEST_F(DropAreaDrawingTest, InsertingMovesTheBlocksAsideOfTheGapBar)
{
  noteDrag().mode = kDragMoveNotes;
  DropActive = true;
  // Gap 1 lies between 360 and 380. Bar 0 moves 8 pixels left and the later bars 8 right, which
  // makes room for the gap bar around 370. The last block now ends at 490, and the mark for
  // appended bars follows 8 pixels later.
  DropInsertGap = 1;
  CopyCount = 1;
  const std::vector<Quad> quads = DrawFill();
  ASSERT_EQ(quads.size(), 6u);
  EXPECT_EQ(quads[1].rect.left, 318 - 8);
  EXPECT_EQ(quads[2].rect.left, 378 + 8);
  EXPECT_EQ(quads[3].rect.left, 438 + 8);
  EXPECT_EQ(quads[4], (Quad{{kStripTop - 4, 369, kStripBottom + 4, 372}, 0xc05c63a6})) << "the gap bar";
  EXPECT_EQ(quads[5], (Quad{{kStripTop, 498, kStripBottom, 499}, 0xc05c63a6})) << "where appended bars begin";
}

TEST_F(DropAreaDrawingTest, WithoutTargetTheHintShows)
{
  ResetDropTarget();
  EXPECT_TRUE(DrawFill().empty()) << "no fill while nothing is dropped";
  const std::vector<DropAreaText> texts = CollectDropAreaTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, kDropHintText);
  EXPECT_EQ(texts[1].text, kDropHintTailText);
  // The 24 pixels between the two texts are kept for the hint image, which starts where the first
  // text ends.
  EXPECT_EQ(texts[1].rect.left, texts[0].rect.right + 24);
  EXPECT_EQ(DropHintImage().x, texts[0].rect.right);

  noteDrag().mode = kDragMoveNotes;
  DropActive = true;
  DropInsertGap = 0;
  EXPECT_EQ(DrawFill(), (std::vector<Quad>{{{kStripTop - 8, 0, kStripBottom + 8, 800}, 0x801f2877}}));
  EXPECT_EQ(CollectDropAreaTexts()[0].argb, 0xc0ffffffu);
}

TEST_F(DropAreaDrawingTest, SwitchedOffNothingIsLaidOutDrawnOrHit)
{
  DropAreaEnabled = false;
  // The layout has to run again after the switch, because the strip's rectangle still holds what
  // SetUp laid out.
  ASSERT_TRUE(LayoutRipListDropText());
  EXPECT_EQ(DropStripRect.top, DropStripRect.bottom);
  EXPECT_TRUE(DrawFill().empty());
  EXPECT_TRUE(CollectDropAreaTexts().empty());
  EXPECT_FALSE(UpdateCopyToBarsCount(400, kOnStrip));
  EXPECT_FALSE(DropActive);
  EXPECT_FALSE(IsDropAreaShown());
}
