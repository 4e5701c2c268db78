/*
 * Checks the outline, a sorted list of RipScript folders and their files that has to follow both
 * the store's records and the disk. The fixture writes real folders, has the store scan them and
 * then inserts the records into its own outline by id, while a recording view counts reloads and
 * notes selections. One test instead installs the program's hooks and lets the scans drive the
 * program's outline. In the menu and command tests the order matters: asking for a row's context
 * menu makes that row current, and RunCommand then acts on it.
 */
#include "scripteditor/ripscript_outline.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/text16.h"
#include "ripscript_store_fixture.h"
#include "scripteditor/ripscript_store.h"
#include "scripting/ripscript_list.h"
#include "scripting/scripteditor_hooks.h"

namespace {

class RecordingOutlineView : public OutlineView {
public:
    void ReloadOutline() override { ++reloads; }
    // Both numbers are row positions at the time of the call, so a later listing can give the same
    // pair to a different file.
    void SelectOutlineFile(size_t folder, size_t file) override { selections.emplace_back(folder, file); }
    int reloads = 0;
    std::vector<std::pair<size_t, size_t>> selections;
};

class OutlineTest : public RipScriptStoreTest {
protected:
    void SetUp() override {
        RipScriptStoreTest::SetUp();
        outline_.SetView(&view_);
    }
    // Loads the RipScripts of the folder into the store and the outline.
    void Load(const std::vector<std::string>& folders) {
        // Folders are written first, scanned once and inserted last, because an id exists only
        // after the scan.
        for (const std::string& folder : folders) AddScript(folder);
        RebuildRipScriptList(false, false);
        for (const std::string& folder : folders) outline_.InsertRipScript(Id(folder));
    }
    // Needs a record in the store; for an unknown folder the lookup is null and must not be
    // dereferenced.
    static int32_t Id(const std::string& folder) { return static_cast<int32_t>(Script(Utf8ToU16(folder))->id); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const OutlineFolder& folder : outline_.Folders()) names.push_back(U16ToUtf8(folder.name));
        return names;
    }
    // Touches the disk alone. The outline learns of the file when it next lists the folder, so
    // tests call this before Load, or after it to leave the outline behind.
    static void AddFile(const std::string& folder, const std::string& file) {
        script_test::WriteFile(script_test::RipScriptsFolder() / folder / file, "x = 1\n");
    }

    RipScriptOutline outline_;
    RecordingOutlineView view_;
};

TEST_F(OutlineTest, FoldersSortByShownNameWithTheirMarksAndFilesWithoutCase) {
    AddFile("beta", "notes.txt");
    AddFile("beta", "B.py");
    AddFile("beta", "a.py");
    AddFile("beta", ".hidden");
    script_test::fs::create_directories(script_test::RipScriptsFolder() / "beta" / "sub");
    Load({"gamma", "beta", "Alpha"});
    EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    // Plain character order would put "B.py" before "a.py", so this order shows that case is
    // ignored.
    EXPECT_EQ(outline_.Folders()[1].files, (std::vector<std::u16string>{u"a.py", u"B.py", u"notes.txt", u"run.py"}))
        << "neither names beginning with '.' nor sub-folders";

    SBRipScript& gamma = *Script(u"gamma");
    // Written straight into the record. The outline shows the marks only after the update notice
    // below, which must sort the folders again and reload the view once.
    gamma.flags |= kRipScriptErrorMarksShown | kRipScriptLocked;
    const int reloads = view_.reloads;
    EXPECT_TRUE(outline_.UpdateRipScript(Id("gamma")));
    EXPECT_EQ(view_.reloads, reloads + 1);
    EXPECT_EQ(Names().front(), "\u26A0 \U0001F512gamma") << "the warning mark sorts before letters";
    EXPECT_TRUE(outline_.Folders().front().locked);

    gamma.flags = 0;
    EXPECT_TRUE(outline_.UpdateRipScript(Id("gamma")));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha", "beta", "gamma"})) << "marks cleared, back in its place";
    EXPECT_FALSE(outline_.Folders().back().locked);
}

// The view's counters matter as much as the names: a notice that changes nothing must not cause a
// reload.
TEST_F(OutlineTest, NoticesForUnknownRecordsChangeNothing) {
    Load({"one", "two"});
    const int reloads = view_.reloads;
    EXPECT_FALSE(outline_.UpdateRipScript(99));
    outline_.RemoveRipScript(99);
    outline_.InsertRipScript(99);
    // A record that is already shown must not get a second folder.
    outline_.InsertRipScript(Id("one"));
    outline_.SelectRipScript(99, u"run.py");
    EXPECT_EQ(Names(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(view_.reloads, reloads);
    EXPECT_TRUE(view_.selections.empty());

    outline_.RemoveRipScript(Id("one"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"two"}));
    EXPECT_EQ(outline_.FolderOf(Id("one")), -1);
}

TEST_F(OutlineTest, SelectingAFileListsTheFolderAgainOnceWhenItIsMissing) {
    Load({"alpha", "beta"});
    outline_.SelectRipScript(Id("beta"), u"run.py");
    // Made after the folder was listed, so the outline does not know it when the selection below
    // asks for it.
    AddFile("beta", "added.py");
    outline_.SelectRipScript(Id("beta"), u"added.py");
    const int reloads = view_.reloads;
    outline_.SelectRipScript(Id("beta"), u"gone.py");
    // The pairs are equal but mean different files. At first run.py is the sole file and has row
    // 0; after the new listing added.py sorts before it, takes row 0 and moves run.py to row 1.
    EXPECT_EQ(view_.selections, (std::vector<std::pair<size_t, size_t>>{{1, 0}, {1, 0}}))
        << "a file made since the folder was listed is found after one new listing";
    EXPECT_EQ(outline_.Folders()[1].files, (std::vector<std::u16string>{u"added.py", u"run.py"}));
    EXPECT_EQ(view_.reloads, reloads + 1) << "one new listing, then nothing selected";

    script_test::fs::remove_all(script_test::RipScriptsFolder() / "alpha");
    // The wanted file is not in the old listing, so the folder is listed again; as it is gone, its
    // row stays with no files.
    outline_.SelectRipScript(Id("alpha"), u"other.py");
    EXPECT_EQ(view_.selections.size(), 2u) << "a folder deleted outside the program selects nothing";
    EXPECT_TRUE(outline_.Folders()[0].files.empty());
}

TEST_F(OutlineTest, TheStoreNoticesReachTheProgramsOutline) {
    // The hooks are shared by the whole program, so the old set is kept and put back at the end;
    // otherwise later scans would still feed the program's outline.
    const ScriptingEditorHooks saved = scriptingEditorHooks();
    InstallRipScriptOutlineHooks();
    AddScript("kept");
    AddScript("dropped");
    RebuildRipScriptList(false, false);
    // Fetched while the record exists, since after the second scan Id would dereference a null
    // pointer.
    const int32_t dropped = Id("dropped");
    RipScriptOutline& program = TheRipScriptOutline();
    EXPECT_GE(program.FolderOf(Id("kept")), 0);
    EXPECT_GE(program.FolderOf(dropped), 0);

    script_test::fs::remove_all(script_test::RipScriptsFolder() / "dropped");
    RebuildRipScriptList(false, false);
    EXPECT_EQ(program.FolderOf(dropped), -1);
    // The program's outline outlives this test, so the remaining folder is taken out by hand.
    program.RemoveRipScript(Id("kept"));
    scriptingEditorHooks() = saved;
}

}  // namespace

namespace {

struct MenuCase {
    const char* name;
    uint8_t flags;
    RipScriptRunState state;
    int file;  // -1 the folder row
    std::vector<std::u16string> titles;
};

// OutlineTest is already a test class, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class OutlineMenuTest : public OutlineTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(OutlineMenuTest, RowsOfferTheirCommandsAndBecomeCurrent) {
    AddFile("Tool", "run.py.backup");
    AddFile("Tool", "helper.py");
    Load({"Tool"});
    SBRipScript& tool = *Script(u"Tool");
    // Set after loading and without an update notice, so the menu has to read the lock and the run
    // state from the record when it is built.
    tool.flags = GetParam().flags;
    tool.state = GetParam().state;
    std::vector<std::u16string> titles;
    // The call has a second effect, which the checks below rely on: it makes the row the current
    // selection.
    for (const OutlineMenuItem& item : outline_.ContextMenu(0, GetParam().file)) titles.push_back(item.title);
    EXPECT_EQ(titles, GetParam().titles);
    EXPECT_EQ(CurrentRipScriptSelection().scriptId, Id("Tool"));
    // A folder row gives an empty path, a file row the full path. Row 2, for example, ends in
    // "/run.py.backup".
    const std::u16string expected =
        GetParam().file < 0
            ? u""
            : Utf8ToU16((script_test::RipScriptsFolder() / "Tool").string()) + u"/" +
                  outline_.Folders()[0].files[static_cast<size_t>(GetParam().file)];
    EXPECT_EQ(CurrentRipScriptSelection().path, expected);
}

const std::vector<std::u16string> kFolderTail{u"Add Script File...", u"Make Copy...", u"Rename...",
                                               u"Delete...",          u"Export...",    u"Open in File Manager"};

std::vector<std::u16string> FolderMenu(const std::u16string& first, const std::u16string& copy = u"Make Copy...") {
    std::vector<std::u16string> titles{first};
    titles.insert(titles.end(), kFolderTail.begin(), kFolderTail.end());
    // The first title pushes the tail down by one, so index 2 is the copy command, the one entry
    // of the tail that differs for a locked RipScript.
    titles[2] = copy;
    return titles;
}

// Files in order: helper.py, run.py, run.py.backup.
INSTANTIATE_TEST_SUITE_P(
    Rows, OutlineMenuTest,
    ::testing::Values(MenuCase{"IdleFolder", 0, RipScriptRunState::Idle, -1, FolderMenu(u"Run 'Tool'")},
                      MenuCase{"RunningFolder", 0, RipScriptRunState::Running, -1, FolderMenu(u"Stop 'Tool'")},
                      MenuCase{"LockedFolder", kRipScriptLocked, RipScriptRunState::Idle, -1,
                               FolderMenu(u"Run 'Tool'", u"Make Editable Copy...")},
                      MenuCase{"BackupFile", 0, RipScriptRunState::Idle, 2, {u"Recover Backup File", u"Delete"}},
                      MenuCase{"OtherFile", 0, RipScriptRunState::Idle, 0, {u"Rename...", u"Delete"}}),
    [](const ::testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.name); });

// "Tool" is the sole folder and run.py its sole file, so folder 1 and file row 1 are each just
// past the end.
TEST_F(OutlineTest, RowsThatDoNotExistHaveNoMenu) {
    Load({"Tool"});
    EXPECT_TRUE(outline_.ContextMenu(1, -1).empty());
    EXPECT_TRUE(outline_.ContextMenu(0, 1).empty());
}

// Renames a folder, then a file, then tries a taken name. Rows are counted anew after each step,
// because a rename can move them.
TEST_F(OutlineTest, CommandsOnRowsKeepTheOutlineInStep) {
    AddFile("Beta", "helper.py");
    Load({"Alpha", "Beta"});
    // Called for its effect on the selection, not for the items: the command below renames
    // whatever row was asked for last.
    outline_.ContextMenu(0, -1);
    {
        script_test::ScriptedPrompts prompts({u"Zeta"});
        EXPECT_TRUE(outline_.RunCommand(RipScriptFileCommandId::Rename));
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"Beta", "Zeta"})) << "the renamed script takes its new place";

    // With "Alpha" now sorted last as "Zeta", row 0 is "Beta", and its first file is helper.py.
    outline_.ContextMenu(0, 0);
    {
        script_test::ScriptedPrompts prompts({u"aid"});
        EXPECT_TRUE(outline_.RunCommand(RipScriptFileCommandId::Rename));
    }
    EXPECT_EQ(outline_.Folders()[0].files, (std::vector<std::u16string>{u"aid.py", u"run.py"}));

    outline_.ContextMenu(0, -1);
    {
        script_test::ScriptedPrompts prompts({u"Zeta"});
        // No second answer is queued after the taken name, so the command ends without a rename
        // and the outline must stay as it was.
        EXPECT_FALSE(outline_.RunCommand(RipScriptFileCommandId::Rename)) << "the name is taken";
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"Beta", "Zeta"}));
}

}  // namespace
