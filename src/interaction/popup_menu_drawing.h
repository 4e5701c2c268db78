// Drawing the open pop-up menu over the frame, right after the open in-view
// menus. Under the drawing lock, with the view's GL context current.
#pragma once

#include <cstdint>

// The open menu's alpha: 255 x elapsed / 20 over its first 20/100 s, then
// 255.
int32_t PopupMenuAlpha(int32_t nowCs);

// Appends the open menu's quads at count: the panel at the alpha, the
// separators, and the hovered enabled item's highlight at 0.85 of it on
// the item widened by 3 pixels.
void AppendPopupMenuQuads(int32_t& count, int32_t alpha);

// The open menu's quads through the batch, then its texts (enabled white,
// disabled grey) and the check marks of checked items. Nothing while no
// menu is open.
void DrawPopupMenu();
