// One frame of the main view, composed under the drawing mutex.
#pragma once

#include <cstdint>

#include "platform/colours.h"
#include "platform/rects.h"
#include "platform/window_handle.h"

// The view's background, behind the notes and in frames before the view is
// ready.
inline constexpr RGBColor kViewBackgroundColour = MakeRGBColor(16, 19, 21);

// The frame's time in ms (ViewClockMilliseconds), set as each frame starts;
// the particle effect times its sparks by it.
extern int32_t FrameTimeMs;

// Draws the whole frame into the bounds (view points). Not yet: draws
// nothing.
void ComposeFrame(WindowHandle window, const LongRect& bounds);
