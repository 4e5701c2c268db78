// What the platform layer keeps of the main view between events: its bounds
// (written by the drawing layer at every draw) and the last pointer position
// (written by the view's pointer-move handler). Main thread only.
#pragma once

#include <cstdint>

#include "platform/rects.h"
#include "platform/window_handle.h"

// A point in view pixels from the top-left corner, 16 bits as the view
// stores it: v down, h across.
struct ShortPoint {
    int16_t v = 0;
    int16_t h = 0;
};

struct LongPoint {
    int32_t x = 0;
    int32_t y = 0;

    friend bool operator==(const LongPoint&, const LongPoint&) = default;
};

// The main view's bounds {0, 0, view height, view width} in view points,
// written by the drawing layer at the start of every draw.
extern LongRect ViewBoundsRect;

// ViewBoundsRect passed through a 16-bit rectangle. The window is not read.
void GetViewBoundsRect(WindowHandle window, LongRect* rect);

// Stores the main view's last pointer position.
void SetScrollOrigin(ShortPoint point);

// The last pointer position as {x, -y}, the form the press and drag code
// works in.
LongPoint GetScrollOrigin();

// The last pointer position as stored, {x, y}.
LongPoint GetScrollOriginPacked();
