#pragma once
// The gate through which the Tk loop's C handlers of os/ (timers, posted
// work, the GL surface's events) and the Tcl commands written in C++
// (tk_commands.h) run once the Tk root exists.
//
// tkinter gives the interpreter lock up while Tcl runs and keeps, per
// thread, the thread state it will take it back with. Python entered from a
// C handler with PyGILState_Ensure may call tkinter, and each such call
// clears that record on its way out; a tkinter callback that Tcl then runs
// in the same turn of the loop (an `after` due at the same time, a binding
// of the same event) finds it empty and the process aborts. So a handler
// that Tcl runs inside a tkinter call runs inside a Tcl command that tkinter
// created: tkinter enters and leaves it with its own bookkeeping, the
// handler itself runs with the lock given back (so it may take the document
// lock first), and whatever tkinter calls it makes leave tkinter's record as
// they found it.
//
// A handler goes through tkinter's command only while the main thread is
// inside a tkinter call made under a ScriptLock (the main loop that
// RunTkMainLoop runs, an update, a tk.call), deeper than the gated handler
// that encloses it, if any. Everywhere else it runs directly: Tcl evaluated
// from C before or after the main loop, and Tcl that a gated handler
// evaluates itself (with Tcl_Eval, without the lock). There tkinter holds no
// record, and entering its command would abort the process.
//
// Rules for the handlers:
//  - A gated handler runs without the interpreter lock; it takes a
//    ScriptLock (shell/script_lock.h) to enter Python.
//  - A gated handler may evaluate Tcl from C only when that Tcl reaches no
//    tkinter command (no Python callback, binding or `after`); Tcl that may
//    reach one (destroying a script window, `update`) goes through tkinter
//    under a ScriptLock.

struct _object;
using PyObject = _object;
struct Tcl_Interp;

// Creates the gate's Tcl command through the root's tkinter application
// (interp is the root's interpreter) and routes os/ handlers through it.
// Called with the interpreter lock held, on the main thread; false (with
// the error pending) when tkinter refused.
bool InstallTkHandlerGate(PyObject* root, Tcl_Interp* interp);

// Routes os/ handlers straight to their functions again and deletes the
// command. Called with the interpreter lock held.
void RemoveTkHandlerGate(PyObject* root);
