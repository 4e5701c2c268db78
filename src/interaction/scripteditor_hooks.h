// Calls from the main view's interaction up into the RipScript store and
// editor (src/scripteditor/). Installed when the store starts; until then,
// and in tests, the defaults answer as a store without RipScripts.
#pragma once

#include <cstdint>

#include "platform/text16.h"

namespace interaction {

// The sizes of RipScriptTooltip's two texts, terminator included. The title
// of an item's body is the script's whole description (its metadata line
// keeps up to 1023 bytes).
inline constexpr int32_t kTooltipTitleCapacity = 1024;
inline constexpr int32_t kTooltipTextCapacity = 1024;

struct ScripteditorHooks {
    // Rescans the RipScripts folder (reporting problems) and fills the
    // in-view RipScripts menu, whose title entry the caller has set, and its
    // category submenus (AddMenuItem, NewViewSubmenu, SortMenuItems).
    void (*RebuildRipScriptList)() = [] {};
    // The short form of the shortcut of the command's RipScript (in a buffer
    // of the store, valid until the next call); null for none.
    const Text16* (*RipScriptShortcutText)(int32_t command) = [](int32_t) -> const Text16* { return nullptr; };
    // The title and description of a RipScripts menu item's info bubble;
    // false when it has none.
    bool (*RipScriptTooltip)(int32_t command, Text16* title, Text16* text, int32_t kind) =
        [](int32_t, Text16*, Text16*, int32_t) { return false; };
    // Runs a RipScripts menu command (1000-1004, or a RipScript from 1100:
    // hot area 1 opens it in the editor, 0 starts it or stops it when it
    // runs); whether a RipScript was started.
    bool (*RipScriptMenuCommand)(int32_t command, int32_t item, int32_t column) =
        [](int32_t, int32_t, int32_t) { return false; };
    // Opens the RipScript object tree document.
    void (*OpenRipScriptObjectTreePdf)() = [] {};
};

inline ScripteditorHooks& scripteditorHooks()
{
    static ScripteditorHooks hooks;
    return hooks;
}

}  // namespace interaction
