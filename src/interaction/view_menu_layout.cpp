/*
 * Computes where the menu bar, its buttons, the menu panels and their items lie, and finds what is
 * under a point. LayoutMenuBar derives the fixed regions from the main view rectangle and stores
 * them in MenuLayout and in each menu's button. Item rectangles are not stored: they are worked
 * out on demand from the panel's top, left and right edges and its scale, so drawing and hit tests
 * agree. MenuWidth and MenuPanelHeight give the size that a panel needs before it is placed.
 */
#include "interaction/view_menu_layout.h"

#include <algorithm>
#include <cmath>

#include "interaction/view_layout.h"
#include "view/panes_hooks.h"
#include "view/status_line.h"
#include "view/text_fitting.h"
#include "view/texture_fonts.h"

MenuBarLayout MenuLayout;

namespace {

constexpr int32_t kMenuBarBottom = kMenuBarOffset + kMenuBarHeight;
// The scroll bar's left edge, unless the status line's fields reach it.
constexpr int32_t kScrollBarLeft = 360;
constexpr int32_t kPanelSideInset = 14;
constexpr int32_t kPanelTopInset = 8;
constexpr float kSeparatorHeight = 10.0f;
constexpr float kItemHeight = 26.0f;

// The buttons' widths in the menu bar, by menu, left to right from the main
// rectangle's left edge.
constexpr int32_t kButtonWidths[kViewMenuCount] = {180, 200, 200, 190};
constexpr int32_t kFirstButtonInset = 10;
constexpr int32_t kButtonGap = 6;

// LongRect is filled in the order top, left, bottom, right. With r from 0 to 1000 across and a
// width of 280, the result spans 360 to 640.
LongRect CentredRect(const LongRect& r, int32_t width, int32_t height)
{
    const int32_t left = (r.left + r.right - width) / 2;
    const int32_t top = (r.top + r.bottom - height) / 2;
    return {top, left, top + height, left + width};
}

// At scale 0.5 a separator is 5 high and an ordinary item 13; the fractions are kept until
// MenuItemRect rounds.
float ItemHeight(const ViewMenu& menu, int32_t item)
{
    return (menu.items[item].command == kMenuSeparator ? kSeparatorHeight : kItemHeight) * menu.scale;
}

int32_t TextWidth(FTTextureFont* font, const Text16* text)
{
    int32_t width = 0;
    int32_t height = 0;
    MeasureText(font, text, &width, &height, 0, false);
    return width;
}

}  // namespace

bool LayoutMenuBar()
{
    // The buttons move: a hover found before belongs to the old places.
    ClearMenuHovers();
    const LongRect r = GetMainViewRect();
    MenuBarLayout& l = MenuLayout;
    l.menuBar = {kMenuBarOffset, r.left, kMenuBarBottom, r.right};
    l.statusArea = {r.bottom - 24, r.left, r.bottom + 5, r.right};
    const int32_t statusFieldsEnd = StatusLineFieldsRight(l.statusArea.left) + kStatusLineScrollBarGap;
    // The left edge is 360 until the status fields with their gap reach further; then it follows
    // them.
    l.scrollBar = {r.bottom - 13, std::max(kScrollBarLeft, statusFieldsEnd), r.bottom + 3, r.right - 4};
    l.scrollTrack = {l.scrollBar.top - 2, l.scrollBar.left + 1, l.scrollBar.bottom + 2, l.scrollBar.right - 1};
    int32_t paneLeft = 0;
    l.buttonArea = view::panesHooks().InstrumentPaneEdge(&paneLeft)
                       ? LongRect{r.bottom - 32 - 104, paneLeft - 360, r.bottom - 32 - 40, paneLeft + 17}
                       : LongRect{};
    l.logo = CentredRect(r, 280, 32);
    l.progressBox = CentredRect(r, 400, 16);

    // With the main rectangle starting at 0, the buttons span 10 to 190, 196 to 396, 402 to 602
    // and 608 to 798.
    int32_t x = r.left + kFirstButtonInset;
    for (int32_t i = 0; i < kViewMenuCount; ++i) {
        ViewMenus[i].button = {l.menuBar.top, x, l.menuBar.bottom, x + kButtonWidths[i]};
        x += kButtonWidths[i] + kButtonGap;
    }
    return true;
}

LongRect MenuItemRect(const ViewMenu& menu, int32_t item)
{
    float offset = 0.0f;
    // The heights are summed unrounded and only the edges are rounded, so neighbours meet without
    // gaps. At scale 0.7 an item is 18.2 high and the edges fall at 0, 18, 36 and 55. The sum
    // starts at 1 because the title entry takes no room in the panel.
    for (int32_t i = 1; i < item; ++i) offset += ItemHeight(menu, i);
    const int32_t top = menu.panel.top + kPanelTopInset + static_cast<int32_t>(std::lround(offset));
    const int32_t bottom =
        menu.panel.top + kPanelTopInset + static_cast<int32_t>(std::lround(offset + ItemHeight(menu, item)));
    return {top, menu.panel.left + kPanelSideInset, bottom, menu.panel.right - kPanelSideInset};
}

// Depends on panel.top but not on panel.bottom, so the caller can set the bottom from it. Two
// ordinary items at full scale need 8 + 52 + 8 = 68.
int32_t MenuPanelHeight(const ViewMenu& menu)
{
    if (menu.count <= 1) return 2 * kPanelTopInset;
    return MenuItemRect(menu, menu.count - 1).bottom + kPanelTopInset - menu.panel.top;
}

LongRect IconColumnRect(const ViewMenu& menu, int32_t item, int32_t column)
{
    const LongRect itemRect = MenuItemRect(menu, item);
    // For an item ending at 300, column 1 spans 282 to 300 and column 2 spans 264 to 282.
    const int32_t right = itemRect.right - kIconColumnWidth * (column - 1);
    return {itemRect.top + 2, right - kIconColumnWidth, itemRect.bottom + 2, right};
}

LongRect ButtonContentRect(const ViewMenu& menu)
{
    LongRect r = menu.button;
    r.left += 12 + (menu.showsSelectedIcon ? 36 : 0);
    r.right -= menu.style == kMenuButtonSplit ? 48 : 14;
    return r;
}

LongRect ButtonSubButtonRect(const ViewMenu& menu, int32_t subButton)
{
    LongRect r = ButtonContentRect(menu);
    r.right -= kIconColumnWidth * (subButton - 1);
    r.left = r.right - kIconColumnWidth;
    return r;
}

namespace {

// In the other styles the title entry is measured too, so it can widen the panel although it has
// no row there.
int32_t FirstMeasuredItem(const ViewMenu& menu) { return menu.style == kMenuButtonFromTable ? 1 : 0; }

// A folder needs room for its arrow alone, 18; an item with two icon columns needs 2 * 18 + 8 =
// 44.
int32_t TrailingColumnsWidth(const ViewMenu& menu, int32_t item)
{
    return menu.items[item].submenu != nullptr ? kIconColumnWidth : menu.iconColumns * kIconColumnWidth + 8;
}

}  // namespace

bool MenuHasIcons(const ViewMenu& menu, int32_t count)
{
    for (int32_t i = FirstMeasuredItem(menu); i < std::min(count, menu.count); ++i) {
        if (MenuItemIconImage(menu.items[i].command, false) >= 0) return true;
    }
    return false;
}

bool MenuHasCheckColumn(const ViewMenu& menu, int32_t count)
{
    for (int32_t i = FirstMeasuredItem(menu); i < std::min(count, menu.count); ++i) {
        if ((menu.items[i].flags & kMenuItemCheckColumn) != 0) return true;
    }
    return false;
}

int32_t ItemTextRight(const ViewMenu& menu, int32_t item, const LongRect& itemRect)
{
    return itemRect.right - TrailingColumnsWidth(menu, item);
}

// The widest item decides. A title 100 wide with a shortcut 20 wide, in a menu with icons but no
// check or icon columns, needs 100 + 26 + 52 + 8 = 186, which makes a panel of 214. The smaller
// font below scale 0.5 makes the width depend on the scale, so scale must be set first.
int32_t MenuWidth(const ViewMenu& menu, int32_t count, bool withShortcuts, bool withSubmenus)
{
    count = std::min(count, menu.count);
    const bool anyIcon = MenuHasIcons(menu, count);
    const bool anyCheckColumn = MenuHasCheckColumn(menu, count);
    FTTextureFont* font = menu.scale < 0.5f ? LucidaFont9 : LucidaFont13;
    int32_t widest = 0;
    for (int32_t i = FirstMeasuredItem(menu); i < count; ++i) {
        const ViewMenuItem& item = menu.items[i];
        int32_t width = TextWidth(font, item.title);
        if (anyIcon) width += 26;
        if (withShortcuts && item.shortcut[0] != 0) width += TextWidth(font, item.shortcut) + 32;
        if (anyCheckColumn) width += 26;
        width += TrailingColumnsWidth(menu, i);
        widest = std::max(widest, width);
        if (withSubmenus && item.submenu != nullptr) {
            // The submenu's own margin of 28 is taken off because the return adds it again; the
            // result is then at least as wide as the submenu.
            widest = std::max(widest, MenuWidth(*item.submenu, item.submenu->count, withShortcuts, true) - 28);
        }
    }
    return widest + 28;
}

int32_t MenuButtonAt(int32_t x, int32_t y)
{
    for (int32_t i = 0; i < kViewMenuCount; ++i) {
        // A disabled button is never found, so it gets no hover part and a press cannot open its
        // menu.
        if (ViewMenus[i].buttonEnabled && PointInRect(ViewMenus[i].button, x, y)) return i;
    }
    return -1;
}

// Separators and disabled items are found too; PressPanel sorts them out.
int32_t MenuItemAt(const ViewMenu& menu, int32_t x, int32_t y)
{
    for (int32_t i = 1; i < menu.count; ++i) {
        if (PointInRect(MenuItemRect(menu, i), x, y)) return i;
    }
    return -1;
}

// The item must be a valid index, so callers turn away -1 first. Folders have no icon columns and
// give 0.
int32_t IconColumnAt(const ViewMenu& menu, int32_t item, int32_t x, int32_t y)
{
    const int32_t columns = menu.items[item].submenu != nullptr ? 0 : menu.iconColumns;
    for (int32_t c = 1; c <= columns; ++c) {
        if (PointInRect(IconColumnRect(menu, item, c), x, y)) return c;
    }
    return 0;
}
