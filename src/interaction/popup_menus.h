// The pop-up menus that the mixes pane and the instrument pane open inside
// the view at the pointer: the RipList, Rip, RipCut, mix options and
// instrument layer menus. Their item tables, their layout and placement,
// and the pointer handling of the one menu that is open at a time.
//
// Main thread only; the frame reads the menus under the drawing lock.
#pragma once

#include <array>
#include <cstdint>

#include "platform/rects.h"
#include "platform/text16.h"

// The menus, by number; 0 is "no menu".
inline constexpr int32_t kNoPopupMenu = 0;
inline constexpr int32_t kRipListPopupMenu = 1;
inline constexpr int32_t kRipPopupMenu = 2;
inline constexpr int32_t kRipCutPopupMenu = 3;
inline constexpr int32_t kMixOptionsPopupMenu = 4;
inline constexpr int32_t kInstrumentLayerPopupMenu = 5;
inline constexpr int32_t kPopupMenuCount = 5;

inline constexpr int32_t kPopupItemTextCapacity = 64;
// The largest table's items and its terminator.
inline constexpr int32_t kPopupMenuCapacity = 13;

// PopupMenuItem::flags. Bits 0-1 hold the check state.
inline constexpr uint16_t kPopupItemCheckBits = 0x3;
inline constexpr uint16_t kPopupItemCheckable = 0x1;
inline constexpr uint16_t kPopupItemChecked = 0x2;
inline constexpr uint16_t kPopupItemSeparator = 0x4;
inline constexpr uint16_t kPopupItemDisabled = 0x8;  // recomputed at every opening

// An item; its rectangle is relative to the menu's top-left corner and
// starts kPopupItemInset pixels from the menu's left edge.
struct PopupMenuItem {
    Text16 text[kPopupItemTextCapacity] = {};  // empty: ends the menu; "-" for a separator
    int32_t top = 0;
    int32_t height = 16;
    int32_t bottom = 0;
    int32_t width = 0;
    uint16_t flags = 0;
};

inline constexpr int32_t kPopupItemInset = 8;
// The column of the check marks, before the texts of a menu with check
// items.
inline constexpr int32_t kPopupCheckColumnWidth = 26;

struct PopupMenu {
    std::array<PopupMenuItem, kPopupMenuCapacity> items{};
};

// The open menu and what it acts on.
struct PopupMenuState {
    int32_t menu = kNoPopupMenu;
    int32_t hovered = -1;
    LongRect rect;
    int32_t entry = -1;   // RipList entry, or the instrument of the layer menu
    int32_t ripCut = -1;  // 0-based
    int32_t pointerX = -1;  // the pointer as the last movement left it; -1, -1 none
    int32_t pointerY = -1;
    int32_t openedCs = 0;   // the view clock when it opened, 1/100 s
    bool openedByPress = false;  // its next release may run the item under the pointer
};

// The five menus, by number (element 0 is not used), and the open menu.
extern std::array<PopupMenu, kPopupMenuCount + 1> PopupMenus;
extern PopupMenuState PopupState;

// Measures a text of the menus in SecondFont13; a test may stand its own in.
using PopupTextMeasurer = void (*)(const Text16* text, int32_t* width, int32_t* height);
extern PopupTextMeasurer PopupMenuMeasureText;

// The number of items before the menu's terminator.
int32_t PopupItemCount(int32_t menu);

// Whether any item of the menu is a check item.
bool PopupMenuHasCheckItem(int32_t menu);

// Gives every item its top, bottom and width: items stacked from y = 8,
// separators 8 high and texts their height + 4, with 3 pixels above and
// below and 6 between; every item as wide as the widest text + 16 (+ 26
// when the menu has a check item).
void LayoutPopupMenu(int32_t menu);

// Opens a menu at the pointer (x, y) for a RipList entry and RipCut (the
// layer menu: for an instrument), closing any other: the item states set
// afresh, then placed right of the pointer (left of it where it would pass
// the main rectangle's right edge) with its top at y - 8 (its bottom at
// y - 29 where it would reach the scroll bar).
void OpenPopupMenu(int32_t menu, int32_t x, int32_t y, int32_t entry, int32_t ripCut);

void ClosePopupMenus();
bool IsPopupMenuOpen();

// Whether a menu is open and its rectangle overlaps rect (edges touching do
// not overlap).
bool PointInPopupMenu(const LongRect& rect);

bool IsPopupItemEnabled(int32_t menu, int32_t item);
void SetPopupItemEnabled(int32_t menu, int32_t item, bool enabled);
// Makes the item a check item, with its mark when checked.
void SetPopupItemCheck(int32_t menu, int32_t item, bool checked);

// The item's rectangle in view points, for the open menu.
LongRect PopupItemRect(int32_t item);

// The pointer moved: while a menu is open, remembers where and hovers the
// first enabled item under it, taking the movement.
bool PopupMenuMouseMoved(int32_t x, int32_t y);

// A press (or, with release, a release) while a menu is open; always taken
// then. A release counts only after the press that opened the menu, at the
// pointer's last position. In the menu the hovered enabled item runs, and
// an item that acted closes the menu and runs the hover pass again; a press
// outside closes it.
bool PopupMenuMouseDown(int32_t x, int32_t y, bool release);

// The view's release: whether the open menu takes it.
bool PopupMenuTakesRelease();
