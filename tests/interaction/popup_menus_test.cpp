// The pop-up menus of the panes: their layout and placement, the item
// states each opening sets, the pointer handling, what the items do to the
// RipList, the instruments and the mix options, and the drawing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "interaction/popup_menu_commands.h"
#include "interaction/popup_menu_drawing.h"
#include "interaction/popup_menus.h"
#include "interaction/view_menu_drawing.h"
#include "interaction/view_menu_layout.h"
#include "interaction_fixture.h"
#include "menu_text_recorder.h"
#include "notes/track_instruments.h"
#include "platform/text16.h"
#include "view/quad_batch.h"
#include "view/texture_fonts.h"

namespace {

// Opens the real menus over four small Rip files and replaces what they reach outside: the panes,
// the time signature sheet and the mix timeline are fakes that write each request into one list. A
// test opens a menu, clicks or draws, and then compares that list, the RipList and the session
// state. The menu table, the text functions and the recorded lists are global, so SetUp and
// TearDown have to swap and restore them in pairs.
class PopupMenusTest : public InteractionTest {
protected:
    // Entry 1 holds the RipCuts 21 and 22.
    static constexpr uint32_t kRipKeys[4] = {11, 12, 13, 14};

    // The order matters: the menu table is saved before the layout writes into it, and the layout
    // runs after the fixed text sizes are in place, since the widths come from them.
    void SetUp() override
    {
        InteractionTest::SetUp();
        LayoutMenuBar();
        savedMenus_ = PopupMenus;
        // Every unit 7 pixels wide, every text 15 high.
        PopupMenuMeasureText = [](const Text16* text, int32_t* width, int32_t* height) {
            *width = 7 * static_cast<int32_t>(Text16View(text).size());
            *height = 15;
        };
        RecordMenuTexts();
        // The drawing test reads the vertices back from this batch, so a failed allocation ends
        // the setup.
        ASSERT_TRUE(AllocateQuadBatch());
        // The menus are numbered from 1, which is why the saved table has one place more than
        // there are menus.
        for (int32_t menu = 1; menu <= kPopupMenuCount; ++menu) LayoutPopupMenu(menu);
        InstallPaneFakes();
        SetFourRips();
    }

    // Clearing PopupState first drops a menu that a test left open, before the table it refers to
    // is restored.
    void TearDown() override
    {
        PopupState = {};
        PopupMenus = savedMenus_;
        PopupMenuMeasureText = savedMeasure_;
        MenuDrawText = DrawTextureFontText;
        MenuLayout = {};
        actions().clear();
        TextCalls().clear();
        timelineEntries().clear();
        InteractionTest::TearDown();
    }

    // What the pane, shell and timeline fakes were asked to do, in order.
    static std::vector<std::string>& actions()
    {
        static std::vector<std::string> recorded;
        return recorded;
    }
    // The entries that records of the mix timeline use.
    static std::set<int32_t>& timelineEntries()
    {
        static std::set<int32_t> used;
        return used;
    }
    // The state that the fake getter and setter of the pane session share, so a test can both
    // prepare the mix options and see what an item changed.
    static document::PaneSessionState& session()
    {
        static document::PaneSessionState state;
        return state;
    }

    // The number is the entry's place when the list was built. After a removal the list is
    // renumbered, but the file names keep the old numbers.
    std::filesystem::path RipFile(int32_t entry) const { return SharedFile("rip" + std::to_string(entry) + ".rip"); }

    // Four ripped Rips with files; entry 0 loaded on track 0 and current.
    void SetFourRips()
    {
        std::vector<RipListEntrySpec> specs;
        for (int32_t i = 0; i < 4; ++i) {
            // The stream is a temporary, so the file is written and closed before the next
            // statement. The files have to exist for the tests to tell deleting from removing.
            std::ofstream(RipFile(i)) << "rip";
            specs.push_back({kRipKeys[i], i == 0 ? 0 : -1, Utf8ToU16(RipFile(i).string()), {}});
        }
        specs[1].ripCuts = {{21, -1, 0}, {22, -1, 0}};
        SetRipList(specs, 0);
    }

    // Lists the keys in list order. Since entries shift down when one is removed, the keys and not
    // the indices tell which ones are left.
    static std::vector<uint32_t> RipKeys()
    {
        std::vector<uint32_t> keys;
        for (const RipListEntry& entry : ripList().entries) keys.push_back(entry.key);
        return keys;
    }

    static void Mark(std::initializer_list<int32_t> entries)
    {
        // This flag is what the menus take as a Rip being selected.
        for (const int32_t entry : entries) ripList().entries[static_cast<size_t>(entry)].flags |= kRipEntryTransientMark;
    }

    // The centre of the item's rectangle, which depends on where the menu is open. Ask for it
    // after OpenPopupMenu, and again after reopening.
    static LongPoint ItemPoint(int32_t item)
    {
        const LongRect rect = PopupItemRect(item);
        return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    }

    // A click on an item of the open menu, as the view delivers it.
    static bool ClickItem(int32_t item)
    {
        // The result is that of the press itself: true means that the menu took it, not that an
        // item ran.
        const LongPoint point = ItemPoint(item);
        return PressAt(point.x, point.y);
    }

    // The third argument is a Rip entry for the Rip menus but an instrument number for the
    // instrument layer menu; -1 stands for none.
    static void OpenAndClick(int32_t menu, int32_t item, int32_t entry = -1, int32_t ripCut = -1)
    {
        OpenPopupMenu(menu, 100, 200, entry, ripCut);
        ClickItem(item);
    }

    // Gives one value per item, separators included, so the expected lists need a value at the
    // separators' places as well. Those report true.
    static std::vector<bool> Enabled(int32_t menu)
    {
        std::vector<bool> states;
        for (int32_t item = 0; item < PopupItemCount(menu); ++item) states.push_back(IsPopupItemEnabled(menu, item));
        return states;
    }

    static std::u16string ItemText(int32_t menu, int32_t item)
    {
        return Text(PopupMenus[menu].items[static_cast<size_t>(item)].text);
    }

    std::array<PopupMenu, kPopupMenuCount + 1> savedMenus_;
    // The initializer runs when the test object is built, before SetUp installs the fixed sizes,
    // so this holds the real function.
    PopupTextMeasurer savedMeasure_ = PopupMenuMeasureText;

private:
    static void InstallPaneFakes()
    {
        interaction::PanesHooks& panes = interaction::panesHooks();
        panes.CreateRipList = [](Text16* path) {
            // A null path means that the RipList's place is still to be asked for, and the record
            // keeps the two cases apart.
            actions().push_back(path == nullptr ? "CreateRipList asking" : "CreateRipList");
            return true;
        };
        panes.RenameRipList = [] {
            actions().push_back("RenameRipList");
            return true;
        };
        panes.RenameRip = [](int32_t entry) {
            actions().push_back("RenameRip " + std::to_string(entry));
            return true;
        };
        panes.RenameRipCut = [](int32_t entry, int32_t ripCut) {
            actions().push_back("RenameRipCut " + std::to_string(entry) + " " + std::to_string(ripCut));
            return true;
        };
        panes.RemoveRipListItem = [](int32_t entry, int32_t ripCut) {
            actions().push_back("RemoveRipListItem " + std::to_string(entry) + " " + std::to_string(ripCut));
        };
        interaction::shellHooks().ShowTimeSigSheet = [] { actions().push_back("ShowTimeSigSheet"); };
        document::PanesHooks& documentPanes = document::panesHooks();
        // With orLater the question is whether the timeline uses this entry or a higher one. For a
        // timeline using entry 2, lower_bound finds it from entry 1 but finds nothing from entry
        // 3.
        documentPanes.IsEntryInTimeline = [](int32_t entry, bool orLater) {
            const auto first = timelineEntries().lower_bound(entry);
            return orLater ? first != timelineEntries().end() : timelineEntries().contains(entry);
        };
        documentPanes.ClearTimeline = [] {
            // The record notes whether sound was still playing, which lets a test prove that
            // playback stops before the timeline is dropped.
            actions().push_back(IsWavePlaying(false) ? "ClearTimeline while playing" : "ClearTimeline");
            timelineEntries().clear();
        };
        documentPanes.RipListEntryRemoved = [](int32_t entry) {
            actions().push_back("RipListEntryRemoved " + std::to_string(entry));
        };
        // The state is static and would otherwise carry the options of one test into the next.
        session() = {};
        documentPanes.GetPaneSessionState = [] { return session(); };
        documentPanes.SetPaneSessionState = [](const document::PaneSessionState& state) { session() = state; };
    }
};

// Texts 7 pixels a unit and 15 high: items 25 apart, separators 14.
TEST_F(PopupMenusTest, LayoutStacksTheItemsAndGivesThemTheWidestWidth)
{
    // The first item starts at 5 and the heights add up from there. In the RipList menu items 0 to
    // 2 end at 80, the separator takes 80 to 94, and item 10 ends at 247 after eight items and
    // three separators: 5 + 8 * 25 + 3 * 14 = 247.
    struct Case {
        int32_t menu;
        int32_t item;
        int32_t top;
        int32_t bottom;
    };
    const Case cases[] = {
        {kRipListPopupMenu, 0, 5, 30},    {kRipListPopupMenu, 2, 55, 80},   {kRipListPopupMenu, 3, 80, 94},
        {kRipListPopupMenu, 4, 94, 119},  {kRipListPopupMenu, 9, 208, 222}, {kRipListPopupMenu, 10, 222, 247},
        {kRipCutPopupMenu, 3, 69, 94},    {kMixOptionsPopupMenu, 2, 55, 80},
    };
    for (const Case& c : cases) {
        const PopupMenuItem& item = PopupMenus[c.menu].items[static_cast<size_t>(c.item)];
        EXPECT_EQ(item.top, c.top) << c.menu << "/" << c.item;
        EXPECT_EQ(item.bottom, c.bottom) << c.menu << "/" << c.item;
        // The stored height is the text height plus 1, and it holds for the separators too,
        // although they take less room.
        EXPECT_EQ(item.height, 16);
    }

    struct Widths {
        int32_t menu;
        int32_t count;
        int32_t width;
    };
    // The width is the longest text at 7 a unit plus 16, and a menu with even one check item adds
    // a 26 wide column for the marks to every item. The RipList menu thus gets 140 + 16 = 156.
    const Widths widths[] = {
        {kRipListPopupMenu, 11, 20 * 7 + 16},              // "Remove Selected Rips"
        {kRipPopupMenu, 9, 21 * 7 + 16},                   // "Set Time Signature..."
        {kRipCutPopupMenu, 4, 19 * 7 + 16},                // "Export RipCut As..."
        {kMixOptionsPopupMenu, 3, 32 * 7 + 16 + 26},       // check items
        {kInstrumentLayerPopupMenu, 12, 17 * 7 + 16 + 26}, // "Playback Visuals" is one
    };
    for (const Widths& w : widths) {
        ASSERT_EQ(PopupItemCount(w.menu), w.count) << w.menu;
        // Separators are included in this check, as they share the menu's width.
        for (int32_t item = 0; item < w.count; ++item) {
            EXPECT_EQ(PopupMenus[w.menu].items[static_cast<size_t>(item)].width, w.width) << w.menu << "/" << item;
        }
    }
}

// The menu normally opens 1 pixel right of the pointer and 8 above it. Each limit is tested at the
// last position that fits and at the next pixel, where the menu changes sides.
TEST_F(PopupMenusTest, OpensBesideThePointerInsideTheMainRectangleAndAboveTheScrollBar)
{
    // The RipList menu: 156 + 16 wide, 247 + 8 high.
    constexpr int32_t kWidth = 172;
    // The bottom of the last item, 247, plus 8 below it.
    constexpr int32_t kHeight = 255;
    const int32_t right = GetMainViewRect().right;
    const int32_t barTop = MenuLayout.scrollBar.top;
    struct Case {
        const char* what;
        int32_t x;
        int32_t y;
        LongRect rect;
    };
    // At x = right - 173 the menu ends exactly on the right edge. One pixel further it flips and
    // ends 1 pixel left of the pointer. Downwards, a bottom equal to the scroll bar's top still
    // fits; one pixel lower the menu moves up and ends 29 above the pointer. The rectangles list
    // top, left, bottom, right.
    const Case cases[] = {
        {"right of the pointer", 100, 200, {192, 101, 192 + kHeight, 101 + kWidth}},
        {"touching the right edge", right - 1 - kWidth, 200, {192, right - kWidth, 192 + kHeight, right}},
        {"left of the pointer", right - kWidth, 200, {192, right - kWidth - 1 - kWidth, 192 + kHeight, right - kWidth - 1}},
        {"touching the scroll bar", 100, barTop - kHeight + 8, {barTop - kHeight, 101, barTop, 101 + kWidth}},
        {"above the pointer", 100, barTop - kHeight + 9,
         {barTop - kHeight + 9 - 29 - kHeight, 101, barTop - kHeight + 9 - 29, 101 + kWidth}},
    };
    for (const Case& c : cases) {
        OpenPopupMenu(kRipListPopupMenu, c.x, c.y, -1, -1);
        const LongRect& r = PopupState.rect;
        EXPECT_EQ((std::vector<int32_t>{r.top, r.left, r.bottom, r.right}),
                  (std::vector<int32_t>{c.rect.top, c.rect.left, c.rect.bottom, c.rect.right}))
            << c.what;
    }

    OpenPopupMenu(kRipListPopupMenu, 100, 200, -1, -1);
    // The argument is a rectangle and the question is whether it overlaps the menu, which here
    // covers 192 to 447 down and 101 to 273 across. Sharing an edge is no overlap.
    EXPECT_TRUE(PointInPopupMenu({300, 200, 310, 210}));
    EXPECT_FALSE(PointInPopupMenu({150, 200, 192, 210})) << "touching its top edge";
    EXPECT_FALSE(PointInPopupMenu({300, 273, 310, 280})) << "touching its right edge";
    ClosePopupMenus();
    // The same rectangle was inside a moment ago, so the open state counts as well as the stored
    // rectangle.
    EXPECT_FALSE(PointInPopupMenu({300, 200, 310, 210}));
}

TEST_F(PopupMenusTest, RipListMenuEnablesWhatTheMarksAllow)
{
    // New, Open, Rename, -, Select All, Deselect All, -, Remove, Delete, -, Open File Location.
    OpenPopupMenu(kRipListPopupMenu, 100, 200, -1, -1);
    EXPECT_EQ(Enabled(kRipListPopupMenu),
              (std::vector<bool>{true, true, true, true, true, false, true, false, false, true, true}))
        << "no Rip selected";

    // One marked Rip out of four allows both selecting and deselecting, along with removing and
    // deleting.
    Mark({2});
    OpenPopupMenu(kRipListPopupMenu, 100, 200, -1, -1);
    EXPECT_EQ(Enabled(kRipListPopupMenu), std::vector<bool>(11, true)) << "some selected";

    ClickItem(kSelectAllRipsItem);
    EXPECT_FALSE(IsPopupMenuOpen());
    for (const RipListEntry& entry : ripList().entries) EXPECT_NE(entry.flags & kRipEntryTransientMark, 0);
    // The item states are worked out at each opening, so the menu has to be opened again before
    // they reflect the changed marks.
    OpenPopupMenu(kRipListPopupMenu, 100, 200, -1, -1);
    EXPECT_FALSE(IsPopupItemEnabled(kRipListPopupMenu, kSelectAllRipsItem)) << "every Rip selected";
    EXPECT_TRUE(IsPopupItemEnabled(kRipListPopupMenu, kDeselectAllRipsItem));

    ClickItem(kDeselectAllRipsItem);
    for (const RipListEntry& entry : ripList().entries) EXPECT_EQ(entry.flags & kRipEntryTransientMark, 0);
}

// Renaming and the time signature need a ripped entry. Exporting needs that and also a loaded
// current Rip. Removing and deleting stay possible in every case, even for an entry index of -1 or
// one past the list.
TEST_F(PopupMenusTest, RipAndRipCutMenusEnableWhatTheEntryAllows)
{
    // Rename, Export, -, Remove, Delete, -, Set Time Signature, -, Open File Location.
    struct Case {
        const char* what;
        int32_t entry;
        bool currentLoaded;
        uint8_t state;
        std::vector<bool> enabled;
    };
    const std::vector<bool> all(9, true);
    const Case cases[] = {
        {"a ripped entry, the current Rip loaded", 2, true, kRipStateRipped, all},
        {"state 101 counts as ripped", 2, true, kRipStateRippedToo, all},
        {"the current Rip not loaded", 2, false, kRipStateRipped,
         {true, false, true, true, true, true, true, true, true}},
        {"an entry not yet ripped", 2, true, kRipStatePending,
         {false, false, true, true, true, true, false, true, true}},
        {"no entry", -1, true, kRipStateRipped, {false, false, true, true, true, true, false, true, true}},
        {"past the list", 4, true, kRipStateRipped, {false, false, true, true, true, true, false, true, true}},
    };
    for (const Case& c : cases) {
        // The cases share one list, so each sets both the state of entry 2 and the loading of
        // entry 0 anew. A track of -1 marks the current Rip as not loaded.
        ripList().entries[2].state = c.state;
        ripList().entries[0].track = c.currentLoaded ? 0 : -1;
        OpenPopupMenu(kRipPopupMenu, 100, 200, c.entry, -1);
        EXPECT_EQ(Enabled(kRipPopupMenu), c.enabled) << c.what;

        // The RipCut menu is opened on entry 1, whose state the cases leave alone, so its export
        // item follows nothing but the loading of the current Rip.
        OpenPopupMenu(kRipCutPopupMenu, 100, 200, 1, 0);
        EXPECT_EQ(IsPopupItemEnabled(kRipCutPopupMenu, kExportRipCutItem), c.currentLoaded) << c.what;
        EXPECT_TRUE(IsPopupItemEnabled(kRipCutPopupMenu, kRenameRipCutItem));
        EXPECT_TRUE(IsPopupItemEnabled(kRipCutPopupMenu, kDeleteRipCutItem));
    }
}

// A built-in instrument loses just its renaming. A locked or muted one also loses its colour,
// width, visuals and deletion, but can still be selected and duplicated.
TEST_F(PopupMenusTest, LayerMenuFollowsTheInstrumentsLockAndTheOthersStates)
{
    // Track 0 lists instrument 0; add the built-in 5 and the user's 40.
    AddInstrument(0, 5, 0);
    AddInstrument(0, 40, 0);
    TrackInstrumentEntry* instruments = TrackAt(0)->instruments.get();
    // Select, -, Rename, Colour, Width, Visuals, -, Duplicate, Delete, -, Mute Others, Lock Others.
    struct Case {
        const char* what;
        int32_t instrument;
        uint32_t ownState;
        uint32_t othersState;
        std::vector<bool> enabled;
        std::u16string muteLabel;
        std::u16string lockLabel;
    };
    const std::vector<bool> all(12, true);
    // Both a locked and a muted instrument are compared with this one list.
    const std::vector<bool> locked{true, true, false, false, false, false, true, true, false, true, true, true};
    const Case cases[] = {
        {"a user instrument", 40, 0, 0, all, u"Mute All Others", u"Lock All Others"},
        {"a built-in instrument", 5, 0, 0, {true, true, false, true, true, true, true, true, true, true, true, true},
         u"Mute All Others", u"Lock All Others"},
        {"a locked user instrument", 40, InstrumentLocked, 0, locked, u"Mute All Others", u"Lock All Others"},
        {"a muted one counts as locked", 40, InstrumentMuted, 0, locked, u"Mute All Others", u"Lock All Others"},
        {"all others muted", 40, 0, InstrumentMutedByOthers, all, u"Unmute Others", u"Unlock Others"},
        {"all others locked", 40, 0, InstrumentLockedByOthers, all, u"Mute All Others", u"Unlock Others"},
    };
    for (const Case& c : cases) {
        for (int32_t i = 0; i < 3; ++i) {
            // Gives one state to the instrument whose menu opens and another to the two remaining
            // ones, because the labels depend on the others and the enabled items on the
            // instrument itself. Muting by others switches both labels, while locking by others
            // switches the lock label alone.
            instruments[i].state = instruments[i].instrument == c.instrument ? c.ownState : c.othersState;
        }
        OpenPopupMenu(kInstrumentLayerPopupMenu, 100, 200, c.instrument, -1);
        EXPECT_EQ(Enabled(kInstrumentLayerPopupMenu), c.enabled) << c.what;
        EXPECT_EQ(ItemText(kInstrumentLayerPopupMenu, kMuteOthersItem), c.muteLabel) << c.what;
        EXPECT_EQ(ItemText(kInstrumentLayerPopupMenu, kLockOthersItem), c.lockLabel) << c.what;
    }

    // "Mute All Others" mutes the others; the next opening offers to unmute.
    instruments[0].state = instruments[1].state = instruments[2].state = 0;
    instruments[2].flags = 0x1;
    OpenAndClick(kInstrumentLayerPopupMenu, kMuteOthersItem, 40);
    EXPECT_FALSE(IsPopupMenuOpen());
    EXPECT_TRUE(IsTrackInstrumentMuted(0, 0));
    EXPECT_TRUE(IsTrackInstrumentMuted(5, 0));
    EXPECT_FALSE(IsTrackInstrumentMuted(40, 0));
    OpenPopupMenu(kInstrumentLayerPopupMenu, 100, 200, 40, -1);
    EXPECT_EQ(ItemText(kInstrumentLayerPopupMenu, kMuteOthersItem), u"Unmute Others");
    // The mask leaves out the item's other flag bits, which say nothing about the mark.
    EXPECT_EQ(PopupMenus[kInstrumentLayerPopupMenu].items[kPlaybackVisualsItem].flags & kPopupItemCheckBits,
              kPopupItemChecked)
        << "its playback visuals are on";
}

// Items 3 and 6 are separators, and the other two are disabled because no Rip is marked. The menu
// takes the press, so it reaches nothing behind it, but no item becomes hovered, no question is
// asked and the list stays whole.
TEST_F(PopupMenusTest, SeparatorsAndDisabledItemsKeepTheMenuOpenAndRunNothing)
{
    OpenPopupMenu(kRipListPopupMenu, 100, 200, -1, -1);
    for (const int32_t item : std::initializer_list<int32_t>{3, 6, kRemoveSelectedRipsItem, kDeleteSelectedRipsItem}) {
        EXPECT_TRUE(ClickItem(item)) << item;
        EXPECT_TRUE(IsPopupMenuOpen()) << item;
        EXPECT_EQ(PopupState.hovered, -1) << item;
    }
    EXPECT_TRUE(alerts_.Requests().empty());
    EXPECT_EQ(RipKeys(), (std::vector<uint32_t>{11, 12, 13, 14}));
}

// A menu can be used in one drag or with two clicks. The first release after the opening press
// belongs to that press: over an item it runs the item, and elsewhere it leaves the menu open for
// a later click.
TEST_F(PopupMenusTest, AReleaseRunsTheItemOnlyAfterThePressThatOpenedTheMenu)
{
    const auto release = [] { return view::interactionHooks().PopupMenuTakesRelease(); };
    // Pressed open, dragged onto "Shuffle", released.
    OpenPopupMenu(kMixOptionsPopupMenu, 100, 200, -1, -1);
    LongPoint shuffle = ItemPoint(kShuffleItem);
    EXPECT_TRUE(MovePointer(shuffle.x, shuffle.y));
    EXPECT_TRUE(release());
    EXPECT_FALSE(IsPopupMenuOpen());
    EXPECT_TRUE(session().shuffle);

    // Released where it opened: nothing runs, and a later release neither.
    OpenPopupMenu(kMixOptionsPopupMenu, 100, 200, -1, -1);
    // This release uses up the opening press. The next one, over an enabled item, is still taken
    // by the menu but runs nothing, so the option keeps its value.
    EXPECT_TRUE(release());
    EXPECT_TRUE(IsPopupMenuOpen());
    // The position is computed again because the menu has been closed and reopened since.
    shuffle = ItemPoint(kShuffleItem);
    MovePointer(shuffle.x, shuffle.y);
    EXPECT_TRUE(release());
    EXPECT_TRUE(IsPopupMenuOpen());
    EXPECT_TRUE(session().shuffle);

    // A press does.
    EXPECT_TRUE(ClickItem(kShuffleItem));
    EXPECT_FALSE(IsPopupMenuOpen());
    EXPECT_FALSE(session().shuffle);
    EXPECT_FALSE(release()) << "no menu open";

    // A press outside closes the menu and is taken: no pane sees it.
    OpenPopupMenu(kMixOptionsPopupMenu, 100, 200, -1, -1);
    // The empty call list afterwards shows that the press did not pass through to whatever lies at
    // that point.
    EXPECT_TRUE(PressAt(600, 300));
    EXPECT_FALSE(IsPopupMenuOpen());
    EXPECT_TRUE(calls().empty());
}

// Toggling one option must write back the whole session state with the other two unchanged, which
// is why the untouched options are checked each time.
TEST_F(PopupMenusTest, MixOptionsToggleCloseAndShowTheirNewMarkAtTheNextOpening)
{
    session().shuffle = false;
    OpenAndClick(kMixOptionsPopupMenu, kShuffleItem);
    EXPECT_FALSE(IsPopupMenuOpen());
    EXPECT_TRUE(session().shuffle);
    EXPECT_TRUE(session().repeat) << "the others stay";
    EXPECT_TRUE(session().adjustPitchesInMixKeyChange);

    OpenPopupMenu(kMixOptionsPopupMenu, 100, 200, -1, -1);
    EXPECT_EQ(PopupMenus[kMixOptionsPopupMenu].items[kShuffleItem].flags & kPopupItemCheckBits, kPopupItemChecked);
    ClickItem(kRepeatItem);
    OpenAndClick(kMixOptionsPopupMenu, kAdjustPitchesItem);
    EXPECT_FALSE(session().repeat);
    EXPECT_FALSE(session().adjustPitchesInMixKeyChange);
    EXPECT_TRUE(session().shuffle);
}

// One item per request, compared with the complete list of actions, so an extra call would fail
// the case too. The entry and RipCut given at the opening have to arrive unchanged, as in
// "RenameRipCut 1 1".
TEST_F(PopupMenusTest, ItemsReachThePanesAndTheShell)
{
    struct Case {
        int32_t menu;
        int32_t item;
        int32_t entry;
        int32_t ripCut;
        std::string action;
    };
    const Case cases[] = {
        {kRipListPopupMenu, kNewRipListItem, -1, -1, "CreateRipList asking"},
        {kRipListPopupMenu, kRenameRipListItem, -1, -1, "RenameRipList"},
        {kRipPopupMenu, kRenameRipItem, 2, -1, "RenameRip 2"},
        {kRipPopupMenu, kSetTimeSignatureItem, 2, -1, "ShowTimeSigSheet"},
        {kRipCutPopupMenu, kRenameRipCutItem, 1, 1, "RenameRipCut 1 1"},
    };
    for (const Case& c : cases) {
        actions().clear();
        OpenAndClick(c.menu, c.item, c.entry, c.ripCut);
        EXPECT_EQ(actions(), std::vector<std::string>{c.action});
        EXPECT_FALSE(IsPopupMenuOpen()) << c.action;
    }
}

// Deleting asks first and removes the files, while removing leaves them on disk.
TEST_F(PopupMenusTest, DeletingSelectedRipsRemovesTheMarkedEntriesAndTheirFiles)
{
    Mark({1, 3});
    // Answer 1 is the second button. After it the list, the files and the marks are as before, so
    // the next click can delete the same two entries without marking them again.
    alerts_.ScriptAnswer(1);  // Cancel
    OpenAndClick(kRipListPopupMenu, kDeleteSelectedRipsItem);
    ASSERT_EQ(alerts_.Requests().size(), 1u);
    EXPECT_EQ(alerts_.Requests()[0].buttons.size(), 2u);
    EXPECT_EQ(RipKeys(), (std::vector<uint32_t>{11, 12, 13, 14})) << "cancelled";
    EXPECT_FALSE(IsPopupMenuOpen());

    OpenAndClick(kRipListPopupMenu, kDeleteSelectedRipsItem);
    // Keys 11 and 13 were entries 0 and 2, and the files are looked up by those old numbers.
    EXPECT_EQ(RipKeys(), (std::vector<uint32_t>{11, 13}));
    for (const int32_t entry : {0, 2}) EXPECT_TRUE(std::filesystem::exists(RipFile(entry))) << entry;
    for (const int32_t entry : {1, 3}) EXPECT_FALSE(std::filesystem::exists(RipFile(entry))) << entry;

    // The two Rips that are left have moved to entries 0 and 1, so these are the indices to mark.
    Mark({0, 1});
    ripList().entries[0].track = -1;
    OpenAndClick(kRipListPopupMenu, kRemoveSelectedRipsItem);
    EXPECT_TRUE(ripList().entries.empty());
    EXPECT_TRUE(std::filesystem::exists(RipFile(0))) << "removing keeps the files";
    EXPECT_TRUE(std::filesystem::exists(RipFile(2)));
}

// Removing an entry shifts the later ones down, so a timeline that uses the entry or a later one
// would point at the wrong Rips. Playback is therefore stopped and the timeline cleared before the
// entry goes.
TEST_F(PopupMenusTest, RemovingWhatAMixUsesStopsThePlaybackAndDropsTheTimelineFirst)
{
    StartPlayingCurrentTrack();
    timelineEntries() = {2};
    // Entry 3 lies after the one entry in use, so neither the playback nor the timeline is
    // disturbed.
    OpenAndClick(kRipPopupMenu, kRemoveRipItem, 3);
    EXPECT_EQ(actions(), std::vector<std::string>{"RipListEntryRemoved 3"}) << "the mix uses no entry from 3 on";
    EXPECT_TRUE(IsWavePlaying(false));

    actions().clear();
    OpenAndClick(kRipPopupMenu, kDeleteRipItem, 1);
    // The exact text matters: "ClearTimeline while playing" would mean that the timeline was
    // dropped before the sound stopped.
    EXPECT_EQ(actions(), (std::vector<std::string>{"ClearTimeline", "RipListEntryRemoved 1"}))
        << "the mix uses entry 2, after it";
    EXPECT_FALSE(IsWavePlaying(false));
    EXPECT_EQ(RipKeys(), (std::vector<uint32_t>{11, 13}));
    EXPECT_FALSE(std::filesystem::exists(RipFile(1)));

    // Deleting a RipCut of an entry the mix uses.
    StopPlayback();
    // Restores the four entries, the two RipCuts and the deleted files for the second half.
    SetFourRips();
    StartPlayingCurrentTrack();
    timelineEntries() = {1};
    actions().clear();
    OpenAndClick(kRipCutPopupMenu, kDeleteRipCutItem, 1, 1);
    EXPECT_EQ(actions(), (std::vector<std::string>{"ClearTimeline", "RemoveRipListItem 1 1"}));
    EXPECT_FALSE(IsWavePlaying(false));

    actions().clear();
    // The fake has emptied the timeline, so this deletion goes straight to the pane. The pane's
    // fake only records the request, which leaves both RipCuts in the list.
    OpenAndClick(kRipCutPopupMenu, kDeleteRipCutItem, 1, 0);
    EXPECT_EQ(actions(), std::vector<std::string>{"RemoveRipListItem 1 0"});
}

// The label commands are numbered beyond the four items of the RipCut menu. Neither setting the
// checks nor running those commands may touch the menu table or the RipCut's tags.
TEST_F(PopupMenusTest, RipCutLabelsStayWithinTheTable)
{
    ripList().current = 1;
    ripList().entries[1].currentRipCut = 1;
    // With 17 bits set, a command that switched one of those labels would show up as a changed
    // mask.
    ripList().entries[1].ripCuts[0].tagMask = 0x1FFFF;
    const PopupMenu before = PopupMenus[kRipCutPopupMenu];
    SetRipCutMenuChecks();
    OpenPopupMenu(kRipCutPopupMenu, 100, 200, 1, 0);
    EXPECT_EQ(PopupItemCount(kRipCutPopupMenu), 4);
    // Runs through the whole capacity and not just the four items in use, so that a write past the
    // last item is noticed. The disabled bit is left out, since opening the menu sets it.
    for (int32_t item = 0; item < kPopupMenuCapacity; ++item) {
        EXPECT_EQ(PopupMenus[kRipCutPopupMenu].items[static_cast<size_t>(item)].flags & ~kPopupItemDisabled,
                  before.items[static_cast<size_t>(item)].flags)
            << item;
    }
    for (int32_t k = 0; k < kRipCutLabelCount; ++k) {
        EXPECT_FALSE(RipCutMenuCommand(kFirstRipCutLabelItem + k, 1, 0)) << k;
    }
    EXPECT_EQ(ripList().entries[1].ripCuts[0].tagMask, 0x1FFFFu);
    // A refused command must not mark the Rip as changed either.
    EXPECT_EQ(ripList().entries[1].flags & kRipEntryModified, 0);
}

// The fade lasts 20 hundredths of a second on a clock that the test sets itself. Background,
// highlight and texts share one alpha, and the highlight is scaled to a maximum of 216.
TEST_F(PopupMenusTest, TheMenuFadesInWithItsHighlightAndTexts)
{
    FakeViewClock::Centiseconds() = 1000;
    OpenPopupMenu(kRipListPopupMenu, 100, 200, -1, -1);
    const LongPoint point = ItemPoint(kOpenRipListItem);
    MovePointer(point.x, point.y);
    const LongRect item = PopupItemRect(kOpenRipListItem);
    struct Case {
        int32_t elapsed;
        int32_t alpha;
        int32_t highlight;
    };
    // Halfway, 255 * 10 / 20 is cut to 127, and the highlight comes from that cut value: 216 * 127
    // / 255 gives 107, where halving 216 would give 108. Past 20 the values stay at their maximum.
    for (const Case& c : {Case{0, 0, 0}, Case{10, 127, 107}, Case{20, 255, 216}, Case{90, 255, 216}}) {
        FakeViewClock::Centiseconds() = 1000 + c.elapsed;
        TextCalls().clear();
        DrawPopupMenu();
        EXPECT_EQ(QuadBatch[0].alpha, c.alpha) << c.elapsed;
        EXPECT_EQ(QuadBatch[0].x, 101.0f);
        EXPECT_EQ(QuadBatch[0].y, 192.0f);
        // Three separators, then the highlight.
        const BatchVertex* highlight = &QuadBatch[16];
        EXPECT_EQ(highlight->alpha, c.highlight) << c.elapsed;
        EXPECT_EQ(highlight[0].x, static_cast<float>(item.left - 3));
        EXPECT_EQ(highlight[2].x, static_cast<float>(item.right + 3));
        EXPECT_EQ(highlight[0].y, static_cast<float>(item.top));
        // Eleven items less three separators leave eight texts. That makes "Remove Selected Rips",
        // item 7 of the menu, the text at index 5.
        ASSERT_EQ(TextCalls().size(), 8u) << "the items less the separators";
        // The alpha sits in the top byte above the colour, so a disabled item differs in its grey
        // alone and fades in with the others.
        EXPECT_EQ(TextCalls()[0].argb, static_cast<uint32_t>(c.alpha) << 24 | 0xFFFFFF);
        EXPECT_EQ(TextCalls()[5].text, u"Remove Selected Rips");
        EXPECT_EQ(TextCalls()[5].argb, static_cast<uint32_t>(c.alpha) << 24 | 0x7F7F7F) << "disabled";
    }

    // A menu with check items: the mark in the column, the texts after it.
    session().shuffle = true;
    SetPopupItemCheck(kMixOptionsPopupMenu, kShuffleItem, true);
    OpenPopupMenu(kMixOptionsPopupMenu, 100, 200, -1, -1);
    TextCalls().clear();
    DrawPopupMenu();
    // Three labels and one mark. The mark is drawn right before the label of its item, which puts
    // the pair at 1 and 2.
    ASSERT_EQ(TextCalls().size(), 4u);
    EXPECT_EQ(TextCalls()[1].text, u"\uF00C");
    EXPECT_EQ(TextCalls()[1].rect.left, PopupItemRect(kShuffleItem).left);
    EXPECT_EQ(TextCalls()[2].text, u"Shuffle");
    // The labels are moved right by 26, the same column that the layout adds to the width of a
    // menu with check items.
    EXPECT_EQ(TextCalls()[2].rect.left, PopupItemRect(kShuffleItem).left + 26);

    ClosePopupMenus();
    // The recorded texts are emptied first, so an empty list afterwards means that a closed menu
    // draws no text.
    TextCalls().clear();
    DrawPopupMenu();
    EXPECT_TRUE(TextCalls().empty());
}

}  // namespace
