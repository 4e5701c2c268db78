#include <Python.h>

#include "shell/tk_alert_backend.h"

#include <array>
#include <cstring>
#include <string_view>

#include "shell/script_lock.h"
#include "shell/tk_host.h"

namespace {

// The button sets that tk_messageBox offers, with the answers Tk gives for
// each button in order.
struct MessageBoxType {
    const char* type;
    std::array<std::u16string_view, 3> labels;
    std::array<const char*, 3> answers;
};

constexpr std::array<MessageBoxType, 4> kMessageBoxTypes{{
    {"ok", {u"OK"}, {"ok"}},
    {"okcancel", {u"OK", u"Cancel"}, {"ok", "cancel"}},
    {"yesno", {u"Yes", u"No"}, {"yes", "no"}},
    {"yesnocancel", {u"Yes", u"No", u"Cancel"}, {"yes", "no", "cancel"}},
}};

const MessageBoxType* TypeForButtons(const std::vector<std::u16string>& buttons) {
    for (const MessageBoxType& type : kMessageBoxTypes) {
        size_t count = 0;
        while (count < type.labels.size() && !type.labels[count].empty()) ++count;
        if (count != buttons.size()) continue;
        bool same = true;
        for (size_t i = 0; i < count; ++i) same = same && buttons[i] == type.labels[i];
        if (same) return &type;
    }
    return nullptr;
}

PyObject* PythonText(const std::u16string& text) {
    int littleEndian = -1;
    return PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text.data()),
                                 static_cast<Py_ssize_t>(text.size() * sizeof(char16_t)), "replace",
                                 &littleEndian);
}

// The index of the button whose answer Tk gave; the last button (declined)
// when the box failed or answered something else.
int ButtonOfAnswer(const MessageBoxType& type, PyObject* answer, size_t buttonCount) {
    const char* text = answer == nullptr ? nullptr : PyUnicode_AsUTF8(answer);
    for (size_t i = 0; text != nullptr && i < buttonCount; ++i) {
        if (std::strcmp(text, type.answers[i]) == 0) return static_cast<int>(i);
    }
    return static_cast<int>(buttonCount) - 1;
}

}  // namespace

int TkAlertBackend::RunModal(const AlertRequest& request) {
    const MessageBoxType* type = TypeForButtons(request.buttons);
    if (TkRoot() == nullptr || type == nullptr) return withoutTk_.RunModal(request);
    ScriptLock lock;
    PyObject* title = PythonText(request.title);
    PyObject* message = PythonText(request.message);
    PyObject* detail = PythonText(request.informativeText);
    PyObject* answer = nullptr;
    if (title != nullptr && message != nullptr && detail != nullptr) {
        const char* icon = request.icon == AlertIcon::Critical ? "error" : "info";
        answer = PyObject_CallMethod(TkRoot(), "call", "(ssssssOsOsO)", "tk_messageBox", "-type", type->type,
                                     "-icon", icon, "-title", title, "-message", message, "-detail", detail);
    }
    const int chosen = ButtonOfAnswer(*type, answer, request.buttons.size());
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
