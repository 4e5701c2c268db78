#pragma once
// The embedded interpreter that runs RipScripts: its start with a fixed
// module search path, the module `sonabelle` and its companion code, and its
// stop at shut-down.
//
// One interpreter per process, started once on the main thread before the
// Tk main loop and stopped after it. Between the two the main thread does
// not hold the interpreter lock: every piece of code that enters Python
// takes it with ScriptGILEnsure (shell/script_lock.h).
//
// The module search path, in order (nothing else: the interpreter runs in
// its isolated configuration, so PYTHONHOME, PYTHONPATH, the user's site
// folder and site customisation never reach it):
//   <resources>/python          the companion code (and anything bundled with it)
//   <python library>/lib-dynload the interpreter's extension modules
//   <python library>             the interpreter's standard library
//   <resources>/completion       links to Debian's jedi and parso, the
//                                completion engine, and nothing else
//   <RipScripts folder>          where RipScripts are packages
//   <RipScripts folder>/         added by the start itself

#include <string>
#include <vector>

#include "platform/text16.h"

struct _object;
using PyObject = _object;

// The imported module `sonabelle`, the one host object `sonabelle.Sonabelle`
// and the companion's auto-completion environment (borrowed references);
// null while the runtime is not started (after a failed start too).
PyObject* ScriptModuleObject();
PyObject* ScriptHostObject();
PyObject* AutoCompleteEnvironment();

// Set whenever an error of the runtime or of the current RipScript run has
// been shown to the user.
extern bool ScriptErrorReported;

// Starts the interpreter (once per process) and makes the module, the host
// object, tkinter, the companion code and the auto-completion environment
// ready; true when they are. A failure is shown to the user; the interpreter
// then stays initialised without the module objects. Leaves the interpreter
// lock released.
bool StartScriptRuntime();

// Releases the module objects and tkinter and finalises the interpreter;
// false (after showing why) when finalising reported an error.
bool StopScriptRuntime();

// Appends the RipScripts folder followed by "/" and the name to sys.path
// unless it is there already; raises RuntimeError "Python failed to
// initialise (n). ..." (n = 6 to 9) and answers false on failure. Called
// with the interpreter lock held.
bool AddScriptSearchPath(const Text16* name);

// The module search path that the start gives the interpreter, as UTF-8.
std::vector<std::string> ScriptModuleSearchPath();
