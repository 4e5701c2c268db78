#pragma once
// The built-in module `sonabelle` through which RipScripts see the program:
// its 21 types and its module-level functions.

#include <array>
#include <cstddef>

struct _object;
using PyObject = _object;
struct _typeobject;
using PyTypeObject = _typeobject;

inline constexpr size_t kScriptTypeCount = 21;

struct ScriptTypeEntry {
    const char* name;  // the name the module adds it under
    PyTypeObject* type;
};

// The 21 types in the order the module readies and adds them.
const std::array<ScriptTypeEntry, kScriptTypeCount>& ScriptTypeTable();

// Fills the static type records and registers the built-in module
// "sonabelle" with ScriptModuleInit as its initialiser. Runs once per process
// (later calls return at once) and must run before the interpreter starts.
void RegisterScriptModule();

// The module's initialiser: readies the 21 types in order (the first failure
// fails the import), creates the module with the module-level functions and
// adds each type under its name. A new reference, or null with an error.
PyObject* ScriptModuleInit();
