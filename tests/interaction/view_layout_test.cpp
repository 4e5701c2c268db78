/*
 * Tests how the view's main rectangle, its borders, the window state and the window's minimum size
 * are worked out. The tests plant pane edges through the view's pane hooks and then call
 * ResetViewLayout, which computes the rectangles from them. ApplyWindowState has to come first
 * where the shared viewLayout() is to be filled, since a reset before it leaves that empty.
 * Rectangles are written top, left, bottom, right.
 */
#include <gtest/gtest.h>

#include "interaction_fixture.h"
#include "interaction/view_layout.h"
#include "view/frame_layout.h"
#include "view/keyboard_strip.h"

namespace {

using ViewLayoutTest = InteractionTest;

TEST_F(ViewLayoutTest, MainRectangleLiesBetweenMenuBarPlayButtonKeyboardAndPanes)
{
    view::panesHooks().MixesPaneLeft = [] { return int32_t{1000}; };
    view::panesHooks().InstrumentPaneEdge = [](int32_t* left) {
        *left = 950;
        return true;
    };
    ResetViewLayout();
    // Below the menu bar (7 + 35) by 4, the play button's top + 10, the
    // keyboard's right - 17, the nearer pane's left edge.
    EXPECT_EQ(GetMainViewRect(), (LongRect{46, 63, 800 - 147 + 10, 950}));
    EXPECT_EQ(view::interactionHooks().GetMainViewRect(), GetMainViewRect());

    // A hook that returns false reports no instrument pane, so the right edge falls back to the
    // mixes pane's 1000.
    view::panesHooks().InstrumentPaneEdge = [](int32_t*) { return false; };
    ResetViewLayout();
    EXPECT_EQ(GetMainViewRect().right, 1000);
}

TEST_F(ViewLayoutTest, BordersFollowTheMainRectangleOnceTheLayoutExists)
{
    viewLayout() = {};
    ResetViewLayout();
    EXPECT_EQ(viewLayout().noteAreaTop, 0) << "no layout before the window state is applied";
    ApplyWindowState();
    ResetViewLayout();
    const ViewLayout& layout = viewLayout();
    const LongRect r = layout.main;
    EXPECT_EQ(layout.noteAreaTop, 41);
    EXPECT_EQ(layout.menuBarOffset, 7);
    EXPECT_EQ(layout.borders[0], (LongRect{r.top, r.left, r.bottom, r.left}));
    EXPECT_EQ(layout.borders[1], (LongRect{r.top, r.left, r.top, r.right}));
    EXPECT_EQ(layout.borders[2], (LongRect{r.bottom, r.right, r.bottom, r.right}));
    EXPECT_EQ(layout.borders[3], layout.borders[2]);
    EXPECT_EQ(layout.titleStrip, (LongRect{r.top, r.left, r.top, r.right}));
    EXPECT_FALSE(layout.borderShown);
    // Each border has no width or no height, so not even its own top left corner counts as inside
    // it.
    for (const LongRect& border : layout.borders) EXPECT_FALSE(PointInRect(border, border.left, border.top));
}

TEST_F(ViewLayoutTest, WindowStateOfZeroOrOneBecomesOneAndTwoOrThreeStay)
{
    const int32_t cases[][2] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}};
    for (const auto& [stored, applied] : cases) {
        document::viewHooks().SetViewRegionDisplayMode(stored);
        ApplyWindowState();
        EXPECT_EQ(document::viewHooks().ViewRegionDisplayMode(), applied) << "stored " << stored;
    }
}

TEST_F(ViewLayoutTest, WindowKeepsItsMinimumSize)
{
    struct Case {
        ShortRect given;
        ShortRect kept;
    };
    // The top left corner stays and the far edges move: {100, 50, 300, 500} is 200 high and 450
    // wide, so its bottom becomes 100 + 685 = 785 and its right 50 + 960 = 1010.
    const Case cases[] = {
        {{0, 0, 685, 960}, {0, 0, 685, 960}},
        {{0, 0, 684, 959}, {0, 0, 685, 960}},
        {{100, 50, 300, 500}, {100, 50, 785, 1010}},
        {{10, 20, 1000, 2000}, {10, 20, 1000, 2000}},
    };
    for (const Case& c : cases) {
        ShortRect rect = c.given;
        ClampWindowMinimumSize(rect);
        EXPECT_EQ(rect, c.kept);
    }
}

}  // namespace
