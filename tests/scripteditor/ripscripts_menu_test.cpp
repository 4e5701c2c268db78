// The RipScripts menu built from the store, its commands and the texts its
// items show; the names of running RipScripts kept for the next start.

#include "ripscript_store_fixture.h"

#include "interaction/scripteditor_hooks.h"
#include "interaction/view_menu_dispatch.h"
#include "interaction/view_menus.h"
#include "platform/folders.h"
#include "platform/process_spawn.h"
#include "scripteditor/install_scripteditor_hooks.h"
#include "scripteditor/ripscript_restart.h"
#include "scripteditor/ripscripts_menu.h"

namespace {

using namespace script_test;

std::vector<std::vector<std::string>>& Spawned() {
    static std::vector<std::vector<std::string>> spawned;
    return spawned;
}

class RipScriptsMenuTest : public RipScriptStoreTest {
protected:
    void SetUp() override {
        RipScriptStoreTest::SetUp();
        InstallScriptEditorHooks();
        Spawned().clear();
        previous_ = SetProgramSpawner([](const std::vector<std::string>& argv) -> pid_t {
            Spawned().push_back(argv);
            return 1;
        });
    }
    void TearDown() override {
        SetProgramSpawner(previous_);
        ViewMenus = {};
        RipScriptStoreTest::TearDown();
    }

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

TEST_F(RipScriptsMenuTest, ScriptsAreGroupedByCategoryAndSortedAfterTheFixedItems) {
    AddScript("Zeta");
    AddScript("alpha");
    AddScript("Mid", "\"\"\"\nShortcut: ctrl shift m\nDescription: mid\n\"\"\"\n");
    AddScript("b2", Categorised("Beta"));
    AddScript("b1", Categorised("Beta"));
    AddScript("t1", Categorised("Tools"));
    BuildViewMenus(false, kRipScriptsMenu);

    const ViewMenu& menu = ViewMenus[kRipScriptsMenu];
    EXPECT_EQ(Titles(menu, 0), (std::vector<std::u16string>{u"RipScripts", u"Create RipScript...", u"RipScript Editor",
                                                             u"RipScript Downloads & Forum", u"", u"alpha", u"Beta",
                                                             u"Mid", u"Tools", u"Zeta"}));
    const ViewMenuItem& beta = menu.items[6];
    ASSERT_NE(beta.submenu, nullptr);
    EXPECT_EQ(Titles(*beta.submenu, 0), (std::vector<std::u16string>{u"RipScript Submenu", u"b1", u"b2"}));
    EXPECT_EQ(beta.submenu->items[1].command, 1100 + static_cast<int32_t>(Script(u"b1")->id));
    EXPECT_NE(menu.items[3].flags & kMenuItemDisabled, 0) << "no site: downloads and forum are disabled";
    EXPECT_EQ(Text16View(menu.items[7].shortcut), u"\u21e7\u2318M");

    // A 129th category is left out of the menu.
    FreeRipScriptRecords();
    for (int category = 0; category < 129; ++category) {
        const std::string name = "c" + std::to_string(1000 + category);
        AddScript(name, Categorised(name));
    }
    RebuildRipScriptList(false, false);
    const std::vector<RipScriptCategoryGroup> groups = GroupRipScriptsByCategory();
    ASSERT_EQ(groups.size(), 128u);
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

    const auto currentCommand = [] {
        const ViewMenu& menu = ViewMenus[kRipScriptsMenu];
        if (menu.selected <= 0) return 0;
        const ViewMenuItem& item = menu.items[menu.selected];
        return item.submenu ? item.submenu->items[item.submenu->selected].command : item.command;
    };
    AddScript("a new first");  // sorts in before the category
    BuildViewMenus(false, kRipScriptsMenu);
    BuildViewMenus(false, kRipScriptsMenu);
    EXPECT_EQ(currentCommand(), command);
    ASSERT_TRUE(CanRepeatLastMenuItem());

    fs::remove_all(RipScriptsFolder() / "b2");
    BuildViewMenus(false, kRipScriptsMenu);
    EXPECT_EQ(ViewMenus[kRipScriptsMenu].selected, 0);
}

TEST_F(RipScriptsMenuTest, CommandsOpenTheFolderTheEditorAndScriptsAndStaleItemsAreReported) {
    AddScript("Tool", "\"\"\"\nDescription: Two lines\nof text\nLevel: Beginner\n\"\"\"\n");
    RebuildRipScriptList(false, false);
    const int32_t command = 1100 + static_cast<int32_t>(Script(u"Tool")->id);

    EXPECT_FALSE(RipScriptMenuCommand(1000, -1, 0));
    ASSERT_EQ(Spawned().size(), 1u);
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

    Script(u"Tool")->state = RipScriptRunState::Running;
    EXPECT_FALSE(RipScriptMenuCommand(command, -1, 0)) << "a running script is stopped";
    EXPECT_EQ(Script(u"Tool")->state, RipScriptRunState::Idle);

    Text16 title[interaction::kTooltipTitleCapacity];
    Text16 text[interaction::kTooltipTextCapacity];
    ASSERT_TRUE(RipScriptTooltip(command, title, text, 1));
    EXPECT_EQ(Text16View(title), u"Open 'Tool' in RipScript Editor");
    EXPECT_EQ(Text16View(text), u"Programming Level: Beginner");
    ASSERT_TRUE(RipScriptTooltip(command, title, text, 0));
    EXPECT_EQ(Text16View(title), u"Two lines");
    EXPECT_EQ(Text16View(text), u"");
    EXPECT_EQ(RipScriptShortcutText(command), nullptr);

    fs::remove_all(RipScriptsFolder() / "Tool");
    RebuildRipScriptList(false, false);
    EXPECT_FALSE(RipScriptTooltip(command, title, text, 0));
    EXPECT_FALSE(RipScriptMenuCommand(command, -1, 0));
    ASSERT_EQ(alerts_.Requests().size(), 1u);
    EXPECT_EQ(Shown(0), u"RipScript could not be found.\n\nPlease restart Sonabelle and report error to "
                        u"support@sonabelle.app");
}

TEST_F(RipScriptsMenuTest, RunningScriptsAreNamedForTheNextStartAndRestoredOnlyAfterACleanExit) {
    for (const char* name : {"Later", "Instrument Palette", "Idle", "Dedovediv"}) AddScript(name);
    RestoreRipScripts({});
    ASSERT_EQ(RipScriptList().size(), 4u) << "the restore builds the list without a status file";
    for (const char16_t* name : {u"Later", u"Instrument Palette", u"Dedovediv"}) {
        Script(name)->state = RipScriptRunState::Running;
    }
    EXPECT_EQ(RunningRipScriptNames(), (std::vector<std::u16string>{u"Dedovediv", u"Instrument Palette", u"Later"}));

    // A second marker without a clean exit between: the last run crashed.
    CreateSharedFolders(false);
    CreateCrashMarker();
    CreateCrashMarker();
    ASSERT_TRUE(PreviousRunUnfinished());
    RestoreRipScripts({u"Idle", u"Missing"});
    EXPECT_EQ(Script(u"Idle")->state, RipScriptRunState::Idle);
    RemoveCrashMarker();
    CreateCrashMarker();
    EXPECT_FALSE(PreviousRunUnfinished());
    RemoveCrashMarker();
}

}  // namespace
