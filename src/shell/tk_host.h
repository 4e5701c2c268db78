#pragma once
// The Tk host: the application's event loop is Tk's main loop, reached
// through the embedded interpreter's tkinter. It holds the tkinter module
// and the one hidden Tk root, runs the loop and offers the window operations
// (geometry, move, show and hide) that the script windows use.
//
// Main thread only. Every operation takes the interpreter lock itself, so it
// may be called with or without it held; see shell/script_lock.h for the
// rules that keep tkinter, Tcl and the lock apart.
//
// Tk is the system's Tcl/Tk 8.6, the one that tkinter loads. The program
// sets TCL_LIBRARY to that Tcl's script library before the interpreter
// starts, so that a stray value in the user's environment cannot make Tk
// fail; tests leave it as the environment has it.

#include <cstdint>
#include <string>

#include "shell/tk_window_rect.h"

struct _object;
using PyObject = _object;
struct Tcl_Interp;

// The tkinter module and the Tk root (borrowed references), null before
// ImportTkinter and InitTkRoot succeeded and after ReleaseTkinter.
PyObject* TkinterModule();
PyObject* TkRoot();
// The Tcl interpreter of the root, for C-level Tk work (the GL surface);
// null without a root.
Tcl_Interp* TkRootInterpreter();

// Imports tkinter and sets sys.argv to the text "Sonabelle". On failure
// shows "Python failed to initialize (10)." or "(11)." when no interpreter
// error is pending (with one pending, the caller reports it) and answers
// false.
bool ImportTkinter();

// Makes the one hidden Tk root once: errors of Tk callbacks go to the module
// function `sonabelle._report_callback_exception`, the root is withdrawn,
// `sonabelle._ttk_style_init` prepares the themed widgets, the loop's C
// handlers are routed through the handler gate and posts to the main thread
// are bound to this thread. True when the root exists (a second call makes
// no second root); false with an interpreter error pending otherwise.
bool InitTkRoot();

// Releases the tkinter module, then the root.
void ReleaseTkinter();

// Runs the root's mainloop with the document access given up: returns when
// the application quits. An error that ends the loop is reported, except
// SystemExit. While it runs (under a ScriptLock that tkinter gives up around
// Tcl) the loop's C handlers go through the handler gate; once it returned,
// Tcl evaluated from C runs them directly (tk_handler_gate.h).
void RunTkMainLoop();

// Tells the running mainloop to return once the current handler is done;
// nothing without a root. A dialog waiting inside the loop would hold it
// until answered: the dialogs that run (TkDialogRun) are destroyed, which
// answers them as cancelled, and until the loop has returned no other dialog
// starts waiting (TkMainLoopQuitting).
void QuitTkMainLoop();

// True from QuitTkMainLoop until the mainloop it ended has returned.
bool TkMainLoopQuitting();

// Marks a dialog's modal wait inside the loop (Tk's message box or colour
// chooser, the shell's modal windows) for its time, by the dialog's window,
// so that a quit can end it. Check TkMainLoopQuitting first: a dialog opened
// then must not wait.
class TkDialogRun {
public:
    explicit TkDialogRun(std::string window);
    ~TkDialogRun();
    TkDialogRun(const TkDialogRun&) = delete;
    TkDialogRun& operator=(const TkDialogRun&) = delete;

private:
    std::string window_;
};

// Runs Tk's idle tasks (pending geometry and redraws).
void UpdateTkIdleTasks();

// Window operations on a toplevel of the root; each does nothing for a null
// window. Errors of the Tk calls are not reported: they are discarded, and
// an error that was pending before the call stays pending.
void GetTkWindowRect(PyObject* window, TkWindowRect* rect);
void SetTkWindowRect(PyObject* window, const TkWindowRect& rect);
void MoveTkWindow(PyObject* window, int32_t left, int32_t top);
void ShowTkWindow(PyObject* window, bool show);
void LiftTkWindow(PyObject* window);
void SetTkWindowTopmost(PyObject* window, bool on);
void FixTkWindowSize(PyObject* window);
