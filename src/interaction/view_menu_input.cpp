/*
 * Turns pointer positions and presses into hover state, open panels and run menu items. A hover
 * pass starts with DropMenuHovers, whose answer goes to MenuBarHover; that records the button,
 * item and icon column under the pointer in the shared ViewMenus and OpenSubmenuMenu.
 * MenuBarMouseDown then acts on this record, so a press needs a hover pass before it. Items are
 * run through menuCommandEntries, after the menus are closed unless the item is a transfer step.
 */
#include "interaction/view_menu_input.h"

#include "interaction/menu_commands.h"
#include "interaction/view_menu_layout.h"
#include "view/view_clock.h"

namespace {

constexpr int32_t kPanelSettleCs = 10;     // a panel ignores the pointer this long after opening
constexpr int32_t kButtonLabelDelayMs = 90;

// These commands leave the panel open when run, so several steps can follow one another; 612 and
// 613 fall outside the range and close it.
bool IsTransferStep(int32_t command) { return command >= 600 && command <= 611; }

// The open panels in the order they take the pointer: the submenu, which
// lies on top, then the four menus.
template <typename Visit>
bool ForEachOpenPanel(Visit visit)
{
    if (OpenSubmenuMenu != nullptr && OpenSubmenuMenu->IsOpen() && visit(*OpenSubmenuMenu)) return true;
    for (ViewMenu& menu : ViewMenus) {
        if (menu.IsOpen() && visit(menu)) return true;
    }
    return false;
}

void HoverButton(int32_t index, int32_t x, int32_t y, int32_t previous)
{
    ViewMenu& menu = ViewMenus[index];
    const int32_t nowMs = ViewClockMilliseconds();
    if (index != previous) {
        menu.hoverStartMs = nowMs;
        menu.labelShown = false;
    } else if (menu.style == kMenuButtonSplit && ClockElapsed(nowMs, menu.hoverStartMs) > kButtonLabelDelayMs) {
        menu.labelShown = true;
    }
    const bool arrowPart = menu.style == kMenuButtonSplit && x >= menu.button.right - kMenuArrowPartWidth;
    menu.hoverPart = arrowPart ? kButtonArrowPart : kButtonMainPart;
    menu.hoveredSubButton = 0;
    for (int32_t c = 1; !arrowPart && c <= menu.iconColumns && index == kEffectsMenu; ++c) {
        if (PointInRect(ButtonSubButtonRect(menu, c), x, y)) menu.hoveredSubButton = c;
    }
    if (IsAnyMenuOpen(false) && !menu.IsOpen()) {
        // No request for the script windows here, since another menu opens at once and they stay
        // hidden.
        CloseAllMenus(false);
        OpenViewMenu(index);
    }
}

bool HoverPanel(ViewMenu& menu, int32_t x, int32_t y)
{
    if (!PointInRect(menu.panel, x, y)) return false;
    // The panel takes the pointer during this time but records nothing, so hovered stays -1 and a
    // press runs no item.
    if (ClockElapsed(ViewClockCentiseconds(), menu.openTimeCs) < kPanelSettleCs) return true;
    const int32_t item = MenuItemAt(menu, x, y);
    // DropMenuHovers resets hovered on each pass but not hoverStampItem, so a pointer resting on
    // one item keeps its start time.
    if (item != menu.hoverStampItem) {
        menu.hoveredColumn = 0;
        menu.hoverStampItem = item;
        menu.hoverStartMs = ViewClockMilliseconds();
    }
    menu.hovered = item;
    if (item < 0) return true;
    if (menu.items[item].submenu != nullptr) {
        // Only a change of folder opens a submenu; opening it on every pass would restart its
        // settle time.
        if (OpenSubmenuMenu != menu.items[item].submenu) OpenSubmenu(menu, item);
    } else if (menu.style != kMenuButtonSubmenu && OpenSubmenuMenu != nullptr) {
        // The submenu's own items must not get here, hence the style test: hovering them would
        // close the panel they lie on.
        OpenSubmenuMenu->openTimeCs = kMenuClosed;
        OpenSubmenuMenu = nullptr;
    }
    menu.hoveredColumn = IconColumnAt(menu, item, x, y);
    return true;
}

// A press on an open panel: runs the hovered item under the pointer unless
// it is a folder, a separator or disabled. Taken whenever it lies on a panel.
bool PressPanel(ViewMenu& menu, int32_t x, int32_t y)
{
    if (!PointInRect(menu.panel, x, y)) return false;
    const int32_t item = menu.hovered;
    // The record may be older than the press, so the item's rectangle is tested again; entry 0 is
    // the title and never runs.
    if (item <= 0 || item >= menu.count || !PointInRect(MenuItemRect(menu, item), x, y)) return true;
    const ViewMenuItem& entry = menu.items[item];
    if (entry.submenu != nullptr || entry.command == kMenuSeparator || (entry.flags & kMenuItemDisabled) != 0) {
        return true;
    }
    // Read before closing, because CloseAllMenus resets hoveredColumn.
    const int32_t column = menu.hoveredColumn;
    if (!IsTransferStep(entry.command)) CloseAllMenus(true);
    menuCommandEntries().RunViewMenuItem(menu, item, column);
    return true;
}

bool PressButton(int32_t index)
{
    ViewMenu& menu = ViewMenus[index];
    const bool runsSelected = menu.style == kMenuButtonSplit && menu.hoverPart == kButtonMainPart &&
                              menu.selected > 0 && menu.selected < menu.count;
    if (runsSelected) {
        // Saved first for the same reason as in PressPanel; selected survives the closing.
        const int32_t column = menu.hoveredSubButton;
        CloseAllMenus(true);
        menuCommandEntries().RunViewMenuItem(menu, menu.selected, column);
    } else if (menu.IsOpen()) {
        CloseAllMenus(true);
    } else {
        CloseAllMenus(false);
        OpenViewMenu(index);
    }
    return true;
}

}  // namespace

int32_t DropMenuHovers()
{
    int32_t lost = -1;
    for (int32_t i = 0; i < kViewMenuCount; ++i) {
        ViewMenu& menu = ViewMenus[i];
        // The owner keeps its hovered folder item while the pointer is in the submenu. Testing
        // hovered first keeps -1 from being used as an index.
        const bool ownsSubmenu = OpenSubmenuMenu != nullptr && menu.hovered > 0 &&
                                 menu.items[menu.hovered].submenu == OpenSubmenuMenu;
        if (ownsSubmenu) continue;
        if (menu.hoverPart != 0) lost = i;
        menu.hovered = -1;
        menu.hoverPart = 0;
        menu.hoveredSubButton = 0;
    }
    if (OpenSubmenuMenu != nullptr) OpenSubmenuMenu->hovered = -1;
    MenuBarHovered = false;
    return lost;
}

bool MenuBarHover(int32_t x, int32_t y, int32_t menu)
{
    // There is no lower limit for y, and the gaps between buttons take the pointer as well.
    if (y < MenuLayout.menuBar.bottom) {
        MenuBarHovered = true;
        const int32_t index = MenuButtonAt(x, y);
        if (index >= 0) HoverButton(index, x, y, menu);
        return true;
    }
    return MenuPanelHover(x, y);
}

bool MenuPanelHover(int32_t x, int32_t y)
{
    return ForEachOpenPanel([x, y](ViewMenu& menu) { return HoverPanel(menu, x, y); });
}

bool MenuBarMouseDown(int32_t x, int32_t y, bool, bool release)
{
    // A release ignores the buttons, so the menu a press has just opened stays open.
    if (release) {
        if (!IsAnyMenuOpen(false)) return false;
        return ForEachOpenPanel([x, y](ViewMenu& menu) { return PressPanel(menu, x, y); });
    }
    for (int32_t i = 0; i < kViewMenuCount; ++i) {
        if (ViewMenus[i].hoverPart != 0) return PressButton(i);
    }
    if (ForEachOpenPanel([x, y](ViewMenu& menu) { return PressPanel(menu, x, y); })) return true;
    CloseAllMenus(true);
    return false;
}
