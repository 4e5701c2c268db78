#include "interaction/view_menu_input.h"

int32_t DropMenuHovers() { return -1; }

bool MenuBarHover(int32_t, int32_t, int32_t) { return false; }

bool MenuBarMouseDown(int32_t, int32_t, bool, bool) { return false; }

bool IsAnyMenuOpen(bool) { return false; }
