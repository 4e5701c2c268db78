#pragma once
// RipScripts are imported as packages named after their folders. A folder
// name that is also the name of another module would hide that module (a
// RipScript called "json" would break every script that imports json), and
// the names that the interpreter imports by itself ("sitecustomize") must
// never come from a RipScript.

#include "platform/text16.h"

// True when the folder name may be used as a RipScript's package name: not
// empty, without '.', and not the name of a module of the interpreter's
// library (built in or not), of the program's own modules (`sonabelle`, the
// companion code and whatever ships beside it) or of the customisation
// modules. Needs the runtime started; takes the interpreter lock.
bool IsUsableScriptModuleName(const Text16* folderName);
