// What the in-view menus' items do: running an item, an item's state and the
// titles that follow the transfer mode. The menus reach these through
// menuCommandEntries(), which holds them by default, so that tests can stand
// recording fakes in.
//
// Until the command dispatch exists these run nothing, answer "enabled" and
// keep the table's title.
#pragma once

#include <cstdint>

#include "platform/text16.h"

struct ViewMenu;

// MenuItemState's answers.
inline constexpr int32_t kMenuItemEnabled = 0;
inline constexpr int32_t kMenuItemStateChecked = 1;
inline constexpr int32_t kMenuItemStateUnchecked = 2;
inline constexpr int32_t kMenuItemStateDisabled = 3;

// Runs an item of the menu with the column pressed (0 the item body, 1.. an
// icon column).
void RunViewMenuItem(ViewMenu& menu, int32_t item, int32_t column);

// The state of a command's items: enabled, checked, unchecked or disabled.
int32_t MenuItemState(int32_t command);

// The title of 608-611 for the transfer mode, written over title (at most
// 127 units).
void TransferMenuTitle(int32_t command, Text16* title);

// Runs the last menu command again (the repeat key).
void RepeatLastMenuItem();

struct MenuCommandEntries {
    void (*RunViewMenuItem)(ViewMenu& menu, int32_t item, int32_t column) = ::RunViewMenuItem;
    int32_t (*MenuItemState)(int32_t command) = ::MenuItemState;
    void (*TransferMenuTitle)(int32_t command, Text16* title) = ::TransferMenuTitle;
};

MenuCommandEntries& menuCommandEntries();
