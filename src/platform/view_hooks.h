// Calls from the platform layer up into the view layer. The view installs its
// functions at start-up; until then, and in programs without a view (the
// Ripper, tests), the defaults below answer.
#pragma once

#include "platform/rects.h"
#include "platform/window_handle.h"

namespace platform {

struct ViewHooks {
    // The window's content rectangle {top, left, bottom, right} in points; the
    // default leaves the rectangle empty.
    void (*WindowContentRect)(WindowHandle window, ShortRect& rect) = [](WindowHandle, ShortRect&) {};
};

inline ViewHooks& viewHooks()
{
    static ViewHooks hooks;
    return hooks;
}

}  // namespace platform
