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

// Runs the RipScript of the folder: imports its module "<folder>.run" (an
// earlier run's module is wiped and reloaded, so that edits take effect),
// gives it the host object as `sonabelle` and calls its `ripscript`. Every
// failure is reported with the folder name and marks the RipScript failed;
// the caller reads ScriptErrorReported. A folder name that cannot be a
// module name of its own is not imported. Nothing while the runtime or
// tkinter is not ready. Called inside the script's document access.
void RunRipScript(const Text16* folderName);

// Appends the RipScripts folder followed by "/" and the name to sys.path
// unless it is there already; raises RuntimeError "Python failed to
// initialise (n). ..." (n = 6 to 9) and answers false on failure. Called
// with the interpreter lock held.
bool AddScriptSearchPath(const Text16* name);

// The module search path that the start gives the interpreter, as UTF-8.
std::vector<std::string> ScriptModuleSearchPath();
