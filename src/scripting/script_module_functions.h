#pragma once
// The module-level functions of `sonabelle`: the hooks that the companion
// code's Tk windows and Tk itself call (scripts never call them directly).

struct PyMethodDef;

// The module's function table, ended by an empty entry.
PyMethodDef* ScriptModuleFunctions();
