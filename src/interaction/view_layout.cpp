/*
 * Works out the main view's rectangle from the window and the controls around it, and keeps it
 * with the frame's borders in one shared ViewLayout. ResetViewLayout refreshes that state through
 * MainViewRect, which reads the play button, the keyboard strip and the panes, so their positions
 * must be current first. GetMainViewRect and WindowFrameOf return what was last stored and compute
 * nothing.
 */
#include "interaction/view_layout.h"

#include <algorithm>

#include "platform/view_state.h"
#include "platform/window_handle.h"
#include "view/frame_layout.h"
#include "view/keyboard_strip.h"
#include "view/time_axis.h"
#include "view/view_window.h"

namespace {

constexpr int32_t kMainRectTopGap = 4;
constexpr int32_t kMainRectBottomOverlap = 10;
constexpr int32_t kKeyboardStripOverlap = 17;

constexpr int32_t kMinimumWindowWidth = 960;
constexpr int32_t kMinimumWindowHeight = 685;

}  // namespace

int32_t ViewMode = kViewModeMoveResize;
int32_t CreditsOpenedCs = -1;

ViewLayout& viewLayout()
{
    static ViewLayout layout;
    return layout;
}

LongRect GetMainViewRect() { return viewLayout().main; }

void MainViewRect(LongRect& rect, bool fromBounds)
{
    LongRect base = ViewBoundsRect;
    if (!fromBounds) WindowContentRect(kMainWindowHandle, base);
    const int32_t menuBarBottom = kMenuBarOffset + kMenuBarHeight;
    // The controls' positions are relative to base, so its origin is added to each edge. With
    // base.left at 100 and the strip ending at 80, the left edge is 100 + 80 - 17 = 163.
    rect.top = base.top + menuBarBottom + kMainRectTopGap;
    rect.bottom = base.top + PlayButtonRect.top + kMainRectBottomOverlap;
    rect.left = base.left + KeyboardStripRect.right - kKeyboardStripOverlap;
    rect.right = base.left + PanesLeftEdge();
}

bool ResetViewLayout()
{
    ViewLayout& layout = viewLayout();
    MainViewRect(layout.main, true);
    // The main rectangle is already updated by now; in mode 0 the borders and the title strip keep
    // their earlier values.
    if (layout.windowFrameMode == 0) return true;
    layout.noteAreaTop = kNoteAreaTopMargin;
    layout.menuBarOffset = kMenuBarOffset;
    const LongRect& r = layout.main;
    layout.borders[0] = {r.top, r.left, r.bottom, r.left};
    layout.borders[1] = {r.top, r.left, r.top, r.right};
    layout.borders[2] = {r.bottom, r.right, r.bottom, r.right};
    layout.borders[3] = layout.borders[2];
    layout.titleStrip = {r.top, r.left, r.top, r.right};
    return true;
}

view::ViewWindowFrame WindowFrameOf()
{
    const ViewLayout& layout = viewLayout();
    view::ViewWindowFrame frame;
    frame.mode = layout.windowFrameMode;
    frame.borderFlag = layout.borderShown;
    frame.borders = layout.borders;
    return frame;
}

void ApplyWindowState()
{
    // The states 2 and 3 belonged to window frames this program does not
    // draw; they are kept so that the status file keeps them.
    int32_t& mode = viewLayout().windowFrameMode;
    if (mode == 0 || mode == 1) mode = 1;
}

void ClampWindowMinimumSize(ShortRect& rect)
{
    // The top left corner stays put and the far edge moves: a window from 100 to 900 is widened to
    // end at 1060.
    if (rect.right - rect.left < kMinimumWindowWidth) rect.right = static_cast<int16_t>(rect.left + kMinimumWindowWidth);
    if (rect.bottom - rect.top < kMinimumWindowHeight)
        rect.bottom = static_cast<int16_t>(rect.top + kMinimumWindowHeight);
}
