/*
 * Asks the script module's _autocompletions for candidates at a text position and hands them out
 * as plain C strings. ScriptAutoComplete takes the script lock, TakeAnswer unpacks the returned
 * tuple into static buffers, and the pointers handed out lead into those buffers. A failed call or
 * malformed answer raises a counter that a good answer resets; at two, later calls return before
 * they take the lock.
 */
#include <Python.h>

#include "scripting/script_autocomplete.h"

#include <string>

#include "scripting/script_error_report.h"
#include "scripting/script_runtime.h"
#include "shell/script_lock.h"
#include "shell/support_address.h"

namespace {

constexpr int kFailuresBeforeSwitchOff = 2;
constexpr char kSeparator = '\x01';

int failuresInARow = 0;
std::string candidates;       // owned by the bridge, replaced at each call
std::string detailsBuffer;
bool haveCandidates = false;

void RaiseSwitchedOff() {
    const std::string text =
        std::string("The auto-complete feature is experiencing difficulties and needs to be switched off "
                    "(restart Sonabelle to re-enable).\n\nTo help us fix the problem, please email a copy of "
                    "the RipScript to ") +
        kSupportAddress + " detailing what you were typing at the time this error occurred.";
    PyErr_SetString(PyExc_RuntimeError, text.c_str());
}

// Copies a string item into the buffer; false (buffer emptied) otherwise.
bool CopyText(PyObject* item, std::string& buffer) {
    buffer.clear();
    buffer.shrink_to_fit();
    Py_ssize_t size = 0;
    const char* text = PyUnicode_Check(item) ? PyUnicode_AsUTF8AndSize(item, &size) : nullptr;
    // The error is cleared so that an item that is no string, or cannot be encoded, leaves nothing
    // pending in the interpreter.
    if (text == nullptr) {
        PyErr_Clear();
        return false;
    }
    buffer.assign(text, static_cast<size_t>(size));
    return true;
}

// Expects typed length, candidates and details. A wrong shape or number fails the answer; a text
// item that cannot be copied only leaves its buffer empty.
bool TakeAnswer(PyObject* answer, int32_t* typedLength) {
    if (!PyTuple_Check(answer) || PyTuple_GET_SIZE(answer) != 3) return false;
    const long typed = PyLong_AsLong(PyTuple_GET_ITEM(answer, 0));
    if (typed == -1 && PyErr_Occurred()) return false;
    *typedLength = static_cast<int32_t>(typed);
    haveCandidates = CopyText(PyTuple_GET_ITEM(answer, 1), candidates);
    if (CopyText(PyTuple_GET_ITEM(answer, 2), detailsBuffer) && !detailsBuffer.empty()) {
        // Details joined as a, 0x01, b end up as a, zero, b, zero, zero.
        for (char& unit : detailsBuffer) {
            if (unit == kSeparator) unit = '\0';
        }
        detailsBuffer.append(2, '\0');
    }
    return true;
}

}  // namespace

const char* ScriptAutoComplete(const char* text, int32_t line, int32_t column, int32_t* typedLength,
                               const char** details) {
    *details = nullptr;
    // A module that is not there yet is not counted as a failure.
    if (failuresInARow >= kFailuresBeforeSwitchOff || ScriptModuleObject() == nullptr) return nullptr;
    ScriptLock lock;
    PyObject* environment = AutoCompleteEnvironment() != nullptr ? AutoCompleteEnvironment() : Py_None;
    // The host goes along: a RipScript's module sees it as `sonabelle`.
    PyObject* host = ScriptHostObject() != nullptr ? ScriptHostObject() : Py_None;
    PyObject* answer = PyObject_CallMethod(ScriptModuleObject(), "_autocompletions", "OsIIO", environment, text,
                                           static_cast<unsigned>(line), static_cast<unsigned>(column), host);
    const bool taken = answer != nullptr && TakeAnswer(answer, typedLength);
    Py_XDECREF(answer);
    if (!taken) {
        // The first failure stays silent; the second in a row is reported once, with the
        // switch-off text in place of the original error.
        PyErr_Clear();
        if (++failuresInARow >= kFailuresBeforeSwitchOff) {
            RaiseSwitchedOff();
            ReportScriptError(nullptr, 0);
        }
        return nullptr;
    }
    failuresInARow = 0;
    *details = detailsBuffer.empty() ? nullptr : detailsBuffer.c_str();
    return haveCandidates && !candidates.empty() ? candidates.c_str() : nullptr;
}
