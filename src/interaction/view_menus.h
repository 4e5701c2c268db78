// The in-view menus: the four menus of the menu bar that the main view draws
// itself (tools, Effects, RipScripts, Transfer Harmonics) and the submenus of
// RipScript folders, their item tables, how they are built, refreshed,
// opened and closed.
//
// Every menu's item 0 is its title entry (command 0): the button shows it
// while no item is selected and the panel lists the items after it.
//
// Built under the RipList state lock; used on the main thread; drawn under
// the drawing lock (the same mutex).
#pragma once

#include <array>
#include <cstdint>

#include "platform/rects.h"
#include "platform/text16.h"

inline constexpr int32_t kViewMenuCapacity = 128;
inline constexpr int32_t kMenuTitleCapacity = 128;
inline constexpr int32_t kMenuShortcutCapacity = 64;

// The four menus of the menu bar, by index.
inline constexpr int32_t kToolsMenu = 0;
inline constexpr int32_t kEffectsMenu = 1;
inline constexpr int32_t kRipScriptsMenu = 2;
inline constexpr int32_t kTransferMenu = 3;
inline constexpr int32_t kViewMenuCount = 4;

// Commands with a meaning of their own in a menu.
inline constexpr int32_t kMenuTitleEntry = 0;
inline constexpr int32_t kMenuSeparator = 1;
inline constexpr int32_t kFirstRipScriptCommand = 1100;

// ViewMenuItem::flags bits.
inline constexpr uint16_t kMenuItemCheckColumn = 1 << 0;  // set by the script store
inline constexpr uint16_t kMenuItemChecked = 1 << 1;      // set by the script store
inline constexpr uint16_t kMenuItemDisabled = 1 << 3;     // set by RefreshMenus
inline constexpr uint16_t kMenuItemBold = 1 << 4;

// ViewMenu::style.
inline constexpr int32_t kMenuButtonPlain = 0;
inline constexpr int32_t kMenuButtonSplit = 1;  // the right 34 pixels open the menu
inline constexpr int32_t kMenuButtonSubmenu = 2;
inline constexpr int32_t kMenuButtonFromTable = 6;  // InitViewMenuFromTable's own style

// ViewMenu::hoverPart.
inline constexpr int32_t kButtonMainPart = 1;
inline constexpr int32_t kButtonArrowPart = 2;

inline constexpr int32_t kMenuClosed = -1;

struct ViewMenu;

struct ViewMenuItem {
    Text16 title[kMenuTitleCapacity] = {};
    Text16 shortcut[kMenuShortcutCapacity] = {};
    int32_t command = kMenuTitleEntry;
    ViewMenu* submenu = nullptr;        // a RipScript folder's items
    uint16_t flags = 0;
};

struct ViewMenu {
    std::array<ViewMenuItem, kViewMenuCapacity> items{};
    int32_t count = 0;               // the title entry included
    int32_t selected = 0;            // shown on the button; 0: none
    int32_t selectedColumn = 0;      // the column the selected item last ran with
    int32_t hovered = -1;            // hovered item, -1 none
    int32_t hoveredColumn = 0;       // 0 the item body, 1.. icon columns from the right
    int32_t hoverStampItem = -1;     // the item whose hover time was stamped last
    int32_t openTimeCs = kMenuClosed;
    int32_t hoverStartMs = 0;        // when the button's or an item's hover began
    int32_t hoverPart = 0;           // kButtonMainPart, kButtonArrowPart, 0 none
    int32_t hoveredSubButton = 0;    // icon sub-button of the button's main part, 0 none
    bool labelShown = false;         // a split button's title shown as a label
    LongRect button;                 // in the menu bar
    LongRect panel;                  // of the open menu
    int32_t style = kMenuButtonPlain;
    bool showsSelectedIcon = false;
    int32_t iconColumns = 0;
    int32_t kind = 0;                // how RunViewMenuItem dispatches: the menu's index
    float scale = 1.0f;              // of the panel
    bool buttonEnabled = false;
    ViewMenu* ownerMenu = nullptr;   // a submenu's menu and item
    int32_t ownerItem = -1;

    bool IsOpen() const { return openTimeCs != kMenuClosed; }
};

// One entry of a static item table.
struct MenuTableEntry {
    const Text16* title;
    const Text16* shortcut;
    int32_t command;
};

// The four menus, by index.
extern std::array<ViewMenu, kViewMenuCount> ViewMenus;
// The open RipScript folder's submenu, or null.
extern ViewMenu* OpenSubmenuMenu;
// Whether the pointer is over (or above) the menu bar, as the last hover
// pass found.
extern bool MenuBarHovered;

// The interface image (InterfaceImage) of a command's tool or effect button
// for 50-57, 59-62, 100-104 and 250-254, with alternate the opposite
// effect's or the highlighted one; -1 for any other command.
int32_t MenuItemIconImage(int32_t command, bool alternate);

// The static item tables of the tools, Effects and Transfer Harmonics menus.
extern const MenuTableEntry kToolsMenuTable[3];
extern const MenuTableEntry kEffectsMenuTable[11];
extern const MenuTableEntry kTransferMenuTable[18];

// With reset, only sets the selected items back (tools: Move/Resize; the
// others: none). Otherwise rebuilds menu `which` (-1: all four) under the
// RipList state lock: the tables' menus from their tables, the RipScripts
// menu from the script store; each closed with its hover cleared and
// refreshed; with all four, the menu bar's hover is cleared too. Always
// true.
bool BuildViewMenus(bool reset, int32_t which);

// Clears the hover of the menu bar, of every menu and of the open submenu,
// leaving open menus open: the next hover pass at the pointer finds them
// again.
void ClearMenuHovers();

// Appends an item: the title (at most 127 units), for a RipScript command
// the shortcut text bound to it (plain, at most 63 units), flags 0. A
// submenu given becomes the item's and learns its owner. Null when the menu
// is full.
ViewMenuItem* AddMenuItem(ViewMenu& menu, const Text16* title, int32_t command, ViewMenu* submenu = nullptr);

// The command of the RipScripts menu's current item (its folder
// submenu's current item for a folder) as it was before the menu's last
// rebuild; 0 for none. The store makes the same script current again.
int32_t PreviousRipScriptsMenuCommand();

// A new empty submenu for a RipScript folder, with its title entry; the
// menus keep it until the RipScripts menu is next rebuilt.
ViewMenu* NewViewSubmenu(const Text16* title);

// The glyph form of a shortcut text ("Ctrl+Shift+Up" becomes "⇧⌘↑"), at
// most 63 units.
void MenuShortcutText(Text16* out, const Text16* text);

// With items, recomputes the disabled bit of every item of the menu (-1:
// all four) and of the open RipScripts submenu, leaving the script store's
// check bits, and retitles 608-611; then sets the four buttons' enabled
// flags.
void RefreshMenus(int32_t menu, bool withItems);

// Sorts the items from `from` on by title, ignoring case; items that
// compare equal keep their order.
void SortMenuItems(ViewMenu& menu, int32_t from);

// Opens menu `index` under its button: the RipScripts menu rebuilt first,
// the open time stamped, the item states refreshed, script windows hidden.
void OpenViewMenu(int32_t index);

// Opens an item's submenu beside it and stamps its open time.
void OpenSubmenu(ViewMenu& menu, int32_t item);

// Closes every open menu and the open submenu, clearing their hover; with
// request, a menu that was open asks the view to show the RipScript windows
// again at the next release. Answers whether a menu was open.
bool CloseAllMenus(bool request);

// Answers and clears the request of CloseAllMenus.
bool TakeScriptWindowsRequest();

// Whether an open menu's or submenu's panel overlaps the rectangle.
bool RectOverlapsOpenMenu(const LongRect& rect);

// Whether a menu or submenu is open (with orHovered: or the menu bar or a
// button hovered).
bool IsAnyMenuOpen(bool orHovered);

// Clears the whole menu and fills it from the first count entries of the
// table: style kMenuButtonFromTable, the shortcuts as glyphs, scale 1, the
// panel from (0, 0) to its width and the last item's bottom + 8. True.
bool InitViewMenuFromTable(ViewMenu& menu, const MenuTableEntry* table, int32_t count, int32_t kind);
