// The hazards of the handler gate: handlers dispatched inside handlers,
// handlers dispatched when no loop runs, and Tcl commands written in C++.
#include "tk_loop_fixture.h"

// GoogleTest and Python before X11, whose macros (None, Bool) clash with
// their names.
#include <tcl.h>
#include <tk.h>

#include <memory>

#include "os/gl_window_surface.h"
#include "os/main_thread_posts.h"
#include "os/shell_hooks.h"
#include "os/tk_file_drops.h"
#include "shell/tk_commands.h"

namespace {

using namespace tk_test;

using TkHandlerGateTest = TkLoopTest;

// Evaluates Tcl from C, as a handler that holds no lock does.
void EvalFromC(const std::string& script) {
    if (Tcl_Eval(TkRootInterpreter(), script.c_str()) != TCL_OK) {
        ADD_FAILURE() << script << ": " << Tcl_GetStringResult(TkRootInterpreter());
    }
}

// Sets a Tcl variable to 1 through tkinter, under the lock.
void SetThroughTkinter(const char* variable) {
    ScriptLock lock;
    PyObject* result = PyObject_CallMethod(TkRoot(), "setvar", "si", variable, 1);
    if (result == nullptr) PyErr_Print();
    Py_XDECREF(result);
}

void QuitLoop() {
    ScriptLock lock;
    PyObject* result = PyObject_CallMethod(TkRoot(), "quit", nullptr);
    Py_XDECREF(result);
}

// Posted work that resizes and then destroys the toplevel of the GL frame
// with Tcl of its own: the frame's ConfigureNotify and DestroyNotify reach
// the surface's handler inside the posted work's handler.
TEST_F(TkHandlerGateTest, HandlersDispatchedInsideAHandlerByItsOwnTclRunDirectly) {
    const std::string path = MakeGlFrame(60, 40);
    auto surface = GlWindowSurface::Create(TkRootInterpreter(), path.c_str(), {});
    ASSERT_NE(surface, nullptr);
    int frames = 0;
    surface->SetDrawHandler([&](GlWindowSurface&, GlDrawCause) { return ++frames > 0; });
    int framesBeforeResize = -1;
    PostToMainThread([&] {
        framesBeforeResize = frames;
        EvalFromC(path + " configure -width 90; update idletasks; destroy " + path.substr(0, path.rfind('.')));
        QuitLoop();
    });
    RunLoop();
    EXPECT_GT(frames, framesBeforeResize);  // the resize was drawn from inside
    EXPECT_EQ(surface->Width(), 90);
    EXPECT_FALSE(surface->IsAlive());
}

// A probe frame whose structure events run through the gate, as the GL
// surface's do, and call tkinter.
void OnProbeDestroyed(void*) { SetThroughTkinter("probe_destroyed"); }

void OnProbeEvent(ClientData, XEvent* event) {
    if (event->type == DestroyNotify) DispatchTkHandler(OnProbeDestroyed, nullptr);
}

// Posted work destroys the toplevel through tkinter; the probe's handler,
// dispatched inside that tkinter call, calls tkinter too, and then the
// toplevel's Python <Destroy> binding runs: tkinter must still know whose
// thread state to take.
TEST_F(TkHandlerGateTest, HandlerDispatchedInsideATkinterCallOfAHandlerMayUseTkinter) {
    const std::string path = MakeGlFrame(20, 20);
    Tk_Window probe = Tk_NameToWindow(TkRootInterpreter(), path.c_str(), Tk_MainWindow(TkRootInterpreter()));
    ASSERT_NE(probe, nullptr);
    Tk_CreateEventHandler(probe, StructureNotifyMask, OnProbeEvent, nullptr);
    Python("import __main__\n"
           "root.setvar('probe_destroyed', 0)\n"
           "root.setvar('binding_ran', 0)\n"
           "__main__.top.bind('<Destroy>', lambda event: root.setvar('binding_ran', 1))");
    PostToMainThread([] {
        {
            ScriptLock lock;
            PyObject* top = PyObject_GetAttrString(PyImport_AddModule("__main__"), "top");
            PyObject* destroyed = top == nullptr ? nullptr : PyObject_CallMethod(top, "destroy", nullptr);
            if (destroyed == nullptr) PyErr_Print();
            Py_XDECREF(destroyed);
            Py_XDECREF(top);
        }
        QuitLoop();
    });
    RunLoop();
    EXPECT_EQ(Python("result = int(root.getvar('probe_destroyed')), int(root.getvar('binding_ran'))"), "(1, 1)");
}

// Once the main loop has returned, Tcl evaluated from C (the shut-down
// destroying the main window) reaches the GL surface's handler with no
// tkinter call around it.
TEST_F(TkHandlerGateTest, HandlersDispatchedAfterTheLoopReturnedRunDirectly) {
    const std::string path = MakeGlFrame(30, 30);
    auto surface = GlWindowSurface::Create(TkRootInterpreter(), path.c_str(), {});
    ASSERT_NE(surface, nullptr);
    Python("root.after(10, root.quit)");
    RunTkMainLoop();
    EvalFromC("destroy " + path.substr(0, path.rfind('.')));
    EXPECT_FALSE(surface->IsAlive());
}

// A C++ command called by a Tcl timer that falls due in the same turn as a
// Python `after`: the command enters tkinter, then tkinter's callback runs.
int commandCalls = 0;

int CommandUsingTkinter(Tcl_Interp*, int, Tcl_Obj* const[]) {
    ++commandCalls;
    SetThroughTkinter("command_ran");
    return TCL_OK;
}

void RunCommandBesideTkinterCallback(const char* command) {
    RunPython("import time\n"
              "root.setvar('command_ran', 0)\n"
              "root.setvar('after_ran', 0)\n"
              "root.tk.call('after', 20, '" + std::string(command) + "')\n"
              "root.after(20, lambda: root.setvar('after_ran', 1))\n"
              "root.after(60, root.quit)\n"
              "time.sleep(0.05)\n",
              TkRoot());
    RunTkMainLoop();
}

TEST_F(TkHandlerGateTest, CommandMadeInCppMayUseTkinterBesideATkinterCallback) {
    commandCalls = 0;
    CreateTkCommand(TkRootInterpreter(), "sonabelle_test_command", CommandUsingTkinter);
    RunCommandBesideTkinterCallback("sonabelle_test_command");
    EXPECT_EQ(commandCalls, 1);
    EXPECT_EQ(Python("result = int(root.getvar('command_ran')), int(root.getvar('after_ran'))"), "(1, 1)");
    EXPECT_TRUE(DeleteTkCommand(TkRootInterpreter(), "sonabelle_test_command"));
    EXPECT_FALSE(DeleteTkCommand(TkRootInterpreter(), "sonabelle_test_command"));
}

// The same command made directly with Tcl_CreateObjCommand: the fault that
// CreateTkCommand mends.
TEST_F(TkHandlerGateTest, CommandMadeWithoutTheHelperAbortsBesideATkinterCallback) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Tcl_CreateObjCommand(
                TkRootInterpreter(), "sonabelle_raw_command",
                [](ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
                    return CommandUsingTkinter(interp, objc, objv);
                },
                nullptr, nullptr);
            RunCommandBesideTkinterCallback("sonabelle_raw_command");
        },
        "PyEval_RestoreThread");
}

// A drop handler that does what the view's does when it shows a box: takes
// the ScriptLock and calls tkinter.
std::vector<std::string> droppedPaths;

void OnDropUsingTkinter(const std::vector<std::string>& paths) {
    droppedPaths = paths;
    SetThroughTkinter("command_ran");
}

// The drop command, as tkdnd calls it from a binding, evaluated in the same
// turn as a Python `after`: both run and the process lives. Without the
// gate around the drop's body this aborts exactly as the death test above.
TEST_F(TkHandlerGateTest, FileDropsMayUseTkinterBesideATkinterCallback) {
    const std::string path = MakeGlFrame(20, 20);
    ASSERT_TRUE(RegisterFileDrops(TkRootInterpreter(), path.c_str(), OnDropUsingTkinter));
    droppedPaths.clear();
    RunCommandBesideTkinterCallback("::sonabelle_drop_files {/tmp/dropped.rip}");
    EXPECT_EQ(droppedPaths, std::vector<std::string>{"/tmp/dropped.rip"});
    EXPECT_EQ(Python("result = int(root.getvar('command_ran')), int(root.getvar('after_ran'))"), "(1, 1)");
    EXPECT_EQ(Python("result = root.tk.call('::sonabelle_drop_enter', ('DND_Files',)), "
                     "root.tk.call('::sonabelle_drop_enter', ('DND_Text',))"),
              "('copy', 'refuse_drop')");
}

// What a body leaves in the interpreter reaches the caller, errors with
// their message; a body may delete its own command.
TEST_F(TkHandlerGateTest, CommandAnswersItsResultOrErrorAndMayDeleteItself) {
    Tcl_Interp* interp = TkRootInterpreter();
    CreateTkCommand(interp, "sonabelle_join", [](Tcl_Interp* in, int objc, Tcl_Obj* const objv[]) {
        if (objc != 3) {
            Tcl_WrongNumArgs(in, 1, objv, "first second");
            return TCL_ERROR;
        }
        Tcl_SetObjResult(in, Tcl_ObjPrintf("%s+%s", Tcl_GetString(objv[1]), Tcl_GetString(objv[2])));
        return TCL_OK;
    });
    CreateTkCommand(interp, "sonabelle_once", [](Tcl_Interp* in, int, Tcl_Obj* const[]) {
        DeleteTkCommand(in, "sonabelle_once");
        Tcl_SetObjResult(in, Tcl_NewStringObj("gone", -1));
        return TCL_OK;
    });
    EXPECT_EQ(Python("result = root.tk.call('sonabelle_join', 'a', 'b')"), "'a+b'");
    EXPECT_EQ(Python("result = root.tk.call('sonabelle_join', 'a')"),
              "TclError: wrong # args: should be \"sonabelle_join first second\"");
    EXPECT_EQ(Python("result = root.tk.eval('catch {sonabelle_join x} m o; dict get $o -errorinfo')")
                  .rfind("'wrong # args", 0),
              0u);
    EXPECT_EQ(Python("result = root.tk.call('sonabelle_once'), root.tk.call('info', 'commands', 'sonabelle_once')"),
              "('gone', '')");
    DeleteTkCommand(interp, "sonabelle_join");
}

}  // namespace
