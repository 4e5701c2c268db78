/*
 * Implements the calls that the script windows' Python code makes back into the program: a window
 * is registered by its handle and forgotten when it closes, a key typed in it is turned into a key
 * for the view, and an exception caught by Tk is reported and stops its RipScript. A key passes
 * through a fixed chain: the widget's class and, where it matters, its state settle whether a
 * space may pass, then the event's numbers are read, and the outcome is queued. When Tk or an
 * attribute lookup fails, the Python error is replaced by an internal one whose bracketed number
 * tells the step. The method table at the end ties the functions to their Python names.
 */
#include <Python.h>

#include "scripting/script_module_functions.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/folders.h"
#include "scripting/ripscript_runs.h"
#include "scripting/script_error_report.h"
#include "scripting/script_objects.h"
#include "scripting/script_runtime.h"
#include "scripting/script_text.h"
#include "scripting/script_window_keys.h"
#include "scripting/script_windows.h"
#include "shell/tk_host.h"

namespace {

// Texts read from Tk for the key rules are at most this long.
constexpr size_t kMaxWidgetText = 255;

// The handlers return this result directly as their own null, so raising and leaving fit in one
// statement.
PyObject* RaiseInternal(const char* body) { return RaiseInternalError(PyExc_RuntimeError, body); }

// The module's class "Window" (a new reference), or null.
PyObject* WindowClass() {
    PyObject* module = ScriptModuleObject();
    PyObject* windowClass = module == nullptr ? nullptr : PyObject_GetAttrString(module, "Window");
    // A missing module or class leaves no Python error behind; the callers raise their own
    // numbered error instead.
    if (windowClass == nullptr) PyErr_Clear();
    return windowClass;
}

PyObject* PixelScale(PyObject*, PyObject*) { return PyFloat_FromDouble(1.0); }

PyObject* RipScriptsFolderOfScripts(PyObject*, PyObject*) {
    Text16 path[kPathCapacity];
    return ScriptStringOfText(Text16View(RipScriptsFolderPath(path, u"")));
}

// Asks the module's `_traceback_scriptname` which script the traceback belongs to, then makes the
// exception the current one again for the report. It returns None afterwards, so the failure does
// not travel on into Tk.
PyObject* ReportCallbackException(PyObject*, PyObject* args) {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    if (!PyArg_ParseTuple(args, "OOO", &type, &value, &traceback)) return nullptr;
    std::u16string scriptName;
    if (PyObject* module = ScriptModuleObject()) {
        // Whatever error the lookup or the conversion leaves is cleared below, so it cannot be
        // mixed up with the exception that is being reported.
        PyObject* name = PyObject_CallMethod(module, "_traceback_scriptname", "(O)", traceback);
        scriptName = TextOfScriptString(name);
        Py_XDECREF(name);
        PyErr_Clear();
    }
    // PyErr_Restore takes over a reference to each part, while the argument parser only lent them,
    // hence the new references. A traceback of None becomes null, which is how the interpreter
    // marks its absence.
    PyErr_Restore(Py_NewRef(type), Py_NewRef(value), traceback == Py_None ? nullptr : Py_NewRef(traceback));
    ReportScriptError(scriptName.c_str(), 0);
    // The RipScript whose code failed, else the one the access belongs to.
    StopRipScript(RipScriptIdByFolder(scriptName.c_str()));
    Py_RETURN_NONE;
}

// An event from a widget that is not a Window passes without an error: a Tk binding on a toplevel
// also fires for the widgets inside it.
PyObject* CloseHandler(PyObject*, PyObject* event) {
    if (TkinterModule() == nullptr) return RaiseInternal("tkinter is not initialized");
    PyObject* widget = PyObject_GetAttrString(event, "widget");
    if (widget == nullptr) {
        PyErr_Clear();
        return RaiseInternal("Error closing window (1)");
    }
    PyObject* windowClass = WindowClass();
    if (windowClass == nullptr) {
        Py_DECREF(widget);
        return RaiseInternal("Error closing window (2)");
    }
    // The answer is 1, 0 or -1; both references are released before the -1 case leaves with the
    // error already raised.
    const int isWindow = PyObject_IsInstance(widget, windowClass);
    if (isWindow == 1) ForgetScriptWindow(widget);
    Py_DECREF(windowClass);
    Py_DECREF(widget);
    if (isWindow < 0) return nullptr;
    Py_RETURN_NONE;
}

// The handle is parsed as a plain object so that a wrong type gets this function's own message
// instead of the parser's.
PyObject* AddWindow(PyObject*, PyObject* args) {
    PyObject* handle = nullptr;
    const char* sides = nullptr;
    int option = 0;
    PyObject* window = nullptr;
    if (!PyArg_ParseTuple(args, "OspO", &handle, &sides, &option, &window)) return nullptr;
    const char* handleText = PyUnicode_Check(handle) ? PyUnicode_AsUTF8(handle) : nullptr;
    if (handleText == nullptr) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, "_add_window parameter 1 must be a string");
        return nullptr;
    }
    PyObject* windowClass = WindowClass();
    if (windowClass == nullptr) return RaiseInternal("Error adding window (1)");
    const int isWindow = PyObject_IsInstance(window, windowClass);
    Py_DECREF(windowClass);
    if (isWindow < 0) return nullptr;
    if (isWindow == 0) {
        PyErr_SetString(PyExc_TypeError, "_add_window parameter 2 must be a Window");
        return nullptr;
    }
    // Base 16 also accepts a leading 0x: "0x1a2b" gives 6699.
    const uint64_t windowId = std::strtoull(handleText, nullptr, 16);
    AddScriptWindow(windowId, sides, option != 0, window);
    Py_RETURN_NONE;
}

// A text that Tk gave for the key rules; not ok when the call failed, gave
// no string or too long a one, with the error of that step raised.
struct WidgetText {
    std::u16string text;
    // Callers test this and not the text, since an empty text can be a real answer.
    bool ok = false;
};

// Only borrows the answer, which may be null; SpacePolicy releases it afterwards in either case.
WidgetText ReadWidgetText(PyObject* answer, const char* callStep, const char* typeStep, const char* lengthStep) {
    if (answer == nullptr) {
        PyErr_Clear();
        RaiseInternal(callStep);
        return {};
    }
    if (!PyUnicode_Check(answer)) {
        RaiseInternal(typeStep);
        return {};
    }
    std::u16string text = TextOfScriptString(answer);
    if (text.size() > kMaxWidgetText) {
        RaiseInternal(lengthStep);
        return {};
    }
    return {std::move(text), true};
}

// Whether a space typed in the widget reaches the view; null result with an
// error raised when Tk could not say.
std::optional<bool> SpacePolicy(PyObject* widget) {
    PyObject* classAnswer = PyObject_CallMethod(widget, "winfo_class", nullptr);
    const WidgetText widgetClass = ReadWidgetText(classAnswer, "Error handling key event (2)",
                                                  "Error handling key event (2a)", "Error handling key event (2b)");
    Py_XDECREF(classAnswer);
    if (!widgetClass.ok) return std::nullopt;
    const std::string className = U16ToUtf8(widgetClass.text);
    // Classes whose rule ignores the state are settled here; a widget without a `state` option
    // would fail the query below.
    if (!SpaceDependsOnWidgetState(className)) return SpaceReachesView(className, "");
    PyObject* state = PyObject_CallMethod(widget, "cget", "s", "state");
    if (state == nullptr) {
        PyErr_Clear();
        RaiseInternal("Error handling key event (3)");
        return std::nullopt;
    }
    // Tk may answer with a Tcl object instead of a string, so the value goes through str() first.
    // If that fails, the null is reported as step 3a.
    PyObject* stateText = PyObject_Str(state);
    Py_DECREF(state);
    const WidgetText widgetState = ReadWidgetText(stateText, "Error handling key event (3a)",
                                                  "Error handling key event (3b)", "Error handling key event (3c)");
    Py_XDECREF(stateText);
    if (!widgetState.ok) return std::nullopt;
    return SpaceReachesView(className, U16ToUtf8(widgetState.text));
}

// An integer attribute of the event, or null with the step's error raised.
std::optional<long> EventNumber(PyObject* event, const char* name, const char* step) {
    PyObject* attribute = PyObject_GetAttrString(event, name);
    // A missing attribute, one that is not an int and one too large for a long all become -1, so
    // the test below covers them together. Negative numbers are refused with them.
    const long value = attribute != nullptr && PyLong_Check(attribute) ? PyLong_AsLong(attribute) : -1;
    Py_XDECREF(attribute);
    if (attribute == nullptr || value < 0 || PyErr_Occurred()) {
        PyErr_Clear();
        RaiseInternal(step);
        return std::nullopt;
    }
    return value;
}

// The space policy, the keysym and the state are all read before anything is queued, so a failure
// at any step queues nothing.
PyObject* KeyHandler(PyObject*, PyObject* event) {
    if (TkinterModule() == nullptr) return RaiseInternal("tkinter is not initialized");
    PyObject* widget = PyObject_GetAttrString(event, "widget");
    if (widget == nullptr) {
        PyErr_Clear();
        return RaiseInternal("Error handling key event (1)");
    }
    const std::optional<bool> spaceAllowed = SpacePolicy(widget);
    Py_DECREF(widget);
    if (!spaceAllowed) return nullptr;
    const std::optional<long> keysym = EventNumber(event, "keysym_num", "Error handling key event (4)");
    if (!keysym) return nullptr;
    const std::optional<long> state = EventNumber(event, "state", "Error handling key event (5)");
    if (!state) return nullptr;
    QueueViewKey(ViewKeyForScriptWindowKey(static_cast<uint32_t>(*keysym), static_cast<uint32_t>(*state),
                                           *spaceAllowed));
    Py_RETURN_NONE;
}

// The flags decide what arrives as the second parameter: the argument itself for METH_O, a tuple
// for METH_VARARGS, null for METH_NOARGS. A flag and its function must change together.
PyMethodDef moduleFunctions[] = {
    {"pixel_scale", PixelScale, METH_NOARGS, ":rtype: float"},
    {"_close_handler", CloseHandler, METH_O, nullptr},
    {"_key_handler", KeyHandler, METH_O, nullptr},
    {"_add_window", AddWindow, METH_VARARGS, nullptr},
    {"_ripscripts_folder", RipScriptsFolderOfScripts, METH_NOARGS, nullptr},
    {"_report_callback_exception", ReportCallbackException, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyMethodDef* ScriptModuleFunctions() { return moduleFunctions; }
