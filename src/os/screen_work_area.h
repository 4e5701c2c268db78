#pragma once
// The part of a screen that windows may use: the screen less the panels and
// docks the window manager keeps for itself, as the window manager
// publishes it (_NET_WORKAREA on the root window, for the current desktop).
// Without a window manager that publishes one, the whole screen.

struct _XDisplay;

struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const ScreenArea&, const ScreenArea&) = default;
};

// The usable area of the screen `screen` of the display, in root window
// coordinates.
ScreenArea ScreenWorkArea(_XDisplay* display, int screen);
