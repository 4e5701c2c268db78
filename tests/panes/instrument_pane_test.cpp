// The instrument pane's rows, geometry, hover test, presses, slider and
// reorder on a 1200 x 800 view.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "instrument_pane_fixture.h"
#include "notes/track_instruments.h"

namespace {

// --- Row table ---------------------------------------------------------------------

std::vector<int32_t> CatalogueRows()
{
  // Only the first count entries are copied, so a comparison with an expected list also checks how
  // many rows there are.
  return {InstrumentRows.rows.begin(), InstrumentRows.rows.begin() + InstrumentRows.count};
}

TEST_F(InstrumentPaneTest, CatalogueRowsSortByNameBetweenTheFirstAndLastEntry)
{
  // Names that sort against their indices, upper and lower case mixed;
  // entry 0 and entry 39 would sort elsewhere but stay put.
  std::vector<std::u16string> names(40);
  names[0] = u"zzz first";
  names[39] = u"AAA last";
  // Odd entries start with b and even ones with B, and the number falls from 98 at entry 1 to 61
  // at entry 38, so the order by name runs against the order by index.
  for (int32_t i = 1; i < 39; ++i) names[i] = std::u16string(i % 2 != 0 ? u"b" : u"B") + Numbered(99 - i);
  for (int32_t i = 0; i < 40; ++i) NameSlot(i, names[i]);
  // Instruments 5 and 17 take the two Rip rows at the top and must then be missing from the
  // catalogue rows.
  SetRipInstruments({{5, 0}, {17, 0}});

  std::vector<int32_t> middle;
  for (int32_t i = 1; i < 39; ++i) {
    if (i != 5 && i != 17) middle.push_back(i);
  }
  // The comparison is by code unit, so every B name comes before every b name: entry 38 (B61)
  // leads, then 36 (B63), and entry 1 (b98) ends the middle part.
  std::stable_sort(middle.begin(), middle.end(), [&](int32_t a, int32_t b) { return names[a] < names[b]; });
  std::vector<int32_t> expected{0};
  expected.insert(expected.end(), middle.begin(), middle.end());
  expected.push_back(39);
  expected.push_back(kAddInstrumentRow);
  EXPECT_EQ(CatalogueRows(), expected);
  // Two Rip rows, 38 catalogue rows (40 named slots less the two in the Rip) and the add row.
  EXPECT_EQ(InstrumentRowCount(), 2 + 38 + 1);
  EXPECT_EQ(RowInstrument(0), 5);
  // Row 2 is the first row after the Rip's two. It holds entry 0, although its name would sort
  // behind all the others.
  EXPECT_EQ(RowInstrument(2), 0);
  EXPECT_EQ(RowOfInstrument(17), 1);
  EXPECT_EQ(RowOfInstrument(kAddInstrumentRow), InstrumentRowCount() - 1);
  EXPECT_EQ(RowInstrument(InstrumentRowCount()), -1);
}

TEST_F(InstrumentPaneTest, AFullCatalogueHasNoAddRow)
{
  NameSlotRange(0, kCatalogueSlots - 1);
  SetRipInstruments({{0, 0}});
  // Each slot is named and one of them is in the Rip, which leaves kCatalogueSlots - 1 rows. An
  // add row would make the count one higher.
  EXPECT_EQ(InstrumentRows.count, kCatalogueSlots - 1);
  EXPECT_EQ(RowOfInstrument(kAddInstrumentRow), -1);
}

TEST_F(InstrumentPaneTest, AFreeSlotInTheMiddleNeitherMovesNorHidesTheEntriesAfterIt)
{
  // Slot 3 was deleted: nothing sorts across it, and 4 and 5 stay listed.
  NameSlot(0, u"Unset");
  NameSlot(1, u"Viola");
  NameSlot(2, u"Cello");
  NameSlot(4, u"Oboe");
  NameSlot(5, u"Horn");
  NameSlot(6, u"Flute");
  SetRipInstruments({});
  // The free slot splits the sort into two runs: 1 and 2 become Cello, Viola, and 4 and 5 become
  // Horn, Oboe. One sort over all of them would give 2, 5, 4, 1. Entry 0 stays first and entry 6
  // stays last, whatever their names.
  EXPECT_EQ(CatalogueRows(), (std::vector<int32_t>{0, 2, 1, 5, 4, 6, kAddInstrumentRow}));
}

// --- Geometry --------------------------------------------------------------------------

TEST_F(InstrumentPaneTest, ThePaneSitsUnderTheMixesPaneAtItsWidth)
{
  // The four numbers are top, left, bottom and right, so the pane is 200 high and 420 wide.
  EXPECT_EQ(InstrumentRects.open, (LongRect{556, 782, 756, 1202}));
  EXPECT_EQ(MixesRects.open.bottom + 4, InstrumentRects.open.top);
  // The splitter reaches 4 to either side of the pane's top edge at 556, so it covers the whole
  // gap below the mixes pane and also the first 4 units of this pane.
  EXPECT_EQ(InstrumentRects.topSplitter, (LongRect{552, 819, 560, 1202}));
  const InstrumentRowRects row = InstrumentRowRectsAt(0);
  EXPECT_EQ(row.name, (LongRect{0, 886, 22, 886 + 16 * kUnitWidth})) << "as wide as the widest model name";
  EXPECT_EQ(row.slider, (LongRect{0, 1002, 22, 1132}));
  // Rows start 12 below the pane's top and are 22 high, so row 2 starts at 556 + 12 + 2 * 22 =
  // 612.
  EXPECT_EQ(InstrumentRowTop(2), 556 + 12 + 44);
}

TEST_F(InstrumentPaneTest, TheSplitterMovesBothPanesWithinItsLimits)
{
  const int32_t mixesTop = MixesRects.open.top;
  const int32_t limit = 800 - 42 - 32 - 181;
  struct Case {
    int32_t delta;
    int32_t height;
  };
  // With a start height of 200, a delta of 50 gives 250, -100 ends at the minimum, and 1000 would
  // give 1200 but stops at the limit of 545.
  for (const Case& c : {Case{50, 250}, Case{-100, kMinInstrumentPaneHeight}, Case{1000, limit}}) {
    // The delta counts from this stored height and not from the current one, so the height that
    // the previous case left behind has no influence.
    MixesDragStartInstrumentHeight = 200;
    SetInstrumentPaneHeight(c.delta);
    EXPECT_EQ(InstrumentPaneHeight, c.height) << c.delta;
    // The pane's bottom stays at 756 and only its top moves. The mixes pane keeps its own top and
    // gives up or gains the same height.
    EXPECT_EQ(InstrumentRects.open.top, 756 - c.height) << c.delta;
    EXPECT_EQ(MixesRects.open.bottom, InstrumentRects.open.top - 4) << c.delta;
    EXPECT_EQ(MixesPaneHeight, MixesRects.open.bottom - mixesTop) << c.delta;
  }
}

TEST_F(InstrumentPaneTest, ScrollingToAnInstrumentKeepsARowOfMarginOrGoesToTheTop)
{
  NameSlotRange(0, 40);
  SetRipInstruments({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 0}, {11, 0}});
  ScrollInstrumentPaneToInstrument(11);
  // Row 11's top 556 + 242 must end a row above the bottom: 756 - 22 - 22.
  EXPECT_EQ(InstrumentScrollOffset, 556 + 242 + 22 - (756 - 22));
  // Instrument 30 is not among the twelve in the Rip, so its row is a catalogue row, and the call
  // takes back the offset that the step before had set.
  ScrollInstrumentPaneToInstrument(30);
  EXPECT_EQ(InstrumentScrollOffset, 0) << "a catalogue row scrolls to the top";
  ScrollInstrumentPane(100, true, true);
  // The largest offset is the content's height, 22 for each row plus 24, less the pane's own
  // height of 200.
  EXPECT_EQ(InstrumentScrollOffset, 22 * InstrumentRowCount() + 24 - 200) << "clamped to the content";
}

// --- Hover test --------------------------------------------------------------------------

// Rip rows 0 (instrument 0) and 1 (30, locked); catalogue rows 2..4 (1, 2,
// 3), 5 (31, a user instrument) and 6 ("Add Instrument").
class InstrumentHoverTest : public InstrumentPaneTest {
 protected:
  void SetUp() override
  {
    InstrumentPaneTest::SetUp();
    NameSlots({0, 1, 2, 3, 30, 31});
    SetRipInstruments({{0, 0}, {30, InstrumentLocked}});
  }
};

// One press position with the record it must leave behind. A row of 0 or more points at that row's
// middle and ignores y, and taken is the result that InstrumentPaneMouseDown must return.
struct HoverCase {
  const char* what;
  int32_t x;
  int32_t row;    // the row whose middle is pointed; -1: y below
  int32_t y = 0;  // with row -1
  // 0 is nothing, 1 the selection and 2 the whole Rip.
  int32_t playing = 0;
  bool busy = false;
  InstrumentPointerRecord expected;
  bool taken = true;
};

TEST_F(InstrumentHoverTest, PointsRecordWhatLiesUnderThem)
{
  using R = InstrumentPointerRecord;
  // The x values probe the edges. The slider starts at 1002 but answers from 997, 5 further left.
  // The knob sits at 1067 for level 0 and is grabbed at 1072, 5 away, but not at 1073. While the
  // whole Rip plays, the name, lock and menu of a Rip row and both catalogue actions go dead, but
  // mute, slider and reorder stay. While busy, a row is not even recorded, yet the scroll bar,
  // splitters and tab still are.
  const HoverCase cases[] = {
      {"lead above the first row", 900, -1, 556 + 8, 0, false, R{.overPane = true}},
      {"mute", 840, 0, 0, 0, false, R{.overPane = true, .row = 0, .instrument = 0, .muteButton = true}},
      {"lock", 870, 0, 0, 0, false, R{.overPane = true, .row = 0, .instrument = 0, .lockButton = true}},
      {"name", 900, 0, 0, 0, false, R{.overPane = true, .row = 0, .instrument = 0, .name = true}},
      {"slider's widened end", 997, 0, 0, 0, false, R{.overPane = true, .row = 0, .instrument = 0, .slider = true}},
      {"knob at level 0 (x 1067)", 1072, 0, 0, 0, false,
       R{.overPane = true, .row = 0, .instrument = 0, .slider = true, .knobGrabbed = true}},
      {"slider beside the knob", 1073, 0, 0, 0, false, R{.overPane = true, .row = 0, .instrument = 0, .slider = true}},
      {"menu", 1150, 0, 0, 0, false, R{.overPane = true, .row = 0, .instrument = 0, .menuButton = true}},
      {"reorder", 1175, 0, 0, 0, false, R{.overPane = true, .row = 0, .instrument = 0, .reorderHandle = true}},
      {"locked slider", 1080, 1, 0, 0, false, R{.overPane = true, .row = 1, .instrument = 30}},
      {"catalogue lock adds", 870, 2, 0, 0, false,
       R{.overPane = true, .row = 2, .instrument = 1, .lockButton = true, .name = true}},
      {"catalogue name adds", 950, 2, 0, 0, false,
       R{.overPane = true, .row = 2, .instrument = 1, .lockButton = true, .name = true}},
      {"built-in has no delete", 1150, 2, 0, 0, false, R{.overPane = true, .row = 2, .instrument = 1}},
      {"user instrument's delete", 1150, 5, 0, 0, false,
       R{.overPane = true, .row = 5, .instrument = 31, .menuButton = true}},
      {"add row", 900, 6, 0, 0, false,
       R{.overPane = true, .row = 6, .instrument = kAddInstrumentRow, .lockButton = true, .name = true}},
      {"beyond the rows", 900, 7, 0, 0, false, R{.overPane = true, .row = 7}},
      {"selection playing: name", 900, 0, 0, 1, false, R{.overPane = true, .row = 0, .instrument = 0, .name = true}},
      {"whole Rip playing: name", 900, 0, 0, 2, false, R{.overPane = true, .row = 0, .instrument = 0}},
      {"whole Rip playing: lock", 870, 0, 0, 2, false, R{.overPane = true, .row = 0, .instrument = 0}},
      {"whole Rip playing: menu", 1150, 0, 0, 2, false, R{.overPane = true, .row = 0, .instrument = 0}},
      {"whole Rip playing: mute", 840, 0, 0, 2, false,
       R{.overPane = true, .row = 0, .instrument = 0, .muteButton = true}},
      {"whole Rip playing: reorder", 1175, 0, 0, 2, false,
       R{.overPane = true, .row = 0, .instrument = 0, .reorderHandle = true}},
      {"whole Rip playing: slider", 1080, 0, 0, 2, false,
       R{.overPane = true, .row = 0, .instrument = 0, .slider = true}},
      {"whole Rip playing: catalogue add", 870, 2, 0, 2, false, R{.overPane = true, .row = 2, .instrument = 1}},
      {"whole Rip playing: catalogue delete", 1150, 5, 0, 2, false, R{.overPane = true, .row = 5, .instrument = 31}},
      {"busy: row", 840, 0, 0, 0, true, R{.overPane = true}},
      {"busy: scroll track", 1190, -1, 700, 0, true, R{.overPane = true, .scrollPart = kInstrumentScrollThumb}},
      {"busy: top splitter in the gap", 900, -1, 553, 0, true, R{.overPane = true, .topSplitter = true}},
      {"busy: width splitter", 816, -1, 700, 0, true, R{.overPane = true, .widthSplitter = true}},
      {"busy: tab", 790, -1, 600, 0, true, R{.overPane = true, .tab = true}},
      {"tab strip below the tab", 790, -1, 720, 0, false, R{}, false},
      {"left of the pane", 700, -1, 600, 0, false, R{}, false},
  };
  for (const HoverCase& c : cases) {
    playing() = c.playing;
    // Clears the record of the previous case, so that a flag left over from it cannot satisfy this
    // one.
    ResetInstrumentPaneMouse();
    const int32_t y = c.row >= 0 ? RowMiddle(c.row) : c.y;
    EXPECT_EQ(InstrumentPaneMouseDown(c.x, y, c.busy), c.taken) << c.what;
    // The whole record is compared, so a flag that is set in addition to the expected ones fails
    // the case too.
    EXPECT_EQ(InstrumentPointer, c.expected) << c.what;
  }
}

TEST_F(InstrumentHoverTest, WithoutACurrentRipOnlyThePaneItselfReacts)
{
  ripList().current = -1;
  ResetInstrumentPaneMouse();
  // With a current Rip this same point is the mute button of row 0.
  EXPECT_TRUE(InstrumentPaneMouseDown(840, RowMiddle(0), false));
  EXPECT_EQ(InstrumentPointer, (InstrumentPointerRecord{.overPane = true}));
}

TEST_F(InstrumentHoverTest, TheSplittersAnswerTheirDragModes)
{
  InstrumentPaneMouseDown(900, 553, false);
  // Mode 17 asks for the top splitter and mode 18 for the width splitter. Both read the record
  // that the last press position left, so the reset in between must make it blank.
  EXPECT_TRUE(interaction::panesHooks().IsPointerOverSplitter(17));
  EXPECT_FALSE(interaction::panesHooks().IsPointerOverSplitter(18));
  interaction::panesHooks().ResetPanePointerState();
  EXPECT_EQ(InstrumentPointer, InstrumentPointerRecord{});
  InstrumentPaneMouseDown(816, 700, false);
  EXPECT_TRUE(interaction::panesHooks().IsPointerOverSplitter(18));
}

// --- Slider ------------------------------------------------------------------------------

TEST_F(InstrumentHoverTest, TheSliderMapsXToLevels)
{
  // The slider spans 1002 .. 1132 (d = 130), centre 1067.
  struct Case {
    int32_t x;
    int32_t level;
  };
  // The levels fit (x - 1067) * 120 / 130 cut towards zero. So 1068 gives 0.92 and stays 0, 1069
  // gives 1.85 and becomes 1, 1015 gives exactly -48, and 1100 gives 30.46 and becomes 30. An x
  // beyond either end counts as that end.
  for (const Case& c : {Case{1066, 0}, Case{1067, 0}, Case{1068, 0}, Case{1065, -1}, Case{1069, 1}, Case{1002, -60},
                        Case{990, -60}, Case{1132, 60}, Case{1200, 60}, Case{1015, -48}, Case{1100, 30}}) {
    EXPECT_EQ(DragInstrumentLevelSlider(c.x, false), c.level) << c.x;
    EXPECT_EQ(InstrumentLevel, c.level) << c.x;
  }
  struct Knob {
    int16_t mark;
    int32_t x;
  };
  // A mark holds 128 units for each level, so 7680 is level 60, the slider's right end.
  for (const Knob& k : {Knob{-7680, 1002}, Knob{0, 1067}, Knob{7680, 1132}}) {
    TrackAt(-1)->instruments[0].mark = k.mark;
    EXPECT_EQ(LevelToX(0), k.x) << k.mark;
  }
}

TEST_F(InstrumentHoverTest, APressSetsTheLevelInOneUndoStepAndTheDragFollows)
{
  // Set beforehand so that the press can be seen to clear it.
  DocumentSavedFlag = true;
  EXPECT_TRUE(Press(1100, RowMiddle(0)));
  EXPECT_EQ(calls(), (std::vector<std::string>{"undo step", "tool 3"}));
  EXPECT_EQ(TrackAt(-1)->instruments[0].mark, 30 * 128);
  EXPECT_FALSE(DocumentSavedFlag);
  // The press has already recorded its undo step. With the list emptied, a second step taken
  // during the drag would show up here.
  calls().clear();
  interaction::panesHooks().DragInstrumentLevelSlider(1015, true);
  EXPECT_EQ(TrackAt(-1)->instruments[0].mark, -48 * 128);
  interaction::panesHooks().DragInstrumentLevelSlider(1067, true);
  EXPECT_EQ(TrackAt(-1)->instruments[0].mark, 0);
  EXPECT_TRUE(calls().empty()) << "no further undo steps";
}

// --- Presses -------------------------------------------------------------------------------

TEST_F(InstrumentHoverTest, MuteTogglesAndClearsTheNoteImages)
{
  Press(840, RowMiddle(0));
  EXPECT_TRUE(IsTrackInstrumentMuted(0, -1));
  Press(840, RowMiddle(0));
  EXPECT_FALSE(IsTrackInstrumentMuted(0, -1));
  // The images are cleared once for each toggle, when muting as well as when unmuting.
  EXPECT_EQ(calls(), (std::vector<std::string>{"clear images -1", "clear images -1"}));
}

TEST_F(InstrumentHoverTest, LockTogglesOnARipRowAndAddsOnACatalogueRow)
{
  // The same x of 870 sets lockButton on both kinds of row, and the kind of row decides what the
  // press does.
  Press(870, RowMiddle(0));
  EXPECT_TRUE(IsInstrumentLockedItself(0));
  Press(870, RowMiddle(2));
  // The added instrument goes to the end of the Rip's list. That makes it the third Rip row, so
  // instrument 1 is still found at row 2.
  EXPECT_EQ(RipList(), (std::vector<int32_t>{0, 30, 1}));
  EXPECT_EQ(RowInstrument(2), 1) << "the rows were rebuilt";
}

TEST_F(InstrumentHoverTest, NamesAssignAddOrCreateOnlyWhileNoWholeRipPlays)
{
  Press(900, RowMiddle(0));
  Press(900, RowMiddle(6));
  // The fixture only records these two calls, so the rows are unchanged and row 3 still holds
  // instrument 2 for the next press.
  EXPECT_EQ(calls(), (std::vector<std::string>{"assign 0 -1", "new instrument"}));
  Press(900, RowMiddle(3));
  EXPECT_EQ(RipList(), (std::vector<int32_t>{0, 30, 2}));
}

TEST_F(InstrumentHoverTest, TheMenuButtonOpensTheInstrumentMenuUnderTheRow)
{
  Press(1150, RowMiddle(1));
  // Row 1 holds the locked instrument 30: the lock takes away its slider but not its menu.
  EXPECT_EQ(calls(), (std::vector<std::string>{"menu 5 at 1166," + std::to_string(InstrumentRowTop(1) + 30) + " for 30"}));
}

TEST_F(InstrumentHoverTest, DeletingACatalogueInstrumentAsksFirst)
{
  // The answer has to be in place before the press, because the question is asked and answered
  // while the press is being handled.
  alerts_.ScriptAnswer(1);  // No
  Press(1150, RowMiddle(5));
  ASSERT_EQ(alerts_.Requests().size(), 1u);
  EXPECT_NE(alerts_.Requests()[0].message.find(u"\"Inst31\""), std::u16string::npos);
  EXPECT_TRUE(IsCatalogueSlotInUse(31));
  alerts_.ScriptAnswer(0);  // Yes
  // Instrument 31 is still at row 5, because the refused deletion changed nothing.
  Press(1150, RowMiddle(5));
  EXPECT_FALSE(IsCatalogueSlotInUse(31));
}

TEST_F(InstrumentHoverTest, TheTabTogglesAndAnOpenMenuTakesOtherPresses)
{
  EXPECT_TRUE(Press(790, 600));
  EXPECT_FALSE(InstrumentPaneOpen);
  EXPECT_EQ(calls(), (std::vector<std::string>{"place scripts"}));
  // The press on the tab closed the pane, so it is put back by hand. The next press must meet an
  // open pane for its refusal to be due to the menu.
  InstrumentPaneOpen = true;
  InstrumentPaneSlideStart = -1;
  PopupState.menu = kInstrumentLayerPopupMenu;
  EXPECT_FALSE(Press(840, RowMiddle(0)));
  EXPECT_FALSE(IsTrackInstrumentMuted(0, -1));
}

TEST_F(InstrumentHoverTest, SplittersAndTheThumbStartTheirTools)
{
  Press(900, 553);
  // The press stores the current height, and SetInstrumentPaneHeight adds the drag's delta to it.
  EXPECT_EQ(MixesDragStartInstrumentHeight, 200);
  Press(816, 700);
  Press(1190, 600);
  EXPECT_EQ(calls(), (std::vector<std::string>{"tool 12", "tool 13", "tool 11"}));
}

// --- Reorder -------------------------------------------------------------------------------

TEST_F(InstrumentHoverTest, TheReorderDragMovesTheEntryAndThePointerFollows)
{
  SetRipInstruments({{0, 0}, {30, 0}, {1, 0}, {2, 0}});
  EXPECT_TRUE(Press(1175, RowMiddle(0)));
  EXPECT_EQ(calls(), (std::vector<std::string>{"undo step", "tool 14"}));
  // Two rows down (dy upward-positive), then one back up.
  interaction::panesHooks().MoveInstrumentRow(-44, -1, -1, true);
  // The distance counts from where the drag began: -44 is two rows of 22 below row 0. The later
  // -22 therefore means row 1, not one row further down from row 2.
  EXPECT_EQ(RipList(), (std::vector<int32_t>{30, 1, 0, 2}));
  EXPECT_EQ(InstrumentPointer.row, 2);
  EXPECT_EQ(InstrumentPointer.instrument, 0);
  interaction::panesHooks().MoveInstrumentRow(-22, -1, -1, true);
  EXPECT_EQ(RipList(), (std::vector<int32_t>{30, 0, 1, 2}));
  interaction::panesHooks().MoveInstrumentRow(-500, -1, -1, true);
  EXPECT_EQ(RipList(), (std::vector<int32_t>{30, 1, 2, 0})) << "clamped to the last Rip row";
  // Without a drag, the second argument is the target row and the third the row to take the entry
  // from: the entry at row 3 goes back to row 0.
  MoveInstrumentRow(0, 0, 3, false);
  EXPECT_EQ(RipList(), (std::vector<int32_t>{0, 30, 1, 2}));
}

}  // namespace
