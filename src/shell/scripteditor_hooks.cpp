/*
 * Holds the one hook table its callers share, created with the default hooks on first use.
 */
#include "shell/scripteditor_hooks.h"

ShellScriptEditorHooks& shellScriptEditorHooks() {
    static ShellScriptEditorHooks hooks;
    return hooks;
}
