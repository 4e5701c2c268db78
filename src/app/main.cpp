// sonabelle: the main application. The composition root: the one file that
// installs every folder's hooks, lowest folder first, then runs the Tk event
// loop, inside which the application lives until it quits.
//
// The documents to open are the program's arguments, as a desktop launcher
// hands them over. One program runs per user: a second start hands its
// documents to the first and ends. SIGTERM and SIGINT quit as closing the main window does.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "document/shell_hooks.h"
#include "editing/install_editing_hooks.h"
#include "interaction/install_interaction_hooks.h"
#include "notes/install_notes_hooks.h"
#include "os/http_post.h"
#include "os/main_thread_posts.h"
#include "os/single_instance.h"
#include "os/tcl_event_loop_timers.h"
#include "panes/install_panes_hooks.h"
#include "platform/alerts.h"
#include "platform/folders.h"
#include "platform/locks.h"
#include "platform/text16.h"
#include "platform/timers.h"
#include "scripteditor/install_scripteditor_hooks.h"
#include "scripting/install_scripting_hooks.h"
#include "scripting/script_runtime.h"
#include "shell/application.h"
#include "shell/install_shell_hooks.h"
#include "shell/main_window.h"
#include "shell/ripper_launch.h"
#include "shell/tk_alert_backend.h"
#include "shell/tk_host.h"
#include "theory/hook_installation.h"
#include "view/view_hooks_install.h"

#if defined(__SANITIZE_ADDRESS__)
// The interpreter does not free everything when it is finalised, and
// fontconfig (under Tk's fonts) keeps its caches to the end: only their own
// allocations are exempt from the sanitizer build's leak check.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions()
{
    return "leak:libpython3\nleak:libfontconfig\n";
}
#endif

namespace {

void InstallAllHooks()
{
    InstallAnalysisHooks();
    InstallEditingHooks();
    InstallTheoryHooks();
    InstallViewHooks();
    InstallInteractionHooks();
    InstallPanesHooks();
    InstallShellHooks();
    InstallRipperLaunchHooks();
    InstallScriptingHooks();
    InstallScriptEditorHooks();
    applicationSteps().StopScriptRuntime = [] { StopScriptRuntime(); };
}

// The quit requests of the session and the terminal. They are blocked in
// every thread (the mask is inherited), and this one thread takes them with
// sigwait and hands the quit to the main thread: nothing runs in signal
// context.
class QuitSignals {
public:
    QuitSignals()
    {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGTERM);
        sigaddset(&signals_, SIGINT);
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
        waiter_ = std::thread([this] { Wait(); });
    }
    ~QuitSignals()
    {
        ending_ = true;
        pthread_kill(waiter_.native_handle(), SIGTERM);
        waiter_.join();
    }
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    void Wait()
    {
        for (;;) {
            int signal = 0;
            if (sigwait(&signals_, &signal) != 0 || ending_) return;
            PostToMainThread(QuitApplication);
        }
    }

    sigset_t signals_{};
    std::atomic<bool> ending_{false};
    std::thread waiter_;
};

std::vector<std::u16string> DocumentArguments(int argc, char** argv)
{
    std::vector<std::u16string> paths;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        const std::filesystem::path path = std::filesystem::absolute(argv[i], error);
        if (!error) paths.push_back(path.u16string());
    }
    return paths;
}

// One program per user. The first start holds the instance lock; a later
// one hands its documents to the first and ends with this status (0 once the
// first confirmed). None for the first start, or when the lock file cannot
// be opened at all (the program then runs unguarded, as before).
std::optional<int> HandOverToFirstProgram(InstanceLock& lock, const InstancePaths& paths, int argc, char** argv)
{
    std::string error;
    if (lock.TryTake(paths.lockFile, &error)) return std::nullopt;
    if (!error.empty()) {
        std::fprintf(stderr, "sonabelle: %s: starting without the one-program check\n", error.c_str());
        return std::nullopt;
    }
    std::error_code ignored;
    const std::vector<std::string> documents =
        PathsToForward(std::vector<std::string>(argv + 1, argv + argc), std::filesystem::current_path(ignored));
    if (!paths.socketFile.empty() &&
        SendToRunningInstance(paths.socketFile, documents, std::chrono::seconds(20), &error))
        return 0;
    std::fprintf(stderr, "Sonabelle is already running.%s%s\n", error.empty() ? "" : " ", error.c_str());
    return 1;
}

// A later start's documents, on the main thread: the window comes to the
// front and the documents open as the system's open-file requests do.
void TakeHandedOverDocuments(std::vector<std::string> paths)
{
    PostToMainThread([paths = std::move(paths)] {
        BringMainWindowToFront();
        if (paths.empty()) return;
        std::vector<std::u16string> documents;
        for (const std::string& path : paths) documents.push_back(FileNameToU16(path));
        OpenDocuments(documents);
    });
}

void ShowMessageOnMainThread(const Text16* text)
{
    PostToMainThread([copy = std::u16string(text)] { ShowMessage(nullptr, copy.c_str(), 0); });
}

}  // namespace

int main(int argc, char** argv)
{
    InstallAllHooks();
    InitHttpPosts();
    {
        QuitSignals quitSignals;
        InitBaseFolders();
        InstanceLock instanceLock;
        const InstancePaths instancePaths = DefaultInstancePaths();
        if (const std::optional<int> status = HandOverToFirstProgram(instanceLock, instancePaths, argc, argv)) {
            EndHttpPosts();
            return *status;
        }
        InstanceListener handOvers;
        std::string listenError;
        if (!instancePaths.socketFile.empty() && instanceLock.Held() &&
            !handOvers.Start(instancePaths, TakeHandedOverDocuments, {}, &listenError))
            std::fprintf(stderr, "sonabelle: later starts cannot hand documents over: %s\n", listenError.c_str());
        // The library of the Tcl this program links: a stray value in the
        // user's environment must not make Tk fail.
        setenv("TCL_LIBRARY", SONABELLE_TCL_LIBRARY, 1);
        StartScriptRuntime();
        InitTkRoot();
        TkAlertBackend alerts;
        InstallAlertBackend(&alerts);
        TclEventLoopTimers timers;
        InstallEventLoopTimers(&timers);
        document::shellHooks().ShowMessageLater = ShowMessageOnMainThread;
        if (DocumentLock.mutex.load() == nullptr) CreateRecursiveMutex(&DocumentLock);
        BindApplicationActivation();
        // Inside the loop, as the system hands documents over: they wait in
        // the pending list until the launch has run the start-up.
        if (TkRoot() != nullptr) {
            if (std::vector<std::u16string> documents = DocumentArguments(argc, argv); !documents.empty())
                PostToMainThread([documents = std::move(documents)] { OpenDocuments(documents); });
            PostToMainThread(LaunchApplication);
        }
        RunTkMainLoop();
        // Nothing handed over now would be opened any more.
        handOvers.Stop();
        ShutDownSequence();
        InstallEventLoopTimers(nullptr);
        InstallAlertBackend(nullptr);
    }
    EndHttpPosts();
    return 0;
}
