#include <Python.h>

#include "scripting/ripscript_runs.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "editing/note_edit_scope.h"
#include "interaction/view_menu_dispatch.h"
#include "interaction/view_menus.h"
#include "scripting/document_access.h"
#include "scripting/ripscript_list.h"
#include "scripting/script_error_report.h"
#include "scripting/script_run_state.h"
#include "scripting/script_runtime.h"
#include "scripting/scripteditor_hooks.h"
#include "shell/tk_host.h"

namespace {

bool IsActiveState(RipScriptRunState state) {
    return state == RipScriptRunState::Running || state == RipScriptRunState::ControlEndedPending ||
           state == RipScriptRunState::Failed;
}

// What keeps a script running once its code has returned: bindings that
// events other than the view's button and key events deliver (any binding
// while it controls the view), or a window still open.
bool KeepsRunning(const SBRipScript& record) {
    if (ScriptErrorReported) return false;
    if (!record.bindings.empty()) {
        if (ViewControlOwner == static_cast<int32_t>(record.id)) return true;
        for (const SBRipScript_BindEvent& binding : record.bindings) {
            const int32_t type = binding.type;
            if (type != kBindButtonPress && type != kBindButtonRelease && type != kBindKeyPress &&
                type != kBindKeyRelease) {
                return true;
            }
        }
    }
    return std::any_of(record.windows.begin(), record.windows.end(),
                       [](const SBRipScript_Window& window) { return window.window != nullptr; });
}

void StopOneIfIdle(int32_t scriptId) {
    const SBRipScript* record = FindRipScriptById(scriptId);
    if (record != nullptr && !KeepsRunning(*record)) StopRipScript(scriptId);
}

// The ids of the records in the states asked for, in list order: walks that
// call into Python find each record again by id.
template <typename Pick>
std::vector<int32_t> RecordIds(Pick pick) {
    std::vector<int32_t> ids;
    for (const auto& record : RipScriptList()) {
        if (pick(*record)) ids.push_back(static_cast<int32_t>(record->id));
    }
    return ids;
}

// The access that StopRipScript takes the first time it needs Python.
class StopAccess {
public:
    explicit StopAccess(int32_t scriptId) : scriptId_(scriptId) {}
    void Take() {
        if (!hold_) hold_ = BeginDocumentAccess(scriptId_, nullptr, true);
    }
    void End() {
        if (hold_) EndDocumentAccess(scriptId_, *hold_, true, false);
        hold_.reset();
    }

private:
    int32_t scriptId_;
    std::optional<DocumentAccessHold> hold_;
};

// Destroys the script's windows that are still open; a failing `destroy`
// is reported with the folder name and the stop goes on.
void DestroyWindows(std::vector<SBRipScript_Window>& windows, StopAccess& access, const std::u16string& folder) {
    for (SBRipScript_Window& window : windows) {
        if (window.window == nullptr) continue;
        access.Take();
        ClosingScriptWindows = true;
        PyObject* result = PyObject_CallMethod(window.window, "destroy", nullptr);
        ClosingScriptWindows = false;
        Py_XDECREF(result);
        UpdateTkIdleTasks();
        if (PyErr_Occurred()) ReportScriptError(folder.c_str(), 0);
        Py_CLEAR(window.window);
    }
}

void DropBindings(std::vector<SBRipScript_BindEvent>& bindings, StopAccess& access) {
    if (bindings.empty()) return;
    access.Take();
    for (SBRipScript_BindEvent& binding : bindings) {
        Py_CLEAR(binding.view);
        Py_CLEAR(binding.func);
    }
}

}  // namespace

SBRipScript* CurrentRipScript() { return FindRipScriptById(CurrentRipScriptId()); }

int32_t RipScriptIdByFolder(const Text16* folderName) {
    const SBRipScript* record = FindRipScriptByFolder(folderName);
    return record != nullptr ? static_cast<int32_t>(record->id) : -1;
}

bool IsRipScriptCommandRunning(int32_t command) {
    if (command < kFirstRipScriptCommand) return false;
    const SBRipScript* record = FindRipScriptById(command - kFirstRipScriptCommand);
    return record != nullptr && record->state == RipScriptRunState::Running;
}

bool IsRipKeyHeldByRunningScript(uint32_t ripKey) {
    for (const auto& record : RipScriptList()) {
        if (record->state != RipScriptRunState::Running) continue;
        for (const SBRipScript_UndoDisable& disable : record->undoDisables) {
            if (disable.ripKey == ripKey) return true;
        }
    }
    return false;
}

void StartRipScript(int32_t scriptId, bool rememberInMenu) {
    if (ClosingScriptWindows || FindRipScriptById(scriptId) == nullptr) return;
    if (!InitTkRoot()) {
        ScriptLock lock;
        ReportScriptError(nullptr, 0);
        return;
    }
    UpdateTkIdleTasks();
    SBRipScript* record = FindRipScriptById(scriptId);
    if (record == nullptr) return;
    record->state = RipScriptRunState::Running;
    const std::u16string folder(Text16View(record->folderName));
    const ScriptingEditorHooks& editor = scriptingEditorHooks();
    editor.SaveRipScriptEditorFiles(scriptId);
    editor.ClearRipScriptErrorMarks(scriptId);

    const DocumentAccessHold hold = BeginDocumentAccess(scriptId, nullptr, true);
    RunRipScript(folder.c_str());
    // The run's own outcome: the work at the end of the access may start
    // other scripts, whose runs set the flag anew.
    const bool runFailed = ScriptErrorReported;
    EndDocumentAccess(scriptId, hold, true, false);
    editor.UpdateRipScriptEditorTitle();
    if (rememberInMenu && !runFailed) RememberRipScriptForRepeat(kFirstRipScriptCommand + scriptId);
}

void StopRipScript(int32_t scriptId) {
    if (ClosingScriptWindows) return;
    SBRipScript* record = scriptId >= 0 ? FindRipScriptById(scriptId) : CurrentRipScript();
    if (record == nullptr) return;
    const int32_t id = static_cast<int32_t>(record->id);
    const std::u16string folder(Text16View(record->folderName));
    if (record->state != RipScriptRunState::Idle) {
        if (ViewControlOwner == id) {
            ViewControlOwner = -1;
            EndNoteEdits(-1, -1);
        }
        record->state = RipScriptRunState::Idle;
    }
    // Taken out of the record before any call into Python, which may stop
    // scripts or free records.
    std::vector<SBRipScript_Window> windows = std::move(record->windows);
    std::vector<SBRipScript_BindEvent> bindings = std::move(record->bindings);
    record->windows.clear();
    record->bindings.clear();
    record->undoDisables.clear();
    StopAccess access(id);
    DestroyWindows(windows, access, folder);
    DropBindings(bindings, access);
    LastDocumentAccessOwner = id;
    access.End();
    scriptingEditorHooks().UpdateRipScriptEditorTitle();
}

void StopRipScriptIfIdle(int32_t scriptId) {
    if (scriptId >= 0) {
        StopOneIfIdle(scriptId);
        return;
    }
    // Idle and queued scripts hold nothing, and a queued one must still
    // start.
    for (const int32_t id : RecordIds([](const SBRipScript& record) { return IsActiveState(record.state); })) {
        StopOneIfIdle(id);
    }
}

void StopRipScripts() {
    for (const int32_t id : RecordIds([](const SBRipScript& record) { return IsActiveState(record.state); })) {
        const SBRipScript* record = FindRipScriptById(id);
        if (record != nullptr && IsActiveState(record->state)) StopRipScript(id);
    }
}
