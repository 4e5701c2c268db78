/*
 * Drives the animated scroll and zoom of the time axis by hand, with a fake clock in place of real
 * time. A test starts an animation, then alternates steps with clock advances and reads the result
 * from the shared time axis. The two animations are tied together: a zoom step moves the scroll
 * offset to hold the time under its anchor and rescales the target of a scroll in progress. All
 * this state and the hooks are global, so the fixture resets them before and after each test.
 */
#include "view/smooth_scroll_zoom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../support/note_track_fixture.h"
#include "audio/view_hooks.h"
#include "document/interaction_hooks.h"
#include "document/view_hooks.h"
#include "fake_view_clock.h"
#include "platform/view_state.h"
#include "view/frame_pacing.h"
#include "view/interaction_hooks.h"
#include "view/panes_hooks.h"
#include "view/time_axis.h"
#include "view/view_hooks_install.h"

namespace {

// The current Rip lasts 2 s: 256 pixels wide at the start zoom of 4.
constexpr float kRipSeconds = 2.0f;
// 2 s at 32 pixels per second and zoom unit, times the zoom of 4.
constexpr float kRipWidth = 256.0f;

// The hook set in SetUp captures nothing, so the positions it records need static storage.
std::vector<float>& EntryPositions()
{
    static std::vector<float> positions;
    return positions;
}

class SmoothScrollZoomTest : public NoteTrackTest {
protected:
    void SetUp() override
    {
        NoteTrackTest::SetUp();
        TrackRecord& record = *TrackAt(0);
        record.waveFormat.sampleRate = 8000;
        // 250 x 64 / 8000 = 2 s, which the assertion below confirms before any test relies on it.
        record.frameCount = 250;  // analysis frames of 64 samples
        SetAnalysisFrameTiming(0);
        ASSERT_NEAR(RipDurationSeconds(-1), kRipSeconds, 1e-6);
        EntryPositions().clear();
        view::panesHooks().SetEntryViewPosition = [](float x) { EntryPositions().push_back(x); };
        SetTimeAxisZoom(4.0f);
        SetTimeAxisScroll(0.0f);
        ResetSmoothScroll();
        ResetSmoothZoom();
        FakeViewClock::Centiseconds() = 1000;
    }

    void TearDown() override
    {
        ResetSmoothScroll();
        ResetSmoothZoom();
        SetTimeAxisZoom(4.0f);
        SetTimeAxisScroll(0.0f);
        ViewBoundsRect = {};
        SetScrollOrigin({});
        // Assigning empty tables drops the lambdas installed by a test, which read variables
        // belonging to that test.
        view::panesHooks() = {};
        view::interactionHooks() = {};
        audio::viewHooks() = {};
        NoteTrackTest::TearDown();
    }

    // Steps the scroll until it ends (at most 50 steps, one per centisecond)
    // and answers the offsets after each step.
    static std::vector<float> ScrollSteps()
    {
        std::vector<float> offsets;
        // Fifty centiseconds stay below the second after which a scroll jumps to its target, so a
        // scroll that ends here got there by its steps. The bound also stops the loop if it never
        // ends.
        for (int i = 0; i < 50 && IsSmoothScrollRunning(); ++i) {
            StepSmoothScroll(false);
            offsets.push_back(GetTimeAxis().scroll);
            FakeViewClock::AdvanceCs(1);
        }
        return offsets;
    }

    // The time (seconds) under a column of the note area.
    static double TimeUnder(float anchor)
    {
        // Scroll and anchor are in pixels: offset 400 and anchor 220 at zoom 4 give 620 / 128,
        // about 4.84 s.
        const TimeAxis& axis = GetTimeAxis();
        return (double{axis.scroll} + anchor) / (double{axis.zoom} * axis.base);
    }

    FakeViewClock clock_;
};

TEST_F(SmoothScrollZoomTest, AScrollHalvesTheDistanceEachStepWithinTheRip)
{
    struct Case {
        const char* name;
        float from;
        float target;
        std::vector<float> offsets;
    };
    // Targets are first limited to 0 to 256, so 1000 starts with a step to 128. A step covers half
    // the remaining distance but at least one pixel: from 10 towards 11.5, half would be 0.75, so
    // it moves to 11 and then takes the last 0.5.
    const Case cases[] = {
        {"halving", 0.0f, 200.0f, {100.0f, 150.0f, 175.0f, 187.5f}},
        {"past the end", 0.0f, 1000.0f, {128.0f, 192.0f, 224.0f, 240.0f}},
        {"below the start", 100.0f, -50.0f, {50.0f, 25.0f, 12.5f, 6.25f}},
        {"less than a pixel a step", 10.0f, 11.5f, {11.0f, 11.5f, 11.5f}},
        {"leftwards, less than a pixel", 10.0f, 9.0f, {9.0f, 9.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetTimeAxisScroll(c.from);
        StartSmoothScroll(false, c.target);
        const std::vector<float> steps = ScrollSteps();
        // A repeated last offset stands for one more step: arriving does not end the scroll, the
        // next step at the target does.
        ASSERT_GE(steps.size(), c.offsets.size());
        for (size_t i = 0; i < c.offsets.size(); ++i) EXPECT_NEAR(steps[i], c.offsets[i], 1e-3) << "step " << i;
        EXPECT_FALSE(IsSmoothScrollRunning());
        const float end = std::clamp(c.target, 0.0f, kRipWidth);
        EXPECT_NEAR(GetTimeAxis().scroll, end, 1e-3);
        EXPECT_NEAR(EntryPositions().back(), end, 1e-3);
    }
}

TEST_F(SmoothScrollZoomTest, AScrollEndsAtItsTargetWhenFinishedOrOnceItsSecondHasPassed)
{
    StartSmoothScroll(true, 200.0f);
    StepSmoothScroll(true);
    EXPECT_EQ(GetTimeAxis().scroll, 200.0f);
    EXPECT_FALSE(IsSmoothScrollRunning());

    StartSmoothScroll(true, 20.0f);
    // One centisecond before the limit the step still halves, from 200 to 110. At 100 centiseconds
    // the scroll goes straight to 20.
    FakeViewClock::AdvanceCs(99);
    StepSmoothScroll(false);
    EXPECT_EQ(GetTimeAxis().scroll, 110.0f);
    FakeViewClock::AdvanceCs(1);
    StepSmoothScroll(false);
    EXPECT_EQ(GetTimeAxis().scroll, 20.0f);
    EXPECT_FALSE(IsSmoothScrollRunning());

    StepSmoothScroll(true);  // idle: nothing
    EXPECT_EQ(GetTimeAxis().scroll, 20.0f);
}

TEST_F(SmoothScrollZoomTest, OnlyForcedScrollsStartDuringBarLineAndMarkerDragsAndRubberBands)
{
    struct Case {
        const char* name;
        int32_t dragMode;
        bool rubberBand;
        bool unforcedStarts;
    };
    // The hook lambdas capture nothing, so they reach the case through this static pointer, which
    // must be set before the first start.
    static const Case* current = nullptr;
    document::interactionHooks().DragMode = [] { return current->dragMode; };
    view::interactionHooks().RubberBand = [](LongRect*) { return current->rubberBand; };
    const Case cases[] = {
        {"bar line drag", 12, false, false},
        {"marker drag", 15, false, false},
        {"rubber band", 0, true, false},
        {"another drag", 3, false, true},
        {"nothing", 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        current = &c;
        // Clears the forced scroll left by the previous case, which would otherwise pass for an
        // unforced start.
        ResetSmoothScroll();
        StartSmoothScroll(false, 50.0f);
        EXPECT_EQ(IsSmoothScrollRunning(), c.unforcedStarts);
        StartSmoothScroll(true, 50.0f);
        EXPECT_TRUE(IsSmoothScrollRunning());
    }
}

TEST_F(SmoothScrollZoomTest, AZoomKeepsTheTimeUnderItsAnchorAndRescalesARunningScroll)
{
    struct Case {
        const char* name;
        bool atPointer;
        bool keyboardShown;
        float target;
        float firstZoom;  // after one step
        float anchor;
    };
    // A zoom at the pointer covers half the remaining distance per step, 4 to 6 on the way to 8;
    // one at the centre covers a quarter, 4 to 5. The anchor is 300 for the pointer, or 400 as
    // half the view's width of 800, less the note area's left edge: 80 with the keyboard shown, 12
    // without.
    const Case cases[] = {
        {"in at the pointer", true, true, 8.0f, 6.0f, 300.0f - 80.0f},
        {"out at the pointer", true, false, 2.0f, 3.0f, 300.0f - 12.0f},
        {"in at the centre", false, false, 8.0f, 5.0f, 400.0f - 12.0f},
        {"out at the centre", false, true, 2.0f, 3.5f, 400.0f - 80.0f},
    };
    ViewBoundsRect = {0, 0, 600, 800};
    SetScrollOrigin({.v = 50, .h = 300});
    static bool keyboard = false;
    document::interactionHooks().GetViewToggles = [] {
        document::ViewToggles toggles;
        toggles.keyboard = keyboard;
        return toggles;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keyboard = c.keyboardShown;
        SetTimeAxisZoom(4.0f);
        SetTimeAxisScroll(400.0f);  // far enough right that zooming out never reaches 0
        StartSmoothScroll(true, 60.0f);
        // The time the scroll would have brought under the anchor. With anchor 220 it is 280 / 128
        // = 2.1875 s; at zoom 8 the same time needs the target 2.1875 x 256 - 220 = 340.
        const double scrollTargetTime = (60.0 + c.anchor) / 128.0;
        const double anchorTime = TimeUnder(c.anchor);

        StartSmoothZoom(c.atPointer, c.target);
        ASSERT_EQ(SmoothZoom.anchor, c.anchor);
        StepSmoothZoom(false);
        EXPECT_FLOAT_EQ(GetTimeAxis().zoom, c.firstZoom);
        // Every step's scroll-bar update rounds the offset to a whole pixel.
        const auto withinTwoPixels = [] { return 2.0 / (GetTimeAxis().zoom * 32.0); };
        for (int i = 0; i < 200 && IsSmoothZoomRunning(); ++i) {
            EXPECT_NEAR(TimeUnder(c.anchor), anchorTime, withinTwoPixels());
            FakeViewClock::AdvanceCs(1);
            StepSmoothZoom(false);
        }
        EXPECT_FALSE(IsSmoothZoomRunning());
        EXPECT_EQ(GetTimeAxis().zoom, c.target);
        EXPECT_NEAR(TimeUnder(c.anchor), anchorTime, withinTwoPixels());
        EXPECT_NEAR((SmoothScroll.target + c.anchor) / (c.target * 32.0), scrollTargetTime, 1e-4);
    }
}

TEST_F(SmoothScrollZoomTest, AZoomStepsAtLeastAHundredthAndFinishesOnRequest)
{
    ViewBoundsRect = {0, 0, 600, 800};
    // A quarter of 0.015 is less than the smallest step of 0.01, so the zoom goes to 4.01 and then
    // takes the remaining 0.005.
    StartSmoothZoom(false, 4.015f);
    StepSmoothZoom(false);
    EXPECT_FLOAT_EQ(GetTimeAxis().zoom, 4.01f);
    StepSmoothZoom(false);
    EXPECT_EQ(GetTimeAxis().zoom, 4.015f);
    StepSmoothZoom(false);  // at the target: ends
    EXPECT_FALSE(IsSmoothZoomRunning());

    StartSmoothZoom(false, 2.0f);
    StepSmoothZoom(true);
    EXPECT_EQ(GetTimeAxis().zoom, 2.0f);
    EXPECT_FALSE(IsSmoothZoomRunning());
}

TEST_F(SmoothScrollZoomTest, TheLowerLayersReachTheViewThroughTheInstalledHooks)
{
    InstallViewHooks();
    StartSmoothScroll(true, 200.0f);
    document::viewHooks().StepSmoothScroll();  // the final position at once
    EXPECT_EQ(GetTimeAxis().scroll, 200.0f);
    EXPECT_FALSE(IsSmoothScrollRunning());

    StartSmoothScroll(true, 100.0f);
    document::viewHooks().ResetSmoothScroll();
    EXPECT_FALSE(IsSmoothScrollRunning());

    ViewBoundsRect = {0, 0, 600, 800};
    audio::viewHooks().StartSmoothZoom(0, 2.0f);
    EXPECT_EQ(SmoothZoom.duration, 120);
    EXPECT_EQ(SmoothZoom.target, 2.0f);

    // Marking activity stores the clock's current milliseconds, so 0 must turn into 5000.
    FakeViewClock::Milliseconds() = 5000;
    LastUserActivityMs = 0;
    document::viewHooks().MarkUserActivity(false);
    EXPECT_EQ(LastUserActivityMs.load(), 5000);
}

}  // namespace
