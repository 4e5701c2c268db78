#pragma once
// The application's life: the launch at the event loop's first idle turn,
// the start-up sequence that brings every service up in a fixed order, the
// documents handed to the program, and the shut-down sequence that stops,
// saves and releases everything once the loop has returned.
//
// Main thread only. The two sequences call their steps through
// applicationSteps(), which holds the real functions; tests put recorders
// in its place.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/text16.h"

class SBWindowController;
class SBSplashScreenWindowController;

struct ApplicationState {
    // False until the start-up sequence has finished; documents handed to
    // the program before then wait in the pending-file list.
    bool isRunning = false;
    // Set as the start-up sequence begins: from then on the shut-down has
    // services to stop and state to save.
    bool servicesStarted = false;
    SBWindowController* windowController = nullptr;
    // Nothing sets it: the program shows no splash window at launch.
    SBSplashScreenWindowController* splashScreenController = nullptr;
};
ApplicationState& applicationState();

// The steps of the two sequences, in the order they run.
struct ApplicationSteps {
    // The launch: the main window made, its saved frame applied, shown and
    // mapped; after the start-up, the pending documents opened.
    void (*CreateMainWindow)();
    void (*OpenPendingFiles)();
    // Start-up.
    void (*ReadCpuInfo)();
    void (*CheckAnalysisMemory)();  // stores the physical memory first
    void (*CreateSharedFolders)();
    void (*CreateCrashMarker)();
    void (*AddPreferenceSuite)();
    void (*ReadAppGeneralSettings)();
    void (*ReadGeneralSettings)();
    void (*InitMouseLock)();
    void (*ResetEventHandlers)();
    void (*ReadAppGlobalSettings)();
    void (*ReadGlobalSettings)();
    void (*ClearGlobalTextBuffers)();
    void (*RestoreCrashMarker)();
    // Free bytes on the shared folder's volume; none when unreadable.
    std::optional<uint64_t> (*FreeDiskSpace)();
    void (*ShowMessageById)(const char* identifier);
    // Ends the process at once with the status, running no shut-down step
    // (a test's stand-in returns, and the start-up stops there).
    void (*EndProcess)(int status);
    void (*StartUpdateCheck)();
    void (*InitEngine)();
    void (*StartViewGraphics)();
    void (*ReadSessionState)();
    void (*ApplyWindowState)();
    void (*LoadInteractiveHelp)();
    void (*StartRippersForQueue)();
    void (*StartPollingThread)();
    // Shut-down.
    void (*BeginUiCommand)();
    void (*CloseColourPanel)();
    void (*RemoveCrashMarker)();
    void (*SetQuitFlag)();
    void (*StopPollingThread)();
    void (*CancelUpdateCheck)();
    void (*HideScriptWindows)();
    void (*CloseRipScriptEditor)();
    void (*SaveAllRips)();
    void (*StopWavePlayback)();
    void (*DisposeWavePlayback)();
    void (*DeleteTempPlaybackFiles)();
    void (*ResetDocument)();
    void (*ReleaseViewGraphics)();
    void (*WriteAppGlobalSettings)();
    void (*WriteAppGeneralSettings)();
    void (*WriteGlobalSettings)();
    void (*WriteGeneralSettings)();
    void (*EngineShutdown)();
    void (*ReleaseTextBuffers)();
    void (*SleepBeforeExit)();
    void (*EndUiCommand)();
    // The interpreter is ended last; the script runtime lies above the shell,
    // so the program's entry installs it (nothing by default).
    void (*StopScriptRuntime)();
};
ApplicationSteps& applicationSteps();

// Brings every service up in order; answers 0. Ends the process when the
// shared folder's volume has less than 1 MB free.
int32_t StartUpSequence();

// Stops, saves and releases everything in order. When the start-up never
// ran (no Tk root, so no loop), only the UI bracket and the interpreter's end
// run: saving settings, the RipList or the status file that were never read
// would overwrite the user's with defaults, and removing the crash marker
// would erase the record of a previous run that crashed.
void ShutDownSequence();

// Free-space limits of the start-up's disk check, in bytes.
inline constexpr uint64_t kDiskSpaceToStart = 1'048'576;
inline constexpr uint64_t kDiskSpaceToWarn = 4'194'304;

// The launch, at the event loop's first idle turn: makes the main window
// (its windowDidLoad runs here), applies its saved frame and shows it, runs
// the start-up sequence, marks the program running and opens the documents
// that were handed to it meanwhile.
void LaunchApplication();

// A document handed to the program: queued, and opened at once while the
// program runs. Answers true whatever happened.
bool OpenDocument(const Text16* path);
// Several documents: queued until the list is full, then opened while the
// program runs.
void OpenDocuments(const std::vector<std::u16string>& paths);

// Quits as closing the main window does (windowWillClose, then the event
// loop returns); before the window exists, the loop just returns. For the
// platform's quit requests (SIGTERM, SIGINT).
void QuitApplication();

// Hides the RipScripts' windows when none of the program's windows has the
// keyboard focus any more and shows them again when one has it again.
void BindApplicationActivation();
