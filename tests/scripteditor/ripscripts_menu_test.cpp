// The RipScripts menu built from the store, its commands and the texts its
// items show; the names of running RipScripts kept for the next start.

#include "ripscript_store_fixture.h"

#include "../interaction/menu_text_recorder.h"
#include "../view/fake_view_clock.h"
#include "../view/view_gl_fixture.h"

#include "interaction/scripteditor_hooks.h"
#include "interaction/view_layout.h"
#include "interaction/view_menu_dispatch.h"
#include "interaction/view_menu_input.h"
#include "interaction/view_menu_layout.h"
#include "interaction/view_menus.h"
#include "platform/folders.h"
#include "platform/process_spawn.h"
#include "scripteditor/install_scripteditor_hooks.h"
#include "scripteditor/ripscript_restart.h"
#include "scripteditor/ripscripts_menu.h"
#include "view/frame_layout.h"
#include "view/keyboard_strip.h"
#include "view/text_fitting.h"
#include "view/texture_fonts.h"

namespace {

using namespace script_test;

// The list is static so that the spawner, a lambda without captures, can reach it. It outlives a
// test and is therefore cleared in SetUp.
std::vector<std::vector<std::string>>& Spawned() {
    static std::vector<std::vector<std::string>> spawned;
    return spawned;
}

class RipScriptsMenuTest : public RipScriptStoreTest {
protected:
    // The base SetUp comes first because it starts the runtime and empties the folders. The hooks
    // are installed afterwards in the form that leaves the editor's recorder in place, or the
    // editor calls would no longer reach editor_.
    void SetUp() override {
        RipScriptStoreTest::SetUp();
        InstallScriptEditorHooksKeepingEditorCalls();
        Spawned().clear();
        // No process is started: the arguments are recorded and a made-up process id reports
        // success.
        previous_ = SetProgramSpawner([](const std::vector<std::string>& argv) -> pid_t {
            Spawned().push_back(argv);
            return 1;
        });
    }
    // The spawner is global, so the one found in SetUp is put back. The menus are emptied before
    // the base class frees the records they were built from.
    void TearDown() override {
        SetProgramSpawner(previous_);
        ViewMenus = {};
        RipScriptStoreTest::TearDown();
    }

    // Item 0 of a menu or submenu holds its own title, so a caller that passes 0 gets that title
    // as the first entry.
    static std::vector<std::u16string> Titles(const ViewMenu& menu, int32_t from) {
        std::vector<std::u16string> titles;
        for (int32_t item = from; item < menu.count; ++item) titles.emplace_back(Text16View(menu.items[item].title));
        return titles;
    }

    static std::string Categorised(const std::string& category) {
        return "\"\"\"\nCategory: " + category + "\n\"\"\"\n";
    }

    ProgramSpawner previous_ = nullptr;
};

// Categories and scripts without one share a single order that ignores case, which puts "alpha"
// before "Beta" and "Mid" between the two categories.
TEST_F(RipScriptsMenuTest, ScriptsAreGroupedByCategoryAndSortedAfterTheFixedItems) {
    AddScript("Zeta");
    AddScript("alpha");
    AddScript("Mid", "\"\"\"\nShortcut: ctrl shift m\nDescription: mid\n\"\"\"\n");
    AddScript("b2", Categorised("Beta"));
    AddScript("b1", Categorised("Beta"));
    AddScript("t1", Categorised("Tools"));
    // Building the menu also scans the folder, so no separate rebuild is needed after the scripts
    // were added.
    BuildViewMenus(false, kRipScriptsMenu);

    const ViewMenu& menu = ViewMenus[kRipScriptsMenu];
    EXPECT_EQ(Titles(menu, 0), (std::vector<std::u16string>{u"RipScripts", u"Create RipScript...", u"RipScript Editor",
                                                             u"RipScript Downloads & Forum", u"", u"alpha", u"Beta",
                                                             u"Mid", u"Tools", u"Zeta"}));
    // The title, three fixed entries and the separator take items 0 to 4, and "alpha" takes 5, so
    // the first category is item 6.
    const ViewMenuItem& beta = menu.items[6];
    ASSERT_NE(beta.submenu, nullptr);
    EXPECT_EQ(Titles(*beta.submenu, 0), (std::vector<std::u16string>{u"RipScript Submenu", u"b1", u"b2"}));
    // A script's command is 1100 plus its id. Item 1 is the first script because item 0 is the
    // submenu's title.
    EXPECT_EQ(beta.submenu->items[1].command, 1100 + static_cast<int32_t>(Script(u"b1")->id));
    EXPECT_NE(menu.items[3].flags & kMenuItemDisabled, 0) << "no site: downloads and forum are disabled";
    EXPECT_EQ(Text16View(menu.items[7].shortcut), u"\u21e7\u2318M");

    // A 129th category is left out of the menu.
    FreeRipScriptRecords();
    // The names run from c1000 to c1128, each folder being the only one of its category.
    for (int category = 0; category < 129; ++category) {
        const std::string name = "c" + std::to_string(1000 + category);
        AddScript(name, Categorised(name));
    }
    RebuildRipScriptList(false, false);
    const std::vector<RipScriptCategoryGroup> groups = GroupRipScriptsByCategory();
    ASSERT_EQ(groups.size(), 128u);
    // Which folder comes last depends on the scan order, so the id is read from the list and not
    // looked up by a name.
    const uint32_t lastId = RipScriptList().back()->id;
    EXPECT_TRUE(std::none_of(groups.begin(), groups.end(), [&](const RipScriptCategoryGroup& group) {
        return std::find(group.ids.begin(), group.ids.end(), lastId) != group.ids.end();
    }));
}

TEST_F(RipScriptsMenuTest, TheCurrentScriptStaysCurrentAcrossRebuildsUntilItIsDeleted) {
    AddScript("b1", Categorised("Beta"));
    AddScript("b2", Categorised("Beta"));
    AddScript("plain");
    BuildViewMenus(false, kRipScriptsMenu);
    const int32_t command = 1100 + static_cast<int32_t>(Script(u"b2")->id);
    ASSERT_TRUE(RememberRipScriptForRepeat(command));

    // A selection of 0 means no current item, since item 0 is the title. If the selected item is a
    // category, the command is found through the selection of its submenu.
    const auto currentCommand = [] {
        const ViewMenu& menu = ViewMenus[kRipScriptsMenu];
        if (menu.selected <= 0) return 0;
        const ViewMenuItem& item = menu.items[menu.selected];
        return item.submenu ? item.submenu->items[item.submenu->selected].command : item.command;
    };
    // The new script takes item 5 and moves the category from 5 to 6, so a selection kept merely
    // as an index would now point at the wrong item.
    AddScript("a new first");  // sorts in before the category
    BuildViewMenus(false, kRipScriptsMenu);
    // The second build starts from a menu that was itself rebuilt, so the selection must also
    // survive when nothing has changed.
    BuildViewMenus(false, kRipScriptsMenu);
    EXPECT_EQ(currentCommand(), command);
    ASSERT_TRUE(CanRepeatLastMenuItem());

    // The category stays in the menu because b1 is still in it. The selection must still fall back
    // to 0 and not pass to the script left there.
    fs::remove_all(RipScriptsFolder() / "b2");
    BuildViewMenus(false, kRipScriptsMenu);
    EXPECT_EQ(ViewMenus[kRipScriptsMenu].selected, 0);
}

// The last argument of the command is the column that was hit: 0 acts on the script itself, 1
// opens it in the editor.
TEST_F(RipScriptsMenuTest, CommandsOpenTheFolderTheEditorAndScriptsAndStaleItemsAreReported) {
    AddScript("Tool", "\"\"\"\nDescription: Two lines\nof text\nLevel: Beginner\n\"\"\"\n");
    RebuildRipScriptList(false, false);
    const int32_t command = 1100 + static_cast<int32_t>(Script(u"Tool")->id);

    EXPECT_FALSE(RipScriptMenuCommand(1000, -1, 0));
    ASSERT_EQ(Spawned().size(), 1u);
    // The folder to open is the last argument of the spawned command; the program in front of it
    // is not checked.
    EXPECT_EQ(Spawned()[0].back(), RipScriptsFolder().string());
    EXPECT_FALSE(RipScriptMenuCommand(1002, -1, 0));
    EXPECT_FALSE(RipScriptMenuCommand(1003, -1, 0));
    EXPECT_EQ(Spawned().size(), 1u) << "no page opens without the maker's site";

    EXPECT_FALSE(RipScriptMenuCommand(1004, -1, 0));
    EXPECT_TRUE(RipScriptMenuCommand(command, -1, 1));
    ASSERT_EQ(editor_.editorErrors.size(), 2u);
    EXPECT_EQ(editor_.editorErrors[0].scriptId, 0);
    EXPECT_EQ(editor_.editorErrors[0].file, u"<none>");
    EXPECT_EQ(editor_.editorErrors[1].file, Utf8ToU16((RipScriptsFolder() / "Tool" / "run.py").string()));

    // The state is set by hand, so no Python code has to run for the stop to be tested.
    Script(u"Tool")->state = RipScriptRunState::Running;
    EXPECT_FALSE(RipScriptMenuCommand(command, -1, 0)) << "a running script is stopped";
    EXPECT_EQ(Script(u"Tool")->state, RipScriptRunState::Idle);

    Text16 title[interaction::kTooltipTitleCapacity];
    Text16 text[interaction::kTooltipTextCapacity];
    // Column 1 asks for the text of the edit icon, with the level below the title. Column 0 shows
    // the description instead, of which only the first line is kept.
    ASSERT_TRUE(RipScriptTooltip(command, title, text, 1));
    EXPECT_EQ(Text16View(title), u"Open 'Tool' in RipScript Editor");
    EXPECT_EQ(Text16View(text), u"Programming Level: Beginner");
    ASSERT_TRUE(RipScriptTooltip(command, title, text, 0));
    EXPECT_EQ(Text16View(title), u"Two lines");
    EXPECT_EQ(Text16View(text), u"");
    EXPECT_EQ(RipScriptShortcutText(command), nullptr);

    // The command number still refers to the removed script, as it would in a menu built before
    // the folder was deleted.
    fs::remove_all(RipScriptsFolder() / "Tool");
    RebuildRipScriptList(false, false);
    EXPECT_FALSE(RipScriptTooltip(command, title, text, 0));
    EXPECT_FALSE(RipScriptMenuCommand(command, -1, 0));
    // A single alert means that the tooltip failed silently and just the chosen command reported
    // the missing script.
    ASSERT_EQ(alerts_.Requests().size(), 1u);
    EXPECT_EQ(Shown(0), u"RipScript could not be found.\n\nPlease restart Sonabelle and report error to "
                        u"support@sonabelle.app");
}

TEST_F(RipScriptsMenuTest, RunningScriptsAreNamedForTheNextStartAndRestoredOnlyAfterACleanExit) {
    for (const char* name : {"Later", "Instrument Palette", "Idle", "Dedovediv"}) AddScript(name);
    // Nothing is named for restarting here, yet the call must still scan the folder, because the
    // states below are set on the records it creates.
    RestoreRipScripts({});
    ASSERT_EQ(RipScriptList().size(), 4u) << "the restore builds the list without a status file";
    for (const char16_t* name : {u"Later", u"Instrument Palette", u"Dedovediv"}) {
        Script(name)->state = RipScriptRunState::Running;
    }
    // The names come back sorted, not in the order the scripts were added, and "Idle" is left out
    // because it is not running.
    EXPECT_EQ(RunningRipScriptNames(), (std::vector<std::u16string>{u"Dedovediv", u"Instrument Palette", u"Later"}));

    // A second marker without a clean exit between: the last run crashed.
    CreateSharedFolders(false);
    CreateCrashMarker();
    CreateCrashMarker();
    ASSERT_TRUE(PreviousRunUnfinished());
    // After an unfinished run the named scripts are not started again, so "Idle" keeps its state.
    // "Missing" has no folder at all.
    RestoreRipScripts({u"Idle", u"Missing"});
    EXPECT_EQ(Script(u"Idle")->state, RipScriptRunState::Idle);
    // Removing the marker stands for a clean exit, so the next marker finds none before it.
    RemoveCrashMarker();
    CreateCrashMarker();
    EXPECT_FALSE(PreviousRunUnfinished());
    // The last marker is removed too, or a later test would take this one for a crashed run.
    RemoveCrashMarker();
}

// The RipScripts menu open in an offscreen view with the real fonts, its
// texts recorded as they are drawn.
class RipScriptBubbleTest : public RipScriptsMenuTest {
protected:
    // The view is opened before the fonts are loaded because their textures need a GL context. The
    // font files must be copied first, as the resources folder of the temporary home has none, and
    // the strip and button are placed before the layout is made.
    void SetUp() override {
        RipScriptsMenuTest::SetUp();
        ASSERT_TRUE(view_.OpenView(1200, 800, 1.0f));
        // The menus' glyphs come from the program's icon font.
        fs::copy(fs::path(SONABELLE_SOURCE_DIR) / "resources" / "fonts", Resources() / "fonts",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        ASSERT_TRUE(LoadTextureFonts());
        // The view's strips as the frame lays them out at start-up.
        KeyboardStripRect = {60, 0, 700, 80};
        PlayButtonRect = {653, 92, 728, 172};
        ResetViewLayout();
        LayoutMenuBar();
        RecordMenuTexts();
    }
    // The real drawing function is put back and the fonts are deleted while the view is still
    // open, since their textures belong to its context. The layouts are global and are reset so
    // that later tests do not inherit them.
    void TearDown() override {
        CloseAllMenus(false);
        MenuDrawText = DrawTextureFontText;
        TextCalls().clear();
        for (FTTextureFont** font : {&MainFont11, &MainFont13, &MainFont13Shared, &MainFont9, &LucidaFont13,
                                     &LucidaFont9, &SecondFont13, &IconFont16, &IconFont10, &MainFont17}) {
            DeleteFont(*font);
        }
        MenuLayout = {};
        viewLayout() = {};
        KeyboardStripRect = PlayButtonRect = {};
        view_.CloseView();
        RipScriptsMenuTest::TearDown();
    }

    // The texts drawn in the frame after the item (or its icon column) has
    // been hovered for more than half a second.
    static std::vector<TextCall> HoveredTexts(int32_t item, int32_t column) {
        const ViewMenu& menu = ViewMenus[kRipScriptsMenu];
        const LongRect rect = column == 0 ? MenuItemRect(menu, item) : IconColumnRect(menu, item, column);
        MenuPanelHover((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        EXPECT_EQ(menu.hovered, item);
        // Both units of the fake clock are moved by the same time, 700 milliseconds being 70
        // hundredths of a second.
        FakeViewClock::AdvanceMs(700);
        FakeViewClock::AdvanceCs(70);
        // The texts of earlier frames are dropped, so the result holds only what this one frame
        // draws.
        TextCalls().clear();
        DrawOpenMenus();
        return TextCalls();
    }

    // The text must match as a whole, so a shortened one is not found. The pointer leads into the
    // caller's vector and is valid only while that vector lives; null means the text was not
    // drawn.
    static const TextCall* Drawn(const std::vector<TextCall>& calls, const std::u16string& text) {
        const auto found = std::find_if(calls.begin(), calls.end(), [&](const TextCall& c) { return c.text == text; });
        return found == calls.end() ? nullptr : &*found;
    }

    FakeViewClock clock_;
    OffscreenView view_;
};

TEST_F(RipScriptBubbleTest, TheBubbleWrapsALongDescriptionWholeAndShowsTheLevelUnderTheEditTitle) {
    const std::string text =
        "Moves every selected note up by one octave, keeps its harmonics and its timing, and leaves the bars "
        "and the tempo of the Rip as they were";
    const std::u16string description = Utf8ToU16(text);
    AddScript("Tool", "\"\"\"\nDescription: " + text + "\nLevel: Beginner\n\"\"\"\n");
    OpenViewMenu(kRipScriptsMenu);
    FakeViewClock::AdvanceCs(20);
    const ViewMenu& menu = ViewMenus[kRipScriptsMenu];
    // Five fixed items, 0 to 4, come before the only script, which is why it is item 5 below.
    ASSERT_EQ(menu.count, 6);
    ASSERT_EQ(Text16View(menu.items[5].title), u"Tool");
    int32_t lineWidth = 0;
    int32_t lineHeight = 0;
    // This is the size of the description on a single line. A drawn box narrower than that and at
    // least two lines high proves the wrapping.
    MeasureText(MainFont13Shared, description.c_str(), &lineWidth, &lineHeight, 0, false);
    ASSERT_GT(lineHeight, 0);

    const std::vector<TextCall> body = HoveredTexts(5, 0);
    const TextCall* title = Drawn(body, description);
    ASSERT_NE(title, nullptr) << "the description is the bubble's title";
    EXPECT_GE(title->rect.bottom - title->rect.top, 2 * lineHeight) << "wrapped onto its lines, not cut";
    EXPECT_LT(title->rect.right - title->rect.left, lineWidth);
    // The bubble opens to the right of the menu and does not cover it.
    EXPECT_GT(title->rect.left, menu.panel.right);

    const std::vector<TextCall> glyph = HoveredTexts(5, 1);
    const TextCall* editTitle = Drawn(glyph, u"Open 'Tool' in RipScript Editor");
    const TextCall* level = Drawn(glyph, u"Programming Level: Beginner");
    ASSERT_NE(editTitle, nullptr);
    ASSERT_NE(level, nullptr);
    EXPECT_GE(editTitle->rect.bottom - editTitle->rect.top, lineHeight);
    EXPECT_GE(level->rect.top, editTitle->rect.bottom);
    // The icon's bubble replaces the description and does not add to it.
    EXPECT_EQ(Drawn(glyph, description), nullptr);
}

}  // namespace
