#include "scripting/script_bindings.h"

// No RipScript can bind an event yet: there is no control to end and no
// binding to take a key.
bool EndScriptControl(bool, int32_t) { return false; }

bool DispatchKeyBinding(bool, int32_t, int32_t, int32_t) { return false; }
