// The application's sequences, run with recorded steps: their order, the
// disk check, the documents handed to the program and the crash marker.
#include "shell/application.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../platform/temp_home.h"
#include "../support/memory_playback.h"
#include "../support/note_track_fixture.h"
#include "audio/playback_commands.h"
#include "document/dropped_files.h"
#include "platform/folders.h"
#include "platform/prefs_store.h"
#include "platform/settings.h"
#include "view/frame_pacing.h"

namespace {

// The order in which steps ran. The recording lambdas capture nothing and reach the list through
// this function; it lives as long as the process, so each test has to clear it.
std::vector<std::string>& Recorded()
{
    static std::vector<std::string> calls;
    return calls;
}

// What the disk check is told; empty stands for a size that could not be read. It is read when the
// step runs, so a test may set it after the steps are installed.
std::optional<uint64_t> freeBytes;

// Turns the step's name into both the member assigned and the text recorded: RECORD(InitEngine)
// installs a step that appends "InitEngine".
#define RECORD(step) steps.step = [] { Recorded().push_back(#step); }

// Replaces the steps with ones that only note their name, so a whole sequence can run without a
// window, an engine or files.
ApplicationSteps RecordingSteps()
{
    ApplicationSteps steps;
    RECORD(CreateMainWindow);
    RECORD(OpenPendingFiles);
    RECORD(ReadCpuInfo);
    RECORD(CheckAnalysisMemory);
    RECORD(CreateSharedFolders);
    RECORD(CreateCrashMarker);
    RECORD(AddPreferenceSuite);
    RECORD(ReadAppGeneralSettings);
    RECORD(ReadGeneralSettings);
    RECORD(InitMouseLock);
    RECORD(ResetEventHandlers);
    RECORD(ReadAppGlobalSettings);
    RECORD(ReadGlobalSettings);
    RECORD(ClearGlobalTextBuffers);
    RECORD(RestoreCrashMarker);
    // Leaves no entry of its own, so the disk check shows up in the list only through the messages
    // it causes.
    steps.FreeDiskSpace = [] { return freeBytes; };
    steps.ShowMessageById = [](const char* identifier) { Recorded().push_back(identifier); };
    // Unlike a real exit this returns to the caller, so the sequence must stop by itself after
    // asking for the end of the process.
    steps.EndProcess = [](int status) { Recorded().push_back("EndProcess " + std::to_string(status)); };
    RECORD(StartUpdateCheck);
    RECORD(InitEngine);
    RECORD(StartViewGraphics);
    RECORD(ReadSessionState);
    RECORD(ApplyWindowState);
    RECORD(LoadInteractiveHelp);
    RECORD(StartRippersForQueue);
    RECORD(StartPollingThread);
    RECORD(BeginUiCommand);
    RECORD(CloseColourPanel);
    RECORD(RemoveCrashMarker);
    RECORD(SetQuitFlag);
    RECORD(StopPollingThread);
    RECORD(CancelUpdateCheck);
    RECORD(HideScriptWindows);
    RECORD(CloseRipScriptEditor);
    RECORD(SaveAllRips);
    RECORD(StopWavePlayback);
    RECORD(DisposeWavePlayback);
    RECORD(DeleteTempPlaybackFiles);
    RECORD(ResetDocument);
    RECORD(ReleaseViewGraphics);
    RECORD(WriteAppGlobalSettings);
    RECORD(WriteAppGeneralSettings);
    RECORD(WriteGlobalSettings);
    RECORD(WriteGeneralSettings);
    RECORD(EngineShutdown);
    RECORD(ReleaseTextBuffers);
    RECORD(SleepBeforeExit);
    RECORD(EndUiCommand);
    RECORD(StopScriptRuntime);
    return steps;
}

#undef RECORD

// What the start-up records when the disk check has nothing to say. A message would appear just
// before "StartUpdateCheck", the point where the disk test splits this list. Making the window and
// opening files belong to the launch around it and are not listed.
const std::vector<std::string> kStartUp = {
    "ReadCpuInfo", "CheckAnalysisMemory", "CreateSharedFolders", "CreateCrashMarker", "AddPreferenceSuite",
    "ReadAppGeneralSettings", "ReadGeneralSettings", "InitMouseLock", "ResetEventHandlers",
    "ReadAppGlobalSettings", "ReadGlobalSettings", "ClearGlobalTextBuffers", "RestoreCrashMarker",
    "StartUpdateCheck", "InitEngine",
    "StartViewGraphics", "ReadSessionState", "ApplyWindowState", "LoadInteractiveHelp", "StartRippersForQueue",
    "StartPollingThread"};

// Swaps the global step table for the recording one and resets the state the sequences share, so
// no test depends on what ran before it.
class Application : public testing::Test {
protected:
    void SetUp() override
    {
        saved_ = applicationSteps();
        applicationSteps() = RecordingSteps();
        Recorded().clear();
        // An unreadable size lets the start-up pass without a message, which is what the tests not
        // concerned with the disk need.
        freeBytes = std::nullopt;
        applicationState() = {};
        PendingFiles = {};
        ViewReadyFlag = false;
    }
    void TearDown() override
    {
        // Puts the real steps back, since other tests in the process use the same table.
        applicationSteps() = saved_;
        applicationState() = {};
        PendingFiles = {};
        ViewReadyFlag = false;
    }

    ApplicationSteps saved_{};
};

TEST_F(Application, StartUpRunsEveryServiceInOrder)
{
    // Each flag starts as the opposite of what is expected, so the final 1, 0, 1, 0 can only come
    // from the start-up writing all four.
    EngineInputModeFlags[0] = EngineInputModeFlags[2] = 0;
    EngineInputModeFlags[1] = EngineInputModeFlags[3] = 1;
    EXPECT_EQ(StartUpSequence(), 0);
    EXPECT_EQ(Recorded(), kStartUp);
    EXPECT_EQ(std::vector<int>(EngineInputModeFlags, EngineInputModeFlags + 4), (std::vector<int>{1, 0, 1, 0}));
}

TEST_F(Application, ShutDownStopsThePollingTaskBeforeSavingAndTheUpdateCheckBeforeTheSettings)
{
    // Set by hand because no start-up ran here; without it the shut-down skips everything between
    // the opening and closing of the command except its end.
    applicationState().servicesStarted = true;
    ShutDownSequence();
    // The polling thread stops before SaveAllRips, so it cannot act on documents while they are
    // saved, and the update check is cancelled before the four settings writes.
    const std::vector<std::string> expected = {
        "BeginUiCommand", "CloseColourPanel", "RemoveCrashMarker", "SetQuitFlag", "StopPollingThread",
        "CancelUpdateCheck", "HideScriptWindows", "CloseRipScriptEditor", "SaveAllRips", "StopWavePlayback",
        "DisposeWavePlayback", "DeleteTempPlaybackFiles", "ResetDocument", "ReleaseViewGraphics",
        "WriteAppGlobalSettings", "WriteAppGeneralSettings", "WriteGlobalSettings", "WriteGeneralSettings",
        "EngineShutdown", "ReleaseTextBuffers", "SleepBeforeExit", "EndUiCommand", "StopScriptRuntime"};
    EXPECT_EQ(Recorded(), expected);
}

TEST_F(Application, ShutDownWithoutAStartSavesNothingAndKeepsTheCrashMarker)
{
    // SetUp left servicesStarted false. Settings that were never read must not be written over the
    // stored ones, and a marker this run did not replace stays.
    ShutDownSequence();
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"BeginUiCommand", "EndUiCommand", "StopScriptRuntime"}));
}

// The threads of this process.
size_t ThreadCount()
{
    // Linux lists each thread of the process as one entry here. Counting uses the iterator up, so
    // each call makes a new one.
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

// The shut-down with a playback still running: the real playback steps
// among recorded ones.
class ApplicationPlayback : public NoteTrackTest {
protected:
    void SetUp() override
    {
        NoteTrackTest::SetUp();
        GiveTracksFrames();
        saved_ = applicationSteps();
        applicationSteps() = RecordingSteps();
        // Only the steps that stop, dispose and clean up after playback are real. The others stay
        // recorded, so no settings are written and no engine is shut down.
        applicationSteps().StopWavePlayback = saved_.StopWavePlayback;
        applicationSteps().DisposeWavePlayback = saved_.DisposeWavePlayback;
        applicationSteps().DeleteTempPlaybackFiles = saved_.DeleteTempPlaybackFiles;
        applicationState() = {};
        applicationState().servicesStarted = true;
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the real steps are back before the base fixture
        // clears its tracks.
        applicationSteps() = saved_;
        applicationState() = {};
        NoteTrackTest::TearDown();
    }

    ApplicationSteps saved_{};
};

TEST_F(ApplicationPlayback, ShutDownLeavesNoPlaybackObjectAndNoFeederThread)
{
    const size_t threadsBefore = ThreadCount();
    MemoryPlayback playback;
    // A fatal assertion inside Start would only leave Start; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(playback.Start());
    // Proves that playback did start a thread; otherwise the equal counts at the end would show
    // nothing.
    ASSERT_GT(ThreadCount(), threadsBefore);  // the queue's feeder
    ShutDownSequence();
    EXPECT_EQ(PlaybackObject, nullptr);
    // Equal counts right after the shut-down mean that it waits for the feeder to finish and does
    // not merely ask it to stop.
    EXPECT_EQ(ThreadCount(), threadsBefore);
}

TEST_F(Application, DiskCheck)
{
    struct Case {
        std::optional<uint64_t> free;
        std::vector<std::string> shown;  // the messages, then what follows them
        bool goesOn;
    };
    // The rows sit on both sides of each limit. Below 1,048,576 bytes (1 MiB) the start ends with
    // a message, from there up to 4,194,303 it warns and goes on, and from 4,194,304 (4 MiB) it is
    // silent. An unreadable size counts as enough.
    const Case cases[] = {
        {1'048'575, {"ER_discspqu", "RemoveCrashMarker", "EndProcess 1"}, false},
        {0, {"ER_discspqu", "RemoveCrashMarker", "EndProcess 1"}, false},
        {1'048'576, {"ER_discspcr"}, true},
        {4'194'303, {"ER_discspcr"}, true},
        {4'194'304, {}, true},
        {uint64_t{1} << 40, {}, true},
        {std::nullopt, {}, true},
    };
    for (const Case& c : cases) {
        // All rows share one test, so the record of the previous row has to go first.
        Recorded().clear();
        freeBytes = c.free;
        StartUpSequence();
        const auto check = std::find(kStartUp.begin(), kStartUp.end(), "StartUpdateCheck");
        // Everything before "StartUpdateCheck" runs in each case; the row's messages follow, and
        // the rest of the list only if the start goes on. Since the crash marker already exists by
        // then, a start that is refused removes it again.
        std::vector<std::string> expected(kStartUp.begin(), check);
        expected.insert(expected.end(), c.shown.begin(), c.shown.end());
        if (c.goesOn) expected.insert(expected.end(), check, kStartUp.end());
        EXPECT_EQ(Recorded(), expected) << (c.free ? std::to_string(*c.free) : "unreadable");
    }
}

TEST_F(Application, DocumentsHandedBeforeTheLaunchWaitUntilTheStartUpHasRun)
{
    OpenDocuments({u"/tmp/a.rip", u"/tmp/list.riplist"});
    EXPECT_EQ(PendingFiles.files.size(), 2u);
    EXPECT_TRUE(PendingFiles.multiFile);
    // The documents are queued but not opened, because the application is not running yet.
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"BeginUiCommand", "EndUiCommand"}));

    Recorded().clear();
    LaunchApplication();
    // The window comes before the start-up and the waiting documents open after it, all inside one
    // command pair.
    std::vector<std::string> expected = {"BeginUiCommand", "CreateMainWindow"};
    expected.insert(expected.end(), kStartUp.begin(), kStartUp.end());
    expected.insert(expected.end(), {"OpenPendingFiles", "EndUiCommand"});
    EXPECT_EQ(Recorded(), expected);
    EXPECT_TRUE(applicationState().isRunning);
    EXPECT_TRUE(ViewReadyFlag);
}

TEST_F(Application, DocumentsHandedWhileRunningOpenAtOnce)
{
    applicationState().isRunning = true;
    EXPECT_TRUE(OpenDocument(u"/tmp/one.wav"));
    // The several-files flag is set for a list, as the test before shows, but not for a single
    // document.
    EXPECT_FALSE(PendingFiles.multiFile);
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"BeginUiCommand", "OpenPendingFiles", "EndUiCommand"}));
}

TEST_F(Application, AnUnknownTypeIsIgnoredAndNothingOpens)
{
    applicationState().isRunning = true;
    // The call still reports success for a type it does not take. With the list left empty, the
    // opening step is not run at all.
    EXPECT_TRUE(OpenDocument(u"/tmp/notes.txt"));
    EXPECT_TRUE(PendingFiles.files.empty());
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"BeginUiCommand", "EndUiCommand"}));
}

TEST_F(Application, SeveralDocumentsStopAtAFullList)
{
    std::vector<std::u16string> paths;
    // Runs up to and including kMaxPendingFiles, which makes one path more than the list can hold.
    for (int i = 0; i <= kMaxPendingFiles; ++i) {
        const std::string name = "/tmp/take" + std::to_string(i) + ".rip";
        // The names are plain ASCII, so widening each char to a UTF-16 unit is enough.
        paths.emplace_back(name.begin(), name.end());
    }
    OpenDocuments(paths);
    ASSERT_EQ(PendingFiles.files.size(), size_t{kMaxPendingFiles});
    // The last entry kept is the last one that fitted, so the surplus path is dropped and does not
    // push out an earlier one.
    EXPECT_EQ(std::u16string(PendingFiles.files.back().path), paths[kMaxPendingFiles - 1]);
}

// Reading the settings with "SB Reset Mixes" set empties the shared folder;
// the run must still leave its marker, and the record of the previous run
// stays what the start found.
TEST_F(Application, ResetMixesKeepsTheCrashMarker)
{
    // Comes first, so that the folders, the marker and the preference below are made in a
    // temporary home.
    TempHome home;
    // Four real steps replace recorded ones: making the folders, creating the marker, reading the
    // settings that empty the folder, and restoring the marker. Their order in the start-up is
    // what is tested.
    applicationSteps().CreateSharedFolders = [] { CreateSharedFolders(false); };
    applicationSteps().CreateCrashMarker = CreateCrashMarker;
    applicationSteps().ReadGlobalSettings = ReadGlobalSettings;
    applicationSteps().RestoreCrashMarker = RestoreCrashMarker;
    CreateSharedFolders(false);
    CreateCrashMarker();  // a previous run that did not end
    Text16 path[kPathCapacity];
    const std::filesystem::path leftover = Text16ToUtf8(SharedFolderPath(path, u"leftover.wav"));
    std::ofstream(leftover) << "mix";
    PrefsWriteBool(u"SB Reset Mixes", true);

    StartUpSequence();

    // Fatal, because if the folder had not been emptied, a marker found afterwards would prove
    // nothing about its being restored.
    ASSERT_FALSE(std::filesystem::exists(leftover));  // the folder was emptied
    EXPECT_TRUE(std::filesystem::exists(Text16ToUtf8(SharedFolderPath(path, u"crash_check.log"))));
    // The marker now on disk belongs to this run, yet the answer must still be the one found at
    // the start, from the marker left above.
    EXPECT_TRUE(PreviousRunUnfinished());
}

}  // namespace

namespace {

// Without a display no Tk root can be made: the program runs no loop, and
// its shut-down still ends it cleanly.
TEST(ApplicationProgram, WithoutATkRootNoLoopRunsAndTheShutDownCompletes)
{
    TempHome home;
    // Both display variables are removed for the child only. The quotes keep a program path with
    // spaces in one piece.
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY '" + std::string(SONABELLE_PROGRAM) +
                                "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, which has to be checked for a normal exit before the exit
    // code is taken from it.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Nothing was read, so nothing was written over the user's files.
    Text16 shared[kPathCapacity];
    // The start-up would have created the shared folders, so their absence shows that it never
    // ran.
    EXPECT_FALSE(std::filesystem::exists(Text16ToUtf8(SharedFolderPath(shared, nullptr))));
}

}  // namespace
