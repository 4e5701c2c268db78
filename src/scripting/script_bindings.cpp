#include "scripting/script_bindings.h"

#include <Python.h>

#include <algorithm>
#include <vector>

#include "document/undo_restore.h"
#include "editing/note_edit_scope.h"
#include "interaction/note_drag.h"
#include "interaction/view_cursor.h"
#include "platform/input.h"
#include "scripting/event_specs.h"
#include "scripting/ripscript_list.h"
#include "scripting/ripscript_runs.h"
#include "scripting/script_error_report.h"
#include "scripting/script_key_events.h"
#include "scripting/script_run_state.h"
#include "scripting/script_runtime.h"
#include "scripting/script_text.h"
#include "scripting/document_access.h"
#include "view/frame_pacing.h"
#include "view/view_clock.h"

uint32_t BindIdCounter = 1;
int32_t RunningBindId = -1;

namespace {

// What a bound function answered.
enum CallResult : int32_t {
    kCallGone = -1,     // the script or the binding went before the call
    kCallDone = 0,      // anything else: the event is taken
    kCallToEditor = 1,  // "to_sonabelle": the editor handles it too
    kCallBreak = 2,     // "break": the script's later bindings are skipped
    kCallFailed = 3,    // it raised
};

constexpr int32_t kEscapeKey = 27;

bool IsRunning(int32_t scriptId) {
    const SBRipScript* record = FindRipScriptById(scriptId);
    return record != nullptr && record->state == RipScriptRunState::Running;
}

SBRipScript_BindEvent* FindBinding(int32_t scriptId, int32_t bindId) {
    SBRipScript* record = FindRipScriptById(scriptId);
    if (record == nullptr) return nullptr;
    for (SBRipScript_BindEvent& binding : record->bindings) {
        if (binding.bindId == bindId) return &binding;
    }
    return nullptr;
}

// The ids of the script's bindings that the event reaches, in list order.
template <typename Pick>
std::vector<int32_t> BindIdsOf(const SBRipScript& record, Pick pick) {
    std::vector<int32_t> ids;
    for (const SBRipScript_BindEvent& binding : record.bindings) {
        if (pick(binding)) ids.push_back(binding.bindId);
    }
    return ids;
}

// The running scripts in list order; only the view control's holder when
// asked.
std::vector<int32_t> RunningScriptIds(bool holderOnly) {
    std::vector<int32_t> ids;
    for (const auto& record : RipScriptList()) {
        const auto id = static_cast<int32_t>(record->id);
        if (record->state != RipScriptRunState::Running || (holderOnly && id != ViewControlOwner)) continue;
        ids.push_back(id);
    }
    return ids;
}

int32_t BindingResultCode(PyObject* result) {
    if (result == nullptr) return kCallFailed;
    if (!PyUnicode_Check(result)) return kCallDone;
    if (PyUnicode_CompareWithASCIIString(result, "to_sonabelle") == 0) return kCallToEditor;
    if (PyUnicode_CompareWithASCIIString(result, "break") == 0) return kCallBreak;
    return kCallDone;
}

// The folder of the RipScript that defines the function, empty when it is
// none's; the pending error is kept.
std::u16string FunctionScriptFolder(PyObject* function) {
    std::u16string folder;
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (PyObject* module = ScriptModuleObject()) {
        PyObject* name = PyObject_CallMethod(module, "_function_scriptname", "(O)", function);
        if (name != nullptr) folder = TextOfScriptString(name);
        Py_XDECREF(name);
        PyErr_Clear();
    }
    PyErr_Restore(type, value, traceback);
    return folder;
}

// Reports the error of a failed call for the RipScript that defines the
// function (the binding's own script when it is none's), which fails and
// stops; the other scripts' dispatch goes on.
void ReportBindingError(PyObject* function, int32_t type, int32_t scriptId) {
    if (!PyErr_Occurred()) {
        PyErr_Format(PyExc_RuntimeError, "Could not call <%s> bind function", std::string(BindingTypeName(type)).c_str());
    }
    std::u16string folder = FunctionScriptFolder(function);
    int32_t failedId = RipScriptIdByFolder(folder.c_str());
    if (failedId < 0) {
        const SBRipScript* record = FindRipScriptById(scriptId);
        folder = record != nullptr ? std::u16string(Text16View(record->folderName)) : std::u16string();
        failedId = scriptId;
    }
    ReportScriptError(folder.c_str(), 0);
    MarkRipScriptFailed(folder.c_str());
    StopRipScript(failedId);
}

// Calls the function of one binding, found again by id, inside an access of
// its script.
int32_t CallBoundFunction(int32_t scriptId, int32_t bindId, const BindingEventFacts& facts) {
    const DocumentAccessHold hold = BeginDocumentAccess(scriptId, nullptr, true);
    int32_t code = kCallGone;
    if (const SBRipScript_BindEvent* binding = FindBinding(scriptId, bindId)) {
        // Owned for the call: the function may unbind itself.
        PyObject* view = Py_NewRef(binding->view);
        PyObject* function = Py_NewRef(binding->func);
        const int32_t type = binding->type;
        const int32_t outerBindId = RunningBindId;
        RunningBindId = bindId;
        PyObject* event = MakeBindingEvent(facts, view, scriptId);
        PyObject* result = event != nullptr ? PyObject_CallOneArg(function, event) : nullptr;
        RunningBindId = outerBindId;
        code = BindingResultCode(result);
        Py_XDECREF(result);
        Py_XDECREF(event);
        if (code == kCallFailed) ReportBindingError(function, type, scriptId);
        Py_DECREF(function);
        Py_DECREF(view);
    }
    EndDocumentAccess(scriptId, hold, true, false);
    return code;
}

// Calls the script's bindings of the ids in order while the script keeps
// running; `before` may skip one (false), `after` sees each result. True
// when a function took the event (any result but "to_sonabelle").
template <typename Before, typename After>
bool CallBindings(int32_t scriptId, const std::vector<int32_t>& bindIds, const BindingEventFacts& facts,
                  bool breakStops, Before before, After after) {
    bool taken = false;
    for (const int32_t bindId : bindIds) {
        if (!IsRunning(scriptId)) break;
        if (!before(bindId)) continue;
        const int32_t result = CallBoundFunction(scriptId, bindId, facts);
        if (result == kCallGone) continue;
        after(result);
        if (result != kCallToEditor) taken = true;
        if (breakStops && result == kCallBreak) break;
    }
    return taken;
}

bool CallBindings(int32_t scriptId, const std::vector<int32_t>& bindIds, const BindingEventFacts& facts) {
    return CallBindings(scriptId, bindIds, facts, true, [](int32_t) { return true; }, [](int32_t) {});
}

// The bindings of one type of every running script, "break" ending a
// script's.
void DispatchToAllRunning(int32_t type) {
    for (const int32_t id : RunningScriptIds(false)) {
        const SBRipScript* record = FindRipScriptById(id);
        if (record == nullptr) continue;
        const std::vector<int32_t> ids =
            BindIdsOf(*record, [type](const SBRipScript_BindEvent& binding) { return binding.type == type; });
        if (!ids.empty()) CallBindings(id, ids, BindingEventFacts{.type = type});
    }
}

void RunControlEndedBindings(int32_t scriptId) {
    const SBRipScript* record = FindRipScriptById(scriptId);
    if (record == nullptr) return;
    const std::vector<int32_t> ids = BindIdsOf(
        *record, [](const SBRipScript_BindEvent& binding) { return binding.type == kBindControlEnded; });
    CallBindings(scriptId, ids, BindingEventFacts{.type = kBindControlEnded});
}

bool HasDetail(int32_t type) {
    return type == kBindButtonPress || type == kBindButtonRelease || type == kBindKeyPress || type == kBindKeyRelease;
}

// Whether the binding is one that an unbind or a replacing bind of the
// spec through the view takes out.
bool MatchesForRemoval(const SBRipScript_BindEvent& binding, const EventSpec& spec, PyObject* view,
                       bool withCallable, int32_t bindId) {
    if (binding.view != view) return false;
    if (spec.type == kBindAll) return bindId == 0 || bindId == binding.bindId;
    // A Timer's modifiers hold its last firing: only All removes it.
    if (binding.type != spec.type || spec.type == kBindTimer || binding.modifiers != spec.modifiers) return false;
    if (HasDetail(spec.type) && binding.detail != spec.detail) return false;
    return withCallable || bindId == 0 || bindId == binding.bindId;
}

// The bit a modifier key adds to its own release.
int32_t ModifierKeyBit(std::string_view keysym) {
    if (keysym == "Shift_L" || keysym == "Shift_R") return kBindShiftBit;
    if (keysym == "Control_L" || keysym == "Control_R") return kBindCommandBit;
    if (keysym == "Alt_L" || keysym == "Alt_R") return kBindOptionBit;
    return 0;
}

bool NoteEditScopeOpenAndActive() { return IsNoteEditScopeActive() && noteEditScope().active != 0; }

// After an Escape binding answered "break": the drag in progress ends as
// the Escape key would end it, and a note edit scope's edits are undone.
void CancelDragAfterEscape(bool scopeWasActive) {
    noteDrag().cancelled = 1;
    EndNoteDrag();
    CancelMouseTracking();
    if (scopeWasActive && CanUndo()) Undo(false);
}

}  // namespace

int32_t BindScriptEvent(PyObject* view, const std::string& text, PyObject* callable, bool add, int32_t* bindId) {
    SBRipScript* script = CurrentRipScript();
    if (script == nullptr) return kBindNoScript;
    const EventSpec spec = ParseEventSpec(text);
    if (spec.type == 0) return kBindNotRecognized;
    if (spec.type == kBindAll && callable != nullptr) return kBindAllWithFunction;
    // Only the script's own control ends with its bindings; another
    // script's stays.
    if (spec.type == kBindAll && ViewControlOwner == static_cast<int32_t>(script->id)) ViewControlOwner = -1;

    std::vector<SBRipScript_BindEvent> removed;
    if (callable == nullptr || !add) {
        const int32_t wanted = bindId != nullptr ? *bindId : 0;
        std::vector<SBRipScript_BindEvent>& bindings = script->bindings;
        const auto kept = std::stable_partition(bindings.begin(), bindings.end(), [&](const SBRipScript_BindEvent& b) {
            return !MatchesForRemoval(b, spec, view, callable != nullptr, wanted);
        });
        removed.assign(kept, bindings.end());
        bindings.erase(kept, bindings.end());
    }
    if (callable != nullptr) {
        SBRipScript_BindEvent binding;
        binding.type = spec.type;
        binding.modifiers = spec.modifiers;
        binding.detail = spec.detail;
        binding.clickCount = spec.clickCount;
        binding.view = Py_NewRef(view);
        binding.func = Py_NewRef(callable);
        binding.bindId = static_cast<int32_t>(BindIdCounter++);
        if (bindId != nullptr) *bindId = binding.bindId;
        script->bindings.push_back(binding);
    }
    // Released last: a finaliser may run Python that binds again.
    for (SBRipScript_BindEvent& binding : removed) {
        Py_CLEAR(binding.view);
        Py_CLEAR(binding.func);
    }
    if (callable == nullptr && spec.type != kBindAll && removed.empty()) return kBindNothingRemoved;
    return kBindDone;
}

bool TakeViewControl() {
    const int32_t current = CurrentRipScriptId();
    if (ViewControlOwner == current) return false;
    EndScriptControl(true, -1);
    ViewControlOwner = current;
    CursorForPointer();
    return true;
}

bool EndScriptControl(bool deferred, int32_t scriptId) {
    if (scriptId == -1 && ViewControlOwner == -1) return false;
    const int32_t id = scriptId == -1 ? ViewControlOwner : scriptId;
    if (scriptId == -1) {
        ViewControlOwner = -1;
        EndNoteEdits(-1, -1);
        CursorForPointer();
    }
    SBRipScript* record = FindRipScriptById(id);
    if (record != nullptr && record->state == RipScriptRunState::Running) {
        if (deferred) {
            record->state = RipScriptRunState::ControlEndedPending;
            return true;
        }
        if (record->bindings.empty()) {
            StopRipScriptIfIdle(id);
            return true;
        }
        RunControlEndedBindings(id);
    }
    if (!deferred) StopRipScriptIfIdle(FindRipScriptById(id) != nullptr ? id : -1);
    return true;
}

bool DispatchMouseBinding(bool press, int32_t button, int32_t clickIndex, int32_t modifiers) {
    MarkUserActivity(false);
    const int32_t type = press ? kBindButtonPress : kBindButtonRelease;
    bool taken = false;
    for (const int32_t id : RunningScriptIds(true)) {
        const SBRipScript* record = FindRipScriptById(id);
        if (record == nullptr) continue;
        const std::vector<int32_t> ids = BindIdsOf(*record, [&](const SBRipScript_BindEvent& binding) {
            return binding.type == type && binding.modifiers == modifiers &&
                   (binding.detail == 0 || binding.detail == button) &&
                   (!press || (binding.clickCount & 0xff) == clickIndex);
        });
        if (CallBindings(id, ids, BindingEventFacts{.type = type, .button = button})) taken = true;
    }
    return taken;
}

bool DispatchKeyBinding(bool press, int32_t keyCode, int32_t modifiers, int32_t character) {
    MarkUserActivity(false);
    const TkKeyFields key = MapMacKeyCode(keyCode, modifiers, character);
    if (!press && character <= 31) modifiers |= ModifierKeyBit(key.keysym);
    const int32_t type = press ? kBindKeyPress : kBindKeyRelease;
    const BindingEventFacts facts{
        .type = type, .keyCode = keyCode, .modifiers = modifiers, .character = character};
    bool taken = false;
    for (const int32_t id : RunningScriptIds(true)) {
        const SBRipScript* record = FindRipScriptById(id);
        if (record == nullptr) continue;
        const std::vector<int32_t> ids = BindIdsOf(*record, [&](const SBRipScript_BindEvent& binding) {
            if (binding.type != type) return false;
            if (press) return binding.modifiers == modifiers && (binding.detail == 0 || binding.detail == key.keysymCode);
            // A release without a key answers only to its modifiers; one
            // without either would fire on every release and never does.
            return binding.detail != 0 ? binding.detail == key.keysymCode
                                       : binding.modifiers != 0 && binding.modifiers == modifiers;
        });
        bool scopeWasActive = false;
        const auto noteScope = [&scopeWasActive](int32_t) {
            scopeWasActive = NoteEditScopeOpenAndActive();
            return true;
        };
        const auto escape = [&](int32_t result) {
            if (result == kCallBreak && keyCode == kEscapeKey) CancelDragAfterEscape(scopeWasActive);
        };
        if (CallBindings(id, ids, facts, true, noteScope, escape)) taken = true;
    }
    return taken;
}

void DispatchTimerBindings() {
    for (const int32_t id : RunningScriptIds(false)) {
        const SBRipScript* record = FindRipScriptById(id);
        if (record == nullptr) continue;
        const std::vector<int32_t> ids =
            BindIdsOf(*record, [](const SBRipScript_BindEvent& binding) { return binding.type == kBindTimer; });
        if (ids.empty()) continue;
        // The interval is measured on the 31-bit clock across its wrap.
        const auto due = [id](int32_t bindId) {
            SBRipScript_BindEvent* binding = FindBinding(id, bindId);
            if (binding == nullptr) return false;
            const int32_t now = ViewClockMilliseconds();
            if (ClockElapsed(now, binding->modifiers) < binding->detail) return false;
            binding->modifiers = now;
            return true;
        };
        CallBindings(id, ids, BindingEventFacts{.type = kBindTimer}, false, due, [](int32_t) {});
    }
}

void DispatchMotionBindings() { DispatchToAllRunning(kBindMotion); }

void DispatchUndoBindings() { DispatchToAllRunning(kBindUndo); }

bool IsBindingRunning() { return RunningBindId != -1; }
