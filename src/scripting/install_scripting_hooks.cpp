/*
 * Connects the script runtime to the folders below it by writing functions into their hook tables,
 * so that the document, notes, view, interaction, platform and shell code can call scripts through
 * a table entry. Each helper in the unnamed namespace covers one concern and may write to several
 * tables, and the document's table is filled by two of them and by the two notification installers
 * at the end. These write different entries, so none of them overwrites another's work. The
 * lambdas that report state read it when the hook is called, not when it is installed.
 */
#include "scripting/install_scripting_hooks.h"

#include "document/scripting_hooks.h"
#include "interaction/scripting_hooks.h"
#include "notes/scripting_hooks.h"
#include "platform/input.h"
#include "platform/scripting_hooks.h"
#include "scripting/rip_notifications.h"
#include "scripting/riplist_notifications.h"
#include "scripting/ripscript_runs.h"
#include "scripting/script_bindings.h"
#include "scripting/script_error_report.h"
#include "scripting/script_note.h"
#include "scripting/script_run_state.h"
#include "scripting/script_runtime.h"
#include "scripting/script_slice_notifications.h"
#include "scripting/script_windows.h"
#include "scripting/slice_effects.h"
#include "scripting/ui_command_frame.h"
#include "shell/script_lock.h"
#include "shell/scripting_hooks.h"
#include "view/scripting_hooks.h"

namespace {

// Two different questions are answered here. The platform's DocumentAccessHeld is also true while
// UiHoldsAccessFlag is set, whereas the notes' ScriptHoldsDocument looks at DocumentAccessOwner
// alone. Sharing one lambda between them would make the notes code answer true for the interface's
// flag.
void InstallAccessHooks() {
    platform::ScriptingHooks& platform = platform::scriptingHooks();
    platform.DocumentAccessHeld = [] { return DocumentAccessOwner != kAccessOwnerNone || UiHoldsAccessFlag.load(); };
    platform.GiveUpInterpreterLock = ScriptGILGiveUp;
    platform.TakeBackInterpreterLock = ScriptGILTakeBack;
    notes::scriptingHooks().ScriptHoldsDocument = [] { return DocumentAccessOwner != kAccessOwnerNone; };
    view::ScriptingHooks& view = view::scriptingHooks();
    view.BeginUiCommand = BeginUiCommand;
    view.EndUiCommand = EndUiCommand;
    view.DocumentAccessOwner = [] { return DocumentAccessOwner; };
}

void InstallRunHooks() {
    document::scriptingHooks().IsRipKeyHeldByRunningScript = IsRipKeyHeldByRunningScript;
    document::scriptingHooks().DropNoteScriptObject = DropNoteScriptObject;
    document::scriptingHooks().DetachSliceObjects = DetachSliceObjects;
    notes::scriptingHooks().ShiftSliceObjects = ShiftSliceObjects;
    interaction::scriptingHooks().IsRipScriptCommandRunning = IsRipScriptCommandRunning;
}

// The dispatchers of the scripts' event bindings, where the view, the
// interaction code and the undo store deliver their events.
void InstallBindingHooks() {
    view::ScriptingHooks& view = view::scriptingHooks();
    view.DispatchTimerBindings = DispatchTimerBindings;
    view.DispatchMouseBinding = DispatchMouseBinding;
    view.DispatchKeyBinding = DispatchKeyBinding;
    view.DispatchMotionBindings = DispatchMotionBindings;
    view.ViewControlScript = [] { return ViewControlOwner; };
    interaction::ScriptingHooks& interaction = interaction::scriptingHooks();
    // The hook passes no arguments, so the lambda fixes them to false and -1.
    interaction.EndScriptControl = [] { return EndScriptControl(false, -1); };
    interaction.IsBindingRunning = IsBindingRunning;
    document::ScriptingHooks& document = document::scriptingHooks();
    document.DispatchUndoBindings = DispatchUndoBindings;
    // Redo shares the undo dispatcher, so a change to DispatchUndoBindings affects both
    // directions.
    document.DispatchRedoBindings = DispatchUndoBindings;
}

// The shell, the view and the interaction code hide, show and re-place the
// script windows; none of them reads whether anything changed.
void InstallWindowHooks() {
    platform::scriptingHooks().SetScriptWindowsShown = [](bool show, bool really) {
        SetScriptWindowsShown(show, really);
    };
    interaction::scriptingHooks().PlaceAllScriptWindows = PlaceAllScriptWindows;
}

}  // namespace

void InstallScriptingHooks() {
    ShellScriptingHooks& shell = shellScriptingHooks();
    shell.ScriptModule = ScriptModuleObject;
    shell.ReportScriptError = ReportScriptError;
    shell.MarkScriptErrorReported = [] { ScriptErrorReported = true; };
    InstallSliceEffects();
    InstallAccessHooks();
    InstallRunHooks();
    InstallBindingHooks();
    InstallWindowHooks();
    InstallRipNotifications();
    InstallRiplistNotifications();
}
