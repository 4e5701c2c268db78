// Calls from the main view's interaction up into the script runtime
// (src/scripting/). Installed when the runtime starts; until then, and in
// programs or tests without it, the defaults answer as a runtime with no
// scripts.
#pragma once

#include <cstdint>

namespace interaction {

struct ScriptingHooks {
    // Moves every shown script window to follow the main view.
    void (*PlaceAllScriptWindows)() = [] {};
    // Whether the command (1100 and up) names a running RipScript.
    bool (*IsRipScriptCommandRunning)(int32_t command) = [](int32_t) { return false; };
    // Whether a script binding is running (the pointer pass keeps the
    // hovered note while it holds a note edit scope).
    bool (*IsBindingRunning)() = [] { return false; };
    // Ends a script's control of the view and runs its ControlEnded
    // bindings; true when a script had control.
    bool (*EndScriptControl)() = [] { return false; };
};

inline ScriptingHooks& scriptingHooks()
{
    static ScriptingHooks hooks;
    return hooks;
}

}  // namespace interaction
