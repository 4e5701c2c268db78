/*
 * Keeps the Tk windows of RipScripts in step with the main view, from registration to the moment
 * they are let go. An operation over several windows first takes a WindowWalk, then looks a record
 * up again before touching it after a call into Tk. Each record owns one reference to its window
 * and carries the flag bits and the frame that decide what happens to it. ShowAllScriptWindows
 * sets the shown flag that moving and hiding select on, so a window takes part in neither before
 * that.
 */
#include <Python.h>

#include "scripting/script_windows.h"

#include <vector>

#include "interaction/view_layout.h"
#include "interaction/view_menus.h"
#include "platform/panel_cursor.h"
#include "platform/rects.h"
#include "scripting/document_access.h"
#include "scripting/ripscript_list.h"
#include "scripting/ripscript_runs.h"
#include "scripting/script_window_placement.h"
#include "shell/script_lock.h"
#include "shell/tk_host.h"

// In this file only PlaceAllScriptWindows writes it; ShowAllScriptWindows passes it on unchanged.
TkWindowRect LastMainViewRect;

namespace {

// Script windows keep clear of the menu bar strip at the main view's top.
constexpr int32_t kMainViewTopInset = 14;

// A real hide sets both bits and a mark-only hide sets just kScriptWindowHidden, so the pair tells
// a withdrawn window from one that is merely marked.
constexpr uint8_t kHiddenBits = kScriptWindowHidden | kScriptWindowHiddenByProgram;

// Read afresh on each call. A view top of 100 gives 114; the other three sides pass through
// unchanged.
TkWindowRect ScriptWindowsMainView() {
    LongRect view;
    MainViewRect(view, false);
    return {view.top + kMainViewTopInset, view.left, view.bottom, view.right};
}

// A window visited by a walk: its script by id and a reference of the
// walk's own, so that neither a freed record nor a freed window is read
// after a call into Tk.
struct HeldWindow {
    int32_t scriptId;
    // Holds no count by itself: WindowWalk adds and drops the reference, and a holder filled by
    // FindHolder has none.
    PyObject* window;
};

// The choice is fixed at construction: a window registered during the walk is not visited. Copying
// is barred because each copy's destructor would drop the same references again.
class WindowWalk {
public:
    // The windows of the records that `pick` (script, record) chooses among
    // those with a window, in list and registration order.
    template <typename Pick>
    explicit WindowWalk(Pick pick) {
        for (const auto& script : RipScriptList()) {
            for (const SBRipScript_Window& record : script->windows) {
                if (record.window != nullptr && pick(*script, record)) {
                    held_.push_back({static_cast<int32_t>(script->id), record.window});
                }
            }
        }
        // An empty walk has no reference counts to change, so it does without the lock; the
        // destructor makes the same test.
        if (held_.empty()) return;
        ScriptLock lock;
        for (const HeldWindow& held : held_) Py_INCREF(held.window);
    }
    ~WindowWalk() {
        if (held_.empty()) return;
        ScriptLock lock;
        // When a window was forgotten during the walk this may be its last reference, and the
        // Python object is then freed here.
        for (const HeldWindow& held : held_) Py_DECREF(held.window);
    }
    WindowWalk(const WindowWalk&) = delete;
    WindowWalk& operator=(const WindowWalk&) = delete;

    const std::vector<HeldWindow>& Windows() const { return held_; }

private:
    std::vector<HeldWindow> held_;
};

// The record of the window in the script, found again; null when the
// script or the record is gone or the window was forgotten.
SBRipScript_Window* FindWindowRecord(const HeldWindow& held) {
    SBRipScript* script = FindRipScriptById(held.scriptId);
    if (script == nullptr) return nullptr;
    for (SBRipScript_Window& record : script->windows) {
        // A forgotten record holds null and so never matches. The pointer leads into the script's
        // own container, which a new registration may move, so it must not be kept across a call
        // into Tk.
        if (record.window == held.window) return &record;
    }
    return nullptr;
}

// Tests the run state again at the visit, since an earlier window's callbacks may have stopped the
// script after the walk was built.
SBRipScript_Window* FindRunningWindowRecord(const HeldWindow& held) {
    const SBRipScript* script = FindRipScriptById(held.scriptId);
    if (script == nullptr || script->state != RipScriptRunState::Running) return nullptr;
    return FindWindowRecord(held);
}

void SaveFrame(SBRipScript_Window& record, const TkWindowRect& outer) {
    record.frame.top = outer.top;
    record.frame.left = outer.left;
    record.frame.bottom = outer.bottom;
    record.frame.right = outer.right;
}

bool IsShown(const SBRipScript_Window& record) { return (record.flags & kScriptWindowShown) != 0; }

// The Tk host's window operations over the records of every RipScript.
class TkScriptWindowOperations final : public ScriptWindowOperations {
public:
    TkWindowRect OuterRect(PyObject* window) override {
        TkWindowRect outer;
        GetTkWindowRect(window, &outer);
        return outer;
    }
    void MoveWindow(PyObject* window, int32_t left, int32_t top) override { MoveTkWindow(window, left, top); }
    // Takes a walk of its own inside the caller's. A window whose record vanished while it was
    // being measured is left out.
    std::vector<ScriptWindowObstacle> OtherShownWindows(PyObject* window) override {
        const WindowWalk walk([window](const SBRipScript&, const SBRipScript_Window& record) {
            return IsShown(record) && record.window != window;
        });
        std::vector<ScriptWindowObstacle> others;
        for (const HeldWindow& held : walk.Windows()) {
            const TkWindowRect outer = OuterRect(held.window);
            if (const SBRipScript_Window* record = FindWindowRecord(held)) others.push_back({outer, record->flags});
        }
        return others;
    }
};

// The first record that holds the window, of any RipScript.
bool FindHolder(PyObject* window, HeldWindow& holder) {
    for (const auto& script : RipScriptList()) {
        for (const SBRipScript_Window& record : script->windows) {
            if (record.window == window) {
                holder = {static_cast<int32_t>(script->id), window};
                return true;
            }
        }
    }
    return false;
}

}  // namespace

void AddScriptWindow(uint64_t handle, const char* anchors, bool option, PyObject* window) {
    SBRipScript* script = CurrentRipScript();
    if (script == nullptr || window == nullptr) return;
    uint8_t flags = ScriptWindowAnchorFlags(anchors != nullptr ? anchors : "");
    if (option) flags |= kScriptWindowOption;
    ScriptLock lock;
    // The new reference belongs to the record until ForgetScriptWindow drops it.
    script->windows.push_back({handle, Py_NewRef(window), flags, {}});
}

void ForgetScriptWindow(PyObject* window) {
    HeldWindow holder{};
    if (window == nullptr || !FindHolder(window, holder)) return;
    const DocumentAccessHold hold = BeginDocumentAccess(holder.scriptId, nullptr, true);
    // Found again: the wait for the document may have let other work run.
    if (SBRipScript_Window* record = FindWindowRecord(holder)) {
        // Cleared before the reference is dropped, so that code run by the window's destruction
        // finds it already forgotten. The record itself stays in the list, and walks pass over it.
        record->window = nullptr;
        Py_DECREF(window);
    }
    // Reached also when the record was gone, because the access begun above must be ended either
    // way.
    EndDocumentAccess(holder.scriptId, hold, false, false);
}

void ShowAllScriptWindows(bool) {
    const WindowWalk walk([](const SBRipScript&, const SBRipScript_Window& record) { return !IsShown(record); });
    TkScriptWindowOperations operations;
    for (const HeldWindow& held : walk.Windows()) {
        // Lets pending layout work finish before the window is placed. Script callbacks may run
        // here, hence the lookup that follows.
        UpdateTkIdleTasks();
        SBRipScript_Window* record = FindWindowRecord(held);
        // A callback may have shown it already, through a nested access.
        if (record == nullptr || IsShown(*record)) continue;
        // Set before the placement calls into Tk, so that a nested run of this function skips the
        // window instead of placing it twice.
        record->flags |= kScriptWindowShown;
        PlaceScriptWindow(held.window, record->flags, true, ScriptWindowsMainView(), LastMainViewRect, operations);
        if (FindWindowRecord(held) == nullptr) continue;
        ShowTkWindow(held.window, true);
        UpdateTkIdleTasks();
        if (FindWindowRecord(held) == nullptr) continue;
        const TkWindowRect outer = operations.OuterRect(held.window);
        if (FindWindowRecord(held) == nullptr) continue;
        ShowTkWindow(held.window, true);
        record = FindWindowRecord(held);
        if (record == nullptr) continue;
        SaveFrame(*record, outer);
        // The window is on screen now, so a hidden mark left from before would make the next hide
        // or show misjudge it.
        record->flags &= static_cast<uint8_t>(~kHiddenBits);
    }
}

void PlaceAllScriptWindows() {
    const WindowWalk walk([](const SBRipScript&, const SBRipScript_Window& record) { return IsShown(record); });
    TkScriptWindowOperations operations;
    for (const HeldWindow& held : walk.Windows()) {
        const SBRipScript_Window* record = FindWindowRecord(held);
        if (record == nullptr) continue;
        PlaceScriptWindow(held.window, record->flags, false, ScriptWindowsMainView(), LastMainViewRect, operations);
    }
    // Updated only after the loop, so that every window is placed against the same earlier
    // rectangle; updating it inside would show the second window no movement. It is recorded even
    // when no window is shown.
    LastMainViewRect = ScriptWindowsMainView();
}

bool SetScriptWindowsShown(bool show, bool really) {
    if (!show && really) (void)TakeScriptWindowsRequest();
    if (show && FilePanelOpen) return false;
    const WindowWalk walk([](const SBRipScript& script, const SBRipScript_Window& record) {
        return script.state == RipScriptRunState::Running && IsShown(record);
    });
    bool changed = false;
    for (const HeldWindow& held : walk.Windows()) {
        SBRipScript_Window* record = FindRunningWindowRecord(held);
        if (record == nullptr) continue;
        const uint8_t hidden = record->flags & kHiddenBits;
        if (really && !show) {
            // Both bits mean the window is already withdrawn, and measuring it again would
            // overwrite the saved frame. A window with only the mark is still mapped and goes on.
            if (hidden == kHiddenBits) continue;
            TkWindowRect outer;
            GetTkWindowRect(held.window, &outer);
            if (FindWindowRecord(held) == nullptr) continue;
            ShowTkWindow(held.window, false);
            // Counted before the lookup: the Tk window was hidden even if its record is gone by
            // now.
            changed = true;
            record = FindWindowRecord(held);
            if (record == nullptr) continue;
            SaveFrame(*record, outer);
            record->flags |= kHiddenBits;
        } else if (really) {
            if (hidden == 0) continue;
            changed = true;
            if ((hidden & kScriptWindowHiddenByProgram) != 0) {
                // Copied, because showing the window may run callbacks that remove the record.
                const auto frame = record->frame;
                ShowTkWindow(held.window, true);
                if (FindWindowRecord(held) != nullptr) MoveTkWindow(held.window, frame.left, frame.top);
                record = FindWindowRecord(held);
                if (record == nullptr) continue;
            }
            // A window that had only the mark was never withdrawn, so clearing the bits is all it
            // needs.
            record->flags &= static_cast<uint8_t>(~kHiddenBits);
        } else if (!show) {
            if (hidden != 0) continue;
            record->flags |= kScriptWindowHidden;
            changed = true;
        } else {
            // A really hidden window has both bits and waits for a real show; only the plain mark
            // is lifted here.
            if (hidden != kScriptWindowHidden) continue;
            record->flags &= static_cast<uint8_t>(~kScriptWindowHidden);
            changed = true;
        }
    }
    return changed;
}
