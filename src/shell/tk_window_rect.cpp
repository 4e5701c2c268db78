/*
 * Parses Tk geometry text from left to right, adds the decorations to get the outer rectangle, and
 * takes them off again to write the text, so "100x50+10+20" becomes top 12, left 2, bottom 92,
 * right 118 and back.
 */
#include "shell/tk_window_rect.h"

#include <charconv>

namespace {

// The part of text before the first separator (all of it without one);
// text keeps what follows the separator.
std::string_view TakePart(std::string_view& text, char separator) {
    const size_t at = text.find(separator);
    const std::string_view part = text.substr(0, at);
    // Without the separator nothing is left over, so the parts read after this one come out empty
    // and count as 0.
    text = at == std::string_view::npos ? std::string_view() : text.substr(at + 1);
    return part;
}

int32_t ReadNumber(std::string_view part) {
    // from_chars takes a minus sign but stops at a leading plus, and on failure or overflow it
    // leaves value at its 0.
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    int32_t value = 0;
    std::from_chars(part.data(), part.data() + part.size(), value);
    return value;
}

}  // namespace

TkWindowRect TkWindowRectFromGeometry(std::string_view geometry) {
    const int32_t width = ReadNumber(TakePart(geometry, 'x'));
    const int32_t height = ReadNumber(TakePart(geometry, '+'));
    const int32_t x = ReadNumber(TakePart(geometry, '+'));
    const int32_t y = ReadNumber(geometry);
    return TkWindowRect{y - kTkWindowBorder, x - kTkWindowBorder, y + height + kTkWindowTitleBar,
                        x + width + kTkWindowBorder};
}

std::string TkGeometryFromRect(const TkWindowRect& rect) {
    const int32_t width = rect.right - rect.left - 2 * kTkWindowBorder;
    const int32_t height = rect.bottom - rect.top - kTkWindowBorder - kTkWindowTitleBar;
    return std::to_string(width) + "x" + std::to_string(height) + TkGeometryForPosition(rect.left, rect.top);
}

std::string TkGeometryForPosition(int32_t left, int32_t top) {
    return "+" + std::to_string(left + kTkWindowBorder) + "+" + std::to_string(top + kTkWindowBorder);
}
