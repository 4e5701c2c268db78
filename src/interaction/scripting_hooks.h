// Calls from the main view's interaction up into the script runtime
// (src/scripting/). Installed when the runtime starts; until then, and in
// programs or tests without it, the defaults answer as a runtime with no
// scripts.
#pragma once

namespace interaction {

struct ScriptingHooks {
    // Moves every shown script window to follow the main view.
    void (*PlaceAllScriptWindows)() = [] {};
};

inline ScriptingHooks& scriptingHooks()
{
    static ScriptingHooks hooks;
    return hooks;
}

}  // namespace interaction
