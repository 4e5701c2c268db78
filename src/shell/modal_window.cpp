/*
 * Runs Tk commands through the Python root object and builds dialogs and sheets on top of them.
 * CallWords does the work of both TkCall forms: words become a Python tuple, the result becomes
 * UTF-8 text, and a failure becomes an empty optional, so callers choose their own fallback. A
 * ModalWindow is created withdrawn, filled by its owner with widgets, variables and commands, then
 * shown by RunModal or BeginSheet through the shared Show. End stores the code and destroys the
 * window, which is what lets RunModal's wait return.
 */
#include <Python.h>

#include "shell/modal_window.h"

#include <tcl.h>

#include <algorithm>

#include "shell/pending_error.h"
#include "shell/script_lock.h"
#include "shell/tk_commands.h"
#include "shell/tk_host.h"
#include "view/scripting_hooks.h"

namespace {

std::string Utf8OfObject(PyObject* object) {
    // Both branches yield a reference owned here, so the single release below fits either.
    PyObject* text = PyUnicode_Check(object) ? (Py_INCREF(object), object) : PyObject_Str(object);
    std::string answer;
    Py_ssize_t size = 0;
    const char* bytes = text == nullptr ? nullptr : PyUnicode_AsUTF8AndSize(text, &size);
    // The bytes belong to the Python string, so they are copied before it is released. A failed
    // conversion leaves the answer empty.
    if (bytes != nullptr) answer.assign(bytes, static_cast<size_t>(size));
    Py_XDECREF(text);
    return answer;
}

// Tk answers lists (a list box's selection) as tuples.
std::string Utf8OfResult(PyObject* result) {
    if (!PyTuple_Check(result)) return Utf8OfObject(result);
    std::string answer;
    for (Py_ssize_t i = 0; i < PyTuple_Size(result); ++i) {
        if (i > 0) answer += ' ';
        // The tuple keeps its items; the reference is only borrowed and must not be released. A
        // selection ("0", "2") is answered as "0 2".
        answer += Utf8OfObject(PyTuple_GetItem(result, i));
    }
    return answer;
}

// Each word arrives in Tcl as one argument, so titles with spaces or brackets need no quoting.
template <typename Words>
std::optional<std::string> CallWords(const Words& words) {
    if (TkRoot() == nullptr) return std::nullopt;
    ScriptLock lock;
    // Declared after the lock and so destroyed before it: the earlier error is restored while the
    // interpreter lock is still held.
    SetAsidePendingError aside;
    PyObject* arguments = PyTuple_New(static_cast<Py_ssize_t>(std::size(words)));
    if (arguments == nullptr) return std::nullopt;
    Py_ssize_t index = 0;
    for (std::string_view word : words) {
        // Invalid UTF-8 turns into replacement characters and does not fail the call.
        PyObject* text = PyUnicode_DecodeUTF8(word.data(), static_cast<Py_ssize_t>(word.size()), "replace");
        if (text == nullptr) {
            Py_DECREF(arguments);
            return std::nullopt;
        }
        // The tuple takes over the reference, so the text is not released here; releasing the
        // tuple releases it too.
        PyTuple_SET_ITEM(arguments, index++, text);
    }
    PyObject* call = PyObject_GetAttrString(TkRoot(), "call");
    PyObject* result = call == nullptr ? nullptr : PyObject_CallObject(call, arguments);
    Py_XDECREF(call);
    Py_DECREF(arguments);
    if (result == nullptr) return std::nullopt;
    std::string answer = Utf8OfResult(result);
    Py_DECREF(result);
    return answer;
}

std::string& ParentWindow() {
    static std::string path = ".";
    return path;
}

// A Tcl name made from the window's path: "sonabelle.dialog.name".
std::string NameOf(const std::string& path, std::string_view name) {
    return "sonabelle" + path + "." + std::string(name);
}

}  // namespace

std::optional<std::string> TkCall(std::initializer_list<std::string_view> words) { return CallWords(words); }

std::optional<std::string> TkCall(const std::vector<std::string>& words) { return CallWords(words); }

void SetDialogParentWindow(std::string path) { ParentWindow() = std::move(path); }

const std::string& DialogParentWindow() { return ParentWindow(); }

UiCommandBracket::UiCommandBracket() { view::scriptingHooks().BeginUiCommand(); }

UiCommandBracket::~UiCommandBracket() { view::scriptingHooks().EndUiCommand(); }

ModalWindow::ModalWindow(std::string path, std::string_view title) : path_(std::move(path)) {
    // Destroying a window that does not exist is no error in Tk, while making a toplevel on a
    // taken path is.
    TkCall({"destroy", path_});
    TkCall({"toplevel", path_});
    TkCall({"wm", "withdraw", path_});
    TkCall({"wm", "title", path_, title});
    TkCall({"wm", "resizable", path_, "0", "0"});
}

// The window goes first, so no widget is left that uses the variables and commands removed after
// it. After End it is normally gone already.
ModalWindow::~ModalWindow() {
    if (IsOpen()) TkCall({"destroy", path_});
    for (const std::string& variable : variables_) TkCall({"unset", "-nocomplain", variable});
    if (Tcl_Interp* interp = TkRootInterpreter()) {
        for (const std::string& command : commands_) DeleteTkCommand(interp, command.c_str());
    }
}

std::string ModalWindow::Widget(std::string_view name) const { return path_ + "." + std::string(name); }

std::string ModalWindow::Variable(std::string_view name) {
    std::string variable = "::" + NameOf(path_, name);
    // Path ".export" and name "rate" give "::sonabelle_export_rate". Asking again for the same
    // name answers the same variable and records it once.
    std::replace(variable.begin() + 2, variable.end(), '.', '_');
    if (std::find(variables_.begin(), variables_.end(), variable) == variables_.end()) {
        variables_.push_back(variable);
    }
    return variable;
}

std::string ModalWindow::Command(std::string_view name, std::function<void()> handler) {
    std::string command = NameOf(path_, name);
    // Without an interpreter nothing is registered, yet the name is still answered.
    if (Tcl_Interp* interp = TkRootInterpreter()) {
        CreateTkCommand(interp, command.c_str(), [handler = std::move(handler)](Tcl_Interp*, int, Tcl_Obj* const[]) {
            handler();
            return TCL_OK;
        });
        commands_.push_back(command);
    }
    return command;
}

std::string ModalWindow::AddOkCancelButtons(std::function<void()> ok, std::function<void()> cancel, bool okFirst) {
    const std::string buttons = Widget("buttons");
    const std::string okCommand = Command("ok", std::move(ok));
    const std::string cancelCommand = Command("cancel", std::move(cancel));
    TkCall({"frame", buttons});
    TkCall({"button", buttons + ".ok", "-text", "OK", "-width", "8", "-default", "active", "-command", okCommand});
    TkCall({"button", buttons + ".cancel", "-text", "Cancel", "-width", "8", "-command", cancelCommand});
    // OK is packed first either way, so it takes the outer edge of the chosen side: leftmost with
    // "left", rightmost with "right".
    TkCall({"pack", buttons + ".ok", buttons + ".cancel", "-side", okFirst ? "left" : "right", "-padx", "4"});
    // Bindings on a toplevel also see the keys of the widgets inside it, so these work wherever
    // the focus is in the window.
    TkCall({"bind", path_, "<Return>", okCommand});
    TkCall({"bind", path_, "<KP_Enter>", okCommand});
    TkCall({"bind", path_, "<Escape>", cancelCommand});
    // This replaces Tk's own closing, so the window stays until the cancel handler ends it.
    TkCall({"wm", "protocol", path_, "WM_DELETE_WINDOW", cancelCommand});
    return buttons;
}

bool ModalWindow::IsOpen() const { return TkCall({"winfo", "exists", path_}).value_or("0") == "1"; }

void ModalWindow::Show(bool sheet, std::string_view focus) {
    const std::string& parent = DialogParentWindow();
    const bool parentShown = TkCall({"winfo", "viewable", parent}).value_or("0") == "1";
    // A transient of a withdrawn window would stay withdrawn with it.
    if (parentShown) TkCall({"wm", "transient", path_, parent});
    if (sheet && parentShown) {
        // The requested width is only right once pending layout work has run.
        TkCall({"update", "idletasks"});
        const int width = std::stoi(TkCall({"winfo", "reqwidth", path_}).value_or("0"));
        const int parentLeft = std::stoi(TkCall({"winfo", "rootx", parent}).value_or("0"));
        const int parentTop = std::stoi(TkCall({"winfo", "rooty", parent}).value_or("0"));
        const int parentWidth = std::stoi(TkCall({"winfo", "width", parent}).value_or("0"));
        // A parent at 100, 800 wide, and a sheet of 300 give 100 + 250 = 350. A negative result
        // becomes 0, which keeps the left edge on the screen.
        const int left = std::max(0, parentLeft + (parentWidth - width) / 2);
        TkCall({"wm", "geometry", path_, "+" + std::to_string(left) + "+" + std::to_string(parentTop)});
        TkCall({"wm", "deiconify", path_});
    } else {
        TkCall({"::tk::PlaceWindow", path_, "widget", parent});
    }
    // Kept because End must name the same window and focus pair to undo this grab.
    focus_ = focus.empty() ? path_ : Widget(focus);
    TkCall({"::tk::SetFocusGrab", path_, focus_});
}

int ModalWindow::RunModal(std::string_view focus) {
    // Clears the code of an earlier run, which would otherwise be answered if this one is
    // destroyed without End.
    code_.reset();
    // Once the program quits, the wait would hold the loop that has to return.
    if (TkMainLoopQuitting()) return kCancelled;
    TkDialogRun run(path_);
    Show(false, focus);
    // Events are handled inside this wait, so the button handlers run here and one of them calls
    // End.
    TkCall({"tkwait", "window", path_});
    return code_.value_or(kCancelled);
}

void ModalWindow::BeginSheet(std::string_view focus) {
    code_.reset();
    Show(true, focus);
}

void ModalWindow::End(int code) {
    // Stored before the window is destroyed, since RunModal reads it as soon as its wait is over.
    code_ = code;
    if (!IsOpen()) return;
    TkCall({"::tk::RestoreFocusGrab", path_, focus_, "destroy"});
}
