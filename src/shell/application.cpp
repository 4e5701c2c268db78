#include "shell/application.h"

#include <tcl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "audio/playback_commands.h"
#include "document/dropped_files.h"
#include "document/engine_startup.h"
#include "document/document_reset.h"
#include "document/rip_saving.h"
#include "document/ripper_queue.h"
#include "document/status_file.h"
#include "engine/analysis_sections.h"
#include "engine/engine_params.h"
#include "interaction/view_layout.h"
#include "interaction/view_start.h"
#include "panes/interactive_help.h"
#include "panes/polling_task.h"
#include "platform/alerts.h"
#include "platform/event_handlers.h"
#include "platform/file_ops.h"
#include "platform/folders.h"
#include "platform/input.h"
#include "platform/prefs_store.h"
#include "platform/rip_name_texts.h"
#include "platform/scripting_hooks.h"
#include "platform/settings.h"
#include "platform/system_info.h"
#include "platform/tasks.h"
#include "platform/text_convert.h"
#include "shell/colour_panel.h"
#include "shell/main_window.h"
#include "shell/modal_window.h"
#include "shell/scripteditor_hooks.h"
#include "shell/tk_alert_backend.h"
#include "shell/tk_commands.h"
#include "shell/tk_host.h"
#include "shell/update_check.h"
#include "view/frame_pacing.h"
#include "view/scripting_hooks.h"
#include "view/view_resources.h"

namespace {

// How long the shut-down waits for the polling task, which ends within its
// 500 ms period once it sees the quit flag.
constexpr int32_t kPollingStopTimeoutMs = 5000;
// The free space the disk check reads is capped to 32 bits.
constexpr uint64_t kDiskSpaceCap = 0xFFFFFFFF;

std::unique_ptr<SBWindowController> mainWindow;
// Whether one of the program's windows had the keyboard focus last time.
bool programActive = true;

ApplicationSteps RealSteps()
{
    ApplicationSteps steps;
    steps.CreateMainWindow = [] {
        mainWindow = std::make_unique<SBWindowController>();
        applicationState().windowController = mainWindow.get();
        ApplySavedMainWindowFrame(mainWindow->window());
        mainWindow->showWindow();
        // Message boxes of the start-up need the window mapped as their
        // parent.
        UpdateTkIdleTasks();
        // The view's GL context, current from here on, is what the start-up
        // starts OpenGL in; without it the start-up says the view failed.
        std::string error;
        if (!mainWindow->attachView(&error))
            std::fprintf(stderr, "The editing view has no OpenGL surface: %s\n", error.c_str());
    };
    steps.OpenPendingFiles = OpenPendingFilesRipListsFirst;
    steps.ReadCpuInfo = [] { ReadCpuInfo(); };
    steps.CheckAnalysisMemory = [] {
        EnginePhysicalMemoryMB = PhysicalMemoryMB();
        CheckAnalysisMemory(true, false);
    };
    steps.CreateSharedFolders = [] { CreateSharedFolders(false); };
    steps.CreateCrashMarker = CreateCrashMarker;
    steps.AddPreferenceSuite = [] { PrefsAddSuite(kSiblingPrefsSuite); };
    steps.ReadAppGeneralSettings = ReadAppGeneralSettings;
    steps.ReadGeneralSettings = ReadGeneralSettings;
    steps.RestoreCrashMarker = RestoreCrashMarker;
    steps.InitMouseLock = InitMouseLock;
    steps.ResetEventHandlers = ResetEventHandlers;
    steps.ReadAppGlobalSettings = ReadAppGlobalSettings;
    steps.ReadGlobalSettings = ReadGlobalSettings;
    steps.ClearGlobalTextBuffers = ClearGlobalTextBuffers;
    steps.FreeDiskSpace = [] { return FreeDiskSpace(nullptr); };
    steps.ShowMessageById = [](const char* identifier) { ShowMessageById(0, identifier); };
    steps.EndProcess = [](int status) { std::_Exit(status); };
    steps.StartUpdateCheck = [] { StartUpdateCheck("SNBL", "4.0.4", false, 0); };
    steps.InitEngine = [] { InitEngine(false); };
    steps.StartViewGraphics = StartViewGraphics;
    steps.ReadSessionState = [] { ReadSessionState(); };
    steps.ApplyWindowState = ApplyWindowState;
    steps.LoadInteractiveHelp = LoadInteractiveHelp;
    steps.StartRippersForQueue = StartRippersForQueue;
    steps.StartPollingThread = StartPollingThread;
    steps.BeginUiCommand = [] { view::scriptingHooks().BeginUiCommand(); };
    steps.CloseColourPanel = CloseColourPanel;
    steps.RemoveCrashMarker = RemoveCrashMarker;
    steps.SetQuitFlag = SetQuitFlag;
    steps.StopPollingThread = [] { StopPollingThread(kPollingStopTimeoutMs); };
    steps.CancelUpdateCheck = CancelUpdateCheck;
    steps.HideScriptWindows = [] { platform::scriptingHooks().SetScriptWindowsShown(false, true); };
    steps.CloseRipScriptEditor = [] { shellScriptEditorHooks().CloseRipScriptEditor(); };
    steps.SaveAllRips = [] { SaveAllRips(); };
    steps.StopWavePlayback = [] { StopWavePlayback(true); };
    // The stopped playback's end is posted to a main loop that has ended:
    // the object, its queue and the queue's feeder thread go here, before
    // the process ends under them.
    steps.DisposeWavePlayback = DestroyWavePlayback;
    steps.DeleteTempPlaybackFiles = DeleteTempPlaybackFiles;
    steps.ResetDocument = [] { WVResetDocument(false, false, 0, -1); };
    steps.ReleaseViewGraphics = [] {
        ReleaseViewGraphics();
        // The window outlives its close (withdrawn) until the view's GL
        // context is gone.
        mainWindow.reset();
        applicationState().windowController = nullptr;
    };
    steps.WriteAppGlobalSettings = WriteAppGlobalSettings;
    steps.WriteAppGeneralSettings = WriteAppGeneralSettings;
    steps.WriteGlobalSettings = WriteGlobalSettings;
    steps.WriteGeneralSettings = WriteGeneralSettings;
    steps.EngineShutdown = EngineShutdown;
    steps.ReleaseTextBuffers = [] {
        TextToWide(nullptr, false, 0);
        WideToText(nullptr, 0);
        TextToWideShared(nullptr);
        WideToTextShared(nullptr);
    };
    steps.SleepBeforeExit = [] { SleepMilliseconds(1000); };
    steps.EndUiCommand = [] { view::scriptingHooks().EndUiCommand(); };
    steps.StopScriptRuntime = [] {};
    return steps;
}

// Below 1 MB free the start cannot go on: the run ends on purpose, so the
// crash marker goes too, or the next start would take it for a crash.
// False when the start must not go on.
bool CheckDiskSpace(const ApplicationSteps& steps)
{
    const std::optional<uint64_t> free = steps.FreeDiskSpace();
    if (!free) return true;
    const uint64_t bytes = std::min(*free, kDiskSpaceCap);
    if (bytes < kDiskSpaceToStart) {
        steps.ShowMessageById("ER_discspqu");
        steps.RemoveCrashMarker();
        steps.EndProcess(EXIT_FAILURE);
        return false;
    }
    if (bytes < kDiskSpaceToWarn) steps.ShowMessageById("ER_discspcr");
    return true;
}

void OpenPendingWhileRunning(const ApplicationSteps& steps)
{
    if (applicationState().isRunning && !PendingFiles.files.empty()) steps.OpenPendingFiles();
}

}  // namespace

ApplicationState& applicationState()
{
    static ApplicationState state;
    return state;
}

ApplicationSteps& applicationSteps()
{
    static ApplicationSteps steps = RealSteps();
    return steps;
}

int32_t StartUpSequence()
{
    const ApplicationSteps& steps = applicationSteps();
    applicationState().servicesStarted = true;
    steps.ReadCpuInfo();
    steps.CheckAnalysisMemory();
    EngineInputModeFlags[0] = 1;
    EngineInputModeFlags[1] = 0;
    EngineInputModeFlags[2] = 1;
    EngineInputModeFlags[3] = 0;
    steps.CreateSharedFolders();
    steps.CreateCrashMarker();
    steps.AddPreferenceSuite();
    steps.ReadAppGeneralSettings();
    steps.ReadGeneralSettings();
    steps.InitMouseLock();
    steps.ResetEventHandlers();
    steps.ReadAppGlobalSettings();
    steps.ReadGlobalSettings();
    steps.ClearGlobalTextBuffers();
    // "SB Reset Mixes" empties the shared folder as the settings are read,
    // the marker with it: a crash later in this run would go unseen.
    steps.RestoreCrashMarker();
    if (!CheckDiskSpace(steps)) return 0;
    steps.StartUpdateCheck();
    steps.InitEngine();
    steps.StartViewGraphics();
    steps.ReadSessionState();
    steps.ApplyWindowState();
    steps.LoadInteractiveHelp();
    steps.StartRippersForQueue();
    steps.StartPollingThread();
    return 0;
}

void ShutDownSequence()
{
    const ApplicationSteps& steps = applicationSteps();
    if (!applicationState().servicesStarted) {
        steps.BeginUiCommand();
        steps.EndUiCommand();
        steps.StopScriptRuntime();
        return;
    }
    steps.BeginUiCommand();
    steps.CloseColourPanel();
    steps.RemoveCrashMarker();
    steps.SetQuitFlag();
    // The polling task opens finished Rips and changes the RipList: it must
    // be gone before the steps below save and free what it reads. A running
    // update check would write the settings behind the shut-down's back.
    steps.StopPollingThread();
    steps.CancelUpdateCheck();
    steps.HideScriptWindows();
    steps.CloseRipScriptEditor();
    steps.SaveAllRips();
    steps.StopWavePlayback();
    steps.DisposeWavePlayback();
    steps.DeleteTempPlaybackFiles();
    steps.ResetDocument();
    steps.ReleaseViewGraphics();
    steps.WriteAppGlobalSettings();
    steps.WriteAppGeneralSettings();
    steps.WriteGlobalSettings();
    steps.WriteGeneralSettings();
    steps.EngineShutdown();
    steps.ReleaseTextBuffers();
    // The preference store writes every change through: nothing is pending.
    steps.SleepBeforeExit();
    steps.EndUiCommand();
    steps.StopScriptRuntime();
}

void LaunchApplication()
{
    const ApplicationSteps& steps = applicationSteps();
    steps.BeginUiCommand();
    steps.CreateMainWindow();
    StartUpSequence();
    applicationState().isRunning = true;
    ViewReadyFlag = true;
    OpenPendingWhileRunning(steps);
    steps.EndUiCommand();
}

bool OpenDocument(const Text16* path)
{
    const ApplicationSteps& steps = applicationSteps();
    steps.BeginUiCommand();
    bool added = false;
    bool full = false;
    AddPendingFile(path, &added, &full);
    OpenPendingWhileRunning(steps);
    steps.EndUiCommand();
    return true;
}

void OpenDocuments(const std::vector<std::u16string>& paths)
{
    const ApplicationSteps& steps = applicationSteps();
    steps.BeginUiCommand();
    for (const std::u16string& path : paths) {
        bool added = false;
        bool full = false;
        AddPendingFile(path.c_str(), &added, &full);
        if (full) break;
    }
    PendingFiles.multiFile = PendingFiles.files.size() > 1;
    OpenPendingWhileRunning(steps);
    steps.EndUiCommand();
}

void QuitApplication()
{
    // Closing the main window quits. Once it is closed (a dialog of the
    // shut-down may be waiting) or before it exists, the loop is told
    // directly.
    if (SBWindowController* controller = applicationState().windowController) controller->performClose();
    QuitTkMainLoop();
}

void BindApplicationActivation()
{
    Tcl_Interp* interp = TkRootInterpreter();
    if (interp == nullptr) return;
    // Focus moving between two of our windows leaves one and enters the other
    // within a turn of the loop: only the state at the next idle turn counts.
    CreateTkCommand(interp, "::sonabelle_focus_changed", [](Tcl_Interp*, int, Tcl_Obj* const*) {
        const bool active = !TkCall({"focus"}).value_or("").empty();
        if (active != programActive) {
            programActive = active;
            platform::scriptingHooks().SetScriptWindowsShown(active, true);
        }
        return TCL_OK;
    });
    for (const char* event : {"<FocusIn>", "<FocusOut>"})
        TkCall({"bind", "all", event, "+after cancel ::sonabelle_focus_changed; after idle ::sonabelle_focus_changed"});
}
