// The outline's commands on one RipScript and its files: refusals, renames
// that carry the editor's documents along, deletes, new script files, and
// platform failures that must change nothing.

#include "ripscript_store_fixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "scripteditor/ripscript_files.h"

namespace {

using namespace script_test;

// Adds path and file helpers to the store fixture. Expected paths are built as UTF-16 text, the
// form in which the commands take and report them.
class RipScriptFilesTest : public RipScriptStoreTest {
protected:
    // A RipScript "Tool" with a second file, its record made by the scan.
    SBRipScript& AddTool() {
        AddScript("Tool");
        WriteFile(RipScriptsFolder() / "Tool" / "helper.py", "x = 1\n");
        // The scan has to come before the lookup below: Script gives a null pointer for a folder
        // with no record, and the result is dereferenced at once.
        RebuildRipScriptList(false, false);
        return *Script(u"Tool");
    }
    static std::u16string PathOf(const fs::path& path) { return Utf8ToU16(path.string()); }
    // Builds text and does not look at the disk, so it still gives the old path after the folder
    // has been renamed or moved.
    static std::u16string InTool(const std::string& file) { return PathOf(RipScriptsFolder() / "Tool" / file); }
    // Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an
    // empty string.
    static std::string Bytes(const fs::path& path) {
        std::ifstream stream(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), {});
    }
    // Needs at least one alert to have been shown, because with none the index wraps round to a
    // huge value.
    std::u16string LastShown() const { return Shown(alerts_.Requests().size() - 1); }
};

// Goes from the run file of an unlocked RipScript to the same record with its lock set, and ends
// with a file that even a locked RipScript lets go. The queued answer must stay unused, which
// shows that a refusal comes before any prompt.
TEST_F(RipScriptFilesTest, TheRunFileAndLockedScriptsRefuseWhatWouldBreakThem) {
    SBRipScript& tool = AddTool();
    WriteFile(RipScriptsFolder() / "Tool" / "settings.json", "{}");
    ScriptedPrompts prompts({u"other"});
    EXPECT_FALSE(RenameRipScriptFile(tool, InTool("run.py")));
    EXPECT_EQ(LastShown(), u"This is the main RipScript file and cannot be renamed.\n\n"
                           u"To rename the RipScript, right-click its folder and choose Rename from there.");
    // Written in capitals to show that the run file is recognised without regard to case.
    EXPECT_FALSE(DeleteRipScriptFile(tool, InTool("RUN.py")));
    EXPECT_EQ(LastShown(), u"This is the main RipScript file and cannot be deleted.\n\n"
                           u"To delete the RipScript, right-click its folder and choose Delete from there.");

    tool.flags |= kRipScriptLocked;
    // An empty path stands for the RipScript's folder itself, not for a file in it.
    EXPECT_FALSE(RenameRipScriptFile(tool, u""));
    EXPECT_EQ(LastShown(), u"This RipScript is locked and cannot be renamed.\n\n"
                           u"To create an editable copy, right-click its folder and choose Make Editable Copy.");
    EXPECT_FALSE(NewRipScriptFile(tool).has_value());
    EXPECT_EQ(LastShown(), u"This RipScript is locked and cannot be amended.\n\n"
                           u"To create an editable copy, right-click its folder and choose Make Editable Copy.");
    EXPECT_FALSE(DeleteRipScriptFile(tool, InTool("helper.py")));
    EXPECT_EQ(LastShown(), u"This file belongs to a locked RipScript and cannot be deleted.");
    EXPECT_FALSE(DeleteRipScriptFile(tool, u""));
    EXPECT_EQ(LastShown(), u"This RipScript is locked and cannot be deleted.");
    EXPECT_TRUE(prompts.prompts.empty());
    EXPECT_TRUE(fs::exists(RipScriptsFolder() / "Tool" / "helper.py"));

    // The lock protects helper.py above but not settings.json. No answer is queued for the
    // confirmation, and the deletion goes ahead, so an unanswered question counts as a yes in
    // these tests.
    EXPECT_TRUE(DeleteRipScriptFile(tool, InTool("settings.json")));
    EXPECT_EQ(LastShown(), u"Are you sure you want to delete the file 'settings.json'?");
    EXPECT_FALSE(fs::exists(RipScriptsFolder() / "Tool" / "settings.json"));
    // A single entry also proves that the refused deletions above closed no document.
    ASSERT_EQ(editor_.closed.size(), 1u);
    EXPECT_EQ(editor_.closed[0].second, InTool("settings.json"));
}

// The record must survive the rename: its id stays, its folder name changes at once, and the
// editor is told the old and new path of the files so that open documents follow.
TEST_F(RipScriptFilesTest, RenamingTheFolderKeepsTheRecordAndCarriesEveryOpenDocument) {
    SBRipScript& tool = AddTool();
    const uint32_t id = tool.id;
    ScriptedPrompts prompts({u"Tool 2"});
    EXPECT_TRUE(RenameRipScriptFile(tool, u""));
    EXPECT_EQ(Text16View(tool.folderName), u"Tool 2");
    EXPECT_TRUE(fs::exists(RipScriptsFolder() / "Tool 2" / "helper.py"));
    EXPECT_FALSE(fs::exists(RipScriptsFolder() / "Tool"));
    // The old path comes first, the new one second, as the editor's record of retargets holds
    // them.
    const std::pair<std::u16string, std::u16string> runFile{InTool("run.py"),
                                                            PathOf(RipScriptsFolder() / "Tool 2" / "run.py")};
    const std::pair<std::u16string, std::u16string> helper{InTool("helper.py"),
                                                           PathOf(RipScriptsFolder() / "Tool 2" / "helper.py")};
    // Searched for instead of compared by index, so neither the order of the files nor further
    // entries matter.
    EXPECT_NE(std::find(editor_.retargets.begin(), editor_.retargets.end(), runFile), editor_.retargets.end());
    EXPECT_NE(std::find(editor_.retargets.begin(), editor_.retargets.end(), helper), editor_.retargets.end());

    // The next scan finds the same record under its new name, not a new one.
    RebuildRipScriptList(false, false);
    ASSERT_NE(Script(u"Tool 2"), nullptr);
    EXPECT_EQ(Script(u"Tool 2")->id, id);
    // One record in total means that the old name left nothing behind in the list.
    EXPECT_EQ(RipScriptList().size(), 1u);
}

// Runs one prompt for each row and checks the verdict, the resulting path and the wording of the
// question.
TEST_F(RipScriptFilesTest, ScriptFileNamesFollowTheRulesOfTheirExtension) {
    struct Case {
        const char* file;
        const char16_t* answer;
        bool accepted;
    };
    // The same answer can pass or fail depending on the extension: "Helper", "my helper" and
    // "2helper" are refused for helper.py, while "Helper", "my notes" and "2notes" are fine for
    // notes.txt. The .PYC row shows that capitals in the extension do not lift the script rules.
    const Case cases[] = {
        {"helper.py", u"Helper", false}, {"helper.py", u"my helper", false}, {"helper.py", u"2helper", false},
        {"helper.PYC", u"Helper", false}, {"notes.txt", u"Helper", true},     {"notes.txt", u"my notes", true},
        {"notes.txt", u"2notes", true},   {"helper.py", u"tools_2", true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.file) + " as " + U16ToUtf8(row.answer));
        const std::u16string path = PathOf(RipScriptsFolder() / row.file);
        std::u16string asked = path;
        // The null entry is a cancel. A refused name leads to a second prompt, which takes it and
        // ends the loop; an accepted name leaves it unused.
        ScriptedPrompts prompts({row.answer, nullptr});
        const bool answered = AskScriptFileName(asked);
        EXPECT_EQ(answered, row.accepted);
        if (row.accepted) {
            // The answer replaces the stem alone, between the last slash and the last dot:
            // ".../notes.txt" answered with "Helper" becomes ".../Helper.txt".
            EXPECT_EQ(asked, path.substr(0, path.rfind(u'/') + 1) + row.answer + path.substr(path.rfind(u'.')));
        } else {
            // After a cancel the caller's path must be as it was, even though a name had been
            // typed.
            EXPECT_EQ(asked, path);
            EXPECT_EQ(prompts.prompts.size(), 2u) << "a refused name is asked again";
        }
        EXPECT_EQ(prompts.prompts[0], std::string_view(row.file).ends_with(".txt")
                                          ? u"Name File:"
                                          : u"Name Script File (use lower case, and _ in place of space):");
    }
}

TEST_F(RipScriptFilesTest, ANewScriptFileGetsItsHeaderAndIsOpened) {
    AddScript("My Tool");
    // Takes the plain name script.py, so the proposal has to move on to script_2, which is checked
    // below.
    WriteFile(RipScriptsFolder() / "My Tool" / "script.py", "keep\n");
    RebuildRipScriptList(false, false);
    SBRipScript& tool = *Script(u"My Tool");
    ScriptedPrompts prompts({u"helper"});
    const std::optional<std::u16string> made = NewRipScriptFile(tool);
    ASSERT_EQ(prompts.proposed.size(), 1u);
    EXPECT_EQ(prompts.proposed[0], u"script_2");
    const fs::path helper = RipScriptsFolder() / "My Tool" / "helper.py";
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(*made, PathOf(helper));
    // Compared byte for byte, including the two places where a lone line feed precedes a CRLF. The
    // chosen stem appears in the title and in both import lines, the folder name in the second
    // line.
    EXPECT_EQ(Bytes(helper),
              "# helper.py\r\n"
              "# Additional script file for RipScript 'My Tool'\n\r\n"
              "# To make visible to another file, add either of these lines near the top of it (without '#'):\r\n"
              "# import .helper\r\n"
              "# from .helper import *\n\r\n");
    // The request to open the new file arrives in editorErrors. The assertion guards back(), which
    // must not be called on an empty vector.
    ASSERT_FALSE(editor_.editorErrors.empty());
    EXPECT_EQ(editor_.editorErrors.back().file, PathOf(helper));
}

// Fills script.py and script_2.py to script_255.py, then answers with one of the taken names. The
// name is refused, asked for again and cancelled, and the file must still hold its old text.
TEST_F(RipScriptFilesTest, ANewScriptFileNeverWritesOverOne) {
    SBRipScript& tool = AddTool();
    WriteFile(RipScriptsFolder() / "Tool" / "script.py", "old");
    for (int number = 2; number <= 255; ++number) {
        WriteFile(RipScriptsFolder() / "Tool" / ("script_" + std::to_string(number) + ".py"), "old");
    }
    ScriptedPrompts prompts({u"script_255", nullptr});
    EXPECT_FALSE(NewRipScriptFile(tool).has_value());
    EXPECT_EQ(prompts.proposed.size(), 2u);
    EXPECT_EQ(Bytes(RipScriptsFolder() / "Tool" / "script_255.py"), "old");
    EXPECT_EQ(Shown(0), u"That filename is already in use.");
}

// Platform calls that fail: the folder or file went away, or cannot be
// removed. Each is reported and nothing else changes.
TEST_F(RipScriptFilesTest, FailedRenamesDeletesAndCreationsAreReportedAndChangeNothing) {
    SBRipScript& tool = AddTool();
    {
        ScriptedPrompts prompts({u"gone_too"});
        // The file disappears after the scan, so the typed name is accepted and the failure comes
        // from the rename on disk.
        fs::remove(RipScriptsFolder() / "Tool" / "helper.py");
        EXPECT_FALSE(RenameRipScriptFile(tool, InTool("helper.py")));
        EXPECT_EQ(LastShown(), u"'helper.py' could not be renamed.");
    }
    {
        ScriptedPrompts prompts({u"Moved"});
        // Moves the folder away behind the record's back; the record still says "Tool", and the
        // rename has nothing to act on.
        fs::rename(RipScriptsFolder() / "Tool", RipScriptsFolder() / "Elsewhere");
        EXPECT_FALSE(RenameRipScriptFile(tool, u""));
        EXPECT_EQ(LastShown(), u"'Tool' could not be renamed.");
        // The record may take the new name only once the disk has it, or the two would disagree
        // from here on.
        EXPECT_EQ(Text16View(tool.folderName), u"Tool");
        EXPECT_FALSE(fs::exists(RipScriptsFolder() / "Moved"));
    }
    {
        ScriptedPrompts prompts({u"script"});
        // The folder is still away, so "script" is not in use, yet the file has no folder to be
        // created in.
        EXPECT_FALSE(NewRipScriptFile(tool).has_value());
        EXPECT_EQ(LastShown(), u"The file 'script.py' could not be created.");
        EXPECT_TRUE(editor_.editorErrors.empty());
    }
    // Neither failed rename may have pointed an open document at a path that does not exist.
    EXPECT_TRUE(editor_.retargets.empty());
    // Puts the folder back, because the deletion below needs it in place.
    fs::rename(RipScriptsFolder() / "Elsewhere", RipScriptsFolder() / "Tool");

    // A name the scan shows as a file but that cannot be unlinked.
    WriteFile(RipScriptsFolder() / "Tool" / "data.txt" / "inside", "x");
    // Here data.txt is a folder with a file in it, so removing it as a file fails. Its content
    // must stay, which rules out a recursive delete.
    EXPECT_FALSE(DeleteRipScriptFile(tool, InTool("data.txt")));
    EXPECT_EQ(LastShown(), u"'data.txt' could not be deleted.");
    EXPECT_TRUE(fs::exists(RipScriptsFolder() / "Tool" / "data.txt" / "inside"));
    EXPECT_TRUE(editor_.closed.empty());
}

TEST_F(RipScriptFilesTest, DeletingAsksFirstAndClosesTheDeletedDocuments) {
    SBRipScript& tool = AddTool();
    // Copied beforehand, because a successful deletion takes the record out of the list and `tool`
    // must not be read after that.
    const int32_t id = static_cast<int32_t>(tool.id);
    // One refusal is used up by the file and one by the whole RipScript. The third request finds
    // no queued answer and goes through.
    alerts_.ScriptAnswer(1);  // "No", twice
    alerts_.ScriptAnswer(1);
    EXPECT_FALSE(DeleteRipScriptFile(tool, InTool("helper.py")));
    EXPECT_TRUE(fs::exists(RipScriptsFolder() / "Tool" / "helper.py"));
    EXPECT_FALSE(DeleteRipScriptFile(tool, u""));
    EXPECT_EQ(LastShown(), u"Are you sure you want to delete RipScript 'Tool'?");
    EXPECT_TRUE(editor_.closed.empty());

    EXPECT_TRUE(DeleteRipScriptFile(tool, u""));
    EXPECT_FALSE(fs::exists(RipScriptsFolder() / "Tool"));
    EXPECT_EQ(Script(u"Tool"), nullptr);
    ASSERT_EQ(editor_.closed.size(), 1u);
    EXPECT_EQ(editor_.closed[0], (std::pair<int32_t, std::u16string>{id, u"<none>"}));
}

// The command takes no RipScript or path as argument; it reads both from the shared selection,
// which has to be set before the call.
TEST_F(RipScriptFilesTest, CommandsActOnTheOutlinesCurrentRipScript) {
    SBRipScript& tool = AddTool();
    CurrentRipScriptSelection() = {};
    EXPECT_FALSE(RipScriptFileCommand(static_cast<int32_t>(RipScriptFileCommandId::Rename)));
    CurrentRipScriptSelection() = {static_cast<int32_t>(tool.id), InTool("helper.py")};
    // The selection is valid here, so the refusal is due to the unknown command number.
    EXPECT_FALSE(RipScriptFileCommand(99));
    ScriptedPrompts prompts({u"renamed"});
    EXPECT_TRUE(RipScriptFileCommand(static_cast<int32_t>(RipScriptFileCommandId::Rename)));
    EXPECT_TRUE(fs::exists(RipScriptsFolder() / "Tool" / "renamed.py"));

    std::vector<std::u16string> files;
    fs::create_directories(RipScriptsFolder() / "Tool" / "sub");
    WriteFile(RipScriptsFolder() / "Tool" / ".hidden", "");
    ListRipScriptFiles(tool, [&files](const std::u16string& name) { files.push_back(name); });
    // Sorted first, so the test does not depend on the order in which the folder is listed. The
    // sub-folder and the name with a leading dot must be left out.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::u16string>{u"renamed.py", u"run.py"}));

    // Drops the notices of the steps above, so that the two calls below account for exactly two
    // entries.
    editor_.outline.clear();
    SetRipScriptErrorMarks(tool, true);
    EXPECT_TRUE(tool.flags & kRipScriptErrorMarksShown);
    SetRipScriptErrorMarks(tool, false);
    EXPECT_FALSE(tool.flags & kRipScriptErrorMarksShown);
    const std::pair<char, int32_t> updated{'=', static_cast<int32_t>(tool.id)};
    EXPECT_EQ(editor_.outline, (std::vector<std::pair<char, int32_t>>{updated, updated}));
    // The selection is not part of the fixture, so it is emptied to keep this RipScript's id out
    // of later tests.
    CurrentRipScriptSelection() = {};
}

}  // namespace
