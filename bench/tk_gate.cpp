// Measures what the Tk host's handler gate costs the view's frame pacing:
// the time one handler takes through the gate (tkinter's command, the
// interpreter lock given back and taken again) against a direct call, and
// how often a 1 ms Tcl timer fires on the Tk loop, each with and without one
// busy Python thread (which holds the interpreter lock for its switch
// interval at a time, so every gated handler waits for it).
//
//   xvfb-run -a bench/tk_gate
//
// It starts the script runtime in a temporary home, as the program does.

#include <Python.h>

#include <tcl.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "os/shell_hooks.h"
#include "os/tcl_event_loop_timers.h"
#include "platform/timers.h"
#include "scripting/script_runtime.h"
#include "shell/script_lock.h"
#include "shell/tk_host.h"
#include "temporary_home.h"

// The interpreter does not free everything when it is finalised, and
// fontconfig (under Tk's fonts) keeps its caches to the end: in a sanitizer
// build only their own allocations are exempt from the leak check.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
    return "leak:libpython3\nleak:libfontconfig\n";
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kTickSeconds = 2.0;

struct GateFigures {
    int calls = 0;
    double gatedMicroseconds = 0;
    double directMicroseconds = 0;
};

GateFigures gate;
int ticks = 0;

void DoNothing(void*) {}

double MicrosecondsPerCall(int calls, void (*run)(TkHandler, void*)) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) run(DoNothing, nullptr);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
}

// Runs from a Tcl timer, inside the main loop, where handlers go through
// the gate.
void MeasureGate(ClientData) {
    gate.gatedMicroseconds = MicrosecondsPerCall(gate.calls, DispatchTkHandler);
    gate.directMicroseconds = MicrosecondsPerCall(gate.calls, [](TkHandler handler, void* data) { handler(data); });
    ScriptLock lock;
    PyObject* quit = PyObject_CallMethod(TkRoot(), "quit", nullptr);
    Py_XDECREF(quit);
}

bool RunPython(const char* code) {
    ScriptLock lock;
    if (PyRun_SimpleString(code) == 0) return true;
    std::fprintf(stderr, "Python failed: %s\n", code);
    return false;
}

void Measure(const char* label, int gateCalls) {
    gate = {gateCalls};
    Tcl_CreateTimerHandler(0, MeasureGate, nullptr);
    RunTkMainLoop();

    ticks = 0;
    MacTimer::SetTimer(kNoWindow, 1, 1, [] { ++ticks; });
    RunPython(("import shell_root\nshell_root.root.after(" + std::to_string(static_cast<int>(kTickSeconds * 1000)) +
               ", shell_root.root.quit)")
                  .c_str());
    RunTkMainLoop();
    MacTimer::KillTimer(kNoWindow, 1);

    std::printf("%-26s gate %8.2f us per handler (direct %.3f us), 1 ms timer %6.0f ticks/s\n", label,
                gate.gatedMicroseconds, gate.directMicroseconds, ticks / kTickSeconds);
}

}  // namespace

int main() {
    const bench::TemporaryHome home;
    TclEventLoopTimers timers;
    InstallEventLoopTimers(&timers);
    const bool ready = StartScriptRuntime() && InitTkRoot() &&
                       RunPython("import sys, types, threading\n"
                                 "import __main__\n"
                                 "shell_root = types.ModuleType('shell_root')\n"
                                 "sys.modules['shell_root'] = shell_root\n");
    if (ready) {
        {
            ScriptLock lock;
            PyObject_SetAttrString(PyImport_AddModule("shell_root"), "root", TkRoot());
        }
        Measure("no other Python thread", 100000);
        RunPython("import shell_root, threading\n"
                  "shell_root.spinning = True\n"
                  "def spin():\n"
                  "    while shell_root.spinning: pass\n"
                  "shell_root.spinner = threading.Thread(target=spin)\n"
                  "shell_root.spinner.start()\n");
        Measure("one busy Python thread", 200);
        RunPython("import shell_root\nshell_root.spinning = False\nshell_root.spinner.join()\n");
        RunPython("import shell_root\nshell_root.root.destroy()\n");
    }
    InstallEventLoopTimers(nullptr);
    StopScriptRuntime();
    return ready ? 0 : 1;
}
