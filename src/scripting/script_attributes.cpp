/*
 * Gets, stores and deletes attributes by trying the interpreter's generic access first and turning
 * to the caller's dictionary only when that fails with AttributeError. Other errors from the
 * generic access pass through unchanged. The dictionary may be null: reads then find nothing in
 * it, while storing or deleting a name the type does not define raises RuntimeError.
 */
#include <Python.h>

#include "scripting/script_attributes.h"

namespace {

// Both entry points check this first, because RaiseNoAttribute formats the name with %U, which
// needs a str.
bool CheckName(PyObject* name) {
    if (PyUnicode_Check(name)) return true;
    PyErr_SetString(PyExc_TypeError, "attribute name must be a string");
    return false;
}

void RaiseNoAttribute(const char* word, PyObject* name) {
    PyErr_Format(PyExc_AttributeError, "'%s' object has no attribute '%U'", word, name);
}

// True when the object's type defines the name (a method, member or
// property): such attributes follow the interpreter's own rules.
bool IsBuiltInAttribute(PyObject* object, PyObject* name) {
    return _PyType_Lookup(Py_TYPE(object), name) != nullptr;
}

}  // namespace

PyObject* ScriptGetAttr(PyObject* object, PyObject* name, PyObject* attributes, const char* word) {
    if (!CheckName(name)) return nullptr;
    PyObject* found = PyObject_GenericGetAttr(object, name);
    if (found != nullptr || !PyErr_ExceptionMatches(PyExc_AttributeError)) return found;
    PyErr_Clear();
    // The dictionary's answer is borrowed, hence the new reference on return; a lookup that itself
    // failed keeps its own error.
    found = attributes == nullptr ? nullptr : PyDict_GetItemWithError(attributes, name);
    if (found != nullptr) return Py_NewRef(found);
    if (!PyErr_Occurred()) RaiseNoAttribute(word, name);
    return nullptr;
}

int ScriptSetAttr(PyObject* object, PyObject* name, PyObject* value, PyObject* attributes, const char* word) {
    if (!CheckName(name)) return -1;
    if (PyObject_GenericSetAttr(object, name, value) == 0) return 0;
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    // A name the type defines never reaches the dictionary: a refused assignment keeps the generic
    // error, and only a deletion gets its own wording.
    if (IsBuiltInAttribute(object, name)) {
        if (value == nullptr) {
            PyErr_Clear();
            PyErr_Format(PyExc_AttributeError, "A %s's %U cannot be deleted", word, name);
        }
        return -1;
    }
    PyErr_Clear();
    if (attributes == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "attribute could not be set");
        return -1;
    }
    if (value != nullptr) {
        if (PyDict_SetItem(attributes, name, value) == 0) return 0;
        PyErr_Clear();
        PyErr_SetString(PyExc_RuntimeError, "attribute could not be set");
        return -1;
    }
    if (PyDict_DelItem(attributes, name) == 0) return 0;
    if (PyErr_ExceptionMatches(PyExc_KeyError)) {
        PyErr_Clear();
        RaiseNoAttribute(word, name);
    }
    return -1;
}
