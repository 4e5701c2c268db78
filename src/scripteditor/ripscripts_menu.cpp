/*
 * Fills the RipScripts menu from the main list and answers for its items. Building groups the
 * records by category, turns named groups into submenus, adds the unnamed group's scripts beside
 * them and sorts what follows the fixed items. A script item carries 1100 plus the record's id as
 * its command; running, the info bubble and the shortcut text look the record up again from that
 * number, so an item whose record has gone is noticed instead of reaching a stale pointer.
 */
#include "scripteditor/ripscripts_menu.h"

#include <algorithm>

#include "interaction/help_links.h"
#include "interaction/menu_commands.h"
#include "interaction/scripteditor_hooks.h"
#include "interaction/view_menu_dispatch.h"
#include "interaction/view_menus.h"
#include "platform/alerts.h"
#include "platform/folders.h"
#include "platform/open_url.h"
#include "platform/text_compare.h"
#include "scripteditor/ripscript_creation.h"
#include "scripteditor/ripscript_metadata.h"
#include "scripteditor/ripscript_store.h"
#include "scripting/ripscript_list.h"
#include "scripting/ripscript_runs.h"
#include "scripting/script_runtime.h"
#include "scripting/script_shortcuts.h"
#include "scripting/scripteditor_hooks.h"
#include "shell/support_address.h"

namespace {

// The items before the scripts: the title entry, three commands and a
// separator.
constexpr int32_t kFixedRipScriptsItems = 5;

// Undoes CommandOf: 1107 gives id 7. A command below 1100 belongs to the fixed items and gives
// null.
const SBRipScript* RecordOfCommand(int32_t command) {
    return command >= kFirstRipScriptCommandId ? FindRipScriptById(command - kFirstRipScriptCommandId) : nullptr;
}

int32_t CommandOf(uint32_t id) { return kFirstRipScriptCommandId + static_cast<int32_t>(id); }

// Adds the group's scripts; false when the menu is full.
bool AddScriptItems(ViewMenu& menu, const RipScriptCategoryGroup& group) {
    for (const uint32_t id : group.ids) {
        const SBRipScript* record = FindRipScriptById(static_cast<int32_t>(id));
        // An id whose record has gone is passed over; a null item means that the menu took no
        // more.
        if (record != nullptr && AddMenuItem(menu, record->folderName, CommandOf(id)) == nullptr) return false;
    }
    return true;
}

void OpenEditorOn(int32_t scriptId, const Text16* path) {
    scriptingEditorHooks().OpenRipScriptInEditor(scriptId, path, -1, -1, nullptr, false);
}

void OpenWebPage(int32_t command) {
    const std::u16string address(HelpLinkAddress(command));
    if (!address.empty()) OpenUrlOrPath(address.c_str());
}

bool RunRipScriptItem(int32_t command, int32_t hotArea) {
    const SBRipScript* record = RecordOfCommand(command);
    if (record == nullptr) {
        const std::u16string text =
            u"RipScript could not be found.\n\nPlease restart Sonabelle and report error to " + Utf8ToU16(kSupportAddress);
        ShowMessage(nullptr, text.c_str(), 0);
        return false;
    }
    // Copied out first, because stopping or starting a script may change the list the record
    // belongs to.
    const int32_t id = static_cast<int32_t>(record->id);
    if (hotArea == 1) {
        Text16 path[kPathCapacity];
        OpenEditorOn(id, RipScriptRunFilePath(*record, path));
        return true;
    }
    if (hotArea != 0) return true;
    // Choosing a script that is not idle stops it, and that does not count as a start.
    if (record->state != RipScriptRunState::Idle) {
        StopRipScript(id);
        return false;
    }
    // Cleared here and read after the start, so that an error reported by an earlier script does
    // not count against this one.
    ScriptErrorReported = false;
    StartRipScript(id, true);
    return !ScriptErrorReported;
}

void CopyOut(Text16* out, int32_t capacity, std::u16string_view text) {
    Text16CopyView(out, static_cast<size_t>(capacity), text);
}

}  // namespace

std::vector<RipScriptCategoryGroup> GroupRipScriptsByCategory() {
    std::vector<RipScriptCategoryGroup> groups;
    for (const auto& record : RipScriptList()) {
        Text16 name[kRipScriptCategoryLength + 1];
        // Cut before comparing, so categories that differ only past the limit fall into one group.
        Text16CopyView(name, std::size(name), record->category);
        auto group = std::find_if(groups.begin(), groups.end(), [&](const RipScriptCategoryGroup& g) {
            // Case is ignored, so "Tools" and "tools" share a group, named as the first record
            // spells it.
            return CompareTextNoCase(g.name.c_str(), name) == 0;
        });
        if (group == groups.end()) {
            if (groups.size() == kMaxRipScriptCategories) break;
            groups.push_back({std::u16string(Text16View(name)), {}});
            group = groups.end() - 1;
        }
        if (group->ids.size() < kMaxRipScriptsPerCategory) group->ids.push_back(record->id);
    }
    std::stable_sort(groups.begin(), groups.end(), [](const RipScriptCategoryGroup& a, const RipScriptCategoryGroup& b) {
        return CompareTextNoCase(a.name.c_str(), b.name.c_str()) < 0;
    });
    return groups;
}

void BuildRipScriptsMenu() {
    ViewMenu& menu = ViewMenus[kRipScriptsMenu];
    const std::vector<RipScriptCategoryGroup> groups = GroupRipScriptsByCategory();
    AddMenuItem(menu, u"Create RipScript...", kCommandCreateRipScript);
    AddMenuItem(menu, u"RipScript Editor", kCommandRipScriptEditor);
    AddMenuItem(menu, u"RipScript Downloads & Forum", kCommandRipScriptDownloads);
    AddMenuItem(menu, u"", kMenuSeparator);
    bool full = false;
    for (const RipScriptCategoryGroup& group : groups) {
        // Named groups come first, so when room runs short the submenus get it ahead of the plain
        // items.
        if (group.name.empty() || full) continue;
        ViewMenu* submenu = NewViewSubmenu(u"RipScript Submenu");
        AddScriptItems(*submenu, group);
        // From item 1 on, so the submenu's first item keeps its place.
        SortMenuItems(*submenu, 1);
        full = AddMenuItem(menu, group.name.c_str(), kMenuTitleEntry, submenu) == nullptr;
    }
    for (const RipScriptCategoryGroup& group : groups) {
        if (group.name.empty() && !full) AddScriptItems(menu, group);
    }
    SortMenuItems(menu, kFixedRipScriptsItems);
    // The script that was current stays current (and Repeat runs it), by
    // command: a folder found again keeps its id.
    menu.selected = 0;
    const int32_t current = PreviousRipScriptsMenuCommand();
    // Nothing is selected when that script has left the list; the zero set above then stands.
    if (RecordOfCommand(current) != nullptr) SelectRipScriptItem(current);
}

bool RipScriptMenuCommand(int32_t command, int32_t item, int32_t hotArea) {
    // The item number counts within the menu that was clicked, so the open submenu is taken only
    // when its item at that number carries this very command; otherwise the number is read against
    // the main menu. The wrong menu here would test another item's disabled flag.
    const ViewMenu& menu = OpenSubmenuMenu != nullptr && item >= 0 && item < OpenSubmenuMenu->count &&
                                   OpenSubmenuMenu->items[item].command == command
                               ? *OpenSubmenuMenu
                               : ViewMenus[kRipScriptsMenu];
    // A negative item skips the disabled test, and the command runs.
    if (item >= 0 && item < menu.count && (menu.items[item].flags & kMenuItemDisabled) != 0) return false;
    switch (command) {
    case kCommandFirstRipScriptsMenu: {
        Text16 folder[kPathCapacity];
        OpenInDefaultApp(RipScriptsFolderPath(folder, nullptr));
        return false;
    }
    case kCommandCreateRipScript: CreateRipScript(); return false;
    case kCommandRipScriptDownloads:
    case kCommandRipScriptForum: OpenWebPage(command); return false;
    case kCommandRipScriptEditor: OpenEditorOn(0, nullptr); return false;
    // A number below 1100 that matched no case is refused here, before RunRipScriptItem would
    // report a missing script.
    default: return command >= kFirstRipScriptCommandId && RunRipScriptItem(command, hotArea);
    }
}

bool RipScriptTooltip(int32_t command, Text16* title, Text16* text, int32_t hotArea) {
    const SBRipScript* record = RecordOfCommand(command);
    if (record == nullptr) return false;
    if (hotArea == 1) {
        const std::u16string open = u"Open '" + std::u16string(Text16View(record->folderName)) + u"' in RipScript Editor";
        CopyOut(title, interaction::kTooltipTitleCapacity, open);
        CopyOut(text, interaction::kTooltipTextCapacity, record->levelText);
        return true;
    }
    if (hotArea != 0 || record->description.empty()) return false;
    CopyOut(title, interaction::kTooltipTitleCapacity, record->description);
    CopyOut(text, interaction::kTooltipTextCapacity, u"");
    return true;
}

const Text16* RipScriptShortcutText(int32_t command) {
    static Text16 buffer[kMenuShortcutCapacity];
    const SBRipScript* record = RecordOfCommand(command);
    if (record == nullptr || record->shortcut.key == 0) return nullptr;
    // Key in the upper 32 bits, modifiers in the lower: key 65 with modifiers 2 gives
    // 0x4100000002. The cast through uint32_t keeps a negative value from filling the other half
    // with ones.
    const uint64_t value = (static_cast<uint64_t>(static_cast<uint32_t>(record->shortcut.key)) << 32) |
                           static_cast<uint32_t>(record->shortcut.modifiers);
    Text16CopyView(buffer, std::size(buffer), FormatScriptShortcut(value, false));
    return buffer;
}
