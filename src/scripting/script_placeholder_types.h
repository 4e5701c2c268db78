#pragma once
// The types of the module `sonabelle` whose behaviour is not built yet:
// each has its name and place in the module, and no way to make an object.

#include <cstddef>

struct _typeobject;
using PyTypeObject = _typeobject;

// The placeholder record of a type by its short name ("Rip", "Note", ...);
// null for a type that has its own record.
PyTypeObject* PlaceholderScriptType(const char* name);

// Fills the placeholder records; once, before the module is first imported.
void FillPlaceholderScriptTypes();
