#pragma once
// The event bindings of RipScripts: the functions that the view and the
// end of a document access call to deliver events to the functions scripts
// bound. Main thread only.

#include <cstdint>

// Ends a script's control of the view (id -1: the holder's) and runs its
// ControlEnded bindings, or defers them to the next end of a document
// access; false when there was nothing to end.
bool EndScriptControl(bool deferred, int32_t scriptId);

// Offers a key press or release (a view key code, modifier bits, the
// character) to the key bindings of the script that controls the view;
// true when a bound function took it.
bool DispatchKeyBinding(bool press, int32_t keyCode, int32_t modifiers, int32_t character);
