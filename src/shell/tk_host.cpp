/*
 * Holds one tkinter module and one withdrawn root in file-level variables and runs the
 * application's event loop on that root. ImportTkinter comes first, then InitTkRoot; RunTkMainLoop
 * blocks while the loop runs, QuitTkMainLoop tells it to return, and ReleaseTkinter drops both
 * objects. Dialogs enter themselves on a stack through TkDialogRun, which a quit walks to end
 * their waits.
 */
#include <Python.h>

#include "shell/tk_host.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "os/main_thread_posts.h"
#include "platform/alerts.h"
#include "shell/pending_error.h"
#include "shell/script_error_texts.h"
#include "shell/script_lock.h"
#include "shell/scripting_hooks.h"
#include "shell/tk_handler_gate.h"
#include "view/scripting_hooks.h"

namespace {

PyObject* tkinterModule = nullptr;  // owned
PyObject* tkRoot = nullptr;         // owned
Tcl_Interp* rootInterp = nullptr;
// A quit was asked for and the mainloop has not returned yet.
bool quitting = false;
// The windows of the dialogs waiting inside the loop, innermost last.
std::vector<std::string> dialogRuns;

void ShowStartFailure(int number) {
    shellScriptingHooks().MarkScriptErrorReported();
    const std::u16string text = InterpreterStartFailureText(number);
    ShowMessage(nullptr, text.c_str(), 0);
}

// Calls window.method(args...) and drops the result and any error.
template <typename... Args>
void CallWindowMethod(PyObject* window, const char* method, const char* format, Args... args) {
    if (window == nullptr) return;
    ScriptLock lock;
    // The pending error may be touched only under the lock. Locals are destroyed in reverse order,
    // so asideError finishes before the lock is given back.
    SetAsidePendingError asideError;
    PyObject* result = PyObject_CallMethod(window, method, format, args...);
    Py_XDECREF(result);
}

// window.method() as an int; 0 when the call fails (its error discarded).
long WindowInteger(PyObject* window, const char* method) {
    PyObject* result = PyObject_CallMethod(window, method, nullptr);
    const long value = result == nullptr ? 0 : PyLong_AsLong(result);
    Py_XDECREF(result);
    // One test covers a failed call and a result that is no integer, for which PyLong_AsLong
    // returns -1 with an exception set. An exception pending beforehand would also give 0, so the
    // caller sets it aside.
    if (PyErr_Occurred()) {
        PyErr_Clear();
        return 0;
    }
    return value;
}

bool SetReportCallbackException(PyObject* module) {
    PyObject* report = PyObject_GetAttrString(module, "_report_callback_exception");
    if (report == nullptr) return false;
    // Set on the class before MakeRoot creates the instance, so errors reach the module's function
    // from the root's first callback on.
    PyObject* tkClass = PyObject_GetAttrString(tkinterModule, "Tk");
    const bool set = tkClass != nullptr && PyObject_SetAttrString(tkClass, "report_callback_exception", report) == 0;
    Py_XDECREF(tkClass);
    Py_DECREF(report);
    return set;
}

Tcl_Interp* InterpreterOfRoot(PyObject* root) {
    PyObject* address = PyObject_CallMethod(root, "interpaddr", nullptr);
    if (address == nullptr) return nullptr;
    void* interp = PyLong_AsVoidPtr(address);
    Py_DECREF(address);
    return static_cast<Tcl_Interp*>(interp);
}

bool MakeRoot() {
    PyObject* root = PyObject_CallMethod(tkinterModule, "Tk", nullptr);
    if (root == nullptr) {
        // Callers expect a pending exception after false, so one is supplied when tkinter left
        // none.
        if (!PyErr_Occurred()) {
            PyErr_SetString(PyExc_RuntimeError, WithSupportSuffix("Could not initialize tkinter (2)").c_str());
        }
        return false;
    }
    // tkRoot takes over the call's reference. The gate comes last because it needs the interpreter
    // address read from the root.
    tkRoot = root;
    rootInterp = InterpreterOfRoot(root);
    BindMainThreadPosts();
    return rootInterp != nullptr && InstallTkHandlerGate(root, rootInterp);
}

}  // namespace

PyObject* TkinterModule() { return tkinterModule; }
PyObject* TkRoot() { return tkRoot; }
Tcl_Interp* TkRootInterpreter() { return rootInterp; }

bool ImportTkinter() {
    ScriptLock lock;
    PyObject* tkinter = PyImport_ImportModule("tkinter");
    if (tkinter == nullptr) {
        if (!PyErr_Occurred()) ShowStartFailure(10);
        return false;
    }
    Py_XSETREF(tkinterModule, tkinter);
    PyObject* sys = PyImport_ImportModule("sys");
    if (sys == nullptr) {
        Py_CLEAR(tkinterModule);
        if (!PyErr_Occurred()) ShowStartFailure(11);
        return false;
    }
    // A single text, not a list: the program's own name for Tk.
    PyObject* argv = PyUnicode_FromString("Sonabelle");
    if (argv != nullptr) PyObject_SetAttrString(sys, "argv", argv);
    Py_XDECREF(argv);
    Py_DECREF(sys);
    // Catches both a text that could not be made and a failed assignment; with the module dropped,
    // InitTkRoot then refuses.
    if (PyErr_Occurred()) {
        Py_CLEAR(tkinterModule);
        return false;
    }
    return true;
}

bool InitTkRoot() {
    ScriptLock lock;
    if (tkinterModule == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, WithSupportSuffix("Could not initialize tkinter (1)").c_str());
        return false;
    }
    if (tkRoot != nullptr) return true;
    PyObject* module = shellScriptingHooks().ScriptModule();
    if (module == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "the module 'sonabelle' is not loaded");
        return false;
    }
    if (!SetReportCallbackException(module) || !MakeRoot()) return false;
    PyObject* withdrawn = PyObject_CallMethod(tkRoot, "withdraw", nullptr);
    Py_XDECREF(withdrawn);
    if (withdrawn == nullptr) return false;
    PyObject* styled = PyObject_CallMethod(module, "_ttk_style_init", nullptr);
    Py_XDECREF(styled);
    return !PyErr_Occurred();
}

void ReleaseTkinter() {
    ScriptLock lock;
    Py_CLEAR(tkinterModule);
    // The gate's command is deleted through the root, so this has to come before the root is
    // released.
    if (tkRoot != nullptr) RemoveTkHandlerGate(tkRoot);
    rootInterp = nullptr;
    Py_CLEAR(tkRoot);
}

void QuitTkMainLoop() {
    PyObject* root = TkRoot();
    if (root == nullptr) return;
    // Set before any window is destroyed, so that code running while the waits unwind can see the
    // quit and start no further dialog.
    quitting = true;
    ScriptLock lock;
    SetAsidePendingError asideError;
    // Innermost first; each wait ends as the handlers unwind.
    for (auto window = dialogRuns.rbegin(); window != dialogRuns.rend(); ++window) {
        // Goes through tkinter, not straight to Tcl from C, because destroying a window can run
        // Python callbacks. Tk ignores a path that names no window, so a box already gone does no
        // harm.
        PyObject* destroyed = PyObject_CallMethod(root, "call", "(ss)", "destroy", window->c_str());
        Py_XDECREF(destroyed);
        PyErr_Clear();
    }
    PyObject* result = PyObject_CallMethod(root, "quit", nullptr);
    Py_XDECREF(result);
    PyErr_Clear();
}

bool TkMainLoopQuitting() { return quitting; }

TkDialogRun::TkDialogRun(std::string window) : window_(std::move(window)) { dialogRuns.push_back(window_); }

TkDialogRun::~TkDialogRun() {
    // Searches from the innermost end, since nested runs may share a window name.
    // std::next(found).base() is the forward iterator to the same element: with a, b, a the last
    // a, at index 2, is erased and the first stays.
    const auto found = std::find(dialogRuns.rbegin(), dialogRuns.rend(), window_);
    if (found != dialogRuns.rend()) dialogRuns.erase(std::next(found).base());
}

void RunTkMainLoop() {
    if (tkRoot == nullptr || tkinterModule == nullptr) return;
    // Document access is given up before the interpreter lock is taken, and taken back only after
    // the inner scope has released that lock, so this thread does not wait for the document while
    // holding the interpreter.
    view::scriptingHooks().EndUiCommand();
    {
        ScriptLock lock;
        PyObject* result = PyObject_CallMethod(tkRoot, "mainloop", nullptr);
        Py_XDECREF(result);
        if (result == nullptr) {
            if (PyErr_ExceptionMatches(PyExc_SystemExit)) {
                PyErr_Clear();
            } else {
                shellScriptingHooks().ReportScriptError(nullptr, 0);
            }
        }
    }
    // Dialogs of the shut-down are shown again.
    quitting = false;
    view::scriptingHooks().BeginUiCommand();
}

void UpdateTkIdleTasks() { CallWindowMethod(tkRoot, "update_idletasks", nullptr); }

void GetTkWindowRect(PyObject* window, TkWindowRect* rect) {
    // A null window leaves the caller's rectangle as it was; a failed call leaves it at its
    // default value.
    if (window == nullptr) return;
    *rect = TkWindowRect{};
    ScriptLock lock;
    SetAsidePendingError asideError;
    PyObject* geometry = PyObject_CallMethod(window, "geometry", nullptr);
    const char* text = geometry == nullptr ? nullptr : PyUnicode_AsUTF8(geometry);
    if (text != nullptr) *rect = TkWindowRectFromGeometry(text);
    Py_XDECREF(geometry);
}

void SetTkWindowRect(PyObject* window, const TkWindowRect& rect) {
    CallWindowMethod(window, "geometry", "s", TkGeometryFromRect(rect).c_str());
}

void MoveTkWindow(PyObject* window, int32_t left, int32_t top) {
    CallWindowMethod(window, "geometry", "s", TkGeometryForPosition(left, top).c_str());
}

void ShowTkWindow(PyObject* window, bool show) {
    CallWindowMethod(window, show ? "deiconify" : "withdraw", nullptr);
}

void LiftTkWindow(PyObject* window) { CallWindowMethod(window, "lift", nullptr); }

void SetTkWindowTopmost(PyObject* window, bool on) {
    CallWindowMethod(window, "attributes", "si", "-topmost", on ? 1 : 0);
}

// Reads the current size and sets it as both limits: at 300 by 200, maxsize and minsize become 300
// by 200 and the user cannot resize. Tk reports 1 by 1 for a window it has not laid out yet, so
// the layout has to be settled first.
void FixTkWindowSize(PyObject* window) {
    if (window == nullptr) return;
    ScriptLock lock;
    long width = 0;
    long height = 0;
    {
        SetAsidePendingError asideError;
        width = WindowInteger(window, "winfo_width");
        height = WindowInteger(window, "winfo_height");
    }
    CallWindowMethod(window, "maxsize", "ll", width, height);
    CallWindowMethod(window, "minsize", "ll", width, height);
}
