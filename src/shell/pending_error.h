#pragma once
// For the lifetime of one Tk operation, with the interpreter lock held: puts
// aside the interpreter error that was pending before it and, at the end,
// discards the operation's own error and restores the earlier one.

#include <Python.h>

class SetAsidePendingError {
public:
    SetAsidePendingError() { PyErr_Fetch(&type_, &value_, &traceback_); }
    ~SetAsidePendingError() {
        PyErr_Clear();
        PyErr_Restore(type_, value_, traceback_);
    }
    SetAsidePendingError(const SetAsidePendingError&) = delete;
    SetAsidePendingError& operator=(const SetAsidePendingError&) = delete;

private:
    PyObject* type_ = nullptr;
    PyObject* value_ = nullptr;
    PyObject* traceback_ = nullptr;
};
