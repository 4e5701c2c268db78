#pragma once
// Attribute access for script objects that take attributes of the user's
// own beside their built-in ones (the host object, notes): the built-in
// lookup first, then the object's attribute dictionary. The word names the
// object in messages ("sonabelle", "note").

struct _object;
using PyObject = _object;

// A new reference, or null with TypeError "attribute name must be a string"
// or AttributeError "'<word>' object has no attribute '<name>'".
PyObject* ScriptGetAttr(PyObject* object, PyObject* name, PyObject* attributes, const char* word);

// Stores (value) or deletes (null value) an attribute: built-in attributes
// keep their own rules and cannot be deleted ("A <word>'s <name> cannot be
// deleted"); any other name lives in the dictionary. 0, or -1 with an error.
int ScriptSetAttr(PyObject* object, PyObject* name, PyObject* value, PyObject* attributes, const char* word);
