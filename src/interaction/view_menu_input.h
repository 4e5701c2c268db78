// The in-view menus' pointer handling, as the hover pass and the press
// dispatch of the main view call it. Until the menus are built these answer
// as a menu bar with no menu open that takes no pointer.
#pragma once

#include <cstdint>

// Takes the hover away from every in-view menu whose hovered item does not
// own the open submenu; answers the menu that so lost a hover part (-1:
// none), which the hover pass hands on to MenuBarHover.
int32_t DropMenuHovers();

// The pointer over the menu bar or an open menu panel: whether it is taken.
bool MenuBarHover(int32_t x, int32_t y, int32_t menu);

// A press (or, with release, its release) on the menu bar or an open menu:
// whether it is taken.
bool MenuBarMouseDown(int32_t x, int32_t y, bool doublePress, bool release);

// Whether an in-view menu is open (with orHovered: or its button hovered).
bool IsAnyMenuOpen(bool orHovered);
