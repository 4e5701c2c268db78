// Calls from the view up into the RipScript store (src/scripteditor/).
// Installed when the program starts; until then, and in tests, the defaults
// answer as a store without scripts.
#pragma once

#include <cstdint>

namespace view {

struct ScripteditorHooks {
    // Starts, or stops when it runs, the RipScript whose shortcut is the key
    // (the key event's character code) with the modifiers, with run set;
    // whether a script has the shortcut (the key is then consumed).
    bool (*FindRipScriptByShortcut)(int32_t key, int32_t modifiers, bool run) =
        [](int32_t, int32_t, bool) { return false; };
};

inline ScripteditorHooks& scripteditorHooks()
{
    static ScripteditorHooks hooks;
    return hooks;
}

}  // namespace view
