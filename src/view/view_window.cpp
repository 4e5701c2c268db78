/*
 * Keeps one content rectangle on behalf of every window handle and answers the remaining window
 * calls with constants or not at all.
 */
#include "view/view_window.h"

#include "editing/pane_drags.h"

LongRect WindowMoveStartRect;

namespace {

// The window-move tool of StartMouseTool.
constexpr int32_t kWindowMoveTool = 4;

LongRect storedContentRect;

}  // namespace

void SetStoredWindowContentRect(const LongRect& rect) { storedContentRect = rect; }

void WindowContentRect(WindowHandle, LongRect& rect)
{
    ShortRect narrow;
    NarrowRect(narrow, storedContentRect);
    WidenRect(rect, narrow);
}

void BeginWindowMove()
{
    // Stored before the tool starts, so that the drag finds this move's start, not the previous
    // one's.
    WindowContentRect(kMainWindowHandle, WindowMoveStartRect);
    StartMouseTool(kWindowMoveTool);
}

void* WindowGraphicsPort(WindowHandle) { return nullptr; }

bool IsWindowOnScreen(WindowHandle) { return false; }

int32_t InvalidateViewWindow(WindowHandle) { return 0; }

void WindowStateHook(WindowHandle) {}

void WindowZoomHook(WindowHandle) {}
