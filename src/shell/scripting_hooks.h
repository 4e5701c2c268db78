#pragma once
// Calls from the shell up into the script runtime. The runtime installs
// them when it starts; until then, and in programs without it, the defaults
// below answer.

#include <cstdint>

#include "platform/text16.h"

struct _object;
using PyObject = _object;

struct ShellScriptingHooks {
    // The module `sonabelle` (a borrowed reference), null while the runtime
    // is not started.
    PyObject* (*ScriptModule)() = [] { return static_cast<PyObject*>(nullptr); };
    // Reports the pending interpreter error for a RipScript folder name (or
    // none) in a message box of the style; called with the interpreter lock
    // held. The default prints it to standard error.
    void (*ReportScriptError)(const Text16* folderName, int32_t style) = nullptr;
    // Records that an error of the runtime was shown to the user.
    void (*MarkScriptErrorReported)() = [] {};
};

ShellScriptingHooks& shellScriptingHooks();
