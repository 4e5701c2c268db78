// The editor's documents: opening with an error annotated, saving whole,
// backups and their recovery, reloading changed files, the title, the
// shut-down, and the saves that fail.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "editor_logic_fixture.h"
#include "scripteditor/editor_styles.h"

namespace fs = std::filesystem;

namespace {

// One error position and what the editor must show for it. Lines and columns count from 0, and a
// column of -1 means none is known, so nothing is marked. The marked range is in positions of the
// whole text, with its end one past the last marked character.
struct AnnotationCase {
    const char* name;
    const char* text;
    int32_t line;
    int32_t column;
    int annotatedLine;
    int firstVisibleLine;
    EditorIndicatorRange marked;  // {0, 0}: nothing marked
};

class ErrorAnnotationTest : public EditorLogicTest, public ::testing::WithParamInterface<AnnotationCase> {};

// The error's annotation, its mark and the script's flag belong together: opening with an error
// sets them, and the first edit must clear them all.
TEST_P(ErrorAnnotationTest, TheErrorIsShownUnderALineOfTheFileAndTypingRemovesIt) {
    const AnnotationCase& c = GetParam();
    const int32_t id = MakeScript("Scr", c.text);
    ASSERT_TRUE(Open(id, RunFile("Scr").string(), c.line, c.column, u"NameError: x"));

    const std::map<int, std::string>& annotations = View().Shown().Annotations();
    ASSERT_EQ(annotations.size(), 1u);
    EXPECT_EQ(annotations.begin()->first, c.annotatedLine);
    EXPECT_EQ(annotations.begin()->second, "NameError: x");
    EXPECT_TRUE(View().AnnotationsVisible());
    EXPECT_EQ(View().FirstVisibleLine(), c.firstVisibleLine);
    const std::vector<EditorIndicatorRange> marked =
        c.marked.end > 0 ? std::vector<EditorIndicatorRange>{c.marked} : std::vector<EditorIndicatorRange>{};
    EXPECT_EQ(View().Shown().IndicatorRanges(kErrorIndicator), marked);
    EXPECT_NE(Script(u"Scr")->flags & kRipScriptErrorMarksShown, 0);

    // The edit is made at the start of the text, which in the rows of several lines is not the
    // annotated line, so a change anywhere must remove the error.
    View().GotoPosition(0);
    View().TypeText("#");
    EXPECT_TRUE(View().Shown().Annotations().empty());
    EXPECT_TRUE(View().Shown().IndicatorRanges(kErrorIndicator).empty());
    EXPECT_EQ(Script(u"Scr")->flags & kRipScriptErrorMarksShown, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ErrorAnnotationTest,
    ::testing::Values(AnnotationCase{"LineZeroGoesUnderLineOne", "a\nbcd\nc\n", 0, 1, 1, 0, {3, 5}},
                      AnnotationCase{"PastTheEndGoesUnderTheLast", "a\nb\nc", 40, -1, 2, 0, {}},
                      AnnotationCase{"OneLineFileUnderItsOnlyLine", "x = y", 0, 4, 0, 0, {4, 5}},
                      AnnotationCase{"ColumnPastTheLineStaysOnIt", "a\nbc\nd", 1, 9, 1, 0, {3, 4}},
                      AnnotationCase{"ScrolledThreeLinesAbove", "1\n2\n3\n4\n5\n6\n7\n8\n", 6, 0, 6, 3, {12, 13}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorLogicTest, OpeningRefusesMissingFilesAndShowsAnOpenFileAgain) {
    const int32_t id = MakeScript("Scr", "print(1)\n");
    // A missing file must be refused with one message and must not leave a document behind, which
    // the count of two further down confirms.
    EXPECT_FALSE(Open(id, (script_test::RipScriptsFolder() / "Scr" / "gone.py").string()));
    ASSERT_EQ(alerts_.Requests().size(), 1u);
    EXPECT_EQ(Shown(0), u"File not found.");

    ASSERT_TRUE(Open(id));
    EXPECT_EQ(Text(), "print(1)\n");
    EXPECT_FALSE(View().CanUndo());
    EXPECT_FALSE(View().IsModified());
    // The edit is not saved before the second open. Reading the file again would lose the "x", so
    // its presence shows that the document already open was reused.
    TypeAtEnd("x");
    ASSERT_TRUE(Open(id));
    EXPECT_EQ(Text(), "print(1)\nx") << "the open document is shown again, its edits kept";
    EXPECT_EQ(EditorDocuments().size(), 2u) << "the start document and one file";
    EXPECT_TRUE(Window().visible);
}

TEST_F(EditorLogicTest, TheTitleNamesTheFileAndShowsUnsavedAndRunningState) {
    const int32_t id = MakeScript("Scr", "a = 1\n");
    // With no script and no path the start document is shown, which belongs to no file, so the
    // title is the editor's name alone.
    OpenRipScriptInEditor(0, nullptr, -1, -1, nullptr, false);
    EXPECT_EQ(Window().title, "Sonabelle RipScript Editor");
    ASSERT_TRUE(Open(id));
    EXPECT_EQ(Window().title, "Scr/run.py - Sonabelle RipScript Editor");
    TypeAtEnd("b");
    EXPECT_EQ(Window().title, "Scr/run.py* - Sonabelle RipScript Editor");
    // The state is set directly on the script, which tells the editor nothing, so the title has to
    // be refreshed by hand. Typing and saving refresh it themselves.
    Script(u"Scr")->state = RipScriptRunState::Running;
    UpdateRipScriptEditorTitle();
    EXPECT_EQ(Window().title, "Scr/run.py* (Running) - Sonabelle RipScript Editor");
    Script(u"Scr")->state = RipScriptRunState::Idle;
    ASSERT_TRUE(SaveRipScriptEditorFiles(id));
    EXPECT_EQ(Window().title, "Scr/run.py - Sonabelle RipScript Editor");
}

TEST_F(EditorLogicTest, SavingWritesTheTextAndLeavesNoBackup) {
    const int32_t id = MakeScript("Scr", "old\n");
    ASSERT_TRUE(Open(id));
    TypeAtEnd("new\n");
    // Runs the timers far enough for the timed backup. It goes to a file of its own beside the
    // script, so run.py still holds the old text until the real save.
    timers_.RunFor(30000);
    EXPECT_EQ(FileText(RunFile("Scr").string() + ".backup"), "old\nnew\n") << "the timed backup while modified";
    EXPECT_EQ(FileText(RunFile("Scr")), "old\n");

    ASSERT_TRUE(SaveRipScriptEditorFiles(id));
    EXPECT_EQ(FileText(RunFile("Scr")), "old\nnew\n");
    EXPECT_FALSE(fs::exists(RunFile("Scr").string() + ".backup"));
    EXPECT_FALSE(View().IsModified());

    // The same stretch of time produced a backup before; now the text is saved, so none may
    // appear.
    timers_.RunFor(30000);
    EXPECT_FALSE(fs::exists(RunFile("Scr").string() + ".backup")) << "no backup of an unmodified file";
    EXPECT_TRUE(alerts_.Requests().empty());
}

TEST_F(EditorLogicTest, AFileChangedOnDiskIsReloadedAsOneUndoableStepUnlessLocked) {
    const int32_t id = MakeScript("Scr", "first\n");
    const int32_t lockedId = MakeScript("Locked", "kept\n");
    ASSERT_TRUE(Open(lockedId));
    ASSERT_TRUE(Open(id));
    // Ten seconds ahead makes the change visible however coarse the file system's times are. The
    // times are set after both writes, because writing a file sets its time anew.
    const auto later = fs::last_write_time(RunFile("Scr")) + std::chrono::seconds(10);
    script_test::WriteFile(RunFile("Scr"), "second\n");
    script_test::WriteFile(RunFile("Locked"), "changed\n");
    fs::last_write_time(RunFile("Scr"), later);
    fs::last_write_time(RunFile("Locked"), later);
    // Locked only after it was opened, so the document was loaded as an ordinary one and its file
    // is just as much changed as the other. The lock alone makes the difference.
    Script(u"Locked")->flags |= kRipScriptLocked;

    OnEditorWindowKeyChange(true);
    EXPECT_EQ(Text(), "second\n");
    EXPECT_FALSE(View().IsModified());
    // The reload went in as an edit, so one undo brings back the earlier text. That text no longer
    // matches the file, which is why the document then counts as modified.
    View().Undo();
    EXPECT_EQ(Text(), "first\n");
    EXPECT_TRUE(View().IsModified());

    // Index 0 is the start document and 1 the locked script, which was opened first. Showing it
    // also applies the lock, so the view becomes read-only.
    ShowEditorDocument(EditorDocuments()[1].get(), true);
    EXPECT_EQ(Text(), "kept\n") << "a locked script's file is not reloaded";
    EXPECT_TRUE(View().IsReadOnly());
}

TEST_F(EditorLogicTest, RecoveringABackupAsksThenReplacesTheFileAndOpensIt) {
    const int32_t id = MakeScript("Scr", "saved\n");
    const std::string backup = RunFile("Scr").string() + ".backup";
    script_test::WriteFile(backup, "unsaved\n");
    ASSERT_TRUE(Open(id));
    const std::u16string backupPath = PathText(backup);

    // Answer 1 declines: the call returns false and both files stay as they were. Answer 0 below
    // accepts, and then the backup's text takes the place of run.py and the backup is gone.
    alerts_.ScriptAnswer(1);
    EXPECT_FALSE(RecoverScriptFile(id, backupPath.c_str()));
    EXPECT_EQ(FileText(RunFile("Scr")), "saved\n");
    EXPECT_TRUE(fs::exists(backup));
    ASSERT_EQ(alerts_.Requests().size(), 1u);
    EXPECT_EQ(Shown(0),
              u"This is a backup of an unsaved 'run.py'.\n\nWould you like to recover it, replacing the existing file?");

    alerts_.ScriptAnswer(0);
    EXPECT_TRUE(RecoverScriptFile(id, backupPath.c_str()));
    EXPECT_EQ(FileText(RunFile("Scr")), "unsaved\n");
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(Text(), "unsaved\n");
    // The document must belong to run.py and not to the backup's path, so that later saves go to
    // the script itself.
    EXPECT_EQ(CurrentEditorDocument()->path, PathText(RunFile("Scr")));
}

TEST_F(EditorLogicTest, ReadOnlyFilesOfferACopyOrTheRecovery) {
    const int32_t id = MakeScript("Scr", "x\n");
    Script(u"Scr")->flags |= kRipScriptLocked;
    ASSERT_TRUE(Open(id));
    editor_test::AssistCalls().clear();
    alerts_.ScriptAnswer(1);
    // The typed letter is refused and brings up the question instead. The text stays the same, and
    // declining makes no copy.
    TypeAtEnd("y");
    EXPECT_EQ(Text(), "x\n");
    ASSERT_EQ(alerts_.Requests().size(), 1u);
    EXPECT_EQ(Shown(0), u"This file is locked and cannot be edited.\n\nWould you like to create an editable copy?");
    EXPECT_FALSE(TheEditorState().editableCopyMade);
    // Only character and modification entries are ruled out; other helpers may still log, so the
    // whole list is not required to be empty.
    EXPECT_TRUE(std::ranges::none_of(editor_test::AssistCalls(), [](const std::string& call) {
        return call.starts_with("char") || call.starts_with("modified");
    })) << "no character handling on a read-only view";

    // With the lock gone, the view can be read-only only because the opened file is a backup.
    Script(u"Scr")->flags = 0;
    const std::string backup = RunFile("Scr").string() + ".backup";
    script_test::WriteFile(backup, "y\n");
    ASSERT_TRUE(Open(id, backup));
    EXPECT_TRUE(View().IsReadOnly());
    alerts_.ScriptAnswer(0);
    // Typing triggers the question, and accepting it recovers the backup. The file then holds the
    // backup's "y" without the typed "z", so the key that asked is not inserted.
    TypeAtEnd("z");
    ASSERT_EQ(alerts_.Requests().size(), 2u);
    EXPECT_EQ(alerts_.Requests()[1].message, u"This is a backup of an unsaved 'run.py'.");
    EXPECT_TRUE(TheEditorState().editableCopyMade);
    EXPECT_EQ(FileText(RunFile("Scr")), "y\n");
    EXPECT_FALSE(View().IsReadOnly()) << "the recovered file is open and editable";
}

TEST_F(EditorLogicTest, ClosingTheEditorTwiceSavesOnceAndAsksNothing) {
    const int32_t id = MakeScript("Scr", "a\n");
    ASSERT_TRUE(Open(id));
    TypeAtEnd("b");
    CloseRipScriptEditor();
    EXPECT_EQ(FileText(RunFile("Scr")), "a\nb");
    EXPECT_EQ(TheEditorWindow(), nullptr);
    EXPECT_TRUE(EditorDocuments().empty());
    // Changes the file between the two closes. If the second close saved again, it would overwrite
    // this text with the editor's.
    script_test::WriteFile(RunFile("Scr"), "c\n");
    CloseRipScriptEditor();
    EXPECT_EQ(FileText(RunFile("Scr")), "c\n");
    EXPECT_TRUE(alerts_.Requests().empty());
    EXPECT_FALSE(EditorWindowIsVisible());
}

// A failing save keeps the text in the editor and says so once; saving or
// changing the text again makes it say so again.
TEST_F(EditorLogicTest, UnsavedFilesAreNamedOnceWhenTheWindowLosesFocus) {
    const int32_t id = MakeScript("Scr", "a\n");
    ASSERT_TRUE(Open(id));
    TypeAtEnd("b");
    // With the script's folder gone the save has nowhere to write, so it fails while the document
    // stays modified.
    fs::remove_all(script_test::RipScriptsFolder() / "Scr");

    OnEditorWindowKeyChange(false);
    ASSERT_EQ(alerts_.Requests().size(), 1u);
    EXPECT_EQ(Shown(0), u"These RipScript files could not be saved:\n\nScr/run.py");
    EXPECT_TRUE(View().IsModified());
    EXPECT_EQ(Window().title, "Scr/run.py* - Sonabelle RipScript Editor");

    // Nothing changed since the last message, so losing focus again stays silent. A save asked for
    // directly reports its failure all the same, with a different message.
    OnEditorWindowKeyChange(false);
    EXPECT_EQ(alerts_.Requests().size(), 1u);
    EXPECT_FALSE(SaveRipScriptEditorFiles(id));
    ASSERT_EQ(alerts_.Requests().size(), 2u);
    EXPECT_EQ(Shown(1), u"Could not save RipScript");
    TypeAtEnd("c");
    CloseRipScriptEditor();
    EXPECT_EQ(alerts_.Requests().size(), 3u) << "changed again, then the shut-down's save failed";
}

// Lines of 'x' until the text is that long.
std::string LongText(size_t bytes) {
    // Whole lines are added, so the result can run past the asked length by less than one line.
    std::string text;
    while (text.size() < bytes) text += "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n";
    return text;
}

// Runs the body in a child process and answers its exit status.
template <typename Body>
int InChild(Body&& body) {
    // The child works on a copy of the editor, so neither its changes nor a failed check inside it
    // reach the parent; the body has to report through its return value. Leaving by _exit skips
    // the parent's clean-up code in the child. The result is the raw wait status, to be read with
    // WIFEXITED and WEXITSTATUS.
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST_F(EditorLogicTest, ASaveThatFailsPartWayKeepsTheOldFileAndTheUnsavedText) {
    const int32_t id = MakeScript("Scr", "old text\n");
    ASSERT_TRUE(Open(id));
    View().InsertText(View().Length(), LongText(200000));
    const int status = InChild([&] {
        // Going over the file size limit raises this signal, which by default ends the process.
        // Ignored, it lets the write fail with an error that the save can handle.
        signal(SIGXFSZ, SIG_IGN);
        // The text is over 200000 bytes long, so the limit of 100000 stops the save part way. It
        // is set in the child because an ordinary process cannot raise a lowered hard limit again.
        const rlimit limit{100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
        // One bit for each broken promise: 1 if the save claimed success, 2 if the text no longer
        // counts as modified, 4 if the title lost its star. A status of 3 would mean the first
        // two, and 0 means that all held.
        int faults = 0;
        if (SaveRipScriptEditorFiles(id)) faults |= 1;
        if (!View().IsModified()) faults |= 2;
        if (Window().title != "Scr/run.py* - Sonabelle RipScript Editor") faults |= 4;
        return faults;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(FileText(RunFile("Scr")), "old text\n");
    EXPECT_FALSE(fs::exists(RunFile("Scr").string() + ".backup"));
}

TEST_F(EditorLogicTest, ASaveKilledAnywhereLeavesTheOldOrTheNewFileWhole) {
    const std::string oldText = "print('old')\n";
    const int32_t id = MakeScript("Scr", oldText);
    ASSERT_TRUE(Open(id));
    View().InsertText(View().Length(), LongText(300000));
    // Taken before the first fork, as the exact content a completed save must leave.
    const std::string newText = Text();
    // The fixed seed repeats the same series of delays on each run, though where in the save the
    // kill lands still depends on the machine.
    std::mt19937 random(449);
    for (int run = 0; run < 50; ++run) {
        const pid_t child = fork();
        if (child == 0) _exit(SaveRipScriptEditorFiles(id) ? 0 : 1);
        // Waits between 0 and 3000 microseconds, so that over the 50 rounds the kill can come
        // before, during or after the save.
        usleep(std::uniform_int_distribution<useconds_t>(0, 3000)(random));
        kill(child, SIGKILL);
        // Until it is waited for, a finished child keeps its process number, so the kill cannot
        // hit another process even if the save was already done. Waiting also makes sure the child
        // has stopped before the file is read.
        waitpid(child, nullptr, 0);
        ASSERT_TRUE(fs::exists(RunFile("Scr"))) << "run " << run;
        const std::string now = FileText(RunFile("Scr"));
        ASSERT_TRUE(now == oldText || now == newText) << "run " << run << ": " << now.size() << " bytes";
        // Puts the old text back after a completed save, so each round starts from the old file.
        // The parent's document is still modified, since the save took place in the child's copy.
        if (now == newText) script_test::WriteFile(RunFile("Scr"), oldText);
    }
}

}  // namespace
