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
        for (const std::string& folder : folders) AddScript(folder);
        RebuildRipScriptList(false, false);
        for (const std::string& folder : folders) outline_.InsertRipScript(Id(folder));
    }
    static int32_t Id(const std::string& folder) { return static_cast<int32_t>(Script(Utf8ToU16(folder))->id); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const OutlineFolder& folder : outline_.Folders()) names.push_back(U16ToUtf8(folder.name));
        return names;
    }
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
    EXPECT_EQ(outline_.Folders()[1].files, (std::vector<std::u16string>{u"a.py", u"B.py", u"notes.txt", u"run.py"}))
        << "neither names beginning with '.' nor sub-folders";

    SBRipScript& gamma = *Script(u"gamma");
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

TEST_F(OutlineTest, NoticesForUnknownRecordsChangeNothing) {
    Load({"one", "two"});
    const int reloads = view_.reloads;
    EXPECT_FALSE(outline_.UpdateRipScript(99));
    outline_.RemoveRipScript(99);
    outline_.InsertRipScript(99);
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
    AddFile("beta", "added.py");
    outline_.SelectRipScript(Id("beta"), u"added.py");
    const int reloads = view_.reloads;
    outline_.SelectRipScript(Id("beta"), u"gone.py");
    EXPECT_EQ(view_.selections, (std::vector<std::pair<size_t, size_t>>{{1, 0}, {1, 0}}))
        << "a file made since the folder was listed is found after one new listing";
    EXPECT_EQ(outline_.Folders()[1].files, (std::vector<std::u16string>{u"added.py", u"run.py"}));
    EXPECT_EQ(view_.reloads, reloads + 1) << "one new listing, then nothing selected";

    script_test::fs::remove_all(script_test::RipScriptsFolder() / "alpha");
    outline_.SelectRipScript(Id("alpha"), u"other.py");
    EXPECT_EQ(view_.selections.size(), 2u) << "a folder deleted outside the program selects nothing";
    EXPECT_TRUE(outline_.Folders()[0].files.empty());
}

TEST_F(OutlineTest, TheStoreNoticesReachTheProgramsOutline) {
    const ScriptingEditorHooks saved = scriptingEditorHooks();
    InstallRipScriptOutlineHooks();
    AddScript("kept");
    AddScript("dropped");
    RebuildRipScriptList(false, false);
    const int32_t dropped = Id("dropped");
    RipScriptOutline& program = TheRipScriptOutline();
    EXPECT_GE(program.FolderOf(Id("kept")), 0);
    EXPECT_GE(program.FolderOf(dropped), 0);

    script_test::fs::remove_all(script_test::RipScriptsFolder() / "dropped");
    RebuildRipScriptList(false, false);
    EXPECT_EQ(program.FolderOf(dropped), -1);
    program.RemoveRipScript(Id("kept"));
    scriptingEditorHooks() = saved;
}

}  // namespace
