#pragma once
// Tcl commands written in C++ (the menu bar's actions, dialog buttons, the
// script editor's callbacks). CreateTkCommand is the only way the program
// creates a Tcl command: never call Tcl_CreateObjCommand or
// Tcl_CreateCommand directly. Its bodies run through DispatchTkHandler
// (os/shell_hooks.h), that is through the handler gate of the Tk host
// (tk_handler_gate.h), so a body may take a ScriptLock and call tkinter
// without upsetting tkinter's record of the thread state; a command made
// any other way that does so aborts the process when a Python callback
// falls due in the same turn of the loop.
//
// os/ lies below the shell and cannot call CreateTkCommand: its few Tcl
// commands (the file drops of os/tk_file_drops.cpp) are made with
// Tcl_CreateObjCommand and run their bodies through DispatchTkHandler
// themselves, reading the Tcl words before and setting the result after
// the gate, as RunCommand here does.
//
// Main thread only. A body runs without the interpreter lock and follows
// the gate's rules for handlers.

#include <functional>

struct Tcl_Interp;
struct Tcl_Obj;

// The body of a command: the Tcl words of the call (objv[0] the command
// name) in, a Tcl completion code (TCL_OK, TCL_ERROR, ...) out, with the
// result or the error message left in the interpreter's result as usual.
using TkCommandBody = std::function<int(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])>;

// Creates (or replaces) the command `name` in the interpreter; it lives until
// it is deleted or the interpreter is. A command deleted while its body runs
// keeps its body until the body returns.
void CreateTkCommand(Tcl_Interp* interp, const char* name, TkCommandBody body);

// Deletes the command; false when the interpreter has none of that name.
bool DeleteTkCommand(Tcl_Interp* interp, const char* name);
