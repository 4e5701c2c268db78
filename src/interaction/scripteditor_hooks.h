// Calls from the main view's interaction up into the RipScript store and
// editor (src/scripteditor/). Installed when the store starts; until then,
// and in tests, the defaults answer as a store without RipScripts.
#pragma once

namespace interaction {

struct ScripteditorHooks {};

inline ScripteditorHooks& scripteditorHooks()
{
    static ScripteditorHooks hooks;
    return hooks;
}

}  // namespace interaction
