/*
 * Makes X cursors from images and from the cursor font and shows them on one X window.
 * InstallXCursors records the display and the window and puts the functions here into the cursor
 * hooks; until it has found a main window, the functions that use the display do nothing or return
 * kNoCursor. Font cursors are made on first use and kept, while image cursors belong to whoever
 * holds the handle, until ReleaseImageCursor.
 */
#include "os/x_cursors.h"

#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <tk.h>

#include <algorithm>
#include <array>

namespace {

Display* cursorDisplay = nullptr;
Window cursorWindow = 0;
std::array<Cursor, 5> systemCursors{};  // by SystemCursor, made once

// Indexed by the value of SystemCursor, so the order here must follow that enumeration, and both
// arrays must grow with it.
constexpr std::array<unsigned, 5> kFontShapes = {XC_left_ptr, XC_sb_h_double_arrow, XC_sb_v_double_arrow, XC_xterm,
                                                 XC_hand2};

CursorHandle MakeImageCursor(const CursorImage& image, float hotSpotX, float hotSpotY)
{
    if (cursorDisplay == nullptr || image.width <= 0 || image.height <= 0 || image.pixels == nullptr)
        return kNoCursor;
    XcursorImage* xImage = XcursorImageCreate(image.width, image.height);
    if (xImage == nullptr) return kNoCursor;
    const CursorHotSpot hot = ClampedHotSpot(image, hotSpotX, hotSpotY);
    xImage->xhot = static_cast<XcursorDim>(hot.x);
    xImage->yhot = static_cast<XcursorDim>(hot.y);
    std::copy_n(image.pixels, static_cast<size_t>(image.width) * static_cast<size_t>(image.height), xImage->pixels);
    const Cursor cursor = XcursorImageLoadCursor(cursorDisplay, xImage);
    XcursorImageDestroy(xImage);
    // Image cursors must never collide with the placeholder handles.
    return cursor < kFirstImageCursor ? kNoCursor : static_cast<CursorHandle>(cursor);
}

void ShowImageCursor(CursorHandle cursor)
{
    if (cursorDisplay == nullptr || cursor == kNoCursor) return;
    XDefineCursor(cursorDisplay, cursorWindow, static_cast<Cursor>(cursor));
    // Xlib buffers requests; the flush sends the change at once, even if the event loop does not
    // run for a while.
    XFlush(cursorDisplay);
}

void ShowSystemCursor(SystemCursor which)
{
    if (cursorDisplay == nullptr) return;
    const auto index = static_cast<size_t>(which);
    // An entry of 0 means that the cursor has not been made yet.
    if (systemCursors[index] == 0) systemCursors[index] = XCreateFontCursor(cursorDisplay, kFontShapes[index]);
    XDefineCursor(cursorDisplay, cursorWindow, systemCursors[index]);
    XFlush(cursorDisplay);
}

void ReleaseImageCursor(CursorHandle cursor)
{
    // Handles below kFirstImageCursor are placeholders, not X resources, and must not be passed to
    // XFreeCursor.
    if (cursorDisplay != nullptr && cursor >= kFirstImageCursor)
        XFreeCursor(cursorDisplay, static_cast<Cursor>(cursor));
}

}  // namespace

CursorHotSpot ClampedHotSpot(const CursorImage& image, float hotSpotX, float hotSpotY)
{
    const auto clamp = [](float value, int size) {
        // The cap at 65535 comes before the conversion, since converting a float outside the range
        // of int is undefined. For a width of 32, 40.0 gives 31 and -3.0 gives 0; a size of 0 also
        // gives 0.
        if (!(value > 0.0f)) return 0;  // NaN too
        return std::min(static_cast<int>(std::min(value, 65535.0f)), std::max(size - 1, 0));
    };
    return CursorHotSpot{clamp(hotSpotX, image.width), clamp(hotSpotY, image.height)};
}

void InstallXCursors(Tcl_Interp* interp, unsigned long window)
{
    Tk_Window main = Tk_MainWindow(interp);
    if (main == nullptr) return;
    cursorDisplay = Tk_Display(main);
    cursorWindow = window;
    // Cursor ids are valid only on the display that made them, so a new installation starts with
    // none.
    systemCursors = {};
    CursorHooks& hooks = cursorHooks();
    hooks.MakeImageCursor = MakeImageCursor;
    hooks.ShowImageCursor = ShowImageCursor;
    hooks.ShowSystemCursor = ShowSystemCursor;
    hooks.ReleaseImageCursor = ReleaseImageCursor;
}
