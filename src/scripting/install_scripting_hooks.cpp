#include "scripting/install_scripting_hooks.h"

#include "scripting/script_error_report.h"
#include "scripting/script_runtime.h"
#include "scripting/slice_effects.h"
#include "shell/scripting_hooks.h"

void InstallScriptingHooks() {
    ShellScriptingHooks& shell = shellScriptingHooks();
    shell.ScriptModule = ScriptModuleObject;
    shell.ReportScriptError = ReportScriptError;
    shell.MarkScriptErrorReported = [] { ScriptErrorReported = true; };
    InstallSliceEffects();
}
