#pragma once
// Which RipScript's code is running, for the script API and the error
// report. Main thread.

#include <string>

// While nobody holds the document access: the folder path of the RipScript
// that held it last (empty for none). Otherwise the folder of the RipScript
// whose code is on the interpreter's stack, as the companion code finds it
// (empty when none, or when the runtime is not started).
std::u16string CurrentRipScriptFolder();

// The part of CurrentRipScriptFolder after its last "/".
std::u16string CurrentRipScriptFolderName();
