/*
 * Shows alerts as Tk message boxes through the embedded interpreter and rings Tk's bell, handing
 * both to the standard error backend when there is no root. RunModal turns the button set into a
 * Tk box type, blocks inside the Tk call until the box is answered, and maps the answer word back
 * to a button number.
 */
#include <Python.h>

#include "shell/tk_alert_backend.h"

#include "os/tk_message_box.h"
#include "shell/script_lock.h"
#include "shell/tk_host.h"

namespace {

PyObject* PythonText(const std::u16string& text) {
    // -1 fixes the byte order as little-endian, so a leading byte order mark stays in the text;
    // with "replace" an unpaired surrogate becomes U+FFFD instead of failing the call.
    int littleEndian = -1;
    return PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text.data()),
                                 static_cast<Py_ssize_t>(text.size() * sizeof(char16_t)), "replace",
                                 &littleEndian);
}

}  // namespace

int TkAlertBackend::RunModal(const AlertRequest& request) {
    const MessageBoxType* type = MessageBoxTypeForButtons(request.buttons);
    // Once the program quits, a box would hold the loop that has to return.
    if (TkRoot() == nullptr || type == nullptr || TkMainLoopQuitting()) return withoutTk_.RunModal(request);
    // Tk's box over the root; its window is destroyed at a quit.
    TkDialogRun run(".__tk__messagebox");
    ScriptLock lock;
    PyObject* title = PythonText(request.title);
    PyObject* message = PythonText(request.message);
    PyObject* detail = PythonText(request.informativeText);
    PyObject* answer = nullptr;
    if (title != nullptr && message != nullptr && detail != nullptr) {
        answer = PyObject_CallMethod(TkRoot(), "call", "(ssssssOsOsO)", "tk_messageBox", "-type", type->type,
                                     "-icon", MessageBoxIcon(request.icon), "-title", title, "-message", message,
                                     "-detail", detail);
    }
    const char* answerText = answer == nullptr ? nullptr : PyUnicode_AsUTF8(answer);
    // The answer's text is memory of the answer object, so it is read before that reference is
    // dropped; it is null when the call failed.
    const int chosen = MessageBoxButtonOfAnswer(*type, answerText, request.buttons.size());
    if (answer == nullptr) PyErr_Clear();
    Py_XDECREF(answer);
    Py_XDECREF(title);
    Py_XDECREF(message);
    Py_XDECREF(detail);
    return chosen;
}

void TkAlertBackend::Bell() {
    if (TkRoot() == nullptr) {
        withoutTk_.Bell();
        return;
    }
    ScriptLock lock;
    PyObject* result = PyObject_CallMethod(TkRoot(), "bell", nullptr);
    if (result == nullptr) PyErr_Clear();
    Py_XDECREF(result);
}
