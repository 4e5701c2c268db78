// The in-view menus' pointer handling, as the hover pass and the press
// dispatch of the main view call it. Like every press of the view, a press
// acts on what the last hover pass recorded.
#pragma once

#include <cstdint>

#include "interaction/view_menus.h"

// Takes the hover away from every in-view menu whose hovered item does not
// own the open submenu; answers the menu that so lost a hover part (-1:
// none), which the hover pass hands on to MenuBarHover.
int32_t DropMenuHovers();

// The pointer over (or above) the menu bar, else over an open panel: whether
// it is taken. `menu` is the menu whose button was hovered before this pass,
// so that a hover held on one button keeps its start time. While a menu is
// open, hovering another button opens that one instead.
bool MenuBarHover(int32_t x, int32_t y, int32_t menu);

// The pointer over an open panel (the submenu first): the hovered item and
// icon column, once the panel has been open for 10/100 s; a folder item
// opens its submenu. Whether a panel took the pointer.
bool MenuPanelHover(int32_t x, int32_t y);

// A press, or with release the end of one, on the menu bar or an open
// panel: whether it is taken. A press outside every menu closes them all and
// is not taken; a release is taken only by an open panel and never closes
// menus but by running an item.
bool MenuBarMouseDown(int32_t x, int32_t y, bool doublePress, bool release);
