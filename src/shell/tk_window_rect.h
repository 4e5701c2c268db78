#pragma once
// The outer rectangle of a Tk window and its conversion from and to Tk's
// geometry text "WxH+X+Y". The outer rectangle adds the window decorations
// that the program's window placement was laid out for: a border on the
// left, right and top, and a title bar below. These stay fixed numbers, the
// same on every window manager, so that the placement arithmetic of the
// script windows gives the same layout everywhere.

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int32_t kTkWindowBorder = 8;
inline constexpr int32_t kTkWindowTitleBar = 22;

// Screen coordinates, origin top left, y growing downwards.
struct TkWindowRect {
    int32_t top = 0;
    int32_t left = 0;
    int32_t bottom = 0;
    int32_t right = 0;
    bool operator==(const TkWindowRect&) const = default;
};

// Reads "WxH+X+Y": split at the first "x", then at the next "+" and the
// next "+"; each part is a signed decimal number, so a position written
// "+-12" is -12. A part that is missing or not a number reads as 0, and
// the text is never read past its end.
TkWindowRect TkWindowRectFromGeometry(std::string_view geometry);

// The geometry text "%dx%d+%d+%d" that gives a window this outer rectangle.
std::string TkGeometryFromRect(const TkWindowRect& rect);

// The geometry text "+%d+%d" that moves a window's outer top-left corner to
// (left, top) without changing its size.
std::string TkGeometryForPosition(int32_t left, int32_t top);
