#include "scripting/script_windows.h"

// No script window is registered with its RipScript yet: none to show.
void ShowAllScriptWindows(bool) {}
