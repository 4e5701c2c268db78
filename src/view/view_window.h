// The thin window layer through which the editor code, written against
// window handles, reaches its one window: the stored content rectangle, the
// graphics port, redraw requests and the start of a window move.
//
// On Linux the view's window is the constant kMainWindowHandle and no
// platform window object stands behind any handle, so the graphics port is
// always none and no window counts as on screen. Main thread only.
#pragma once

#include <cstdint>

#include "platform/rects.h"
#include "platform/window_handle.h"

// Written by the main window's controller when the window moves or resizes
// ({top, left, bottom, right}, points).
void SetStoredWindowContentRect(const LongRect& rect);

// The stored content rectangle, each coordinate passed through 16 bits. The
// window is not read.
void WindowContentRect(WindowHandle window, LongRect& rect);

// The content rectangle at the start of the last window move; the
// window-move drag reads it.
extern LongRect WindowMoveStartRect;

// Stores the content rectangle as the move's start and starts the
// window-move drag.
void BeginWindowMove();

// The window's drawing context: none for every handle (see above).
void* WindowGraphicsPort(WindowHandle window);

// Whether the window is visible and not occluded: false for every handle.
bool IsWindowOnScreen(WindowHandle window);

// Asks for a redraw of the window: does nothing, since the frame pacing
// redraws the view by itself. Answers 0.
int32_t InvalidateViewWindow(WindowHandle window);

// Called on full-screen and zoom changes of the window; nothing to do here.
void WindowStateHook(WindowHandle window);
void WindowZoomHook(WindowHandle window);
