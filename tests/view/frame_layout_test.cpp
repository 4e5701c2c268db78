// The frame's panel layouts, the scroll thumb, and the small formulas of
// the frame (progress opacity, play-button alpha, visible range).
#include "view/frame_layout.h"

#include <gtest/gtest.h>

#include <cmath>

#include "document/interaction_hooks.h"
#include "platform/view_state.h"
#include "view/frame_composition.h"

namespace {

// Gives every test the same starting view and undoes what the tests leave in globals. The layout
// calls write their results to global rectangles instead of returning them, and the toggles and
// the progress time are global too.
class FrameLayoutTest : public ::testing::Test {
protected:
    // LongRect runs top, left, bottom, right, so this is a view 1200 wide and 800 high.
    void SetUp() override { ViewBoundsRect = {0, 0, 800, 1200}; }
    void TearDown() override
    {
        ViewBoundsRect = {};
        document::interactionHooks() = {};
        // -1 stands for a halfway time not yet recorded; a leftover time would change the fading
        // of a later test's panel.
        ProgressPassedHalfCs = -1;
    }

    static void ShowKeyboard(bool shown)
    {
        // Static, so the lambda reads it without a capture, and it outlives this call: the hook
        // runs later, from inside the layout.
        static bool keyboard;
        keyboard = shown;
        document::interactionHooks().GetViewToggles = [] {
            document::ViewToggles toggles;
            toggles.keyboard = keyboard;
            return toggles;
        };
    }
};

TEST_F(FrameLayoutTest, PanelsOfA1200By800View)
{
    // The toggle must be set before the layouts run, as the play button's place depends on it.
    ShowKeyboard(true);
    ASSERT_TRUE(LayoutBusyPanel());
    ASSERT_TRUE(LayoutAboutPanel());
    ASSERT_TRUE(LayoutPlayButton());
    // A third of the way down (266), centred on x 600.
    EXPECT_EQ(BusyPanelRect, (LongRect{163, 384, 369, 816}));
    EXPECT_EQ(BusyProgressRect, (LongRect{265, 400, 315, 800}));
    EXPECT_EQ(BusyStopButtonRect, (LongRect{191, 759, 225, 792}));
    EXPECT_EQ(BusyTextRect, (LongRect{223, 416, 259, 736}));
    EXPECT_EQ(AboutPanelRect, (LongRect{190, 282, 610, 918}));
    EXPECT_EQ(PlayButtonRect, (LongRect{653, 92, 728, 172}));

    ShowKeyboard(false);
    // The button has to be laid out again to take up the toggle. Without the keyboard its left
    // edge moves from 92 to 24, 68 points, and its size stays 80 by 75.
    ASSERT_TRUE(LayoutPlayButton());
    EXPECT_EQ(PlayButtonRect, (LongRect{653, 24, 728, 104}));
}

struct ThumbCase {
    const char* name;
    LongRect bar;
    int64_t frames;
    int64_t first;
    // The range in view, in frames of the whole; the thumb's left and right below are the expected
    // edges in view coordinates, not offsets within the bar.
    int64_t last;
    bool shown;
    int32_t left;
    int32_t right;
};

TEST_F(FrameLayoutTest, ScrollThumbStaysInsideItsBar)
{
    // The thumb runs inside the bar less 2 points at each end and is at least 48 wide. For frame
    // 990 of 1000 in the bar from 360 to 760, the start is 362 + 396 x 0.99 = 754; 48 more would
    // pass 758, so the thumb moves back to 710. In the 10 million row the product 9,000,000 x 996
    // exceeds 32 bits.
    const ThumbCase cases[] = {
        {"whole Rip at x 0", {0, 0, 16, 400}, 1000, 0, 1000, true, 2, 398},
        {"start at x 0, narrow range widened to 48", {0, 0, 16, 400}, 1000, 0, 10, true, 2, 50},
        {"end at x 0", {0, 0, 16, 400}, 1000, 1000, 1000, true, 350, 398},
        {"start at x 360", {0, 360, 16, 760}, 1000, 0, 0, true, 362, 410},
        {"end at x 360", {0, 360, 16, 760}, 1000, 1000, 1000, true, 710, 758},
        {"near the end at x 360 moves left", {0, 360, 16, 760}, 1000, 990, 995, true, 710, 758},
        {"a bar of 51 points has no thumb", {0, 0, 16, 51}, 1000, 0, 1000, false, 0, 0},
        {"a bar of 52 points has the smallest", {0, 0, 16, 52}, 1000, 500, 600, true, 2, 50},
        {"no frames counts as one", {0, 0, 16, 400}, 0, 0, 0, true, 2, 50},
        {"10 million frames do not overflow", {0, 0, 16, 1000}, 10'000'000, 9'000'000, 10'000'000, true, 898, 998},
        {"a reversed bar has no thumb", {0, 400, 16, 0}, 1000, 0, 1000, false, 0, 0},
    };
    for (const ThumbCase& c : cases) {
        SCOPED_TRACE(c.name);
        LongRect thumb{};
        ASSERT_EQ(ScrollThumbFor(c.bar, c.frames, c.first, c.last, thumb), c.shown);
        if (!c.shown) continue;
        EXPECT_EQ(thumb, (LongRect{c.bar.top + 2, c.left, c.bar.bottom - 2, c.right}));
        EXPECT_GE(thumb.left, c.bar.left + 2);
        EXPECT_LE(thumb.right, c.bar.right - 2);
        EXPECT_GE(thumb.right - thumb.left, 48);
    }
}

TEST_F(FrameLayoutTest, PitchLineYOfZeroIsMinusOne)
{
    // Pitches are natural logarithms here, and 0 is a marker for no pitch: it gives exactly -1,
    // where the plain formula would give about -400. An octave above the low end lies ln 2 x 100 +
    // 0.5, about 69.8.
    PitchAxis axis;
    axis.lnLow = std::log(55.0f);
    axis.pixelsPerLn = 100.0f;
    EXPECT_EQ(PitchLineY(axis, 0.0f), -1.0f);
    EXPECT_NEAR(PitchLineY(axis, std::log(110.0f)), std::log(2.0f) * 100.0f + 0.5f, 1e-3f);
}

struct OpacityCase {
    const char* name;
    int32_t percent;
    int32_t nowCs;
    bool seeThrough;
    float opacity;
};

TEST_F(FrameLayoutTest, ProgressPanelOpacityRisesWithTimeAndFadesAfterHalfway)
{
    // One message begun at 1000 cs, read frame after frame.
    const OpacityCase cases[] = {
        {"30 % after 0.4 s: the floor", 30, 1040, false, 0.5f},
        {"see-through has the lower floor", 30, 1010, true, 0.2f},
        {"30 % after 0.8 s", 30, 1080, false, 0.8f},
        {"capped at 1", 40, 1300, false, 1.0f},
        {"80 % with 49 % passed after 2 s", 80, 1200, false, 0.8f},
        {"later frames keep the time 49 % was passed", 90, 1500, false, 0.5f},
        {"90 % see-through", 90, 1600, true, 0.4f},
    };
    // The order of the rows matters, since the time halfway was passed carries over from call to
    // call. The fading rows fit the percent left / 50 x the seconds taken to pass halfway: 20 / 50
    // x 2 = 0.8. At 90 % that gives 0.4, raised to the floor of 0.5 unless see-through.
    for (const OpacityCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(ProgressPanelOpacity(c.percent, 1000, c.nowCs, c.seeThrough), c.opacity, 1e-5f);
    }
    // Still the clock of the first row past halfway, not of the later ones at 1500 and 1600.
    EXPECT_EQ(ProgressPassedHalfCs, 1200);
}

struct AlphaCase {
    const char* name;
    PlayButtonScene scene;
    int32_t alpha;
};

TEST_F(FrameLayoutTest, PlayButtonAlpha)
{
    const LongRect button{653, 92, 728, 172};
    // The pointer is x first, unlike the rectangles, which begin with the top.
    auto quiet = [](int32_t x, int32_t y) {
        PlayButtonScene scene;
        scene.quiet = true;
        scene.pointer = {x, y};
        return scene;
    };
    auto band = [](const LongRect& rect, bool quietToo) {
        PlayButtonScene scene;
        scene.rubberBand = true;
        scene.band = rect;
        scene.quiet = quietToo;
        // This point is on the button, so a quiet scene alone would give 255; the rows with both
        // set show that the band decides.
        scene.pointer = {100, 700};
        return scene;
    };
    // A quiet pointer takes 2 off 255 for each point of distance, down to 128: 200 - 172 = 28
    // gives 199. A band hides the button within 64 points and adds 2 for each point beyond, up to
    // 64: 246 - 172 - 64 = 10 gives 20.
    const AlphaCase cases[] = {
        {"by default", PlayButtonScene{.rubberBand = false, .band = {}, .quiet = false, .pointer = {100, 700}}, 128},
        {"pointer on the button", quiet(100, 700), 255},
        {"pointer 28 right of it", quiet(200, 700), 199},
        {"pointer far above", quiet(100, 300), 128},
        {"band 10 beyond 64 right of it", band({0, 246, 700, 300}, true), 20},
        {"band within 64 to the right", band({0, 200, 700, 300}, true), 0},
        {"band far right", band({0, 500, 700, 600}, false), 64},
        {"band 20 beyond 64 above it", band({100, 0, 569, 80}, false), 40},
    };
    for (const AlphaCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlayButtonAlpha(button, c.scene), c.alpha);
    }
}

TEST_F(FrameLayoutTest, VisibleRangeFollowsScrollZoomAndMargin)
{
    ViewBoundsRect = {0, 0, 800, 1000};
    const LongRect rect{0, 0, 768, 1000};
    // The scale is 128 pixels a second. The last argument widens the left margin from 12 to 80, so
    // the start is (100 - 80) / 128 and the end lies the view's 1000 pixels further on.
    const VisibleRange range = ComputeVisibleRange(rect, 60.0, 100.0f, 4.0f, true);
    EXPECT_FLOAT_EQ(range.start, 20.0f / 128.0f);
    EXPECT_FLOAT_EQ(range.end, 1020.0f / 128.0f);
    const VisibleRange narrow = ComputeVisibleRange(rect, 60.0, 0.0f, 4.0f, false);
    // At scroll 0 the margin itself is in view, so the range starts before time zero.
    EXPECT_FLOAT_EQ(narrow.start, -12.0f / 128.0f);

    // A duration of 0.001 counts as none, just as 0 does, and gives an empty range at 0 whatever
    // the scroll.
    for (const double duration : {0.0, 0.001}) {
        const VisibleRange none = ComputeVisibleRange(rect, duration, 100.0f, 4.0f, true);
        EXPECT_EQ(none.start, 0.0f) << duration;
        EXPECT_EQ(none.end, 0.0f) << duration;
    }
}

}  // namespace
