/*
 * Sets up and tears down the head that item objects share, and raises errors whose texts get a
 * suffix from the shared error texts. The raising helpers answer null so that a method can return
 * their result directly.
 */
#include <Python.h>

#include "scripting/script_objects.h"

#include <cmath>
#include <string>

#include "shell/script_error_texts.h"

PyObject* AllocScriptObject(PyTypeObject* type, const char* typeName) {
    PyObject* object = type->tp_alloc(type, 0);
    if (object == nullptr) {
        // The allocator has already set its own error; it is cleared so that the one with the
        // support suffix takes its place.
        PyErr_Clear();
        return RaiseInternalError(PyExc_MemoryError, std::string("Failed to allocate a ") + typeName + " object");
    }
    ScriptObjectHead* head = HeadOf(object);
    head->owner = nullptr;
    head->index = kItemNotSet;
    head->progress = kProgressNotSet;
    head->weakList = nullptr;
    return object;
}

void ReleaseScriptObjectHead(PyObject* object) {
    ScriptObjectHead* head = HeadOf(object);
    // Done while the owner is still held, so a weak-reference callback runs before the head is
    // taken apart.
    if (head->weakList != nullptr) PyObject_ClearWeakRefs(object);
    Py_CLEAR(head->owner);
}

bool CheckFiniteNumber(double value, const char* name) {
    if (std::isfinite(value)) return true;
    PyErr_Format(PyExc_ValueError, "'%s' must be a finite number", name);
    return false;
}

PyObject* RaiseInternalError(PyObject* type, std::string_view body) {
    PyErr_SetString(type, WithSupportSuffix(body).c_str());
    return nullptr;
}

PyObject* RaiseCommandFailure(PyObject* type, std::string_view body) {
    PyErr_SetString(type, WithCommandFailureSuffix(body).c_str());
    return nullptr;
}

PyObject* RaiseRipDataError(PyObject* type, std::string_view body) {
    PyErr_SetString(type, WithRipDataSuffix(body).c_str());
    return nullptr;
}
