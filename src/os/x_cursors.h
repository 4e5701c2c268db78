// The view's cursors on X11: cursors made from premultiplied ARGB images
// with Xcursor, the system's cursors from X's cursor font, both shown on the
// view's X window. Main thread only.
#pragma once

#include "platform/panel_cursor.h"

struct Tcl_Interp;

// Installs cursorHooks() for the X window `window` of interp's Tk display.
void InstallXCursors(Tcl_Interp* interp, unsigned long window);

// The hot spot of an image cursor, clamped into the image.
struct CursorHotSpot {
    int x = 0;
    int y = 0;
};
CursorHotSpot ClampedHotSpot(const CursorImage& image, float hotSpotX, float hotSpotY);
