// The pop-up menus of the panes, as the hover pass and the press dispatch of
// the main view call them. Until the pop-up menus are built these answer as
// no menu open.
#pragma once

#include <cstdint>

// The pointer moved: whether the open pop-up menu takes it.
bool PopupMenuMouseMoved(int32_t x, int32_t y);

// A press (or its release): whether the open pop-up menu takes it.
bool PopupMenuMouseDown(int32_t x, int32_t y, bool release);
