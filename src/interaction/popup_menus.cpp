#include "interaction/popup_menus.h"

bool PopupMenuMouseMoved(int32_t, int32_t) { return false; }

bool PopupMenuMouseDown(int32_t, int32_t, bool) { return false; }
