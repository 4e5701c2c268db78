// The mixes pane's geometry, hover test and presses on a 1200 x 800 view,
// with texts 7 points per unit, a scripted key state and recording fakes of
// the mouse tools, the pop-up menus, playback and the mix's first Rip.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "document/interaction_hooks.h"
#include "document/rip_list_file.h"
#include "document/rip_saving.h"
#include "interaction/panes_hooks.h"
#include "interaction/popup_menus.h"
#include "interaction/scripting_hooks.h"
#include "interaction/view_menu_layout.h"
#include "panes/mixes_pane_layout.h"
#include "panes/mixes_pane_pointer.h"
#include "panes/riplist_selection.h"
#include "panes_fixture.h"
#include "platform/clocks.h"
#include "platform/key_state.h"
#include "platform/settings.h"
#include "view/frame_pacing.h"
#include "view/panes_hooks.h"
#include "view/view_clock.h"

namespace {

// The geometry expectations rest on this width: "00:00" measures 5 * 7 = 35 and "Evening Set" 11 *
// 7 = 77.
constexpr int32_t kMixUnitWidth = 7;

// What the fakes saw, in order.
std::vector<std::string>& calls()
{
  // The list is shared because the fakes are plain lambdas without captures and have nowhere else
  // to write. The tests compare it whole, so an extra call or a changed order fails them too.
  static std::vector<std::string> list;
  return list;
}

void Record(const std::string& call) { calls().push_back(call); }

// The answer the faked playback gives when asked whether it runs. The faked stop only records its
// call and leaves this flag as it was.
bool& playbackActive()
{
  static bool active = false;
  return active;
}

// Swaps the pane's outside calls for recording fakes and gives each test the same starting sizes,
// scroll state and texts. The pane keeps its state in globals, so SetUp saves what it replaces and
// TearDown puts it back; a hook or setting newly changed here needs the same pair. Tests act
// through Press, or through MixesPaneMouseDown alone when they want to look at MixesPointer before
// the button comes up.
class MixesPaneTest : public PanesTest {
 protected:
  void SetUp() override
  {
    PanesTest::SetUp();
    // Everything is copied before InstallPanesHooks and InstallFakes run, since copies made later
    // would hold the replacements and TearDown would restore those.
    savedInteraction_ = interaction::panesHooks();
    savedView_ = view::panesHooks();
    savedScripting_ = interaction::scriptingHooks();
    savedCalls_ = mixesPaneCalls();
    savedPlayback_ = ripListPlaybackCalls();
    savedMenuLayout_ = MenuLayout;
    savedAutoSavePeriod_ = AutoSavePeriod;
    InstallPanesHooks();
    // The fakes come after the real hooks, so that installing the real ones cannot overwrite a
    // fake.
    InstallFakes();
    SetKeyStateSource(&keys_);

    // Stands in for font measuring, so widths depend on the text's length alone and no font has to
    // be loaded.
    PaneTextWidth = [](FTTextureFont*, const Text16* text) {
      return static_cast<int32_t>(Text16Length(text)) * kMixUnitWidth;
    };
    // Rectangles are written top, left, bottom, right: the menu bar spans y 7 to 42 across the
    // whole width of 1200.
    MenuLayout.menuBar = {7, 0, 42, 1200};
    SidePaneWidth = 420;
    MixesPaneHeight = 272;
    MixesPaneOpen = true;
    InstrumentPaneHeight = 200;
    // -1 stands for no slide under way, so the pane starts at rest in its open place.
    MixesPaneSlideStart = -1;
    MixesScrollOffset = 0;
    MixesScrollDragBase = 0;
    MixesSelectionAnchor = -1;
    PopupState = {};
    // The header shows the list's name without folder or extension, so this path has to be set
    // before the layout measures it.
    Text16FromUtf8(ripList().path, kRipPathCapacity, SharedFile("Evening Set.riplist").string());
    // Comes last because the rectangles are worked out from the sizes, the name and the text
    // measurer set above; a test that changes one of these must lay out again.
    LayoutMixesPane();
  }

  void TearDown() override
  {
    // The key source points at a member of this object, so it is taken away before the object
    // goes.
    SetKeyStateSource(nullptr);
    PopupState = {};
    PaneTextWidth = savedMeasure_;
    AutoSavePeriod = savedAutoSavePeriod_;
    MenuLayout = savedMenuLayout_;
    ripListPlaybackCalls() = savedPlayback_;
    mixesPaneCalls() = savedCalls_;
    interaction::scriptingHooks() = savedScripting_;
    view::panesHooks() = savedView_;
    interaction::panesHooks() = savedInteraction_;
    // The base fixture was set up first and is torn down last, after the state layered on top of
    // it is back in place.
    PanesTest::TearDown();
  }

  static void InstallFakes()
  {
    // The call list and the playback flag outlive a single test, so both start afresh here.
    calls().clear();
    playbackActive() = false;
    mixesPaneCalls().StartMouseTool = [](int32_t kind) { Record("tool " + std::to_string(kind)); };
    // The recorded text keeps the menu number, the point and the entry and RipCut it is opened
    // for, with -1 where there is none: "menu 4 at 941,564 for -1,-1".
    mixesPaneCalls().OpenPopupMenu = [](int32_t menu, int32_t x, int32_t y, int32_t entry, int32_t ripCut) {
      Record("menu " + std::to_string(menu) + " at " + std::to_string(x) + "," + std::to_string(y) + " for " +
             std::to_string(entry) + "," + std::to_string(ripCut));
    };
    // Returning true tells the pane that a Rip was found, so a play press goes on to start the
    // playback. The block is noted only when one is passed.
    mixesPaneCalls().NextRipToPlay = [](bool restart, TimelineBlock* block, int32_t) {
      Record(std::string("next ") + (restart ? "restart" : "append") + (block == nullptr ? "" : " with block"));
      return true;
    };
    mixesPaneCalls().StartMixPlayback = [] { Record("play"); };
    ripListPlaybackCalls().IsPlaybackActive = [] { return playbackActive(); };
    ripListPlaybackCalls().StopPlayback = [] { Record("stop"); };
    interaction::scriptingHooks().PlaceAllScriptWindows = [] { Record("place scripts"); };
  }

  // Entries after the fixture's three: unloaded, ripped, with Rip files
  // that do not exist.
  void AddEntries(int32_t count)
  {
    for (int32_t i = 0; i < count; ++i) {
      RipListEntry& entry = ripList().entries.emplace_back();
      entry.key = NextRipKey() + 1000;
      const std::string file = SharedFile("Extra" + std::to_string(i) + ".rip").string();
      Text16FromUtf8(entry.path, kRipPathCapacity, file);
    }
  }

  // Both steps are needed: the size gives the number of RipCut rows, and without the flag they
  // stay folded in and take no room. The index must be that of an existing entry.
  static void ExpandWithRipCuts(int32_t index, int32_t count)
  {
    RipListEntry& entry = ripList().entries[static_cast<size_t>(index)];
    entry.ripCuts.resize(static_cast<size_t>(count));
    entry.flags |= kRipEntryRipCutsShown;
  }

  // In bar-edit mode the tick box's place is split into the two bar references, and a timeline
  // built then counts as a loop rather than as mix play.
  static void SetBarEditMode(bool on)
  {
    // Neither lambda captures anything and both return the same type, so the two branches can meet
    // in one function pointer type; a capture in either would stop this from compiling.
    document::interactionHooks().ViewMode =
        on ? [] { return kBarEditViewMode; } : [] { return kDefaultViewMode; };
  }

  // The layout clamps SidePaneWidth and MixesPaneHeight and writes the results back, so a later
  // view starts from the clamped sizes unless the test sets them anew.
  static void SetView(int32_t width, int32_t height)
  {
    ViewBoundsRect = {0, 0, height, width};
    LayoutMixesPane();
  }

  // A pointer movement to (x, y), then a press on what it found.
  static bool Press(int32_t x, int32_t y)
  {
    // Clears what an earlier press found, so that the button's release acts only on what lies at
    // this point.
    ResetMixesPaneMouse();
    MixesPaneMouseDown(x, y, false);
    return MixesPaneMouseUp();
  }

  // Counts displayed rows, RipCut rows included, and leaves scrolling out: row 2 is at 82 + 2 * 22
  // = 126. Once the list is scrolled, subtract MixesScrollOffset to get the place on screen.
  static int32_t RowTop(int32_t row) { return MixesRects.list.top + row * kMixesRowHeight; }

  // Gives the indices in ascending order, so the expected lists must be ascending too, whatever
  // the order of the presses.
  static std::vector<int32_t> MarkedEntries()
  {
    std::vector<int32_t> marked;
    for (int32_t i = 0; i < ripList().Count(); ++i) {
      if ((ripList().entries[static_cast<size_t>(i)].flags & kRipEntryTransientMark) != 0) marked.push_back(i);
    }
    return marked;
  }

  KeyMapState keys_;

 private:
  interaction::PanesHooks savedInteraction_;
  view::PanesHooks savedView_;
  interaction::ScriptingHooks savedScripting_;
  MixesPaneCalls savedCalls_{};
  RipListPlaybackCalls savedPlayback_{};
  MenuBarLayout savedMenuLayout_;
  // Taken when the fixture object is built, unlike the other saved values, which SetUp fills in.
  PaneTextMeasurer savedMeasure_ = PaneTextWidth;
  int32_t savedAutoSavePeriod_ = 5;
};

// --- Geometry ------------------------------------------------------------------

TEST_F(MixesPaneTest, RectanglesOfA1200By800View)
{
  // w = 420, t = 35 ("00:00"), the RipList's name "Evening Set" 77 wide.
  const MixesPaneRects& m = MixesRects;
  // The row's top of 100 is freely chosen; it only shifts the row's parts vertically, while their
  // left and right edges follow from the list area.
  const MixesRowRects row = MixesRowRectsAt(100);
  struct Case {
    const char* element;
    LongRect actual;
    LongRect expected;
  };
  // Several controls are expected with equal edges, such as the play button from 548 to 548 or the
  // key column from 1083 to 1083. They have a place but no size, and their neighbours are still
  // laid out around them.
  const Case cases[] = {
      {"open P", m.open, {58, 782, 552, 1202}},
      {"closed C", m.closed, {58, 1167, 552, 1587}},
      {"tab image", m.tabImage, {58, 783, 314, 847}},
      {"tab strip", m.tabStrip, {58, 782, 552, 815}},
      {"tab", m.tab, {64, 782, 195, 815}},
      {"width splitter", m.widthSplitter, {58, 815, 552, 819}},
      {"body", m.body, {58, 819, 552, 1202}},
      {"header", m.header, {58, 819, 82, 1202}},
      {"RipList name", m.ripListName, {58, 827, 82, 904}},
      {"RipList menu button", m.ripListMenuButton, {58, 912, 82, 936}},
      {"list area", m.list, {82, 819, 548, 1186}},
      {"scroll track", m.scrollTrack, {82, 1186, 548, 1202}},
      {"footer splitter", m.footerSplitter, {548, 819, 552, 1202}},
      {"mix-controls bar", m.mixBar, {548, 819, 548, 1202}},
      {"play/stop button", m.playButton, {548, 827, 548, 869}},
      {"mix image", m.mixImage, {552, 869, 552, 937}},
      {"options button", m.optionsButton, {556, 941, 556, 965}},
      {"row", row.row, {100, 819, 122, 1186}},
      {"tick box", row.tickBox, {102, 822, 122, 850}},
      {"bar reference A", row.barReferenceA, {102, 822, 122, 836}},
      {"bar reference B", row.barReferenceB, {102, 836, 122, 850}},
      {"Rip name", row.ripName, {100, 854, 122, 1075}},
      {"widened Rip name", WidenedRipNameRect(row, 40), {100, 854, 122, 1091}},
      {"RipCut name", row.ripCutName, {100, 854, 122, 1091}},
      {"key column", row.keyColumn, {100, 1083, 122, 1083}},
      {"duration", row.duration, {100, 1091, 122, 1126}},
      {"transition button", row.transitionButton, {100, 1134, 122, 1134}},
      {"row menu button", row.menuButton, {100, 1142, 122, 1166}},
      {"reorder handle", row.reorderHandle, {100, 1170, 122, 1186}},
  };
  // Checks that go on after a failure, with the element's name attached, show every rectangle that
  // moved in a single run.
  for (const Case& c : cases) {
    EXPECT_EQ(c.actual, c.expected) << c.element;
  }
  EXPECT_EQ(MixesPaneLeft(), 782);
  EXPECT_EQ(MixesPaneBodyRect(), (LongRect{58, 819, 552, 1202}));
}

TEST_F(MixesPaneTest, WidthAndHeightAreClampedToTheView)
{
  SetView(580, 800);  // half the view less 33 is 257, below the floor
  // 580 / 2 - 33 = 257 is less than the least width of 260, and the floor wins over the half-view
  // limit.
  EXPECT_EQ(SidePaneWidth, 260);
  EXPECT_EQ(MixesRects.open.left, 582 - 260);

  SidePaneWidth = 900;
  SetView(1200, 100);
  // The upper limit here is 1200 / 2 - 33 = 567, so the 900 asked for is cut down.
  EXPECT_EQ(SidePaneWidth, 567);
  // Three quarters of 100 would be 75, but four rows of 22 need 88, and again the floor wins.
  EXPECT_EQ(MixesPaneHeight, 88) << "three quarters of 100 is below four rows";
  MixesPaneHeight = 900;
  SetView(1200, 800);
  // 900 is cut to three quarters of the view's height, 800 * 3 / 4 = 600.
  EXPECT_EQ(MixesPaneHeight, 600);
}

TEST_F(MixesPaneTest, WidthDragKeepsTheRightEdgeAndClamps)
{
  struct Case {
    int32_t delta;
    int32_t width;
  };
  // The pane is fixed at the right, so a positive delta narrows it: 420 - 100 = 320. 420 - 300 =
  // 120 is raised to 260, and 420 + 400 = 820 is cut to 567.
  for (const Case c : {Case{100, 320}, Case{300, 260}, Case{-400, 567}, Case{-50, 470}}) {
    calls().clear();
    // The delta counts from the width at the start of the drag and not from the current one, so
    // each case sets the base again after the previous case changed SidePaneWidth.
    MixesDragStartWidth = 420;
    interaction::panesHooks().SetSidePaneWidth(c.delta);  // as the width drag calls it
    EXPECT_EQ(SidePaneWidth, c.width) << c.delta;
    EXPECT_EQ(MixesRects.open.right, 1202) << c.delta;
    EXPECT_EQ(MixesRects.open.left, 1202 - c.width) << c.delta;
    // The list begins 37 to the right of the pane's left edge, after the tab strip's 33 and the
    // width splitter's 4.
    EXPECT_EQ(MixesRects.list.left, 1202 - c.width + 37) << c.delta;
    EXPECT_EQ(calls(), std::vector<std::string>{"place scripts"});
  }
}

// --- Hover test ----------------------------------------------------------------

// Rows from the list's top (82): entry 0 (current, expanded) with RipCuts 0
// and 1, then entries 1, 2 and the queued entry 3.
TEST_F(MixesPaneTest, HoverRecordsWhatLiesUnderThePointer)
{
  AddEntries(1);
  // A pending entry offers the cancel-rip button in the tick box's place, and its name does not
  // react to the pointer.
  ripList().entries[3].state = kRipStatePending;
  ExpandWithRipCuts(0, 2);
  struct Case {
    const char* what;
    int32_t x;
    int32_t y;
    bool barEdit;
    bool taken;
    std::function<void(MixesPointerRecord&)> expect;
  };
  // Builds the expectation for a point on a row. A part of -1 means that the row is found but none
  // of its parts is marked. The values are captured by copy because the returned function is
  // called after this one has ended.
  auto row = [](int32_t entry, int32_t ripCut, int32_t part) {
    return [=](MixesPointerRecord& r) {
      r.listArea = true;
      r.entry = entry;
      r.ripCut = ripCut;
      if (part >= 0) r.rowParts[static_cast<size_t>(part)] = true;
    };
  };
  // Adds the RipCut parts, which have flags of their own outside rowParts, to a row's expectation.
  auto with = [](std::function<void(MixesPointerRecord&)> first, std::function<void(MixesPointerRecord&)> then) {
    return [=](MixesPointerRecord& r) {
      first(r);
      then(r);
    };
  };
  // With rows of 22 from 82, entry 0 has y 82 to 104, its RipCuts 104 to 126 and 126 to 148, entry
  // 1 148 to 170, entry 2 170 to 192 and entry 3 192 to 214. The bar references meet at x 836, so
  // 830 is A and 840 is B.
  const Case cases[] = {
      {"tab", 790, 100, false, true, [](MixesPointerRecord& r) { r.tab = true; }},
      {"tab strip below the tab", 790, 300, false, false, [](MixesPointerRecord& r) { r.overPane = false; }},
      {"footer splitter", 900, 550, false, true, [](MixesPointerRecord& r) { r.footerSplitter = true; }},
      {"width splitter", 816, 300, false, true, [](MixesPointerRecord& r) { r.widthSplitter = true; }},
      {"header", 1000, 70, false, true, [](MixesPointerRecord& r) { r.header = true; }},
      {"RipList name", 850, 70, false, true,
       [](MixesPointerRecord& r) { r.header = r.ripListName = true; }},
      {"RipList menu button", 920, 70, false, true,
       [](MixesPointerRecord& r) { r.header = r.ripListMenuButton = true; }},
      {"thumb", 1190, 300, false, true, [](MixesPointerRecord& r) { r.scrollPart = kMixesScrollThumb; }},
      {"current Rip's menu button", 1150, 90, false, true, row(0, -1, kRowRipMenuButton)},
      {"RipCut tick box", 830, 110, false, true, row(0, 0, kRowTickBox)},
      {"RipCut name", 900, 110, false, true, with(row(0, 0, -1), [](MixesPointerRecord& r) { r.ripCutName = true; })},
      {"RipCut duration", 1100, 132, false, true,
       with(row(0, 1, -1), [](MixesPointerRecord& r) { r.ripCutDuration = true; })},
      {"RipCut menu button", 1150, 132, false, true,
       with(row(0, 1, -1), [](MixesPointerRecord& r) { r.ripCutMenuButton = true; })},
      {"tick box", 830, 150, false, true, row(1, -1, kRowTickBox)},
      {"name", 900, 150, false, true, row(1, -1, kRowRipName)},
      {"widened name", 1085, 150, false, true, row(1, -1, kRowRipName)},
      {"duration", 1100, 150, false, true, row(1, -1, kRowDuration)},
      {"menu button of a Rip not current", 1150, 150, false, true, row(1, -1, -1)},
      {"reorder handle", 1175, 150, false, true, row(1, -1, kRowReorderHandle)},
      {"bar reference A", 830, 175, true, true, row(2, -1, kRowBarReferenceA)},
      {"bar reference B", 840, 175, true, true, row(2, -1, kRowBarReferenceB)},
      {"RipCut row in bar-edit mode", 830, 110, true, true, row(0, 0, -1)},
      {"cancel-rip button", 830, 200, false, true, row(3, -1, kRowCancelRip)},
      {"name of a queued Rip", 900, 200, false, true, row(3, -1, -1)},
      {"below the last row", 900, 400, false, true, [](MixesPointerRecord& r) { r.listArea = true; }},
      {"outside the pane", 700, 300, false, false, [](MixesPointerRecord& r) { r.overPane = false; }},
  };
  for (const Case& c : cases) {
    SetBarEditMode(c.barEdit);
    ResetMixesPaneMouse();
    // The menu row is kept outside MixesPointer, so the record's comparison below does not cover
    // it; it gets a check of its own after the loop.
    MixesMenuRowY = -1;
    EXPECT_EQ(MixesPaneMouseDown(c.x, c.y, false), c.taken) << c.what;
    MixesPointerRecord expected;
    expected.overPane = true;
    c.expect(expected);
    // Comparing the whole record also catches a flag set in addition to the expected ones.
    EXPECT_EQ(MixesPointer, expected) << c.what;
  }
  ResetMixesPaneMouse();
  MixesPaneMouseDown(1150, 132, false);
  // y 132 lies in the second RipCut's row, whose top is 82 + 2 * 22 = 126.
  EXPECT_EQ(MixesMenuRowY, 126) << "the RipCut menu opens under its row";
}

TEST_F(MixesPaneTest, BusyOrMenuOpenLeavesOnlyTheTabAndSplitters)
{
  struct Case {
    const char* what;
    int32_t x;
    int32_t y;
    bool menuOpen;
    bool taken;
    std::function<void(MixesPointerRecord&)> expect;
  };
  const Case cases[] = {
      {"row while busy", 900, 90, false, true, [](MixesPointerRecord&) {}},
      {"header while busy", 1000, 70, false, true, [](MixesPointerRecord&) {}},
      {"splitter while busy", 900, 550, false, true, [](MixesPointerRecord& r) { r.footerSplitter = true; }},
      {"tab while busy", 790, 100, false, true, [](MixesPointerRecord& r) { r.tab = true; }},
      {"row under a menu", 900, 90, true, false, [](MixesPointerRecord&) {}},
      {"splitter under a menu", 900, 550, true, false, [](MixesPointerRecord&) {}},
      {"tab under a menu", 790, 100, true, false, [](MixesPointerRecord& r) { r.tab = true; }},
  };
  for (const Case& c : cases) {
    // The menu stays open from one case to the next unless it is set here, so the cases without
    // one set it back explicitly.
    PopupState.menu = c.menuOpen ? kRipPopupMenu : kNoPopupMenu;
    ResetMixesPaneMouse();
    // The last argument says that the program is busy, so a case is either busy or has a menu
    // open. While busy the pane still takes the press, even where it records nothing; under a menu
    // it takes none.
    EXPECT_EQ(MixesPaneMouseDown(c.x, c.y, !c.menuOpen), c.taken) << c.what;
    MixesPointerRecord expected;
    expected.overPane = true;
    c.expect(expected);
    EXPECT_EQ(MixesPointer, expected) << c.what;
  }
}

// Walks every point of the pane at three view sizes, with enough rows to scroll and some RipCuts
// unfolded. It guards against an edge test that lets a rectangle without width or height be hit.
TEST_F(MixesPaneTest, NoPointMarksTheSizelessControls)
{
  AddEntries(30);
  ExpandWithRipCuts(1, 3);
  for (const auto& [width, height] : {std::pair{1200, 800}, std::pair{600, 300}, std::pair{900, 1400}}) {
    SetView(width, height);
    const LongRect pane = MixesRects.open;
    const LongRect list = MixesRects.list;
    // Runs one point past each side, so the outer edges are covered as well.
    for (int32_t y = pane.top - 1; y <= pane.bottom; ++y) {
      for (int32_t x = pane.left - 1; x <= pane.right; ++x) {
        ResetMixesPaneMouse();
        MixesPaneMouseDown(x, y, false);
        const MixesPointerRecord& r = MixesPointer;
        ASSERT_FALSE(r.mixBar || r.playButton || r.optionsButton || r.rowParts[kRowKeyColumn] ||
                     r.rowParts[kRowTransitionButton] || r.newRipRequest || r.addRipRequest)
            << width << "x" << height << " at " << x << "," << y;
        // The list's points must report the list area whatever row or part they hit.
        if (PointInRect(list, x, y)) {
          ASSERT_TRUE(r.listArea) << x << "," << y;
        }
      }
    }
  }
}

TEST_F(MixesPaneTest, RowCutByTheListsBottomIsNotHit)
{
  AddEntries(40);
  // 466 pixels of list: rows 0-20 fit, row 21 (544-566) is cut.
  ResetMixesPaneMouse();
  // Row 20 spans 82 + 20 * 22 = 522 to 544 and ends above the list's bottom of 548, so it is still
  // hit.
  MixesPaneMouseDown(900, RowTop(20) + 5, false);
  EXPECT_EQ(MixesPointer.entry, 20);
  ResetMixesPaneMouse();
  // y 546 is inside the list and inside the cut row 21, yet only the list area is recorded.
  MixesPaneMouseDown(900, RowTop(21) + 2, false);
  EXPECT_TRUE(MixesPointer.listArea);
  EXPECT_EQ(MixesPointer.entry, -1);
}

// --- Presses -------------------------------------------------------------------

TEST_F(MixesPaneTest, TabSlidesTheTwentiethsOfASecondAndIgnoresPressesMeanwhile)
{
  // The pane moves by its width less the part of the tab that stays in view: 420 - 35 = 385.
  const int32_t travel = MixesRects.closed.left - MixesRects.open.left;  // 385
  EXPECT_TRUE(Press(790, 100));
  EXPECT_FALSE(MixesPaneOpen);
  EXPECT_EQ(calls(), std::vector<std::string>{"place scripts"});
  FakeViewClock::AdvanceCs(10);
  // Ten of the twenty hundredths are over, and 385 / 2 is rounded down to 192.
  EXPECT_EQ(MixesPaneSlideOffset(), travel / 2);

  // The pointer still lies on the tab where the pane comes to rest.
  EXPECT_TRUE(Press(790 + travel, 100));
  EXPECT_FALSE(MixesPaneOpen) << "a press during the slide changes nothing";
  FakeViewClock::AdvanceCs(9);
  // Nineteen hundredths after the first press the slide still runs, so the press in between did
  // not start it anew.
  EXPECT_TRUE(IsMixesPaneSliding());
  FakeViewClock::AdvanceCs(1);
  EXPECT_FALSE(IsMixesPaneSliding());
  EXPECT_EQ(MixesPaneSlideOffset(), travel);
  EXPECT_EQ(MixesPaneLeft(), MixesRects.closed.left);

  EXPECT_TRUE(Press(790 + travel, 100));
  EXPECT_TRUE(MixesPaneOpen);
  FakeViewClock::AdvanceCs(10);
  // Opening runs the same way from the far end, leaving 385 - 192 = 193 after half the time.
  EXPECT_EQ(MixesPaneSlideOffset(), travel - travel / 2);
  FakeViewClock::AdvanceCs(10);
  EXPECT_EQ(MixesPaneSlideOffset(), 0);
  // One call for each press that moved the pane; the press during the slide added none.
  EXPECT_EQ(calls().size(), 2u);
}

TEST_F(MixesPaneTest, PagingWithOneVisibleRowMovesOneRow)
{
  // The instrument pane at its least height (153) ends 44 above the view's
  // bottom: list 82..112, one row and a bit.
  SetView(1200, 317);
  // The four content rows take 88 against a height of 30, so the offset could go up to 58. The 22
  // expected below is therefore the page step and not the clamp.
  ASSERT_EQ(MixesListHeight(), 30);
  ResetMixesPaneMouse();
  MixesPaneMouseDown(1190, 111, false);
  ASSERT_EQ(MixesPointer.scrollPart, kMixesScrollBelowThumb);
  MixesPaneMouseUp();
  EXPECT_EQ(MixesScrollOffset, 22);
  Press(1190, 82);
  EXPECT_EQ(MixesScrollOffset, 0);
}

TEST_F(MixesPaneTest, ThumbPressStartsItsDragFromTheOffset)
{
  AddEntries(60);
  MixesScrollOffset = 100;
  // The offset was set directly, so the thumb has to be placed again before its rectangle is used
  // to aim the press.
  LayoutMixesScrollThumb();
  Press(1190, MixesRects.thumb.top + 1);
  EXPECT_EQ(MixesScrollDragBase, 100);
  EXPECT_EQ(calls(), std::vector<std::string>{"tool 6"});
  // A drag by 30 points upward (the offsets come upward-positive).
  ScrollMixesPane(30, false, false);
  // The drag is scaled from the list's height to the content's: 64 rows of 22 make 1408, and 30 *
  // 1408 / 466 gives 90, so the offset ends at 10. That is above 0, so no clamp hides the result.
  EXPECT_EQ(MixesScrollOffset, 100 - 30 * MixesContentHeight() / MixesListHeight());
}

TEST_F(MixesPaneTest, ShiftMarksARangeAndCommandTogglesOne)
{
  AddEntries(3);
  // This mark is set without a press, to show that the plain press on entry 5 clears marks it did
  // not make.
  ripList().entries[0].flags |= kRipEntryTransientMark;
  const int32_t box = 830;
  Press(box, RowTop(5) + 5);
  EXPECT_EQ(MarkedEntries(), std::vector<int32_t>{5});

  keys_.SetVirtualKeyDown(kKeyShift, true);
  // The range runs from the entry pressed last, 5, to this one, and may run upward; both ends are
  // included.
  Press(box, RowTop(2) + 5);
  EXPECT_EQ(MarkedEntries(), (std::vector<int32_t>{2, 3, 4, 5}));
  keys_.SetVirtualKeyDown(kKeyShift, false);

  keys_.SetVirtualKeyDown(kKeyCommand, true);
  Press(box, RowTop(0) + 5);
  EXPECT_EQ(MarkedEntries(), (std::vector<int32_t>{0, 2, 3, 4, 5}));
  // Entry 3 is already marked, so this press takes its mark away and leaves the others alone.
  Press(box, RowTop(3) + 5);
  EXPECT_EQ(MarkedEntries(), (std::vector<int32_t>{0, 2, 4, 5}));
  keys_.SetVirtualKeyDown(kKeyCommand, false);

  Press(box, RowTop(3) + 5);
  EXPECT_EQ(MarkedEntries(), std::vector<int32_t>{3}) << "a plain press marks one alone";
}

TEST_F(MixesPaneTest, MixPlayHidesRipCutsAndIgnoresRowsNotCurrent)
{
  ExpandWithRipCuts(0, 2);
  // Outside bar-edit mode a timeline that uses entry 0 puts the pane into mix play, which the next
  // line makes sure of before anything depends on it.
  BuildTimeline({{0, 1.0f, {{0}}}});
  ASSERT_TRUE(IsMixPlay());
  ResetMixesPaneMouse();
  MixesPaneMouseDown(900, RowTop(1) + 5, false);
  EXPECT_EQ(MixesPointer.entry, 1) << "the RipCut rows take no place";
  EXPECT_EQ(MixesPointer.ripCut, -1);
  MixesPaneMouseUp();
  EXPECT_EQ(ripList().current, 0);
  EXPECT_TRUE(calls().empty());

  // The current Rip still folds its RipCuts in and out.
  Press(900, RowTop(0) + 5);
  // This fold also matters for the last press below: with the RipCuts hidden, row 1 is entry 1
  // outside mix play too.
  EXPECT_EQ(ripList().entries[0].flags & kRipEntryRipCutsShown, 0);

  ClearTimeline();
  Press(900, RowTop(1) + 5);
  EXPECT_EQ(ripList().current, 1) << "outside mix play the press selects";
}

TEST_F(MixesPaneTest, RowMenuButtonsOpenTheirMenusUnderTheRow)
{
  ExpandWithRipCuts(0, 2);
  Press(1150, RowTop(0) + 5);
  Press(1150, RowTop(2) + 5);
  // Each menu opens at the button's right edge, 1166, and 8 below its row: the rows end at 104 and
  // 148, which gives 112 and 156.
  EXPECT_EQ(calls(), (std::vector<std::string>{"menu 2 at 1166,112 for 0,-1", "menu 3 at 1166,156 for 0,1"}));
  EXPECT_EQ(ripList().current, 0);
  // The stored number is one more than the RipCut's index, which is 1 in the recorded call.
  EXPECT_EQ(ripList().entries[0].currentRipCut, 2) << "the RipCut is selected before its menu opens";
}

TEST_F(MixesPaneTest, ReorderHandleStartsADragUnlessTheTimelineUsesTheEntryOrALaterOne)
{
  AddEntries(3);
  Press(1175, RowTop(1) + 5);
  EXPECT_EQ(calls(), std::vector<std::string>{"tool 9"});
  EXPECT_EQ(MixesReorderEntry, 1);
  EXPECT_EQ(document::panesHooks().ReorderDragStartEntry(), 1);

  calls().clear();
  SetBarEditMode(true);  // a loop timeline, outside mix play
  BuildTimeline({{0, 1.0f, {{3}}}});
  // Entry 3 is in the timeline, and entry 2 comes before it, so moving either could shift an index
  // the timeline holds. Neither shows a handle, while entry 4, after the last one used, does.
  for (int32_t entry : {2, 3}) {
    ResetMixesPaneMouse();
    MixesPaneMouseDown(1175, RowTop(entry) + 5, false);
    EXPECT_FALSE(MixesPointer.rowParts[kRowReorderHandle]) << entry;
  }
  Press(1175, RowTop(4) + 5);
  EXPECT_EQ(calls(), std::vector<std::string>{"tool 9"});
  EXPECT_EQ(MixesReorderEntry, 4);
}

TEST_F(MixesPaneTest, SplitterPressesNoteTheSizesAndStartTheirTools)
{
  Press(900, 550);
  // The list's height at the press is 548 - 82 = 466, the size the drag will count from.
  EXPECT_EQ(MixesDragStartListHeight, 466);
  EXPECT_EQ(MixesDragStartInstrumentHeight, InstrumentPaneHeight);
  Press(816, 300);
  EXPECT_EQ(MixesDragStartWidth, 420);
  EXPECT_EQ(calls(), (std::vector<std::string>{"tool 7", "tool 8"}));
  // Press clears the record before each hit, so only the later press, on the width splitter, still
  // counts here.
  EXPECT_TRUE(interaction::panesHooks().IsPointerOverSplitter(18));
  EXPECT_FALSE(interaction::panesHooks().IsPointerOverSplitter(17));
}

TEST_F(MixesPaneTest, OptionsButtonChecksTheMixOptions)
{
  MixRepeat = false;
  MixShuffle = true;
  MixAdjustPitches = true;
  MixesPointer = {};
  // The button has no height in this layout and no point can hit it, so the record is filled in by
  // hand and only the release is run.
  MixesPointer.optionsButton = true;
  MixesPaneMouseUp();
  // The menu opens at the button's left edge and 8 below it: 556 + 8 = 564.
  EXPECT_EQ(calls(), std::vector<std::string>{"menu 4 at 941,564 for -1,-1"});
  // The items follow the order repeat, shuffle, adjust pitches. An option that is off must keep
  // its checkable bits, and only the ones that are on become checked.
  EXPECT_EQ(PopupMenus[kMixOptionsPopupMenu].items[0].flags & kPopupItemCheckBits, kPopupItemCheckable);
  EXPECT_EQ(PopupMenus[kMixOptionsPopupMenu].items[1].flags & kPopupItemCheckBits, kPopupItemChecked);
  EXPECT_EQ(PopupMenus[kMixOptionsPopupMenu].items[2].flags & kPopupItemCheckBits, kPopupItemChecked);
}

// --- The play/stop button and missing Rip files ----------------------------------

class MixesPanePlayTest : public MixesPaneTest {
 protected:
  void SetUp() override
  {
    MixesPaneTest::SetUp();
    // Saved before the entry is changed, so the file on disk names all three Rips until a removal
    // writes it again.
    ASSERT_TRUE(SaveRipList(ripList().path));
    // Entry 1's Rip file went away while it was not loaded.
    ripList().entries[1].track = -1;
    // The question to the user contains the entry's name, and the tests look for this text in it.
    Text16Copy(ripList().entries[1].name, kRipNameCapacity, u"Rip1");
    std::filesystem::remove(SharedFile("Rip1.rip"));
  }

  static void PressPlayButton()
  {
    MixesPointer = {};
    MixesPointer.playButton = true;
    EXPECT_TRUE(MixesPaneMouseUp());
  }

  // Whether the saved RipList file names a Rip file.
  bool SavedListNames(const std::string& file) const
  {
    std::ifstream in(Text16ToUtf8(ripList().path), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    const std::u16string path = Utf8ToU16(SharedFile(file).string());
    // The search is for the path's UTF-16 code units as raw bytes, two for each unit, just as they
    // lie in memory. The file is read in binary mode so that no byte is changed on the way.
    const std::string wanted(reinterpret_cast<const char*>(path.data()), path.size() * 2);
    return bytes.find(wanted) != std::string::npos;
  }
};

TEST_F(MixesPanePlayTest, WhilePlayingThePressOnlyStops)
{
  playbackActive() = true;
  PressPlayButton();
  EXPECT_EQ(calls(), std::vector<std::string>{"stop"});
  EXPECT_EQ(ripList().Count(), 3);
  // The missing Rip brings up no question either: the press ends with the stop, before the list is
  // looked through.
  EXPECT_TRUE(Messages().empty());
}

TEST_F(MixesPanePlayTest, AMissingRipIsRemovedOnlyWhenTheUserAgrees)
{
  // The scripted number is the index of the alert's button, 1 for No and 0 for Yes.
  alerts_.ScriptAnswer(1);  // No
  PressPlayButton();
  EXPECT_EQ(ripList().Count(), 3);
  EXPECT_EQ(calls(), (std::vector<std::string>{"next restart", "play"})) << "the mix starts all the same";
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find(u"Rip1"), std::u16string::npos);

  calls().clear();
  alerts_.ScriptAnswer(0);  // Yes
  // Entry 1 stayed in the list after the No, so a second press asks about it again.
  PressPlayButton();
  EXPECT_EQ(ripList().Count(), 2);
  EXPECT_FALSE(SavedListNames("Rip1.rip"));
  // Finding Rip2 shows that the list file was there and readable, so the missing Rip1 above really
  // means that the removal was saved.
  EXPECT_TRUE(SavedListNames("Rip2.rip"));
  EXPECT_EQ(calls(), (std::vector<std::string>{"next restart", "play"}));
}

TEST_F(MixesPanePlayTest, ARefusedRemovalEndsTheWalk)
{
  // Entry 2 is loaded and modified, and its folder went away: its save
  // fails, so its removal is refused.
  RipListEntry& entry = ripList().entries[2];
  entry.flags |= kRipEntryModified;
  Text16FromUtf8(entry.path, kRipPathCapacity, SharedFile("gone/Rip2.rip").string());
  alerts_.ScriptAnswer(0);
  DropMissingRipListEntries();
  // Entry 1 is removed first, which moves the modified entry from index 2 to 1. The walk meets it
  // there, cannot remove it and stops.
  ASSERT_EQ(ripList().Count(), 2);
  EXPECT_TRUE(Text16View(ripList().entries[1].path).ends_with(u"gone/Rip2.rip"));
}

// --- Scrolling -----------------------------------------------------------------

TEST_F(MixesPaneTest, ContentCountsAnEmptyRowAndTheShownRipCuts)
{
  ExpandWithRipCuts(0, 2);
  ripList().entries[1].ripCuts.resize(4);  // folded in: no rows
  // Three entries, the empty row and two shown RipCuts make 6 rows, or 132; the four folded
  // RipCuts of entry 1 add nothing.
  EXPECT_EQ(MixesContentHeight(), 22 * (3 + 1 + 2));
}

TEST_F(MixesPaneTest, ScrollingToAnEntryKeepsOneRowOfMargin)
{
  AddEntries(40);
  ScrollMixesPaneToEntry(35, 0);
  // Entry 35 ends at 82 + 36 * 22 = 874 and must end at 526 on screen, so the offset becomes 348.
  // This is less than the greatest offset, 968 - 466 = 502, so the margin is not cut short.
  EXPECT_EQ(RowTop(35) - MixesScrollOffset + 22, MixesRects.list.bottom - 22);
  ScrollMixesPaneToEntry(2, 0);
  // Going up, the margin is kept at the top instead: entry 2 starts at 126 and must show at 104,
  // an offset of 22.
  EXPECT_EQ(RowTop(2) - MixesScrollOffset, MixesRects.list.top + 22);
  const int32_t kept = MixesScrollOffset;
  ScrollMixesPaneToEntry(10, 0);
  EXPECT_EQ(MixesScrollOffset, kept) << "a row well inside the list stays";

  // An invalid entry scrolls to the top, whatever a thumb drag left.
  MixesScrollDragBase = 200;
  ScrollMixesPaneToEntry(99, 0);
  EXPECT_EQ(MixesScrollOffset, 0);
}

TEST_F(MixesPaneTest, WheelScrollsByRowsAndARemovalReclamps)
{
  AddEntries(40);
  document::panesHooks().ScrollMixesPane(3, true, true);  // the wheel's (-d, 1, 1)
  // With the second argument true the amount counts rows from the current offset: 3 * 22 = 66.
  // With false it is a thumb drag in points from the drag base.
  EXPECT_EQ(MixesScrollOffset, 66);
  EXPECT_EQ(MixesLastScrollMs, ViewClockMilliseconds());

  ScrollMixesPane(1000, true, true);
  // The greatest offset puts the last content row at the list's bottom: 44 * 22 - 466 = 502.
  const int32_t bottom = MixesContentHeight() - MixesListHeight();
  EXPECT_EQ(MixesScrollOffset, bottom);
  MixesScrollDragBase = 50;
  ASSERT_TRUE(RemoveRipListEntry(ripList().Count() - 1, false, false));
  // One row less makes the greatest offset 480. The 50 in the drag base would be within the limits
  // too, so ending up there would show that the wrong offset was used.
  EXPECT_EQ(MixesScrollOffset, bottom - 22) << "clamped, not set to the drag base";
}

// At start-up the current entry is scrolled to before the view has its size:
// the offset must not pass the rows then, and every later layout keeps it
// within them.
TEST_F(MixesPaneTest, AListWithoutHeightKeepsTheRowsInReach)
{
  AddEntries(2);  // five entries in all
  SetView(1200, 120);
  ASSERT_LT(MixesListHeight(), 0);
  MixesScrollOffset = 0;
  ScrollMixesPaneToEntry(4, 0);
  // No offset can bring the row into a list without height, so the scroll position is left alone.
  EXPECT_EQ(MixesScrollOffset, 0);
  ScrollMixesPane(1000, true, false);
  // A negative height counts as 0 in the limit, so the offset stops at the content's 6 * 22 = 132
  // and does not go past it.
  EXPECT_EQ(MixesScrollOffset, MixesContentHeight()) << "clamped as for a list of no height";

  SetView(1200, 800);
  // The 132 rows' points now fit into 466, so 0 is the only offset allowed.
  EXPECT_EQ(MixesScrollOffset, 0) << "the layout brings the offset back within the rows";
  MixesScrollOffset = 1000;
  // The clamp already belongs to computing the rectangles, so this step alone is enough to correct
  // an offset set from outside.
  ComputeMixesPaneRects();
  EXPECT_EQ(MixesScrollOffset, 0);
}

TEST_F(MixesPaneTest, ThumbDragOverAListWithoutHeightChangesNothing)
{
  SetView(1200, 120);
  ASSERT_LE(MixesListHeight(), 0);
  MixesScrollOffset = 0;
  MixesScrollDragBase = 0;
  // A thumb drag is scaled by the content's height over the list's, a ratio with no meaning when
  // the list has no height, so the call must leave the offset as it is.
  ScrollMixesPane(-50, false, false);
  EXPECT_EQ(MixesScrollOffset, 0);
  // The thumb has no height either, so there is nothing of it to hit.
  EXPECT_EQ(MixesRects.thumb.top, MixesRects.thumb.bottom);
}

// --- Idle automatic save ---------------------------------------------------------

TEST_F(MixesPaneTest, IdleSaveWaitsForThePeriodAndAnIdleUser)
{
  struct Case {
    const char* what;
    int32_t idleMs;
    bool playing;
    int32_t dragMode;
    bool saves;
  };
  const Case cases[] = {
      {"idle for 180 s", 180000, false, 0, true},
      {"idle for less", 179000, false, 0, false},
      {"while playing", 200000, true, 0, false},
      {"while dragging", 200000, false, 16, false},
  };
  AutoSavePeriod = 5;
  for (const Case& c : cases) {
    // The clock counts hundredths of a second: five minutes are 5 * 6000, and the further 100 put
    // the last save one second past the period. Each case is thus due, and only the user's state
    // decides.
    const int32_t mark = ClockBefore(ClockCentiseconds(), 5 * 6000 + 100);
    LastAutoSaveTime = mark;
    LastUserActivityMs = ClockBefore(ViewClockMilliseconds(), c.idleMs);
    playbackActive() = c.playing;
    // Static so that the lambda below can read it without a capture.
    static int32_t dragMode;
    dragMode = c.dragMode;
    document::interactionHooks().DragMode = [] { return dragMode; };
    // The pointer-move handler is also where the automatic save is checked, so calling it is all
    // that is needed to trigger one.
    MixesPaneMouseMoved();
    // A changed time is the sign that a save took place; the cases that must not save have to
    // leave the mark exactly as it was.
    EXPECT_EQ(LastAutoSaveTime != mark, c.saves) << c.what;
    if (c.saves) {
      const int32_t saved = LastAutoSaveTime;
      // The first call has set the time to now, so the period starts again and this second call
      // finds nothing due.
      MixesPaneMouseMoved();
      EXPECT_EQ(LastAutoSaveTime, saved) << "once per period";
    }
  }
}

}  // namespace
