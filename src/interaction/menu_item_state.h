// The state of a command's menu items: enabled, disabled, or enabled with
// its check mark shown or not. The menu bar asks it when it validates its
// items, the in-view menus when they refresh.
#pragma once

#include <cstdint>

inline constexpr int32_t kMenuItemEnabled = 0;
inline constexpr int32_t kMenuItemStateChecked = 1;
inline constexpr int32_t kMenuItemStateUnchecked = 2;
inline constexpr int32_t kMenuItemStateDisabled = 3;

// The state of the command's items by its identifier's rule; an identifier
// outside the table is enabled.
int32_t MenuItemState(int32_t command);
