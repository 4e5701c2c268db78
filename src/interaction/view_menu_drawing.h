// Drawing the in-view menus each frame: the menu bar's buttons in the frame's
// two layers, then every open panel over the rest of the frame. Under the
// drawing lock, with the view's GL context current.
#pragma once

#include <GL/gl.h>

#include <FTGL/ftgl.h>

#include <algorithm>
#include <cstdint>

#include "interaction/view_menus.h"
#include "platform/rects.h"
#include "platform/text16.h"

// A menu colour 0xRRGGBB with the alpha (clamped to 0..255) in the top byte.
constexpr uint32_t WithAlpha(uint32_t rgb, int32_t alpha)
{
    return static_cast<uint32_t>(std::clamp(alpha, 0, 255)) << 24 | (rgb & 0xFFFFFF);
}

// Every text and glyph of the menus goes through this; DrawTextureFontText
// unless a test stands a recorder in.
using MenuTextDrawer = int32_t (*)(FTTextureFont* font, const Text16* text, LongRect& rect, int32_t flags,
                                   uint32_t argb);
extern MenuTextDrawer MenuDrawText;

// The interface texture of an item's command (the alternate image when
// asked), 0 for none.
GLuint MenuItemIcon(const ViewMenu& menu, int32_t item, bool alternate);

// Layer 0 appends the buttons' quads to the frame's batch at count; layer 1
// draws their icons, titles, arrows and a split button's label. Buttons that
// are not enabled, or all of them while busyOrPlaying, are drawn at half
// alpha. Marks user activity while a menu is open or hovered.
void DrawMenuBar(int32_t layer, int32_t& count, bool busyOrPlaying);

// The panel's quads, appended at count: the panel grown over its first
// 10/100 s, then its highlight bars and separators.
void AppendOpenMenuQuads(int32_t& count, const ViewMenu& menu, int32_t nowCs);

// One open panel: its quads through the batch, then its items' glyphs,
// icons and texts and the RipScripts info bubble.
void DrawOpenMenu(const ViewMenu& menu);

// Every open menu, then the open submenu.
void DrawOpenMenus();
