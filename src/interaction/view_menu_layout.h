// The geometry of the in-view menus: the menu bar with its buttons and the
// regions laid out beside it (status area, scroll bar, button area, logo,
// progress box), the panels, their items and icon columns, and the widths
// the items need. Main thread; the frame reads it under the drawing lock.
#pragma once

#include <cstdint>

#include "interaction/view_menus.h"
#include "platform/rects.h"

struct MenuBarLayout {
    LongRect menuBar;      // y 7 to 42 across the main rectangle
    LongRect statusArea;
    LongRect scrollBar;
    LongRect scrollTrack;
    LongRect buttonArea;   // empty until the instrument pane is laid out
    LongRect logo;         // 280 x 32, centred in the main rectangle
    LongRect progressBox;  // 400 x 16, centred in the main rectangle
};

extern MenuBarLayout MenuLayout;

inline constexpr int32_t kMenuArrowPartWidth = 34;
inline constexpr int32_t kIconColumnWidth = 18;

// Lays out the menu bar, its four buttons and the regions beside it from the
// main rectangle. True.
bool LayoutMenuBar();

// An item's rectangle: the panel inset 14 left and right and 8 at the top,
// the items after the title entry stacked downwards, separators 10 and the
// others 26 pixels high, times the panel's scale factor.
LongRect MenuItemRect(const ViewMenu& menu, int32_t item);

// The height the panel needs for its items: the last item's bottom + 8.
int32_t MenuPanelHeight(const ViewMenu& menu);

// Icon column c (1 the rightmost) of an item: 18 wide, c - 1 columns left of
// the item's right edge, 2 pixels lower.
LongRect IconColumnRect(const ViewMenu& menu, int32_t item, int32_t column);

// The button less its insets (12 on the left, 36 more for a selected icon;
// 14 on the right, 48 for a split button), and its icon sub-button c (1 the
// rightmost) at the content's right edge.
LongRect ButtonContentRect(const ViewMenu& menu);
LongRect ButtonSubButtonRect(const ViewMenu& menu, int32_t subButton);

// Whether any item from the first shown one up to count has an icon, or a
// check column; either gives every item of the panel a 26-pixel column.
bool MenuHasIcons(const ViewMenu& menu, int32_t count);
bool MenuHasCheckColumn(const ViewMenu& menu, int32_t count);

// Where an item's shortcut and title end: left of its icon columns, or of
// the folder arrow.
int32_t ItemTextRight(const ViewMenu& menu, int32_t item, const LongRect& itemRect);

// The width of a panel holding the first count items.
int32_t MenuWidth(const ViewMenu& menu, int32_t count, bool withShortcuts, bool withSubmenus);

// The menu whose enabled button lies under the point, -1 none.
int32_t MenuButtonAt(int32_t x, int32_t y);

// The item of the panel under the point (not the title entry), -1 none.
int32_t MenuItemAt(const ViewMenu& menu, int32_t x, int32_t y);

// The icon column of the item under the point, 0 none.
int32_t IconColumnAt(const ViewMenu& menu, int32_t item, int32_t x, int32_t y);
