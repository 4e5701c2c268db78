/*
 * Keeps the menus' item tables and the single PopupState that says which menu is open, where it is
 * and which item is hovered. LayoutPopupMenu measures a menu's items relative to its corner;
 * OpenPopupMenu then sets the item states and places the rectangle from those sizes, so the layout
 * has to be done before placement. Pointer movements choose the hovered item, and a press, or the
 * release that ends the opening press, runs that item rather than searching again. Closing only
 * resets the menu number and the hovered item.
 */
#include "interaction/popup_menus.h"

#include <algorithm>
#include <initializer_list>

#include "interaction/hover_pass.h"
#include "interaction/popup_menu_commands.h"
#include "interaction/view_layout.h"
#include "interaction/view_menu_layout.h"
#include "platform/key_state.h"
#include "view/text_fitting.h"
#include "view/texture_fonts.h"
#include "view/view_clock.h"

namespace {

constexpr int32_t kFirstItemY = 8;
constexpr int32_t kItemPadding = 3;
// Twice kItemPadding, so that each item's padded rectangle ends exactly where the next begins and
// the pointer crosses no gap between them.
constexpr int32_t kItemGap = 6;
constexpr int32_t kSeparatorExtent = 8;
constexpr int32_t kTextExtentPadding = 4;
constexpr int32_t kItemWidthPadding = 16;
constexpr int32_t kMenuMargin = 16;
constexpr int32_t kMenuBottomMargin = 8;
constexpr int32_t kTopAbovePointer = 8;
constexpr int32_t kBottomAbovePointer = 29;

struct ItemTemplate {
    const Text16* text;
    uint16_t flags;
};

constexpr ItemTemplate kSeparator{u"-", kPopupItemSeparator};

PopupMenu MenuFromTable(std::initializer_list<ItemTemplate> table)
{
    PopupMenu menu;
    auto item = menu.items.begin();
    for (const ItemTemplate& row : table) {
        // Rows beyond the capacity are dropped. With 13 slots a table may have 12 rows, which the
        // instrument layer menu uses in full; a longer one needs a larger kPopupMenuCapacity.
        if (item + 1 == menu.items.end()) break;  // the last item stays the terminator
        Text16Copy(item->text, kPopupItemTextCapacity, row.text);
        item->flags = row.flags;
        ++item;
    }
    return menu;
}

// The tables stand in the order of the menu numbers, after an empty element 0, and each row's
// position, separators included, must match the item enums in popup_menu_commands.h. Inserting or
// moving a row without changing the enum would make an item run another one's command.
std::array<PopupMenu, kPopupMenuCount + 1> MakePopupMenus()
{
    return {
        PopupMenu{},
        MenuFromTable({{u"New RipList...", 0}, {u"Open RipList...", 0}, {u"Rename RipList...", 0}, kSeparator,
                       {u"Select All Rips", 0}, {u"Deselect All Rips", 0}, kSeparator,
                       {u"Remove Selected Rips", 0}, {u"Delete Selected Rips", 0}, kSeparator,
                       {u"Open File Location", 0}}),
        MenuFromTable({{u"Rename...", 0}, {u"Export As...", 0}, kSeparator, {u"Remove From RipList", 0},
                       {u"Delete", 0}, kSeparator, {u"Set Time Signature...", 0}, kSeparator,
                       {u"Open File Location", 0}}),
        // No label items follow "Delete RipCut": the RipCut labels have no
        // names to show.
        MenuFromTable({{u"Rename RipCut...", 0}, {u"Export RipCut As...", 0}, kSeparator, {u"Delete RipCut", 0}}),
        MenuFromTable({{u"Repeat", kPopupItemCheckable},
                       {u"Shuffle", kPopupItemCheckable},
                       {u"Adjust Pitches in Mix Key Change", kPopupItemCheckable}}),
        MenuFromTable({{u"Select Instrument", 0}, kSeparator, {u"Rename", 0}, {u"Change Color", 0},
                       {u"Change Width", 0}, {u"Playback Visuals", kPopupItemCheckable}, kSeparator,
                       {u"Duplicate", 0}, {u"Delete", 0}, kSeparator, {u"Mute All Others", 0},
                       {u"Lock All Others", 0}}),
    };
}

void MeasureInSecondFont(const Text16* text, int32_t* width, int32_t* height)
{
    MeasureText(SecondFont13, text, width, height, 0, false);
}

bool IsValidMenu(int32_t menu) { return menu > kNoPopupMenu && menu <= kPopupMenuCount; }

bool IsValidItem(int32_t menu, int32_t item) { return IsValidMenu(menu) && item >= 0 && item < PopupItemCount(menu); }

bool IsSeparator(const PopupMenuItem& item) { return (item.flags & kPopupItemSeparator) != 0; }
bool IsDisabled(const PopupMenuItem& item) { return (item.flags & kPopupItemDisabled) != 0; }

// Uses the first item's width, which layout makes equal for all items, and the last item's bottom.
// With x = 300, an item width of 120 and the main rectangle ending at 400, the width is 136; 301 +
// 136 passes 400, so the menu spans 163 to 299 instead.
void PlaceOpenMenu(int32_t x, int32_t y)
{
    const int32_t count = PopupItemCount(PopupState.menu);
    const auto& items = PopupMenus[PopupState.menu].items;
    const int32_t width = (count > 0 ? items[0].width : 0) + kMenuMargin;
    const int32_t height = (count > 0 ? items[count - 1].bottom : 0) + kMenuBottomMargin;
    LongRect& rect = PopupState.rect;
    rect.left = x + 1;
    if (rect.left + width > GetMainViewRect().right) rect.left = x - 1 - width;
    rect.right = rect.left + width;
    rect.top = y - kTopAbovePointer;
    if (rect.top + height > MenuLayout.scrollBar.top) rect.top = y - kBottomAbovePointer - height;
    rect.bottom = rect.top + height;
}

// The first enabled item under the point, -1 none.
int32_t EnabledItemAt(int32_t x, int32_t y)
{
    const auto& items = PopupMenus[PopupState.menu].items;
    for (int32_t i = 0; i < PopupItemCount(PopupState.menu); ++i) {
        if (!IsSeparator(items[i]) && !IsDisabled(items[i]) && PointInRect(PopupItemRect(i), x, y)) return i;
    }
    return -1;
}

void RunHoveredItem(int32_t x, int32_t y)
{
    const int32_t item = PopupState.hovered;
    // The hovered item may have been disabled since the last movement, so its flag is checked
    // again before it runs.
    if (item < 0 || IsDisabled(PopupMenus[PopupState.menu].items[item])) return;
    if (!RunPopupMenuItem(PopupState.menu, item)) return;
    // Closed before the hover pass, so that the pass already finds no menu open. A command that
    // answers false returns earlier and leaves the menu and its hovered item as they are.
    ClosePopupMenus();
    ViewMouseMoved(x, y, GetModifierKeys());
}

}  // namespace

std::array<PopupMenu, kPopupMenuCount + 1> PopupMenus = MakePopupMenus();
PopupMenuState PopupState;
PopupTextMeasurer PopupMenuMeasureText = MeasureInSecondFont;

// Counts up to the first empty text, so giving an item an empty label would hide it and everything
// after it. An invalid menu number gives 0, which makes loops over the items do nothing.
int32_t PopupItemCount(int32_t menu)
{
    if (!IsValidMenu(menu)) return 0;
    const auto& items = PopupMenus[menu].items;
    return static_cast<int32_t>(
        std::find_if(items.begin(), items.end(), [](const PopupMenuItem& item) { return item.text[0] == 0; }) -
        items.begin());
}

// Unmarked check items count too, so setting or clearing a mark does not change the width of the
// menu or shift its texts.
bool PopupMenuHasCheckItem(int32_t menu)
{
    const auto& items = PopupMenus[menu].items;
    return std::any_of(items.begin(), items.begin() + PopupItemCount(menu),
                       [](const PopupMenuItem& item) { return (item.flags & kPopupItemCheckBits) != 0; });
}

void LayoutPopupMenu(int32_t menu)
{
    if (!IsValidMenu(menu)) return;
    const int32_t count = PopupItemCount(menu);
    auto& items = PopupMenus[menu].items;
    const int32_t checkColumn = PopupMenuHasCheckItem(menu) ? kPopupCheckColumnWidth : 0;
    int32_t y = kFirstItemY;
    int32_t widest = 0;
    for (int32_t i = 0; i < count; ++i) {
        PopupMenuItem& item = items[i];
        int32_t textWidth = 0;
        int32_t textHeight = 0;
        int32_t extent = kSeparatorExtent;
        if (!IsSeparator(item)) {
            PopupMenuMeasureText(item.text, &textWidth, &textHeight);
            extent = textHeight + kTextExtentPadding;
        }
        // With a text height of 14 the extent is 18: the first item spans 5 to 29 and y becomes
        // 32, so the next one starts at 29. A separator there would end at 43.
        item.top = y - kItemPadding;
        item.bottom = y + kItemPadding + extent;
        y += extent + kItemGap;
        widest = std::max(widest, textWidth + kItemWidthPadding + checkColumn);
    }
    for (int32_t i = 0; i < count; ++i) items[i].width = widest;
}

void OpenPopupMenu(int32_t menu, int32_t x, int32_t y, int32_t entry, int32_t ripCut)
{
    // Comes before the validity check, so an invalid number still closes the open menu. It also
    // clears the hovered item, which would otherwise index into the new menu's table.
    ClosePopupMenus();
    if (!IsValidMenu(menu)) return;
    PopupState.menu = menu;
    PopupState.entry = entry;
    PopupState.ripCut = ripCut;
    // Forgets the pointer of the previous menu: until a movement arrives, nothing is hovered and a
    // release cannot run an item.
    PopupState.pointerX = PopupState.pointerY = -1;
    // Clears the disabled bits of the last opening before SetPopupItemStates sets the new ones;
    // the check bits are left as they were.
    for (PopupMenuItem& item : PopupMenus[menu].items) item.flags &= ~kPopupItemDisabled;
    SetPopupItemStates(menu, entry);
    PlaceOpenMenu(x, y);
    PopupState.openedCs = ViewClockCentiseconds();
    PopupState.openedByPress = true;
}

// The entry, RipCut, rectangle and pointer keep their old values, so they mean something only
// while IsPopupMenuOpen answers true.
void ClosePopupMenus()
{
    PopupState.menu = kNoPopupMenu;
    PopupState.hovered = -1;
}

bool IsPopupMenuOpen() { return PopupState.menu != kNoPopupMenu; }

bool PointInPopupMenu(const LongRect& rect)
{
    const LongRect& menu = PopupState.rect;
    return IsPopupMenuOpen() && rect.left < menu.right && rect.right > menu.left && rect.top < menu.bottom &&
           rect.bottom > menu.top;
}

// An item outside the menu's table counts as not enabled. A separator without the disabled bit
// answers true, so callers that care must test for separators themselves.
bool IsPopupItemEnabled(int32_t menu, int32_t item)
{
    return IsValidItem(menu, item) && !IsDisabled(PopupMenus[menu].items[item]);
}

void SetPopupItemEnabled(int32_t menu, int32_t item, bool enabled)
{
    if (!IsValidItem(menu, item)) return;
    uint16_t& flags = PopupMenus[menu].items[item].flags;
    flags = enabled ? flags & ~kPopupItemDisabled : flags | kPopupItemDisabled;
}

void SetPopupItemCheck(int32_t menu, int32_t item, bool checked)
{
    if (!IsValidItem(menu, item)) return;
    uint16_t& flags = PopupMenus[menu].items[item].flags;
    // Both bits are replaced together, so the state is 1 or 2 and never 3, which drawing would not
    // show as checked. An item that had no check bits may give the menu its first check column;
    // its widths then need LayoutPopupMenu again.
    flags = (flags & ~kPopupItemCheckBits) | (checked ? kPopupItemChecked : kPopupItemCheckable);
}

LongRect PopupItemRect(int32_t item)
{
    const PopupMenuItem& record = PopupMenus[PopupState.menu].items[item];
    const int32_t left = PopupState.rect.left + kPopupItemInset;
    return {PopupState.rect.top + record.top, left, PopupState.rect.top + record.bottom, left + record.width};
}

bool PopupMenuMouseMoved(int32_t x, int32_t y)
{
    if (!IsPopupMenuOpen()) return false;
    PopupState.pointerX = x;
    PopupState.pointerY = y;
    // Outside the menu, or over a separator or disabled item, this becomes -1, so a later press
    // there runs nothing.
    PopupState.hovered = EnabledItemAt(x, y);
    return true;
}

bool PopupMenuMouseDown(int32_t x, int32_t y, bool release)
{
    if (!IsPopupMenuOpen()) return false;
    if (release) {
        // Only the first release after opening can run an item, which allows press, drag and
        // release in one gesture. Later releases are taken without effect, so from then on items
        // run on the press.
        if (!PopupState.openedByPress) return true;
        PopupState.openedByPress = false;
        x = PopupState.pointerX;
        y = PopupState.pointerY;
    }
    // A press on the margin, a separator or a disabled item is inside, so the menu stays open. A
    // release outside also leaves it open, which lets a plain click open a menu and keep it.
    if (PointInRect(PopupState.rect, x, y)) {
        RunHoveredItem(x, y);
    } else if (!release) {
        ClosePopupMenus();
    }
    return true;
}

// Answers whether a menu was open when the release came, so it is true even if the item that ran
// has just closed it.
bool PopupMenuTakesRelease() { return PopupMenuMouseDown(PopupState.pointerX, PopupState.pointerY, true); }
