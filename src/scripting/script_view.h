#pragma once
// The script type `sonabelle.View`: a RipScript's handle on the main view.
// Through it a script takes and gives back the control of the view (which
// decides whether its pointer and key bindings fire), binds its functions
// to the view's events, sets the spotlight the view draws over the notes
// while the script has control, reads the visible time span and reads or
// changes the Rip shown.
//
// Main thread, inside the running RipScript's document access, with the
// interpreter lock held.

#include <Python.h>

#include <cstdint>

struct ViewScriptObject {
    PyObject_HEAD
    uint32_t number;  // the view's number: 0 the main view, the only one; INT_MAX unset
};

// The type record; FillViewScriptType sets it up and fills the View row of
// the type table.
PyTypeObject* ViewScriptType();
void FillViewScriptType();

// False with RuntimeError "View not found (1)" for no View, "(2)" for an
// unset number and "(3)" for any view but the main one.
bool CheckViewObject(PyObject* object);
