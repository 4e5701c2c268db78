#pragma once
// The in-view RipScripts menu: the store's scripts grouped by category into
// submenus, the menu's commands, and the texts its items show.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/text16.h"

// The menu's groups: at most 128, of at most 128 RipScripts each.
inline constexpr size_t kMaxRipScriptCategories = 128;
inline constexpr size_t kMaxRipScriptsPerCategory = 128;

struct RipScriptCategoryGroup {
    std::u16string name;  // the category cut to 31 characters; empty: none
    std::vector<uint32_t> ids;
};

// The RipScripts of the list in groups by category, in list order inside a
// group; sorted by name (the group without a name first). RipScripts of a
// 129th category are left out.
std::vector<RipScriptCategoryGroup> GroupRipScriptsByCategory();

// Fills the RipScripts menu, whose title entry is set: the fixed items, one
// submenu per category, the scripts without one as plain items, everything
// after the fixed items sorted by title.
void BuildRipScriptsMenu();

// Runs a command of the menu (1000-1004, or 1100 + a RipScript's id) from
// the item and hot area (1 the edit glyph, 0 the body); whether a RipScript
// was started without an error.
bool RipScriptMenuCommand(int32_t command, int32_t item, int32_t hotArea);

// The info bubble of a RipScript item: hot area 1 the title "Open '<name>'
// in RipScript Editor" and the programming level, hot area 0 the
// description as the title. False for an unknown command or nothing to
// show.
bool RipScriptTooltip(int32_t command, Text16* title, Text16* text, int32_t hotArea);

// The short form of the command's RipScript shortcut, in a buffer kept
// until the next call; null for none.
const Text16* RipScriptShortcutText(int32_t command);
