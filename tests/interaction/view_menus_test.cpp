// The in-view menus: building and refreshing, the shortcut glyphs, sorting,
// the layout, the hover and press handling over time, and what one frame
// draws of an open menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "interaction/menu_commands.h"
#include "interaction/pointer_hit.h"
#include "interaction/view_menu_drawing.h"
#include "interaction/view_menu_input.h"
#include "interaction/view_menu_layout.h"
#include "interaction/view_menus.h"
#include "interaction_fixture.h"
#include "menu_text_recorder.h"
#include "document/note_selection.h"
#include "platform/scripting_hooks.h"
#include "platform/text16.h"
#include "platform/view_state.h"
#include "view/frame_pacing.h"
#include "view/quad_batch.h"
#include "view/texture_fonts.h"

namespace {

// Fixture for the menu tests. The menus, their layout and the hooks are global, so SetUp builds a
// laid-out menu bar with recording fakes and TearDown puts everything back. The fakes write into
// calls(), TextCalls() and the quad batch, which the tests read after moving the pointer and the
// fake clocks.
class ViewMenusTest : public InteractionTest {
protected:
    void SetUp() override
    {
        InteractionTest::SetUp();
        // The order matters: ResetViewLayout fills the layout only once the window state is
        // applied, and LayoutMenuBar places the bar by the main rectangle that the reset computed.
        ApplyWindowState();
        ResetViewLayout();
        LayoutMenuBar();
        // Records the command of the item rather than its index, so a test expects text such as
        // "run 604 column 0". Column 0 stands for a press outside the icon columns.
        menuCommandEntries().RunViewMenuItem = [](ViewMenu& menu, int32_t item, int32_t column) {
            calls().push_back("run " + std::to_string(menu.items[item].command) + " column " +
                              std::to_string(column));
        };
        // A command that no test has set gets a fresh entry of 0 from the map, which leaves its
        // item enabled.
        menuCommandEntries().MenuItemState = [](int32_t command) { return ItemStates()[command]; };
        platform::scriptingHooks().SetScriptWindowsShown = [](bool show, bool apply) {
            calls().push_back(std::string("script windows ") + (show ? "shown" : "hidden") + (apply ? "" : " kept"));
        };
        // The filler is looked up when the list is rebuilt, not here, so a test can assign
        // FillScripts() after SetUp and have its scripts appear at the next BuildViewMenus.
        interaction::scripteditorHooks().RebuildRipScriptList = [] { FillScripts()(); };
        RecordMenuTexts();
        ASSERT_TRUE(AllocateQuadBatch());
    }

    // Undoes the global state in full, because the next test in the same process would otherwise
    // start with an open menu, a leftover hook or old script items.
    void TearDown() override
    {
        CloseAllMenus(false);
        // Taking the request also clears it, so a request raised by the closing above cannot leak
        // into the next test.
        TakeScriptWindowsRequest();
        ViewMenus = {};
        OpenSubmenuMenu = nullptr;
        MenuBarHovered = false;
        MenuLayout = {};
        menuCommandEntries() = {};
        platform::scriptingHooks() = {};
        // Puts the real text drawing back in place of the recorder that RecordMenuTexts installed.
        MenuDrawText = DrawTextureFontText;
        ItemStates().clear();
        FillScripts() = [] {};
        TextCalls().clear();
        InteractionTest::TearDown();
    }

    // Item states by command number, as the MenuItemState fake reports them. A state has to be set
    // before the build or refresh that is to pick it up.
    static std::map<int32_t, int32_t>& ItemStates()
    {
        static std::map<int32_t, int32_t> states;
        return states;
    }
    // Adds a test's items to the Rip scripts menu during a rebuild. It starts as an empty
    // function, so calling it is valid even when a test sets nothing.
    static std::function<void()>& FillScripts()
    {
        static std::function<void()> fill = [] {};
        return fill;
    }

    // A loaded current Rip, with one selected note when asked, and the menus
    // built for it.
    void LoadRipAndMenus(bool withSelection)
    {
        SetRipList({{1, 0, u"", {}}}, 0);
        // The note is added in both cases, so the two kinds of test differ in the selection alone,
        // which decides whether the Effects and Transfer buttons are enabled.
        const uint32_t note = AddNote(0, 0.0f, 1.0f);
        if (withSelection) {
            ASSERT_TRUE(SelectNote(note, false, nullptr, nullptr));
        }
        ASSERT_TRUE(view::interactionHooks().BuildViewMenus(false, -1));
    }

    // The hover pass as the view runs it on a pointer movement.
    static bool Hover(int32_t x, int32_t y) { return MenuBarHover(x, y, DropMenuHovers()); }
    // The last argument tells a release from a press; both go through the same handler. Neither
    // moves the pointer, so a test calls Hover first to set what the press acts on.
    static bool Press(int32_t x, int32_t y) { return MenuBarMouseDown(x, y, false, false); }
    static bool Release(int32_t x, int32_t y) { return MenuBarMouseDown(x, y, false, true); }

    // Both view clocks moved on by hundredths of a second.
    void Advance(int32_t cs)
    {
        // The two clocks have to stay in step: Advance(12) adds 12 hundredths to one and 120 ms to
        // the other.
        FakeViewClock::AdvanceCs(cs);
        FakeViewClock::AdvanceMs(cs * 10);
    }

    // Points are x first while rectangles are top, left, bottom, right. The division drops the
    // half: {7, 73, 42, 253} gives x 163 and y 24.
    static LongPoint Middle(const LongRect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    // Ten units in from the right edge lies within the 48 units that a split button keeps for its
    // arrow, and on a plain button it is simply a point on the button.
    static LongPoint ArrowPart(const ViewMenu& menu) { return {menu.button.right - 10, menu.button.top + 10}; }
    // The rectangle comes from the menu's current panel and scale, so the point is useful only
    // after the menu has been opened, and has to be asked for again when it moves.
    static LongPoint ItemPoint(int32_t menu, int32_t item)
    {
        return Middle(MenuItemRect(ViewMenus[menu], item));
    }

    // Opens the menu by moving to its button (its arrow part for a split
    // button), which opens it at once while another menu is open, else by
    // a press there; then waits until its panel counts.
    void OpenMenu(int32_t menu)
    {
        const LongPoint p = ArrowPart(ViewMenus[menu]);
        ASSERT_TRUE(Hover(p.x, p.y));
        // The press is skipped when the hover has already opened the menu, since a press on the
        // button of an open menu would close it again.
        if (!ViewMenus[menu].IsOpen()) {
            ASSERT_TRUE(Press(p.x, p.y));
        }
        ASSERT_TRUE(ViewMenus[menu].IsOpen());
        // Twelve hundredths is past the first 10/100 s, during which an opened panel ignores the
        // pointer.
        Advance(12);
    }

    // Points at an item of an open menu, or at one of its icon columns when the column is above 0.
    // Column 1 is the rightmost. It fails the test if the item does not become the hovered one, so
    // callers can press straight afterwards.
    void HoverItem(int32_t menu, int32_t item, int32_t column = 0)
    {
        LongPoint p = ItemPoint(menu, item);
        if (column > 0) p = Middle(IconColumnRect(ViewMenus[menu], item, column));
        ASSERT_TRUE(Hover(p.x, p.y));
        ASSERT_EQ(ViewMenus[menu].hovered, item);
    }

    // Looks at the menus in ViewMenus and not at OpenSubmenuMenu, which holds an open folder
    // separately.
    static bool AnyOpen()
    {
        for (const ViewMenu& menu : ViewMenus) {
            if (menu.IsOpen()) return true;
        }
        return false;
    }
};

// --- Building, items and refreshing ------------------------------------------

TEST_F(ViewMenusTest, BuildsTheMenusFromTheirTablesAndResetsTheSelection)
{
    LoadRipAndMenus(true);
    EXPECT_EQ(ViewMenus[kToolsMenu].count, 3);
    EXPECT_EQ(ViewMenus[kEffectsMenu].count, 11);
    // With no scripts filled in, one entry is already there, so the first script that a test adds
    // gets index 1.
    EXPECT_EQ(ViewMenus[kRipScriptsMenu].count, 1);
    EXPECT_EQ(ViewMenus[kTransferMenu].count, 18);
    EXPECT_EQ(ViewMenus[kEffectsMenu].style, kMenuButtonSplit);
    EXPECT_EQ(ViewMenus[kEffectsMenu].iconColumns, 2);
    EXPECT_EQ(ViewMenus[kRipScriptsMenu].iconColumns, 1);
    // Indexes and commands do not run in step: item 6 is command 604 and item 7 is 606, so tests
    // name items by index and expect commands in calls().
    EXPECT_EQ(ViewMenus[kTransferMenu].items[7].command, 606);
    EXPECT_EQ(Text(ViewMenus[kTransferMenu].items[7].shortcut), u"\u2318\u2191");
    EXPECT_EQ(Text(ViewMenus[kTransferMenu].items[17].shortcut), u"\u21B5");

    ViewMenus[kToolsMenu].selected = 2;
    ViewMenus[kEffectsMenu].selected = 4;
    // Passing true asks for the selections to be reset. Tools goes back to item 1, while Effects
    // goes back to 0, which means that nothing is selected.
    BuildViewMenus(true, -1);
    EXPECT_EQ(ViewMenus[kToolsMenu].selected, 1);
    EXPECT_EQ(ViewMenus[kEffectsMenu].selected, 0);
}

TEST_F(ViewMenusTest, ShortcutTextsBecomeGlyphs)
{
    // The Shift glyph comes before the Ctrl glyph whatever the order in the text, the names match
    // in either case, and a key without a glyph of its own, such as K or F5, is kept as written.
    const struct {
        std::u16string text;
        std::u16string glyphs;
    } cases[] = {
        {u"Ctrl+Shift+Up", u"\u21E7\u2318\u2191"},
        {u"Ctrl+Del", u"\u2318\u232B"},
        {u"Shift+Left", u"\u21E7\u2190"},
        {u"ctrl+right", u"\u2318\u2192"},
        {u"Down", u"\u2193"},
        {u"Enter", u"\u21B5"},
        {u"Ctrl+K", u"\u2318K"},
        {u"F5", u"F5"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        Text16 out[kMenuShortcutCapacity];
        MenuShortcutText(out, c.text.c_str());
        EXPECT_EQ(Text(out), c.glyphs) << std::string(c.text.begin(), c.text.end());
    }
    Text16 out[kMenuShortcutCapacity];
    // A text that is too long is cut, not refused: the Ctrl glyph and 62 of the 100 letters
    // remain, 63 characters in all.
    const std::u16string longKey(100, u'x');
    MenuShortcutText(out, (u"Ctrl+" + longKey).c_str());
    EXPECT_EQ(Text(out), u"\u2318" + std::u16string(62, u'x'));
}

TEST_F(ViewMenusTest, AddMenuItemRefusesThe129thAndCopiesPlainShortcuts)
{
    // Returning null stands for a command without a shortcut, which has to end up as an empty text
    // on the item.
    interaction::scripteditorHooks().RipScriptShortcutText = [](int32_t command) -> const Text16* {
        return command == 1105 ? u"Ctrl+Up" : nullptr;
    };
    ViewMenu menu;
    // The title is cut to 127 of these 200 characters.
    const std::u16string longTitle(200, u't');
    ViewMenuItem* first = AddMenuItem(menu, longTitle.c_str(), 1105);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Text(first->title).size(), 127u);
    // The text is copied as it stands, with no glyphs, unlike the shortcuts of a menu built from a
    // table.
    EXPECT_EQ(Text(first->shortcut), u"Ctrl+Up");
    EXPECT_EQ(Text(AddMenuItem(menu, u"other", 1106)->shortcut), u"");
    while (menu.count < kViewMenuCapacity) ASSERT_NE(AddMenuItem(menu, u"item", 1001), nullptr);
    // A full menu answers with null and keeps its count, so callers have to check the result
    // before they write to the item.
    EXPECT_EQ(AddMenuItem(menu, u"one too many", 1001), nullptr);
    EXPECT_EQ(menu.count, 128);
}

TEST_F(ViewMenusTest, SortsFromTheFirstRipScriptOnIgnoringCase)
{
    ViewMenu menu;
    AddMenuItem(menu, u"RipScripts", kMenuTitleEntry);
    AddMenuItem(menu, u"New RipScript", 1001);
    AddMenuItem(menu, u"beta", 1101);
    ViewMenu* folder = NewViewSubmenu(u"Folder");
    AddMenuItem(menu, u"Delta", 1102, folder);
    AddMenuItem(menu, u"alpha", 1100);
    AddMenuItem(menu, u"Alpha", 1103);
    // Sorting starts at index 2, so the title and "New RipScript" stay in front. "alpha" and
    // "Alpha" are equal when case is ignored and keep the order in which they were added.
    SortMenuItems(menu, 2);
    std::vector<std::u16string> titles;
    for (int32_t i = 0; i < menu.count; ++i) titles.push_back(Text(menu.items[i].title));
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"RipScripts", u"New RipScript", u"alpha", u"Alpha", u"beta",
                                                   u"Delta"}));
    EXPECT_EQ(menu.items[5].command, 1102);
    EXPECT_EQ(menu.items[5].submenu, folder);
    // The folder's item moved from index 3 to 5. The submenu stores the index of its owner, so the
    // sort has to update it or the folder would point at another item.
    EXPECT_EQ(folder->ownerItem, 5);
}

TEST_F(ViewMenusTest, RefreshKeepsTheScriptStoresCheckBitsAndSetsTheButtons)
{
    FillScripts() = [] {
        ViewMenuItem* item = AddMenuItem(ViewMenus[kRipScriptsMenu], u"Checked script", 1100);
        // The script store sets these bits itself while filling the list, so a refresh may change
        // the disabled bit but has to leave these two alone.
        item->flags = kMenuItemCheckColumn | kMenuItemChecked;
        AddMenuItem(ViewMenus[kRipScriptsMenu], u"Stopped script", 1101);
    };
    ItemStates()[1101] = kMenuItemStateDisabled;
    BuildViewMenus(false, -1);
    // Plants an outdated disabled bit on an item whose state is 0. The refresh has to clear it,
    // and has to set the same bit on the next item, whose state is disabled.
    ViewMenus[kRipScriptsMenu].items[1].flags |= kMenuItemDisabled;
    RefreshMenus(kRipScriptsMenu, true);
    EXPECT_EQ(ViewMenus[kRipScriptsMenu].items[1].flags, kMenuItemCheckColumn | kMenuItemChecked);
    EXPECT_EQ(ViewMenus[kRipScriptsMenu].items[2].flags, kMenuItemDisabled);

    // The buttons: nothing loaded, a Rip without a selection, with one.
    EXPECT_FALSE(ViewMenus[kToolsMenu].buttonEnabled);
    EXPECT_FALSE(ViewMenus[kEffectsMenu].buttonEnabled);
    // Scripts can be reached with no Rip loaded, unlike the tools, which need a Rip, and the
    // effects and transfers, which need a selection as well.
    EXPECT_TRUE(ViewMenus[kRipScriptsMenu].buttonEnabled);
    LoadRipAndMenus(false);
    EXPECT_TRUE(ViewMenus[kToolsMenu].buttonEnabled);
    EXPECT_FALSE(ViewMenus[kEffectsMenu].buttonEnabled);
    EXPECT_FALSE(ViewMenus[kTransferMenu].buttonEnabled);
    ASSERT_TRUE(SelectNote(0, false, nullptr, nullptr));
    // -1 covers every menu, and false leaves the items as they are; the buttons are brought up to
    // date all the same.
    RefreshMenus(-1, false);
    EXPECT_TRUE(ViewMenus[kEffectsMenu].buttonEnabled);
    EXPECT_TRUE(ViewMenus[kTransferMenu].buttonEnabled);
}

TEST_F(ViewMenusTest, RefreshRetitlesOnlyTheTransferDirections)
{
    // The fake answers for whichever command it is asked about, so a title that stays unchanged
    // shows that the refresh did not ask for that item.
    menuCommandEntries().TransferMenuTitle = [](int32_t command, Text16* title) {
        Text16Copy(title, kMenuTitleCapacity, Utf8ToU16("retitled " + std::to_string(command)).c_str());
    };
    LoadRipAndMenus(true);
    const ViewMenu& transfer = ViewMenus[kTransferMenu];
    EXPECT_EQ(Text(transfer.items[6].title), u"Transfer Higher");
    // Items 10 and 13, commands 608 and 611, were given new titles, while items 6 and 15 on either
    // side of them keep the ones from the table.
    EXPECT_EQ(Text(transfer.items[10].title), u"retitled 608");
    EXPECT_EQ(Text(transfer.items[13].title), u"retitled 611");
    EXPECT_EQ(Text(transfer.items[15].title), u"Transfer All and Delete");
}

// --- Layout ---------------------------------------------------------------------

TEST_F(ViewMenusTest, LaysOutTheMenuBarAndTheRegionsBesideIt)
{
    // Read before the pane edge is changed. No ResetViewLayout follows, so the expected rectangles
    // below still build on this one.
    const LongRect r = GetMainViewRect();
    ASSERT_GT(r.right, 0);
    view::panesHooks().InstrumentPaneEdge = [](int32_t* left) {
        *left = 900;
        return true;
    };
    ASSERT_TRUE(view::interactionHooks().LayoutMenuBar());
    const struct {
        const char* name;
        LongRect actual;
        LongRect expected;
    } cases[] = {
        {"menu bar", MenuLayout.menuBar, {7, r.left, 42, r.right}},
        {"status area", MenuLayout.statusArea, {r.bottom - 24, r.left, r.bottom + 5, r.right}},
        {"scroll bar", MenuLayout.scrollBar, {r.bottom - 13, 360, r.bottom + 3, r.right - 4}},
        {"scroll track", MenuLayout.scrollTrack, {r.bottom - 15, 361, r.bottom + 5, r.right - 5}},
        {"button area", MenuLayout.buttonArea, {r.bottom - 136, 540, r.bottom - 72, 917}},
        {"logo", MenuLayout.logo,
         {(r.top + r.bottom) / 2 - 16, (r.left + r.right) / 2 - 140, (r.top + r.bottom) / 2 + 16,
          (r.left + r.right) / 2 + 140}},
        {"progress box", MenuLayout.progressBox,
         {(r.top + r.bottom) / 2 - 8, (r.left + r.right) / 2 - 200, (r.top + r.bottom) / 2 + 8,
          (r.left + r.right) / 2 + 200}},
        {"tools button", ViewMenus[kToolsMenu].button, {7, r.left + 10, 42, r.left + 190}},
        {"Effects button", ViewMenus[kEffectsMenu].button, {7, r.left + 196, 42, r.left + 396}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;

    view::panesHooks().InstrumentPaneEdge = [](int32_t*) { return false; };
    LayoutMenuBar();
    // Without an instrument pane the area is emptied, so the rectangle from the layout before must
    // not linger.
    EXPECT_EQ(MenuLayout.buttonArea, LongRect{});
}

TEST_F(ViewMenusTest, ItemRectanglesStackItemsAndSeparatorsByTheScale)
{
    InitViewMenuFromTable(ViewMenus[kTransferMenu], kTransferMenuTable, 18, kTransferMenu);
    ViewMenu& menu = ViewMenus[kTransferMenu];
    // The panel is set by hand, so the expected numbers depend on neither the button nor the
    // measured text.
    menu.panel = {50, 100, 600, 400};
    // Rows start 8 below the panel's top and 14 in from its sides; entry 0 takes no row. At scale
    // 1 a row is 26 high and the separator, item 5, is 10: 50 + 8 + 4 * 26 = 162, and the
    // separator ends at 172. At 0.5 they are 13 and 5, giving 110 and 115, while the margins keep
    // their size.
    const struct {
        float scale;
        int32_t item;
        LongRect expected;
    } cases[] = {
        {1.0f, 1, {58, 114, 84, 386}},  {1.0f, 4, {136, 114, 162, 386}}, {1.0f, 5, {162, 114, 172, 386}},
        {1.0f, 6, {172, 114, 198, 386}}, {0.5f, 1, {58, 114, 71, 386}},  {0.5f, 5, {110, 114, 115, 386}},
        {0.5f, 6, {115, 114, 128, 386}},
    };
    for (const auto& c : cases) {
        menu.scale = c.scale;
        EXPECT_EQ(MenuItemRect(menu, c.item), c.expected) << "scale " << c.scale << " item " << c.item;
    }
    menu.scale = 1.0f;
    // Columns are 18 wide and counted from the row's right edge: 386 - 18 = 368 for the first and
    // 350 for the second. They sit 2 lower than the row.
    EXPECT_EQ(IconColumnRect(menu, 1, 1), (LongRect{60, 368, 86, 386}));
    EXPECT_EQ(IconColumnRect(menu, 1, 2), (LongRect{60, 350, 86, 368}));
}

TEST_F(ViewMenusTest, WidthsCountIconsShortcutsCheckColumnsAndSubmenus)
{
    // No font is loaded: every text measures 0 wide, leaving the columns.
    BuildViewMenus(false, -1);
    ViewMenu& effects = ViewMenus[kEffectsMenu];
    ViewMenu& transfer = ViewMenus[kTransferMenu];
    ViewMenu& scripts = ViewMenus[kRipScriptsMenu];
    // Adds up to 98, with 26 for the item icons and 18 for each of the two icon columns. The 28
    // matches the 14 that the item rectangles leave on each side.
    EXPECT_EQ(MenuWidth(effects, effects.count, true, false), 26 + 2 * 18 + 8 + 28);
    EXPECT_EQ(MenuWidth(transfer, transfer.count, true, false), 32 + 8 + 28);
    // With the third argument false the 32 for the shortcuts drops out, taking the width from 68
    // to 36.
    EXPECT_EQ(MenuWidth(transfer, transfer.count, false, false), 8 + 28);
    // One item with a check column widens the whole menu by 26, because the texts of all its rows
    // have to line up.
    effects.items[3].flags = kMenuItemCheckColumn;
    EXPECT_EQ(MenuWidth(effects, effects.count, true, false), 26 + 26 + 2 * 18 + 8 + 28);

    ViewMenu* folder = NewViewSubmenu(u"Folder");
    AddMenuItem(*folder, u"Harmony again", 50);  // an icon widens only the submenu
    AddMenuItem(scripts, u"Folder", 1000, folder);
    EXPECT_EQ(MenuWidth(scripts, scripts.count, true, false), 26 + 28);
    EXPECT_EQ(MenuWidth(scripts, scripts.count, true, true), 26 + 26 + 28);

    const MenuTableEntry table[] = {{u"Harmony", u"", 50}, {u"Plain", u"Ctrl+A", 1000}};
    ViewMenu fromTable;
    ASSERT_TRUE(InitViewMenuFromTable(fromTable, table, 2, 1));
    EXPECT_EQ(fromTable.style, kMenuButtonFromTable);
    EXPECT_EQ(Text(fromTable.items[1].shortcut), u"\u2318A");
    // Two table entries give one row, since entry 0 takes none: 8 + 26 + 8 = 42 high. The width is
    // that of a menu with shortcuts, 68.
    EXPECT_EQ(fromTable.panel, (LongRect{0, 0, 8 + 26 + 8, 32 + 8 + 28}));
}

TEST_F(ViewMenusTest, SplitButtonContentLeavesTheIconAndArrowPart)
{
    LoadRipAndMenus(true);
    const ViewMenu& effects = ViewMenus[kEffectsMenu];
    const LongRect b = effects.button;
    EXPECT_EQ(ButtonContentRect(effects), (LongRect{b.top, b.left + 48, b.bottom, b.right - 48}));
    // The first sub-button takes the last 18 units of the content rectangle, next to the arrow
    // part, and not a part of the arrow itself.
    EXPECT_EQ(ButtonSubButtonRect(effects, 1), (LongRect{b.top, b.right - 66, b.bottom, b.right - 48}));
    const ViewMenu& transfer = ViewMenus[kTransferMenu];
    EXPECT_EQ(ButtonContentRect(transfer),
              (LongRect{transfer.button.top, transfer.button.left + 12, transfer.button.bottom,
                        transfer.button.right - 14}));
}

// --- Hover over time ---------------------------------------------------------------

TEST_F(ViewMenusTest, HoverOverTimeOpensSwitchesAndLabels)
{
    LoadRipAndMenus(true);
    ViewMenu& effects = ViewMenus[kEffectsMenu];
    ViewMenu& transfer = ViewMenus[kTransferMenu];

    // Without a press, hovering a button opens nothing.
    const LongPoint arrow = ArrowPart(effects);
    ASSERT_TRUE(Hover(arrow.x, arrow.y));
    EXPECT_EQ(effects.hoverPart, kButtonArrowPart);
    EXPECT_FALSE(AnyOpen());
    ASSERT_TRUE(Press(arrow.x, arrow.y));
    ASSERT_TRUE(effects.IsOpen());
    // Opening a menu hides the script windows at once; showing them again is left to a request
    // that the view takes later.
    EXPECT_EQ(calls().back(), "script windows hidden");

    // The panel ignores the pointer during its first 10/100 s.
    Advance(5);
    const LongPoint item = ItemPoint(kEffectsMenu, 3);
    // The panel takes the pointer even while it ignores it, so nothing beneath is hovered; only
    // the item stays unset at -1.
    EXPECT_TRUE(Hover(item.x, item.y));
    EXPECT_EQ(effects.hovered, -1);
    // Five and six hundredths make 11, just past the 10 for which the panel ignores the pointer.
    Advance(6);
    EXPECT_TRUE(Hover(item.x, item.y));
    EXPECT_EQ(effects.hovered, 3);

    // Another button while a menu is open switches at once.
    const LongPoint other = Middle(transfer.button);
    EXPECT_TRUE(Hover(other.x, other.y));
    EXPECT_FALSE(effects.IsOpen());
    EXPECT_TRUE(transfer.IsOpen());

    // A split button's label: shown after 9/100 s, drawn from 20/100 s.
    CloseAllMenus(false);
    const LongPoint main = Middle(ButtonContentRect(effects));
    ASSERT_TRUE(Hover(main.x, main.y));
    EXPECT_EQ(effects.hoverPart, kButtonMainPart);
    Advance(5);
    // The time alone changes nothing: the hover pass compares the clock and sets labelShown, so it
    // has to run again after each step.
    Hover(main.x, main.y);
    EXPECT_FALSE(effects.labelShown);
    Advance(5);
    Hover(main.x, main.y);
    EXPECT_TRUE(effects.labelShown);
    int32_t count = 0;
    // Fifteen hundredths since the hover began: the label counts as shown but is not drawn yet.
    // The six added further down make 21, past the 20 from which it is drawn.
    Advance(5);
    TextCalls().clear();
    DrawMenuBar(1, count, false);
    // The button draws the same word as its title, so the label is told apart by lying below the
    // button.
    const auto labelDrawn = [] {
        for (const TextCall& call : TextCalls()) {
            if (call.text == u"Effects" && call.rect.top > ViewMenus[kEffectsMenu].button.bottom) return true;
        }
        return false;
    };
    EXPECT_FALSE(labelDrawn());
    Advance(6);
    TextCalls().clear();
    DrawMenuBar(1, count, false);
    EXPECT_TRUE(labelDrawn());
}

TEST_F(ViewMenusTest, ATallFolderIsScaledToLieBetweenTheMenuBarAndTheScrollBar)
{
    FillScripts() = [] {
        ViewMenu* folder = NewViewSubmenu(u"Folder");
        // At full size 100 rows of 26 would need 2600 units, far more than lies between the menu
        // bar and the scroll bar, so the submenu has to shrink.
        for (int32_t script = 0; script < 100; ++script) AddMenuItem(*folder, u"Script", 1100 + script);
        AddMenuItem(ViewMenus[kRipScriptsMenu], u"Folder", 1000, folder);
    };
    LoadRipAndMenus(true);
    OpenMenu(kRipScriptsMenu);
    HoverItem(kRipScriptsMenu, 1);
    ASSERT_NE(OpenSubmenuMenu, nullptr);
    EXPECT_LT(OpenSubmenuMenu->scale, ViewMenus[kRipScriptsMenu].scale);
    EXPECT_GE(OpenSubmenuMenu->panel.top, MenuLayout.menuBar.bottom + 5);
    EXPECT_LE(OpenSubmenuMenu->panel.bottom, MenuLayout.scrollBar.top);
    // The folder's own entry 0 takes no row, so item 100 is the last script. Checking its
    // rectangle shows that the rows shrink along with the panel.
    EXPECT_LE(MenuItemRect(*OpenSubmenuMenu, 100).bottom, MenuLayout.scrollBar.top);
}

TEST_F(ViewMenusTest, AFolderOpensItsSubmenuToTheRightOrNearTheEdgeToTheLeft)
{
    FillScripts() = [] {
        ViewMenu* folder = NewViewSubmenu(u"Folder");
        AddMenuItem(*folder, u"Inner", 1105);
        AddMenuItem(ViewMenus[kRipScriptsMenu], u"A script", 1100);
        AddMenuItem(ViewMenus[kRipScriptsMenu], u"Folder", 1000, folder);
    };
    LoadRipAndMenus(true);
    OpenMenu(kRipScriptsMenu);
    ViewMenu& scripts = ViewMenus[kRipScriptsMenu];
    HoverItem(kRipScriptsMenu, 2);
    ASSERT_NE(OpenSubmenuMenu, nullptr);
    const LongRect folderItem = MenuItemRect(scripts, 2);
    // The overlap of 14 equals the side margin of a panel, so the submenu begins exactly where the
    // parent's rows end.
    EXPECT_EQ(OpenSubmenuMenu->panel.left, scripts.panel.right - 14);
    EXPECT_EQ(OpenSubmenuMenu->panel.top, folderItem.top);
    EXPECT_TRUE(IsAnyMenuOpen(false));
    EXPECT_TRUE(view::interactionHooks().RectOverlapsOpenMenu(OpenSubmenuMenu->panel));
    EXPECT_FALSE(view::interactionHooks().RectOverlapsOpenMenu(MenuLayout.statusArea));

    // The folder keeps its hover while the pointer moves into the submenu;
    // another item of the menu closes it.
    Advance(12);
    // The submenu gets the same wait as any opened panel before its items are pointed at.
    const LongPoint inner = Middle(MenuItemRect(*OpenSubmenuMenu, 1));
    EXPECT_TRUE(Hover(inner.x, inner.y));
    EXPECT_EQ(OpenSubmenuMenu->hovered, 1);
    // The folder's item stays hovered in the parent although the pointer has left it; losing that
    // hover would close the submenu under the pointer.
    EXPECT_EQ(scripts.hovered, 2);
    HoverItem(kRipScriptsMenu, 1);
    EXPECT_EQ(OpenSubmenuMenu, nullptr);

    // Near the main rectangle's right edge the submenu opens to the left.
    CloseAllMenus(false);
    const int32_t right = GetMainViewRect().right;
    // The button is moved by hand and LayoutMenuBar must not run after this, as it would put the
    // button back in its usual place.
    scripts.button.left = right - 60;
    scripts.button.right = right - 5;
    OpenMenu(kRipScriptsMenu);
    HoverItem(kRipScriptsMenu, 2);
    ASSERT_NE(OpenSubmenuMenu, nullptr);
    EXPECT_EQ(OpenSubmenuMenu->panel.right, scripts.panel.left + 14);
}

// --- Presses ---------------------------------------------------------------------

TEST_F(ViewMenusTest, ADisabledItemHighlightsButRunsNothingAndTakesThePress)
{
    // Set before the menus are built, because the build reads the state into the item's flags.
    // Command 604 is item 6.
    ItemStates()[604] = kMenuItemStateDisabled;
    LoadRipAndMenus(true);
    OpenMenu(kTransferMenu);
    HoverItem(kTransferMenu, 6);
    // Drops the entry that opening the menu recorded, so an empty list below means that the press
    // ran nothing.
    calls().clear();
    const LongPoint p = ItemPoint(kTransferMenu, 6);
    EXPECT_TRUE(Press(p.x, p.y));
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(ViewMenus[kTransferMenu].IsOpen());
    int32_t count = 0;
    AppendOpenMenuQuads(count, ViewMenus[kTransferMenu], ViewClockCentiseconds());
    const LongRect bar = MenuItemRect(ViewMenus[kTransferMenu], 6);
    bool highlighted = false;
    // Quads are four vertices each, so stepping by 4 visits the first corner of every quad. The
    // hover bar is recognised by its alpha of 216 and by starting at the item's top.
    for (int32_t v = 0; v < count; v += 4) {
        highlighted = highlighted || (QuadBatch[v].alpha == 216 && QuadBatch[v].y == bar.top);
    }
    EXPECT_TRUE(highlighted);
}

TEST_F(ViewMenusTest, TransferStepsKeepTheMenuOpenAndEffectsCloseAll)
{
    LoadRipAndMenus(true);
    OpenMenu(kTransferMenu);
    HoverItem(kTransferMenu, 6);  // Transfer Higher
    calls().clear();
    LongPoint p = ItemPoint(kTransferMenu, 6);
    EXPECT_TRUE(Press(p.x, p.y));
    EXPECT_EQ(calls(), std::vector<std::string>{"run 604 column 0"});
    EXPECT_TRUE(ViewMenus[kTransferMenu].IsOpen());
    // The menu is still open, so the script windows have to stay hidden and no request is raised.
    EXPECT_FALSE(TakeScriptWindowsRequest());

    OpenMenu(kEffectsMenu);
    // Hovering the Effects button while Transfer was open switched menus, with no press in
    // between.
    EXPECT_FALSE(ViewMenus[kTransferMenu].IsOpen());
    HoverItem(kEffectsMenu, 2, 2);  // Quantize Pitch, its opposite
    calls().clear();
    p = Middle(IconColumnRect(ViewMenus[kEffectsMenu], 2, 2));
    EXPECT_TRUE(Press(p.x, p.y));
    // The column reaches the command unchanged, and this is how an effect learns which of its two
    // icons was pressed.
    EXPECT_EQ(calls(), std::vector<std::string>{"run 51 column 2"});
    EXPECT_FALSE(IsAnyMenuOpen(false));
    EXPECT_TRUE(TakeScriptWindowsRequest());
    // A request can be taken once; the second call finds it already cleared.
    EXPECT_FALSE(TakeScriptWindowsRequest());
}

TEST_F(ViewMenusTest, APressOutsideClosesEveryMenuAndIsNotTaken)
{
    LoadRipAndMenus(true);
    OpenMenu(kEffectsMenu);
    HoverItem(kEffectsMenu, 3);
    const int32_t y = MenuLayout.statusArea.top - 10;
    Hover(600, y);
    // The press closes the menus yet reports false, so the view may still act on it at that place.
    EXPECT_FALSE(Press(600, y));
    EXPECT_FALSE(IsAnyMenuOpen(false));
    EXPECT_TRUE(TakeScriptWindowsRequest());
    // With nothing open a press elsewhere is not taken and asks for nothing.
    EXPECT_FALSE(Press(600, y));
    EXPECT_FALSE(TakeScriptWindowsRequest());
    // A press inside a panel is taken even where no item lies.
    OpenMenu(kEffectsMenu);
    const ViewMenu& effects = ViewMenus[kEffectsMenu];
    // Three units above the panel's bottom is within the margin of 8 below the last row, so the
    // point is in the panel but on no item.
    const int32_t belowItems = effects.panel.bottom - 3;
    Hover(effects.panel.left + 20, belowItems);
    EXPECT_TRUE(Press(effects.panel.left + 20, belowItems));
    EXPECT_TRUE(effects.IsOpen());
}

TEST_F(ViewMenusTest, PressOnTheArrowOpensAndAReleaseOnAnItemRunsItWithItsColumn)
{
    LoadRipAndMenus(true);
    const ViewMenu& effects = ViewMenus[kEffectsMenu];
    EXPECT_FALSE(Release(10, 10));  // nothing open: not taken
    const LongPoint arrow = ArrowPart(effects);
    Hover(arrow.x, arrow.y);
    ASSERT_TRUE(Press(arrow.x, arrow.y));
    // This is the release that ends the opening press. Acting on it would close the menu as soon
    // as the button is let go.
    EXPECT_FALSE(Release(arrow.x, arrow.y));  // on the button: the menu stays up
    EXPECT_TRUE(effects.IsOpen());
    Advance(12);
    HoverItem(kEffectsMenu, 6, 1);  // Slide Pitch, up
    calls().clear();
    const LongPoint p = Middle(IconColumnRect(effects, 6, 1));
    // Pressing on the arrow, moving to an item and letting go there works as one gesture, so a
    // release runs the item just as a press does.
    EXPECT_TRUE(Release(p.x, p.y));
    EXPECT_EQ(calls(), std::vector<std::string>{"run 55 column 1"});
    EXPECT_FALSE(effects.IsOpen());
}

TEST_F(ViewMenusTest, TheMainPartOfASplitButtonRunsItsSelectedItemAgain)
{
    LoadRipAndMenus(true);
    ViewMenu& effects = ViewMenus[kEffectsMenu];
    // Nothing selected yet: the main part opens the menu.
    const LongPoint main = Middle(ButtonContentRect(effects));
    Hover(main.x, main.y);
    EXPECT_TRUE(Press(main.x, main.y));
    EXPECT_TRUE(effects.IsOpen());
    CloseAllMenus(false);

    // Chosen by hand, as if the item had been run before. With a selection the main part no longer
    // opens the menu but runs command 56.
    effects.selected = 8;  // Volume
    const LongPoint sub = Middle(ButtonSubButtonRect(effects, 2));
    Hover(sub.x, sub.y);
    EXPECT_EQ(effects.hoveredSubButton, 2);
    calls().clear();
    EXPECT_TRUE(Press(sub.x, sub.y));
    EXPECT_EQ(calls(), std::vector<std::string>{"run 56 column 2"});
    // Running the selected item from the button leaves the menu closed throughout.
    EXPECT_FALSE(effects.IsOpen());

    // A second press on a plain button closes its open menu.
    OpenMenu(kTransferMenu);
    const LongPoint transfer = Middle(ViewMenus[kTransferMenu].button);
    Hover(transfer.x, transfer.y);
    // OpenMenu has already pressed this button once, so this is the second press and closes the
    // menu.
    EXPECT_TRUE(Press(transfer.x, transfer.y));
    EXPECT_FALSE(ViewMenus[kTransferMenu].IsOpen());
}

TEST_F(ViewMenusTest, ADisabledButtonIgnoresHoverAndPresses)
{
    LoadRipAndMenus(false);
    const LongPoint p = ArrowPart(ViewMenus[kEffectsMenu]);
    EXPECT_TRUE(Hover(p.x, p.y));  // the menu bar takes the pointer
    EXPECT_EQ(ViewMenus[kEffectsMenu].hoverPart, 0);
    // The hover left no part marked, so the press finds nothing to act on and is not taken.
    EXPECT_FALSE(Press(p.x, p.y));
    EXPECT_FALSE(ViewMenus[kEffectsMenu].IsOpen());
}

// --- Through the view ------------------------------------------------------------

// The pointer goes through the view's hover pass and the press through its
// dispatch, as the view host runs them.
TEST_F(ViewMenusTest, TheViewsPassesHoverTheMenuBarAndOpenAMenu)
{
    LoadRipAndMenus(true);
    const ViewMenu& effects = ViewMenus[kEffectsMenu];
    const LongPoint arrow = ArrowPart(effects);
    // Makes sure that there is a gap to test: the bar ends at 42 and the main rectangle starts at
    // 46, so y 43 is in neither.
    ASSERT_LT(MenuLayout.menuBar.bottom + 1, viewLayout().main.top);
    EXPECT_TRUE(MovePointer(arrow.x, MenuLayout.menuBar.bottom + 1)) << "the strip below the bar takes the pointer";
    EXPECT_EQ(effects.hoverPart, 0);
    EXPECT_FALSE(MenuBarHovered);

    EXPECT_TRUE(PressAt(arrow.x, arrow.y));
    EXPECT_TRUE(effects.IsOpen());
}

// A hover of the bar counts only while the pointer is there: the menus laid
// out or built again, or the pointer gone from the view, leave nothing
// pointed at, and a pass at a position no pointer event gave (the start-up's
// read-out before the pointer moved) points at nothing.
TEST_F(ViewMenusTest, TheBarCountsAsPointedAtOnlyWhileThePointerIsOverIt)
{
    LoadRipAndMenus(false);
    const view::InteractionHooks& hooks = view::interactionHooks();
    const LongPoint title = Middle(ViewMenus[kToolsMenu].button);
    struct Case {
        const char* name;
        std::function<void()> after;
    };
    const Case cases[] = {
        {"laid out again", [] { LayoutMenuBar(); }},
        {"built again", [] { BuildViewMenus(false, -1); }},
        {"the pointer left the view", [&hooks] { hooks.ClearMenuHovers(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case ends with the hover cleared, so it is set anew here and checked, or the next
        // case would pass without testing anything.
        ASSERT_TRUE(MovePointer(title.x, title.y));
        // With true a hovered button counts as well as an open menu; with false only open menus
        // count.
        ASSERT_TRUE(IsAnyMenuOpen(true));
        c.after();
        EXPECT_FALSE(IsAnyMenuOpen(true));
        EXPECT_EQ(ViewMenus[kToolsMenu].hoverPart, 0);
    }

    // The read-out refreshed at the stored position: at a pointer that is
    // there it finds the bar, at the start value of a pointer never seen
    // nothing.
    SetScrollOrigin({0, 0});
    // The last case cleared the hovers but not the stored position, which is still over the title,
    // so the refresh finds the bar with no new movement.
    RefreshPointerStatus();
    EXPECT_TRUE(IsAnyMenuOpen(true));
    // Building again clears the hover that the refresh has just set, so the check at the end
    // depends on the forgotten position alone.
    BuildViewMenus(false, -1);
    ForgetPointerPosition();
    RefreshPointerStatus();
    EXPECT_FALSE(IsAnyMenuOpen(true));
}

// The frame and the view host reach the menus through the view's table.
TEST_F(ViewMenusTest, TheViewsEntriesReachTheMenus)
{
    InstallInteractionHooks();  // again: the fixture fakes the layout's rectangles
    LoadRipAndMenus(true);
    const view::InteractionHooks& hooks = view::interactionHooks();
    const view::ViewLayoutRects rects = hooks.LayoutRects();
    EXPECT_EQ(rects.menuBar, MenuLayout.menuBar);
    EXPECT_EQ(rects.scrollBar, MenuLayout.scrollBar);
    EXPECT_EQ(rects.statusArea, MenuLayout.statusArea);
    EXPECT_EQ(rects.progressBox, MenuLayout.progressBox);
    EXPECT_EQ(rects.logoArea, MenuLayout.logo);

    // The frame's refresh with flags 0 leaves the items alone.
    ViewMenu& effects = ViewMenus[kEffectsMenu];
    ItemStates()[effects.items[3].command] = 3;
    // The changed state is in place but flags 0 must not read it, or the frame would query every
    // item each time it is drawn.
    hooks.RefreshMenus(-1, 0);
    EXPECT_EQ(effects.items[3].flags & kMenuItemDisabled, 0);
    hooks.RefreshMenus(kEffectsMenu, 1);
    EXPECT_NE(effects.items[3].flags & kMenuItemDisabled, 0);

    const LongPoint arrow = ArrowPart(effects);
    EXPECT_FALSE(hooks.IsAnyMenuOpen(true));
    Hover(arrow.x, arrow.y);
    EXPECT_TRUE(hooks.IsAnyMenuOpen(true));
    EXPECT_FALSE(hooks.IsAnyMenuOpen(false));
    EXPECT_TRUE(hooks.MenuBarMouseDown(arrow.x, arrow.y, false, false));
    EXPECT_TRUE(hooks.IsAnyMenuOpen(false));

    Advance(12);
    int32_t count = 0;
    // Pass 0 appends the bar's quads to the batch and moves count on by the vertices added.
    hooks.DrawMenuBar(0, count, false);
    EXPECT_GT(count, 0);
    TextCalls().clear();
    hooks.DrawOpenMenus();
    const std::u16string title = Text(effects.items[3].title);
    // Looks for the title of one item among all recorded texts, which shows that the open panel
    // was drawn and not just the bar.
    EXPECT_TRUE(std::ranges::any_of(TextCalls(), [&](const TextCall& call) { return call.text == title; }));

    // A press outside closes the menus; the release shows the script windows again.
    const LongRect& r = viewLayout().main;
    EXPECT_FALSE(hooks.MenuBarMouseDown(r.right - 5, r.bottom - 60, false, false));
    EXPECT_FALSE(hooks.IsAnyMenuOpen(false));
    EXPECT_TRUE(hooks.TakeScriptWindowsRequest());
    EXPECT_FALSE(hooks.TakeScriptWindowsRequest());
}

// --- Drawing -----------------------------------------------------------------------

TEST_F(ViewMenusTest, AnOpenPanelGrowsThenDrawsTheHoveredItemWithItsGlyphs)
{
    LoadRipAndMenus(true);
    ViewMenu& effects = ViewMenus[kEffectsMenu];
    const LongPoint arrow = ArrowPart(effects);
    Hover(arrow.x, arrow.y);
    Press(arrow.x, arrow.y);
    // Taken straight after opening: the panel's rectangle already has its final size, and the
    // growth affects the drawing alone.
    const int32_t fullHeight = effects.panel.bottom - effects.panel.top;

    Advance(5);
    int32_t count = 0;
    AppendOpenMenuQuads(count, effects, ViewClockCentiseconds());
    ASSERT_GE(count, 4);
    // The first quad is the panel, and its first two vertices differ by the drawn height. After 5
    // of the 10 hundredths that is half, rounded down to a whole unit.
    EXPECT_FLOAT_EQ(QuadBatch[1].y - QuadBatch[0].y, static_cast<float>(fullHeight / 2));

    Advance(7);
    // Set directly on the item with no refresh after it, to have the check glyph drawn as well.
    effects.items[3].flags = kMenuItemCheckColumn | kMenuItemChecked;  // Correct Pitch
    HoverItem(kEffectsMenu, 3, 1);
    // Starting from 0 again overwrites the quads of the pass before, so index 0 is once more the
    // panel.
    count = 0;
    AppendOpenMenuQuads(count, effects, ViewClockCentiseconds());
    EXPECT_FLOAT_EQ(QuadBatch[1].y - QuadBatch[0].y, static_cast<float>(fullHeight));
    const LongRect bar = MenuItemRect(effects, 3);
    int32_t bars = 0;
    for (int32_t v = 0; v < count; v += 4) {
        if (QuadBatch[v].alpha != 216) continue;
        ++bars;
        EXPECT_EQ(QuadBatch[v].x, bar.left);
        EXPECT_EQ(QuadBatch[v].y, bar.top);
        EXPECT_EQ(QuadBatch[v + 2].y, bar.bottom);
    }
    // Exactly one bar is drawn, over the hovered row and no other.
    EXPECT_EQ(bars, 1);

    TextCalls().clear();
    DrawOpenMenus();
    std::vector<std::u16string> glyphs;
    for (const TextCall& call : TextCalls()) {
        // Icons are single characters from 0xF000 up, which separates them from titles and
        // shortcut glyphs such as U+2318.
        if (call.text.size() == 1 && call.text[0] >= 0xF000) glyphs.push_back(call.text);
    }
    // The order is that of drawing: the check glyph comes first, then the glyphs of the two icon
    // columns.
    EXPECT_EQ(glyphs, (std::vector<std::u16string>{u"\uF00C", u"\uF058", u"\uF057"}));
    bool orangeColumn = false;
    for (const TextCall& call : TextCalls()) {
        // With column 1 hovered, its glyph is drawn in opaque orange.
        orangeColumn = orangeColumn || (call.text == u"\uF058" && call.argb == 0xFFFF7E00);
    }
    EXPECT_TRUE(orangeColumn);
}

TEST_F(ViewMenusTest, RipScriptsDrawGreenWhileRunningAndTheirBubbleFadesIn)
{
    FillScripts() = [] {
        AddMenuItem(ViewMenus[kRipScriptsMenu], u"Runner", 1100);
        AddMenuItem(ViewMenus[kRipScriptsMenu], u"Idle", 1101);
    };
    // Just one of the two scripts counts as running, so the other shows the plain colour in the
    // same frame.
    interaction::scriptingHooks().IsRipScriptCommandRunning = [](int32_t command) { return command == 1100; };
    interaction::scripteditorHooks().RipScriptTooltip = [](int32_t command, Text16* title, Text16* text, int32_t) {
        Text16Copy(title, interaction::kTooltipTitleCapacity, command == 1100 ? u"Runner" : u"Idle");
        Text16Copy(text, interaction::kTooltipTextCapacity, u"What it does");
        return true;
    };
    LoadRipAndMenus(true);
    OpenMenu(kRipScriptsMenu);
    HoverItem(kRipScriptsMenu, 1);
    // Gives the colour of the last recorded call with this text, or 0 when it was not drawn. Drawn
    // text here has some alpha, so 0 cannot be mistaken for a colour.
    const auto colourOf = [](const std::u16string& text) {
        uint32_t argb = 0;
        for (const TextCall& call : TextCalls()) {
            if (call.text == text) argb = call.argb;
        }
        return argb;
    };
    TextCalls().clear();
    DrawOpenMenus();
    EXPECT_EQ(colourOf(u"Idle"), 0xFFFFFFFFu);
    // The alpha is masked off, leaving the green itself to be compared.
    EXPECT_EQ(colourOf(u"Runner") & 0xFFFFFF, 0x50D060u);
    EXPECT_EQ(colourOf(u"What it does"), 0u);  // no bubble yet

    Advance(55);
    TextCalls().clear();
    DrawOpenMenus();
    // At 55/100 s after the hover the bubble is half faded in, 255 / 2 = 127. Ten hundredths later
    // it is opaque.
    EXPECT_EQ(colourOf(u"What it does"), (127u << 24) | 0x5C63A6u);
    Advance(10);
    TextCalls().clear();
    DrawOpenMenus();
    EXPECT_EQ(colourOf(u"What it does"), 0xFF5C63A6u);
}

TEST_F(ViewMenusTest, TheMenuBarMarksActivityWhileAMenuIsOpenOrHovered)
{
    LoadRipAndMenus(true);
    int32_t count = 0;
    // Moves the clock well away from 0, so that the value stored at the end cannot equal the reset
    // value by chance.
    Advance(300);
    LastUserActivityMs = 0;
    DrawMenuBar(0, count, false);
    // With no menu open or hovered, drawing the bar does not count as activity and the time stays
    // at 0.
    EXPECT_EQ(LastUserActivityMs.load(), 0);
    const LongPoint p = Middle(ViewMenus[kTransferMenu].button);
    Hover(p.x, p.y);
    DrawMenuBar(1, count, false);
    // The hover alone is enough, with no menu opened: drawing the bar then stores the current time
    // in milliseconds.
    EXPECT_EQ(LastUserActivityMs.load(), ViewClockMilliseconds());
}

}  // namespace
