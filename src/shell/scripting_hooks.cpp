/*
 * Holds the one shared hook table, created on first use with an error reporter that prints through
 * Python.
 */
#include <Python.h>

#include "shell/scripting_hooks.h"

namespace {

ShellScriptingHooks DefaultHooks() {
    ShellScriptingHooks hooks;
    // PyErr_Print also clears the pending error.
    hooks.ReportScriptError = [](const Text16*, int32_t) { PyErr_Print(); };
    return hooks;
}

}  // namespace

ShellScriptingHooks& shellScriptingHooks() {
    static ShellScriptingHooks hooks = DefaultHooks();
    return hooks;
}
