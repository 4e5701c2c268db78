// What the platform layer keeps of the main view between events: its bounds
// (written by the drawing layer at every draw), the last pointer position
// (written by the view's pointer-move handler) and the scroll state of the
// main view, the side panes and the main window. Main thread only.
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

// Whether the stored position is where the pointer is: a pointer event
// inside the view stored it, and the pointer has not left the view since.
// Until the first such event (at start-up) the stored position is only a
// start value.
bool PointerPositionKnown();
// The pointer left the view: the stored position no longer holds.
void ForgetPointerPosition();

// The last pointer position as {x, -y}, the form the press and drag code
// works in.
LongPoint GetScrollOrigin();

// The last pointer position as stored, {x, y}.
LongPoint GetScrollOriginPacked();

// The handles that name the main view and the side panes in the scroll calls;
// like kMainWindowHandle they lie below kFirstPlatformWindowHandle.
inline constexpr WindowHandle kMainViewHandle = 4;
inline constexpr WindowHandle kFirstSidePaneHandle = 5;
inline constexpr int kSidePaneCount = 2;

// The scroll state of the main view or of one side pane: the size of its
// content, its scroll origin and the largest scroll positions
// UpdateScrollLimits last allowed.
struct ScrollState {
    int32_t contentWidth = 0;
    int32_t contentHeight = 0;
    LongPoint origin;
    int32_t largestHorizontal = 0;
    int32_t largestVertical = 0;
};

extern ScrollState MainViewScroll;
extern ScrollState SidePaneScroll[kSidePaneCount];

// The main window's scroll state: the extent the view hands over, its
// vertical origin, and its horizontal position, kept as a float, with the
// largest horizontal position UpdateScrollLimits last allowed.
struct MainWindowScrollState {
    int32_t extentX = 0;
    int32_t extentY = 0;
    int32_t extentWidth = 0;
    int32_t originY = 0;
    float positionX = 0.0f;
    // The view's start value until its first scroll-range update.
    int32_t largestHorizontal = 2480;
};

extern MainWindowScrollState MainWindowScroll;

// The visible size never hides the last this many pixels of the content.
inline constexpr int32_t kScrollMargin = 15;

// For the main window only: stores extentX, extentY and extentWidth as its
// scroll extent and -verticalOffset as its vertical origin, then
// UpdateScrollLimits. Other windows are left alone.
void SetMainViewScrollState(WindowHandle window, int32_t extentX, int32_t extentY, int32_t extentWidth,
                            int32_t verticalOffset);

// Largest scroll position = max(0, content size - visible size + kScrollMargin)
// on each axis, the visible size being the window's content rectangle, and
// the current position limited to it. The main view and the first side pane
// use both axes; the main window only the horizontal one, its float position
// first rounded to a whole pixel. Other windows are left alone.
void UpdateScrollLimits(WindowHandle window);

// WindowScrollInfo::flags bits.
inline constexpr uint32_t kScrollInfoHasScrollBars = 1u << 0;
inline constexpr uint32_t kScrollInfoWindowGiven = 1u << 16;

struct WindowScrollInfo {
    uint32_t flags = 0;
    int32_t position = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t originX = 0;
    int32_t originY = 0;  // the stored origin's y, negated
};

// Fills info for the window: kScrollInfoWindowGiven unless the window is
// kNoWindow, kScrollInfoHasScrollBars for the windows that keep a scroll
// state, position 0, the content rectangle's width and height, and for the
// main view and the side panes their stored origin as {x, -y}.
void GetWindowScrollInfo(WindowHandle window, WindowScrollInfo* info);
