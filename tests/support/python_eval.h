#pragma once
// Runs Python code for a test, in a fresh namespace that holds the builtins
// and the given names. The caller holds the interpreter lock.

#include <Python.h>

#include <string>
#include <utility>
#include <vector>

// The repr of the value of `result` when the code sets it, "" when it does
// not, or the error as "TypeName: message".
inline std::string EvaluatePython(const std::string& code,
                                  const std::vector<std::pair<const char*, PyObject*>>& names) {
    PyObject* globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    for (const auto& [name, value] : names) PyDict_SetItemString(globals, name, value ? value : Py_None);
    PyObject* ran = PyRun_String(code.c_str(), Py_file_input, globals, globals);
    std::string answer;
    if (ran == nullptr) {
        PyObject *type, *value, *traceback;
        PyErr_Fetch(&type, &value, &traceback);
        PyErr_NormalizeException(&type, &value, &traceback);
        PyObject* text = PyObject_Str(value);
        answer = std::string(reinterpret_cast<PyTypeObject*>(type)->tp_name) + ": " +
                 (text != nullptr ? PyUnicode_AsUTF8(text) : "?");
        Py_XDECREF(text);
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
    } else if (PyObject* result = PyDict_GetItemString(globals, "result")) {
        PyObject* text = PyObject_Repr(result);
        answer = PyUnicode_AsUTF8(text);
        Py_DECREF(text);
    }
    Py_XDECREF(ran);
    Py_DECREF(globals);
    return answer;
}
