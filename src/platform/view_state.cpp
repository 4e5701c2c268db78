/*
 * Keeps the view's bounds, the last pointer position and the scroll state of the panes and the
 * main window, and answers queries about them. A window handle selects the state, while the
 * visible size is fetched through viewHooks() at each use and not stored. The scroll limits are
 * therefore only as fresh as the last UpdateScrollLimits call, which has to follow a change of
 * content or window size.
 */
#include "platform/view_state.h"

#include <algorithm>
#include <cmath>

#include "platform/view_hooks.h"

LongRect ViewBoundsRect;
ScrollState MainViewScroll;
ScrollState SidePaneScroll[kSidePaneCount];
MainWindowScrollState MainWindowScroll;

namespace {

ShortPoint lastPointer;
bool pointerPositionKnown = false;

struct VisibleSize {
    int32_t width = 0;
    int32_t height = 0;
};

VisibleSize WindowVisibleSize(WindowHandle window)
{
    ShortRect content;
    platform::viewHooks().WindowContentRect(window, content);
    return {content.right - content.left, content.bottom - content.top};
}

// The scroll state a handle names, or null for windows without one.
ScrollState* PaneScrollState(WindowHandle window)
{
    if (window == kMainViewHandle) return &MainViewScroll;
    if (window >= kFirstSidePaneHandle && window < kFirstSidePaneHandle + kSidePaneCount) {
        return &SidePaneScroll[window - kFirstSidePaneHandle];
    }
    return nullptr;
}

// Computed in 64 bits so that no extent overflows; the result never exceeds
// the content size plus the margin, which fits back into 32 bits.
int32_t LargestScrollPosition(int32_t contentSize, int32_t visibleSize)
{
    // Content 1000 with 300 visible gives 1000 - 300 + 15 = 715; content 100 gives -185, which the
    // clamp turns into 0.
    const int64_t largest = int64_t{contentSize} - visibleSize + kScrollMargin;
    return static_cast<int32_t>(std::clamp<int64_t>(largest, 0, INT32_MAX));
}

void LimitPaneScroll(ScrollState& state, VisibleSize visible)
{
    state.largestHorizontal = LargestScrollPosition(state.contentWidth, visible.width);
    state.largestVertical = LargestScrollPosition(state.contentHeight, visible.height);
    // Only the upper end is enforced: with a limit of 715 an origin of 900 becomes 715, while a
    // negative origin stays as it is.
    state.origin.x = std::min(state.origin.x, state.largestHorizontal);
    state.origin.y = std::min(state.origin.y, state.largestVertical);
}

void LimitMainWindowScroll(VisibleSize visible)
{
    MainWindowScroll.largestHorizontal = LargestScrollPosition(MainWindowScroll.extentWidth, visible.width);
    // Rounding comes before the limit, so 99.6 becomes 100 and is then cut to the limit if that is
    // smaller.
    const float rounded = std::round(MainWindowScroll.positionX);
    MainWindowScroll.positionX = std::min(rounded, static_cast<float>(MainWindowScroll.largestHorizontal));
}

}  // namespace

void GetViewBoundsRect(WindowHandle, LongRect* rect)
{
    ShortRect narrow;
    NarrowRect(narrow, ViewBoundsRect);
    WidenRect(*rect, narrow);
}

void SetScrollOrigin(ShortPoint point)
{
    lastPointer = point;
    pointerPositionKnown = true;
}

bool PointerPositionKnown() { return pointerPositionKnown; }

void ForgetPointerPosition() { pointerPositionKnown = false; }

LongPoint GetScrollOrigin() { return {lastPointer.h, -lastPointer.v}; }

LongPoint GetScrollOriginPacked() { return {lastPointer.h, lastPointer.v}; }

void SetMainViewScrollState(WindowHandle window, int32_t extentX, int32_t extentY, int32_t extentWidth,
                            int32_t verticalOffset)
{
    if (window != kMainWindowHandle) return;
    MainWindowScroll.extentX = extentX;
    MainWindowScroll.extentY = extentY;
    MainWindowScroll.extentWidth = extentWidth;
    // Negated in 64 bits because negating INT32_MIN in 32 bits would overflow.
    MainWindowScroll.originY = static_cast<int32_t>(-int64_t{verticalOffset});
    UpdateScrollLimits(window);
}

void UpdateScrollLimits(WindowHandle window)
{
    // PaneScrollState is non-null for both of these handles, so the dereference holds; handle 6,
    // the second side pane, matches neither branch.
    if (window == kMainViewHandle || window == kFirstSidePaneHandle) {
        LimitPaneScroll(*PaneScrollState(window), WindowVisibleSize(window));
    } else if (window == kMainWindowHandle) {
        LimitMainWindowScroll(WindowVisibleSize(window));
    }
}

void GetWindowScrollInfo(WindowHandle window, WindowScrollInfo* info)
{
    const VisibleSize content = WindowVisibleSize(window);
    const ScrollState* pane = PaneScrollState(window);
    *info = {};
    if (window != kNoWindow) info->flags |= kScrollInfoWindowGiven;
    if (pane || window == kMainWindowHandle) info->flags |= kScrollInfoHasScrollBars;
    info->width = content.width;
    info->height = content.height;
    // For the main window pane is null: it gets the scroll-bar flag, but its origin stays at the 0
    // set above.
    if (pane) {
        info->originX = pane->origin.x;
        info->originY = static_cast<int32_t>(-int64_t{pane->origin.y});
    }
}
