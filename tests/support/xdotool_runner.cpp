#include "xdotool_runner.h"

#include <X11/Xlib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tcl.h>
#include <tk.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace {

// The X events that reached the queue and the idle work they left (Tk hands
// on the last of a run of pointer motions only when the loop is idle) are
// handled; the rounds bound handlers that keep queueing more.
void HandlePendingEvents(Tcl_Interp* interp)
{
    Display* display = Tk_Display(Tk_MainWindow(interp));
    for (int round = 0; round < 100; ++round) {
        // A round trip: the server has sent every event it made before.
        XSync(display, False);
        bool handled = false;
        while (Tcl_DoOneEvent(TCL_WINDOW_EVENTS | TCL_DONT_WAIT) != 0) handled = true;
        if (Tcl_DoOneEvent(TCL_IDLE_EVENTS | TCL_DONT_WAIT) != 0) handled = true;
        if (!handled) return;
    }
}

}  // namespace

// posix_spawn directly rather than SpawnProgram: the runner needs the
// child's exit status, which SpawnProgram's background reaper takes.
::testing::AssertionResult RunXdotool(Tcl_Interp* interp, const std::vector<std::string>& arguments, int guardMs)
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (std::string& argument : argv) args.push_back(argument.data());
    args.push_back(nullptr);
    std::string command;
    for (const std::string& argument : argv) command += (command.empty() ? "" : " ") + argument;

    // xdotool gets no open file of ours, the X connection least of all.
    posix_spawn_file_actions_t fileActions;
    posix_spawn_file_actions_init(&fileActions);
    posix_spawn_file_actions_addclosefrom_np(&fileActions, STDERR_FILENO + 1);
    pid_t child = -1;
    const int error = posix_spawnp(&child, args[0], &fileActions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fileActions);
    if (error != 0) return ::testing::AssertionFailure() << "could not start " << command << ": " << std::strerror(error);

    bool expired = false;
    Tcl_TimerToken guard = Tcl_CreateTimerHandler(
        guardMs, [](ClientData flag) { *static_cast<bool*>(flag) = true; }, &expired);
    int status = 0;
    pid_t ended = 0;
    while (ended == 0 && !expired) {
        ended = waitpid(child, &status, WNOHANG);
        if (ended < 0 && errno == EINTR) ended = 0;
        // The loop keeps serving the window while xdotool talks to it;
        // without events, a short nap instead of a busy wait.
        if (ended == 0 && Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) == 0) usleep(1000);
    }
    Tcl_DeleteTimerHandler(guard);
    if (ended != child) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return ::testing::AssertionFailure() << command << " did not end within " << guardMs << " ms";
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return ::testing::AssertionFailure() << command << " failed with status " << status;
    HandlePendingEvents(interp);
    return ::testing::AssertionSuccess();
}
