// The window layer: the stored content rectangle read back directly and
// through the platform's hook, the window move's start, and the answers for
// window handles that have no platform window behind them.
#include "view/view_window.h"

#include <gtest/gtest.h>

#include "editing/interaction_hooks.h"
#include "platform/view_hooks.h"
#include "platform/view_state.h"
#include "view/view_hooks_install.h"

namespace {

struct DragStart {
    int32_t mode = 0;
    int32_t x = 0;
    int32_t y = 0;
};

DragStart& LastDrag()
{
    static DragStart drag;
    return drag;
}

class ViewWindowTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        SetStoredWindowContentRect({});
        WindowMoveStartRect = {};
        platform::viewHooks() = {};
        editing::interactionHooks() = {};
        SetScrollOrigin({});
    }
};

TEST_F(ViewWindowTest, StoredContentRectComesBackThroughSixteenBits)
{
    InstallViewHooks();
    SetStoredWindowContentRect({40, 70000, 840, 71200});
    LongRect wide;
    WindowContentRect(kMainWindowHandle, wide);
    EXPECT_EQ(wide, (LongRect{40, 70000 - 65536, 840, 71200 - 65536}));

    ShortRect viaPlatform;
    platform::viewHooks().WindowContentRect(kMainWindowHandle, viaPlatform);
    EXPECT_EQ(viaPlatform, (ShortRect{40, 70000 - 65536, 840, 71200 - 65536}));
}

TEST_F(ViewWindowTest, WindowMoveStoresItsStartAndStartsTheMoveDrag)
{
    InstallViewHooks();
    editing::interactionHooks().SetDragState = [](int32_t mode, int32_t x, int32_t y, bool, bool) {
        LastDrag() = {mode, x, y};
    };
    SetStoredWindowContentRect({50, 200, 650, 1000});
    SetScrollOrigin({.v = 10, .h = 30});
    BeginWindowMove();
    EXPECT_EQ(WindowMoveStartRect, (LongRect{50, 200, 650, 1000}));
    EXPECT_EQ(LastDrag().mode, 14);
    // The pointer's offset against the content rectangle: {x + left, top + y}.
    EXPECT_EQ(LastDrag().x, 230);
    EXPECT_EQ(LastDrag().y, 60);
}

TEST_F(ViewWindowTest, NoHandleHasAPlatformWindow)
{
    for (const WindowHandle window : {kNoWindow, kMainWindowHandle, WindowHandle{9}, kFirstPlatformWindowHandle,
                                      WindowHandle{11}}) {
        SCOPED_TRACE(window);
        EXPECT_EQ(WindowGraphicsPort(window), nullptr);
        EXPECT_FALSE(IsWindowOnScreen(window));
        EXPECT_EQ(InvalidateViewWindow(window), 0);
    }
}

}  // namespace
