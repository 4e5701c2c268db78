#pragma once
// The gate through which the Tk loop's C handlers of os/ (timers, posted
// work, the GL surface's events) run once the Tk root exists.
//
// tkinter gives the interpreter lock up while Tcl runs and keeps, per
// thread, the thread state it will take it back with. Python entered from a
// C handler with PyGILState_Ensure may call tkinter, and each such call
// clears that record on its way out; a tkinter callback that Tcl then runs
// in the same turn of the loop (an `after` due at the same time, a binding
// of the same event) finds it empty and the process aborts. So each handler
// runs inside a Tcl command that tkinter created: tkinter enters and leaves
// it with its own bookkeeping, the handler itself runs with the lock given
// back (so it may take the document lock first), and whatever tkinter calls
// it makes leave tkinter's record as they found it.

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
