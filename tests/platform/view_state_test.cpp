/*
 * Checks how scroll limits and positions follow from a window's visible size, and what scroll
 * information is reported back. The fixture swaps the content rectangle hook for one that answers
 * from `content`, so a test sets the visible size, calls an update and compares the global scroll
 * states. `askedWindow` shows whether the hook was reached and for which handle. Hooks and scroll
 * states are global, so the fixture puts them back after each of its tests.
 */
#include "platform/view_state.h"

#include <gtest/gtest.h>

#include "platform/view_hooks.h"

namespace {

// A fake view whose windows all have the content rectangle `content`; the
// last handle asked for is recorded.
ShortRect content;
WindowHandle askedWindow = kNoWindow;

class ScrollStateTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The hooks in place are kept before one is replaced. The lambda captures nothing; it
        // reaches the test through the two variables above.
        saved = platform::viewHooks();
        platform::viewHooks().WindowContentRect = [](WindowHandle window, ShortRect& rect) {
            askedWindow = window;
            rect = content;
        };
        askedWindow = kNoWindow;
        SetVisibleSize(300, 200);
    }

    void TearDown() override
    {
        platform::viewHooks() = saved;
        // Back to the zero state the next test builds on: one of them expects an extent width of 0
        // without setting it.
        MainViewScroll = {};
        for (ScrollState& pane : SidePaneScroll) pane = {};
        MainWindowScroll = {};
    }

    static void SetVisibleSize(int16_t width, int16_t height)
    {
        // The order is top, left, bottom, right. The corner is off zero, so a limit taken from the
        // right or bottom edge alone comes out wrong: 300 by 200 gives {10, 20, 210, 320}.
        content = {10, 20, int16_t(10 + height), int16_t(20 + width)};
    }

    platform::ViewHooks saved;
};

struct LimitCase {
    int32_t contentSize;
    int32_t position;
    int32_t largest;
    int32_t positionAfter;
};

// Visible size 300: the largest position is content - 300 + 15, never below 0.
const LimitCase kLimitCases[] = {
    {1000, 100, 715, 100},  // inside the limit: kept
    {1000, 900, 715, 715},  // past it: pulled back
    {285, 50, 0, 0},        // content exactly fills the window less the margin
    {100, 0, 0, 0},         // content smaller than the window
};

TEST_F(ScrollStateTest, MainViewAndFirstSidePaneLimitBothAxes)
{
    for (WindowHandle window : {kMainViewHandle, kFirstSidePaneHandle}) {
        ScrollState& state = window == kMainViewHandle ? MainViewScroll : SidePaneScroll[0];
        for (const LimitCase& c : kLimitCases) {
            SCOPED_TRACE(testing::Message() << "window " << window << " content " << c.contentSize);
            // The vertical axis sees 100 pixels less of the window (height 200).
            state = {c.contentSize, c.contentSize - 100, {c.position, c.position}, 0, 0};
            UpdateScrollLimits(window);
            EXPECT_EQ(askedWindow, window);
            EXPECT_EQ(state.largestHorizontal, c.largest);
            EXPECT_EQ(state.largestVertical, c.largest);
            EXPECT_EQ(state.origin, (LongPoint{c.positionAfter, c.positionAfter}));
        }
    }
}

TEST_F(ScrollStateTest, MainWindowLimitsOnlyItsRoundedHorizontalPosition)
{
    // 100.6 lies inside the limit of 715, so only the rounding to 101 shows. The vertical origin
    // is stored with its sign turned.
    MainWindowScroll.positionX = 100.6f;
    SetMainViewScrollState(kMainWindowHandle, 1, 2, 1000, 40);
    EXPECT_EQ(MainWindowScroll.extentX, 1);
    EXPECT_EQ(MainWindowScroll.extentY, 2);
    EXPECT_EQ(MainWindowScroll.extentWidth, 1000);
    EXPECT_EQ(MainWindowScroll.originY, -40);
    EXPECT_EQ(MainWindowScroll.largestHorizontal, 715);
    EXPECT_EQ(MainWindowScroll.positionX, 101.0f);

    MainWindowScroll.positionX = 900.4f;
    SetMainViewScrollState(kMainWindowHandle, 0, 0, 1000, 0);
    EXPECT_EQ(MainWindowScroll.positionX, 715.0f);
    EXPECT_EQ(MainWindowScroll.originY, 0);

    // 1000 - 2000 + 15 is negative, so the limit becomes 0 and pulls the position back from 715.
    // The content width of 1000 is the one the last call stored.
    SetVisibleSize(2000, 200);
    UpdateScrollLimits(kMainWindowHandle);
    EXPECT_EQ(MainWindowScroll.largestHorizontal, 0);
    EXPECT_EQ(MainWindowScroll.positionX, 0.0f);
}

TEST_F(ScrollStateTest, OtherWindowsAreLeftAlone)
{
    // 7 and 8 are not limits this content can give: a recalculation would write 715 and 815 and
    // pull the origin back to them, so an unwanted update shows.
    const ScrollState pane = {1000, 1000, {900, 900}, 7, 8};
    MainViewScroll = pane;
    SidePaneScroll[0] = pane;
    SidePaneScroll[1] = pane;
    MainWindowScroll.positionX = 900.4f;

    SetMainViewScrollState(kMainViewHandle, 0, 0, 5, 5);
    for (WindowHandle window : {kNoWindow, kFirstSidePaneHandle + 1, kFirstPlatformWindowHandle}) {
        UpdateScrollLimits(window);
    }

    for (const ScrollState* state : {&MainViewScroll, &SidePaneScroll[0], &SidePaneScroll[1]}) {
        EXPECT_EQ(state->origin, pane.origin);
        EXPECT_EQ(state->largestHorizontal, 7);
        EXPECT_EQ(state->largestVertical, 8);
    }
    EXPECT_EQ(MainWindowScroll.extentWidth, 0);
    EXPECT_EQ(MainWindowScroll.positionX, 900.4f);
    EXPECT_EQ(askedWindow, kNoWindow);
}

TEST_F(ScrollStateTest, WindowScrollInfoReportsContentSizeAndOrigin)
{
    MainViewScroll.origin = {30, 12};
    SidePaneScroll[1].origin = {0, 44};

    WindowScrollInfo info;
    // A leftover value, so the 0 expected below must have been written by the call.
    info.position = 99;
    GetWindowScrollInfo(kMainViewHandle, &info);
    EXPECT_EQ(askedWindow, kMainViewHandle);
    EXPECT_EQ(info.flags, kScrollInfoWindowGiven | kScrollInfoHasScrollBars);
    EXPECT_EQ(info.position, 0);
    EXPECT_EQ(info.width, 300);
    EXPECT_EQ(info.height, 200);
    EXPECT_EQ(info.originX, 30);
    EXPECT_EQ(info.originY, -12);

    GetWindowScrollInfo(kFirstSidePaneHandle + 1, &info);
    EXPECT_EQ(info.originX, 0);
    EXPECT_EQ(info.originY, -44);

    // A main window position of 50 is not reported as an origin: both origins stay 0.
    MainWindowScroll.positionX = 50.0f;
    GetWindowScrollInfo(kMainWindowHandle, &info);
    EXPECT_EQ(info.flags, kScrollInfoWindowGiven | kScrollInfoHasScrollBars);
    EXPECT_EQ(info.originX, 0);
    EXPECT_EQ(info.originY, 0);

    content = {};
    GetWindowScrollInfo(kNoWindow, &info);
    EXPECT_EQ(info.flags, 0u);
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(info.height, 0);
}

// Runs without the fixture and so sees the default hook, provided the fixture's tests have
// restored it.
TEST(ViewHooks, DefaultContentRectIsEmpty)
{
    WindowScrollInfo info;
    GetWindowScrollInfo(kFirstPlatformWindowHandle, &info);
    EXPECT_EQ(info.flags, kScrollInfoWindowGiven);
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(info.height, 0);
}

}  // namespace
