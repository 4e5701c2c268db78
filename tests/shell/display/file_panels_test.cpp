// The save and open panels as Tk's real dialogs show them over the main
// window.
#include "../../support/dialog_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "document/rip_list_commands.h"
#include "document/rip_saving.h"
#include "platform/panel_cursor.h"
#include "platform/settings.h"
#include "shell/file_panels.h"

namespace {

using namespace dialog_test;

const std::string kMain = ".main";
// Tk builds the dialog's path from its parent's, so this name holds only while the dialogs' parent
// is the main window.
const std::string kDialog = kMain + ".__tk_filedialog";

class FilePanelsDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        tk_.SetUp();
        // mkdtemp writes the folder's real name over the six X's, so it needs a writable string
        // that ends in them.
        std::string pattern = (std::filesystem::temp_directory_path() / "sonabelle-panels-XXXXXX").string();
        folder_ = mkdtemp(pattern.data());
        Tk({"toplevel", kMain});
        Tk({"wm", "geometry", kMain, "400x300+40+40"});
        // Tk makes the dialog transient only for a parent that is on screen, and a test below
        // checks that link.
        WaitShown(kMain);
        SetDialogParentWindow(kMain);
        FilePanelOpen = false;
    }
    void TearDown() override {
        filePanelCalls() = savedCalls_;
        SetDialogParentWindow(".");
        FilePanelOpen = false;
        tk_.TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    DialogTk tk_;
    std::filesystem::path folder_;
    // Copied when the fixture is constructed, before a test can replace RunDialog, and written
    // back in TearDown.
    FilePanelCalls savedCalls_ = filePanelCalls();
};

// The list outlives a single test, so a test that reads it has to clear it first.
std::vector<FileDialogAnswer>& PanelAnswers() {
    static std::vector<FileDialogAnswer> answers;
    return answers;
}

// Runs Tk's real dialog and keeps its answer on the way back, so a test can see what a panel run
// from the loop received.
FileDialogAnswer RecordedTkFileDialog(const FileDialogRequest& request) {
    return PanelAnswers().emplace_back(TkFileDialog(request));
}

TEST_F(FilePanelsDisplayTest, SavePanelOffersNameAndTypeAndEscapeClosesIt) {
    Text16FromUtf8(RipSaveDirectory, kSettingPathUnits, folder_.string() + "/");
    // Index 2 is the FLAC format here. The name "/r/My Rip.rip" is therefore offered as "My
    // Rip.flac": the folder is dropped and the extension follows the format.
    RipSaveFormatIndex = 2;
    Text16 name[kPathCapacity];
    KVSavePanelWrapper panel;
    panel.fileSaveAs(kSaveRipPanelKind, 0, false, kNoRipScriptId, Text16FromUtf8(name, kPathCapacity, "/r/My Rip.rip"));
    EXPECT_TRUE(FilePanelOpen);

    std::string entry, type, parent, directory;
    // The steps have to be in place before TkFileDialog is called, because that call does not
    // return until they have closed the dialog.
    WhileModal steps(kDialog, [&] {
        WaitShown(kDialog);
        entry = Tk({kDialog + ".contents.f2.ent", "get"});
        type = Tk({kDialog + ".contents.f2.menu", "cget", "-text"});
        parent = Tk({"wm", "transient", kDialog});
        directory = Tk({"set", "::tk::dialog::file::__tk_filedialog(selectPath)"});
        // The key press goes through the X server to whichever window has the focus, so the dialog
        // must have it first.
        FocusWindow(kDialog);
        TypeKey(XK_Escape);
    });
    panel.saveCompleted(TkFileDialog(panel.Request()));

    EXPECT_EQ(entry, "My Rip.flac");
    EXPECT_EQ(type, "FLAC audio (*.flac,*.FLAC)");
    EXPECT_EQ(parent, kMain);
    EXPECT_EQ(directory, folder_.string());
    EXPECT_EQ(Tk({"winfo", "ismapped", kDialog}), "0");  // Tk keeps the dialog withdrawn
    EXPECT_FALSE(FilePanelOpen);
    EXPECT_EQ(ScriptWindowCalls(), (std::vector<bool>{false, true}));
    EXPECT_EQ(RipSaveFormatIndex, 2);
}

TEST_F(FilePanelsDisplayTest, OpenPanelListsUpperCaseExtensionsUnderTheFirstFilter) {
    std::ofstream(folder_ / "SONG.MP3") << "x";
    std::ofstream(folder_ / "notes.txt") << "x";
    Text16 folder[kPathCapacity];
    KVSavePanelWrapper panel;
    panel.fileOpen(kAddRipPanelKind, Text16FromUtf8(folder, kPathCapacity, folder_.string()));

    std::string first, second;
    WhileModal steps(kDialog, [&] {
        WaitShown(kDialog);
        first = Tk({kDialog + ".contents.icons", "get", "0"});
        // With one file listed there is no item 1, and the failed query reads as "<error>".
        second = Tk({kDialog + ".contents.icons", "get", "1"});
        Tk({kDialog + ".contents.f2.cancel", "invoke"});
    });
    panel.openCompleted(TkFileDialog(panel.Request()));

    EXPECT_EQ(first, "SONG.MP3");
    EXPECT_EQ(second, "<error>");  // notes.txt is filtered out
    EXPECT_FALSE(FilePanelOpen);
}

// Without -multiple Tk answers a bare name, which a list reading would split
// at its space.
TEST_F(FilePanelsDisplayTest, RipListPanelAnswersNameWithSpacesWhole) {
    const std::filesystem::path list = folder_ / "My List.riplist";
    std::ofstream(list) << "x";
    Text16 folder[kPathCapacity];
    KVSavePanelWrapper panel;
    panel.fileOpen(kOpenRipListPanelKind, Text16FromUtf8(folder, kPathCapacity, folder_.string()));

    WhileModal steps(kDialog, [&] {
        WaitShown(kDialog);
        // The entry is emptied first, or the typed name would join whatever text the panel had put
        // there.
        Tk({kDialog + ".contents.f2.ent", "delete", "0", "end"});
        Tk({kDialog + ".contents.f2.ent", "insert", "0", "My List.riplist"});
        Tk({kDialog + ".contents.f2.ok", "invoke"});
    });
    const FileDialogAnswer answer = TkFileDialog(panel.Request());

    EXPECT_EQ(answer.paths, std::vector<std::string>{list.string()});
}

// A quit (the window's close, a second start's hand-over) while an open
// panel waits in the loop ends the panel as cancelled and the loop returns;
// a panel asked for before the loop has returned shows no dialog. A guard
// destroys the dialogs every 200 ms after 10 s, so a fault fails instead of
// hanging.
TEST_F(FilePanelsDisplayTest, QuitEndsAWaitingOpenPanelAndALaterPanelDoesNotWait) {
    // A second parent gives the later dialog a path of its own, so the two can be told apart in
    // the record of shown dialogs.
    const std::string kOther = ".other";
    const std::string kOtherDialog = kOther + ".__tk_filedialog";
    Tk({"toplevel", kOther});
    WaitShown(kOther);
    // TkFDialog is the class of Tk's file dialogs, so this one binding notes each of them that
    // reaches the screen, whatever its parent.
    Tk({"bind", "TkFDialog", "<Map>", "lappend ::mapped %W"});
    PanelAnswers().clear();
    filePanelCalls().RunDialog = RecordedTkFileDialog;
    Text16 folder[kPathCapacity];
    RunFileOpenPanel(kAddRipPanelKind, Text16FromUtf8(folder, kPathCapacity, folder_.string()));

    bool shownBeforeQuit = false;
    // A filler path, so a later panel that was never answered cannot pass for a cancelled one,
    // whose list is empty.
    FileDialogAnswer later{{"<unanswered>"}, 0};
    // Posted before the panel's wait began, so it runs inside it.
    PostToMainThread([&] {
        // The quit must meet a panel that is really waiting, so the dialog has to be on screen
        // before the loop is told to end.
        shownBeforeQuit = UpdateUntil([&] { return Tk({"winfo", "ismapped", kDialog}) == "1"; });
        QuitTkMainLoop();
        FileDialogRequest request;
        request.save = true;
        request.parent = kOther;
        request.initialDir = folder_.string();
        request.filters = {{"Rip", {".rip"}}};
        later = TkFileDialog(request);
    });
    // Each catch covers a dialog that does not exist at that moment. The flag set first tells the
    // checks below that the guard was needed.
    Tk({"proc", "guard", "",
        "set ::guard_fired 1; catch {destroy " + kDialog + "}; catch {destroy " + kOtherDialog + "}; after 200 guard"});
    Tk({"after", "10000", "guard"});
    // A second way out: it ends the loop itself should destroying the dialogs not be enough.
    RunPython("root.after(20000, root.quit)", TkRoot());
    RunTkMainLoop();
    // Timers still pending, the guard among them, would otherwise fire during later event
    // handling.
    Tk({"eval", "foreach id [after info] {after cancel $id}"});

    EXPECT_TRUE(shownBeforeQuit);
    // This has to stop the test on failure, since front() on an empty list is undefined.
    ASSERT_EQ(PanelAnswers().size(), 1u);
    EXPECT_TRUE(PanelAnswers().front().paths.empty());
    EXPECT_TRUE(later.paths.empty());
    EXPECT_EQ(Tk({"set", "::mapped"}), kDialog);  // the later panel showed nothing
    EXPECT_EQ(Tk({"info", "exists", "::guard_fired"}), "0");
    EXPECT_FALSE(FilePanelOpen);
    EXPECT_EQ(ScriptWindowCalls(), (std::vector<bool>{false, true}));
    // The quitting state must not outlast the loop, or the next panel would be refused as the
    // later one was.
    EXPECT_FALSE(TkMainLoopQuitting());
}

}  // namespace
