/*
 * Runs the save and open panels with no dialog on screen: fakes stand in for the dialog, the
 * writers and the opener, and log into one shared record that the tests then compare. A test sets
 * the answer, asks for a panel and runs the posted work, because a panel stays open until that
 * work has run. The fixture also sets the remembered folders, the format index and the open flag,
 * which are globals and would otherwise carry over from one test to the next.
 */
#include "shell/file_panels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "document/dropped_files.h"
#include "document/rip_list_commands.h"
#include "document/rip_saving.h"
#include "os/main_thread_posts.h"
#include "platform/alerts.h"
#include "platform/panel_cursor.h"
#include "platform/scripting_hooks.h"
#include "platform/settings.h"
#include "shell/scripteditor_hooks.h"
#include "view/main_view.h"

namespace {

// What the fakes saw: every write or open as one line, the dialogs asked
// for, and the script windows' show and hide calls.
struct Record {
    std::vector<std::string> writes;
    std::vector<FileDialogRequest> dialogs;
    std::vector<bool> scriptWindowsShown;
    FileDialogAnswer answer;
    bool folderWritable = true;
    std::vector<std::string> openedPending;
};
// Global because the fakes are lambdas without captures and can reach nothing else. SetUp resets
// it, so the default answer has no paths, which counts as a cancelled dialog.
Record record;

// Puts a whole write into one comparable text, such as "Flac /out/My Rip.flac 0,0,0,-1", so a
// wrong path or argument fails the same check as a wrong writer.
std::string Line(const char* writer, const Text16* path, std::string arguments) {
    return std::string(writer) + " " + Text16ToUtf8(path) + " " + arguments;
}

// Returns 0 for success. The Bounce entry compares this with 0 to get the bool it hands back.
int Export(const char* writer, const Text16* path, int32_t rate, int32_t channels, int32_t bits, int32_t track) {
    record.writes.push_back(Line(writer, path, std::to_string(rate) + "," + std::to_string(channels) + "," +
                                                   std::to_string(bits) + "," + std::to_string(track)));
    return 0;
}

// The entries are matched to the members of FilePanelCalls by position. Mp3, Flac and Ogg have the
// same signature, so swapping two of them would still compile and show only in the logged writer
// name.
FilePanelCalls RecordingCalls() {
    return {
        [](const FileDialogRequest& request) {
            record.dialogs.push_back(request);
            // The answer stays in the record, so a later dialog in the same test gets it again
            // unless the test replaces it.
            return record.answer;
        },
        [](const Text16* path, int32_t index, int32_t exportFormat) {
            record.writes.push_back(Line("SaveRipAs", path, std::to_string(index) + "," + std::to_string(exportFormat)));
            return true;
        },
        [](const Text16* p, int32_t r, int32_t c, int32_t b, int32_t t) { return Export("Mp3", p, r, c, b, t); },
        [](const Text16* p, int32_t r, int32_t c, int32_t b, int32_t t) { return Export("Flac", p, r, c, b, t); },
        [](const Text16* p, int32_t r, int32_t c, int32_t b, int32_t t) { return Export("Ogg", p, r, c, b, t); },
        [](const Text16* p, int32_t r, int32_t c, int32_t b, int32_t t) { return Export("Bounce", p, r, c, b, t) == 0; },
        [] {
            // Copies the paths as they are at the moment of opening and leaves the list itself
            // alone, so a test can still look at PendingFiles.multiFile afterwards.
            for (const PendingFile& file : PendingFiles.files) record.openedPending.push_back(Text16ToUtf8(file.path));
        },
        [](const Text16*) { return record.folderWritable; },
    };
}

class FilePanelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        record = {};
        saved_ = filePanelCalls();
        filePanelCalls() = RecordingCalls();
        platform::scriptingHooks().SetScriptWindowsShown = [](bool show, bool) {
            record.scriptWindowsShown.push_back(show);
        };
        shellScriptEditorHooks().ExportRipScript = [](const Text16* path, int32_t id) {
            record.writes.push_back(Line("ExportRipScript", path, std::to_string(id)));
        };
        // The name ends in .txt on purpose: the script panel has to turn it into a .ripscript
        // name.
        shellScriptEditorHooks().ScriptExportDefaultName = [](int32_t) { return std::u16string(u"/scripts/Drums.txt"); };
        InstallAlertBackend(&alerts_);
        panelHooks().RunSavePanel = RunSavePanel;
        panelHooks().RunOpenPanel = RunFileOpenPanel;
        // A flag left set would make the next test's panel requests do nothing.
        FilePanelOpen = false;
        RipSaveFormatIndex = 0;
        // Three different folders, so that a check can tell which one a panel started in and which
        // one it changed.
        Text16FromUtf8(RipSaveDirectory, kSettingPathUnits, "/saved/");
        Text16FromUtf8(OpenDirectory, kSettingPathUnits, "/opened/");
        Text16FromUtf8(RipScriptSaveDirectory, kSettingPathUnits, "/scripts/");
        ClearPendingFiles();
    }
    void TearDown() override {
        // Must come first: work still posted would otherwise run after the fakes are gone and
        // reach the real calls.
        RunPostedWork();
        filePanelCalls() = saved_;
        platform::scriptingHooks() = {};
        shellScriptEditorHooks() = {};
        // The backend is a member of this fixture, so the installed pointer has to go before the
        // fixture is destroyed.
        InstallAlertBackend(nullptr);
        panelHooks() = {};
        FilePanelOpen = false;
        ClearPendingFiles();
    }

    // Runs the Rip save panel offering the name and answers it with the
    // path and the type chosen.
    void SaveRip(const char* offered, std::vector<std::string> paths, size_t chosen, bool exporting = false) {
        record.answer = {std::move(paths), chosen};
        Text16 name[kPathCapacity];
        RunSaveAsPanel(kSaveRipPanelKind, 3, exporting, Text16FromUtf8(name, kPathCapacity, offered));
        RunPostedWork();
    }

    ScriptedAlertBackend alerts_;
    FilePanelCalls saved_{};
};

struct SaveCase {
    const char* offered;
    const char* typed;
    // Index into the dialog's type filters: 0 gives .rip, 2 gives .flac and 4 gives .wav.
    size_t chosen;
    const char* written;  // the one write expected, empty for none
};

// A typed .wav, .mp3 or .ogg picks the writer in either letter case, even with type 0 chosen. A
// missing extension, or .rip with another type chosen, takes the chosen type's. The dot in
// "/out/v1.2/take" belongs to a folder, so type 4 appends .wav to it. The .txt name reaches no
// writer.
TEST_F(FilePanelsTest, ConfirmedNameDecidesTheOneWriter) {
    const SaveCase cases[] = {
        {"/rips/My Rip.rip", "/out/My Rip.rip", 2, "Flac /out/My Rip.flac 0,0,0,-1"},
        {"/rips/My Rip.rip", "/out/x.WAV", 0, "Bounce /out/x.WAV 0,0,0,-1"},
        {"/rips/My Rip.rip", "/out/x.Mp3", 0, "Mp3 /out/x.Mp3 0,0,0,-1"},
        {"/rips/My Rip.rip", "/out/take.ogg", 0, "Ogg /out/take.ogg 0,0,0,-1"},
        {"/rips/My Rip.rip", "/out/plain", 0, "SaveRipAs /out/plain.rip 3,0"},
        {"/rips/My Rip.rip", "/out/v1.2/take", 4, "Bounce /out/v1.2/take.wav 0,0,0,-1"},
        {"/rips/My Rip.rip", "/out/x.txt", 1, ""},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.typed);
        record.writes.clear();
        SaveRip(c.offered, {c.typed}, c.chosen);
        // An empty text has to become an empty list. A list holding one empty string would never
        // equal "no writes".
        const std::vector<std::string> expected =
            *c.written ? std::vector<std::string>{c.written} : std::vector<std::string>{};
        EXPECT_EQ(record.writes, expected);
    }
}

TEST_F(FilePanelsTest, OtherExtensionWritesNothingSaysSoAndRemembersNothing) {
    // Starts at 1 while the dialog answers 3, so remembering a refused choice would show.
    RipSaveFormatIndex = 1;
    SaveRip("/rips/Song.rip", {"/elsewhere/Song.txt"}, 3);
    EXPECT_TRUE(record.writes.empty());
    ASSERT_EQ(alerts_.Requests().size(), 1u);
    EXPECT_NE(alerts_.Requests()[0].message.find(u".flac"), std::u16string::npos);
    EXPECT_EQ(Text16ToUtf8(RipSaveDirectory), "/saved/");
    EXPECT_EQ(RipSaveFormatIndex, 1);
}

// Tk asked before replacing "Song.rip"; the FLAC file the chosen type turns
// it into is asked about again.
TEST_F(FilePanelsTest, RenamedNameOfAnExistingFileIsAskedAbout) {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/sonabelle-panels-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    std::ofstream(folder + "/Song.flac") << "kept";
    // Answers are used up in order: the first save is refused and writes nothing, the second is
    // accepted. The fake writer never touches the disk, so the file is still there to be asked
    // about the second time.
    alerts_.ScriptAnswer(1);  // No
    alerts_.ScriptAnswer(0);  // Yes
    SaveRip("/rips/Song.rip", {folder + "/Song.rip"}, 2);
    EXPECT_TRUE(record.writes.empty());
    SaveRip("/rips/Song.rip", {folder + "/Song.rip"}, 2);
    EXPECT_EQ(record.writes, std::vector<std::string>{"Flac " + folder + "/Song.flac 0,0,0,-1"});
    EXPECT_EQ(alerts_.Requests().size(), 2u);
    std::filesystem::remove_all(folder);
}

// The exporting flag arrives as the last argument, 1 here and 0 for a plain save.
TEST_F(FilePanelsTest, ExportingRipFileKeepsTheEntry) {
    SaveRip("/rips/Cut [Song].rip", {"/out/Cut.rip"}, 0, true);
    EXPECT_EQ(record.writes, std::vector<std::string>{"SaveRipAs /out/Cut.rip 3,1"});
}

TEST_F(FilePanelsTest, ConfirmedRipPanelIsRememberedForTheNext) {
    SaveRip("/rips/Song.rip", {"/music/new/Song.flac"}, 2);
    EXPECT_EQ(Text16ToUtf8(RipSaveDirectory), "/music/new/");
    EXPECT_EQ(RipSaveFormatIndex, 2);

    // Cancelled, but the request is logged before it is answered, so it shows what the panel
    // offered: the folder and type of the previous save, with Other.rip turned into Other.flac.
    SaveRip("/rips/Other.rip", {}, 0);
    ASSERT_EQ(record.dialogs.size(), 2u);
    const FileDialogRequest& next = record.dialogs[1];
    EXPECT_TRUE(next.save);
    EXPECT_EQ(next.initialDir, "/music/new/");
    EXPECT_EQ(next.initialFile, "Other.flac");
    EXPECT_EQ(next.selectedFilter, 2u);
    ASSERT_EQ(next.filters.size(), 5u);
    EXPECT_EQ(next.filters[4].patterns, (std::vector<std::string>{".wav", ".WAV"}));
}

TEST_F(FilePanelsTest, CancelChangesNothingAndShowsTheScriptWindowsAgain) {
    RipSaveFormatIndex = 4;
    // The cancelled answer still carries type 1, which must not replace the remembered 4.
    SaveRip("/rips/Song.rip", {}, 1);
    EXPECT_TRUE(record.writes.empty());
    EXPECT_EQ(Text16ToUtf8(RipSaveDirectory), "/saved/");
    EXPECT_EQ(RipSaveFormatIndex, 4);
    EXPECT_EQ(record.scriptWindowsShown, (std::vector<bool>{false, true}));
    EXPECT_FALSE(FilePanelOpen);
}

TEST_F(FilePanelsTest, SecondRequestWhilePanelIsShownDoesNothing) {
    record.answer = {};
    Text16 name[kPathCapacity];
    RunSaveAsPanel(kSaveRipPanelKind, 0, false, Text16FromUtf8(name, kPathCapacity, "/a.rip"));
    // The flag is set by the request itself, before any posted work runs. That is what turns away
    // the three requests below, whichever panel they ask for.
    EXPECT_TRUE(FilePanelOpen);
    RunSaveAsPanel(kSaveRipPanelKind, 0, false, name);
    RunOpenPanel(kAddRipPanelKind, nullptr);
    RunScriptSavePanel(5);
    RunPostedWork();
    EXPECT_EQ(record.dialogs.size(), 1u);
    EXPECT_EQ(record.scriptWindowsShown, (std::vector<bool>{false, true}));
    EXPECT_FALSE(FilePanelOpen);
}

TEST_F(FilePanelsTest, ScriptPanelExportsPackageAndRemembersItsFolder) {
    record.answer = {{"/pkg/Beat"}, 0};
    RunScriptSavePanel(42);
    RunPostedWork();
    ASSERT_EQ(record.dialogs.size(), 1u);
    EXPECT_EQ(record.dialogs[0].initialDir, "/scripts/");
    EXPECT_EQ(record.dialogs[0].initialFile, "Drums.ripscript");
    // "/pkg/Beat" was typed without an extension and gets .ripscript. The script panel remembers
    // its folder apart from the Rip panel's, which stays at "/saved/".
    EXPECT_EQ(record.writes, std::vector<std::string>{"ExportRipScript /pkg/Beat.ripscript 42"});
    EXPECT_EQ(Text16ToUtf8(RipScriptSaveDirectory), "/pkg/");
    EXPECT_EQ(Text16ToUtf8(RipSaveDirectory), "/saved/");
}

// The offered name loses its folder and its extension is replaced, or added where there is none.
// An empty name stays empty instead of becoming a bare extension. With a script id the name comes
// from the script hook and the Rip name may be null.
TEST_F(FilePanelsTest, OfferedNames) {
    struct NameCase {
        int32_t scriptId;
        const char* ripName;
        std::u16string scriptName;
        const char* offered;
    };
    const NameCase cases[] = {
        {kNoRipScriptId, "/rips/Song.wav", u"", "Song.rip"},
        {kNoRipScriptId, "Cut [Song]", u"", "Cut [Song].rip"},
        {kNoRipScriptId, "", u"", ""},
        {7, nullptr, u"/s/Loop.txt", "Loop.ripscript"},
        {7, nullptr, u"", ""},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.offered);
        // Static because the hook's lambda captures nothing and can only read a variable with
        // static storage.
        static std::u16string scriptName;
        scriptName = c.scriptName;
        shellScriptEditorHooks().ScriptExportDefaultName = [](int32_t) { return scriptName; };
        KVSavePanelWrapper panel;
        Text16 name[kPathCapacity];
        panel.setFileSaveName(c.scriptId, c.ripName ? Text16FromUtf8(name, kPathCapacity, c.ripName) : nullptr);
        EXPECT_EQ(panel.Request().initialFile, c.offered);
    }
}

TEST_F(FilePanelsTest, AddPanelQueuesAtMostTheListsCapacity) {
    std::vector<std::string> chosen;
    // Counting from 1000 gives 500 distinct names, track1000 to track1499, more than the pending
    // list takes.
    for (int i = 0; i < 500; ++i) chosen.push_back("/ro/music/track" + std::to_string(1000 + i) + ".mp3");
    record.answer = {chosen, 0};
    // With a folder that cannot be written to, only the open folder moves; the save folder stays
    // where it was.
    record.folderWritable = false;
    playOnButtonUp = true;
    RunOpenPanel(kAddRipPanelKind, nullptr);
    RunPostedWork();

    ASSERT_EQ(record.dialogs.size(), 1u);
    const FileDialogRequest& request = record.dialogs[0];
    EXPECT_FALSE(request.save);
    EXPECT_TRUE(request.multiple);
    EXPECT_EQ(request.initialDir, "/opened/");
    ASSERT_EQ(request.filters.size(), 8u);  // every type together, then the seven labels
    EXPECT_EQ(request.filters[0].patterns.size(), 16u);
    EXPECT_EQ(request.filters[2].patterns, (std::vector<std::string>{".aif", ".AIF", ".aiff", ".AIFF"}));

    // Stops the test here on a wrong count, since front and back need a filled list. The first
    // files chosen are kept in order and the surplus is dropped from the end.
    ASSERT_EQ(record.openedPending.size(), static_cast<size_t>(kMaxPendingFiles));
    EXPECT_EQ(record.openedPending.front(), chosen.front());
    EXPECT_EQ(record.openedPending.back(), chosen[kMaxPendingFiles - 1]);
    EXPECT_TRUE(PendingFiles.multiFile);
    EXPECT_FALSE(playOnButtonUp);
    EXPECT_EQ(Text16ToUtf8(OpenDirectory), "/ro/music/");
    EXPECT_EQ(Text16ToUtf8(RipSaveDirectory), "/saved/");
}

TEST_F(FilePanelsTest, AddPanelWithWritableFolderMovesTheSaveFolderToo) {
    record.answer = {{"/rw/a.wav"}, 0};
    RunOpenPanel(kAddRipPanelKind, nullptr);
    RunPostedWork();
    EXPECT_EQ(Text16ToUtf8(OpenDirectory), "/rw/");
    EXPECT_EQ(Text16ToUtf8(RipSaveDirectory), "/rw/");
    EXPECT_FALSE(PendingFiles.multiFile);
    EXPECT_EQ(record.openedPending, std::vector<std::string>{"/rw/a.wav"});
}

// The folder passed in is used as the starting folder instead of the remembered one. Confirming
// this panel leaves OpenDirectory alone, unlike the add panel.
TEST_F(FilePanelsTest, RipListPanelAllowsOneRipListAndKeepsTheFolders) {
    record.answer = {{"/lists/Main.riplist"}, 0};
    Text16 folder[kPathCapacity];
    RunOpenPanel(kOpenRipListPanelKind, Text16FromUtf8(folder, kPathCapacity, "/lists/"));
    RunPostedWork();
    ASSERT_EQ(record.dialogs.size(), 1u);
    EXPECT_FALSE(record.dialogs[0].multiple);
    EXPECT_EQ(record.dialogs[0].initialDir, "/lists/");
    ASSERT_EQ(record.dialogs[0].filters.size(), 1u);
    EXPECT_EQ(record.dialogs[0].filters[0].patterns, (std::vector<std::string>{".riplist", ".RIPLIST"}));
    EXPECT_EQ(record.openedPending, std::vector<std::string>{"/lists/Main.riplist"});
    EXPECT_EQ(Text16ToUtf8(OpenDirectory), "/opened/");
    EXPECT_EQ(record.scriptWindowsShown, (std::vector<bool>{false, true}));
}

}  // namespace
