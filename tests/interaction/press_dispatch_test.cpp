/*
 * Presses points of a laid-out main view and checks which region takes each press and what that
 * press changes. The fixture's takes() names the hooks that answer yes and calls() lists what the
 * code under test asked for, so a test can place rival regions under one point and see which one
 * wins. The first test fixes that order with a table; the later ones follow single regions:
 * overlay, play and stop buttons, pane button, scroll bar and thumb. Scroll, playback and flag
 * state is global, so each test starts from a loaded Rip and clears what it touched at the end.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "audio/engine_activity.h"
#include "audio/reading_state.h"
#include "interaction_fixture.h"
#include "view/smooth_scroll_zoom.h"
#include "view/time_axis.h"

namespace {

class PressDispatchTest : public InteractionTest {
protected:
    // The base fixture must be set up before the Rip is loaded into it.
    void SetUp() override
    {
        InteractionTest::SetUp();
        LoadRip();
    }

    // These values are globals that outlive the fixture object. A recording flag or a scroll left
    // over from one test would change what the next test's press does.
    void TearDown() override
    {
        WaveLoadActive = 0;
        RecordingActive = 0;
        AnalysisStopFlag = 0;
        ResetSmoothScroll();
        SetTimeAxisScroll(0.0f);
        InteractionTest::TearDown();
    }
};

TEST_F(PressDispatchTest, FirstRegionThatTakesThePressConsumesItInOrder)
{
    // The taking set holds the hooks that answer yes, while asked is the complete expected call
    // list, in order. An extra call therefore fails a case just as a missing one does.
    struct Case {
        const char* what;
        std::set<std::string> taking;
        int32_t x, y;
        bool consumed;
        std::vector<std::string> asked;
    };
    // Rivals are armed on purpose: the drop area wins although the mixes pane would take the press
    // too, and the mixes pane wins over the instrument pane's button. At x 40 the armed button is
    // not asked at all. A pane that takes the mouse down still decides by its mouse up: if that
    // declines, the press is not consumed.
    const std::vector<Case> cases = {
        {"thumb starts mouse tool 2", {}, 550, 780, true, {"SetDragState 12"}},
        {"active drop area", {"DropActive", "MixesPaneMouseDown", "MixesPaneMouseUp"}, 600, 300, true,
         {"DropAreaPress"}},
        {"mixes pane", {"MixesPaneMouseDown", "MixesPaneMouseUp", "InstrumentPaneButton"}, 600, 300, true,
         {"MixesPaneMouseUp"}},
        {"help bubble", {"IsHelpOn", "HelpBubbleMouseDown", "HelpBubbleMouseUp"}, 600, 300, true,
         {"HelpBubbleMouseUp"}},
        {"keyboard strip goes to the notes", {"InstrumentPaneButton"}, 40, 300, false, {}},
        {"instrument pane's button", {"InstrumentPaneButton"}, 600, 300, true,
         {"ToggleInstrumentPane", "PlaceAllScriptWindows"}},
        {"instrument pane", {"InstrumentPaneMouseDown", "InstrumentPaneMouseUp"}, 600, 300, true,
         {"InstrumentPaneMouseUp"}},
        {"instrument pane declining", {"InstrumentPaneMouseDown"}, 600, 300, false, {"InstrumentPaneMouseUp"}},
        {"nothing of the view's own", {}, 600, 300, false, {}},
    };
    for (const Case& c : cases) {
        takes() = c.taking;
        // Both flags are cleared for each case, so the checks below show what this press set and
        // not what an earlier one left.
        ViewRedrawRequested = PressTakenFlag = false;
        EXPECT_EQ(PressAt(c.x, c.y), c.consumed) << c.what;
        EXPECT_EQ(calls(), c.asked) << c.what;
        EXPECT_EQ(ViewRedrawRequested, c.consumed) << c.what;
        EXPECT_EQ(PressTakenFlag, c.consumed) << c.what;
        // The thumb case starts a mouse tool, which has to end before the next case presses.
        CancelMouseTracking();
    }
}

TEST_F(PressDispatchTest, CreditsOverlayClosesAndNothingElseHappens)
{
    // The mixes pane would take a press at this point, so the empty call list below proves that
    // the overlay came first.
    takes() = {"MixesPaneMouseDown", "MixesPaneMouseUp"};
    MovePointer(600, 300);
    CreditsOpenedCs = 40;
    EXPECT_EQ(view::interactionHooks().AboutOpeningTime(), 40) << "the frame fades the panel in from there";
    // Drops whatever the pointer movement logged, leaving only the calls of the press itself.
    calls().clear();
    EXPECT_TRUE(ViewMouseDown(600, 300, false));
    EXPECT_EQ(CreditsOpenedCs, -1);
    EXPECT_EQ(view::interactionHooks().AboutOpeningTime(), -1);
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(ViewRedrawRequested);
    EXPECT_TRUE(PressTakenFlag);
    // The view host reads the taken press at the release, then clears it.
    EXPECT_TRUE(view::interactionHooks().PressTaken());
    view::interactionHooks().ClearPressTaken();
    EXPECT_FALSE(PressTakenFlag);
}

TEST_F(PressDispatchTest, UnloadedSelectedRipTakesThePressWithoutEffect)
{
    // Entry 0 is selected. The point pressed below is the one that starts and stops playback in
    // the play button test, and the pane's button is armed as well, so both had a chance to act.
    SetRipList({{1, -1, u"a.rip", {}}}, 0);
    takes() = {"InstrumentPaneButton"};
    EXPECT_TRUE(PressAt(120, 700));
    EXPECT_TRUE(calls().empty()) << "neither the play button nor the pane's button acts";
}

TEST_F(PressDispatchTest, ScrollBarBesideTheThumbScrollsOneMainRectangleWidth)
{
    GiveTracksFrames(5000);
    const auto full = static_cast<float>(RipDurationSeconds(-1) * GetTimeAxis().zoom * GetTimeAxis().base);
    // Makes sure the Rip is long enough to be scrolled well past the starting position of 1000.
    ASSERT_GT(full, 2200.0f);
    const LongRect main = GetMainViewRect();
    const auto width = static_cast<float>(main.right - main.left);
    SetTimeAxisScroll(1000.0f);
    EXPECT_TRUE(PressAt(400, 780));
    EXPECT_FLOAT_EQ(SmoothScroll.target, std::max(0.0f, 1000.0f - width));
    EXPECT_TRUE(PressAt(700, 780));
    // Both presses count from the axis's scroll, which is still 1000 because only the target has
    // moved. Counting from the pending target would bring the second press back to about 1000.
    EXPECT_FLOAT_EQ(SmoothScroll.target, std::min(full, 1000.0f + width));

    // Panes covering the whole note area still scroll by a point.
    view::panesHooks().MixesPaneLeft = [] { return int32_t{63}; };
    // The layout is renewed after the pane's edge has moved; the assertion then confirms a main
    // rectangle of width 0. The step is at least one point, hence 1000 + 1 below.
    ResetViewLayout();
    ASSERT_EQ(GetMainViewRect().right - GetMainViewRect().left, 0);
    EXPECT_TRUE(PressAt(700, 780));
    EXPECT_FLOAT_EQ(SmoothScroll.target, 1001.0f);
}

TEST_F(PressDispatchTest, StopButtonStopsTheRecording)
{
    RecordingActive = 1;
    WaveLoadActive = 1;
    EXPECT_TRUE(PressAt(770, 200));
    EXPECT_EQ(AnalysisStopFlag.load(), 1);
    EXPECT_TRUE(ViewRedrawRequested);
}

TEST_F(PressDispatchTest, PlayButtonStopsARunningPlaybackElseStartsOne)
{
    StartPlayingCurrentTrack();
    EXPECT_TRUE(PressAt(120, 700));
    // The stop is checked only after the posted work has run.
    RunPostedWork();
    EXPECT_FALSE(IsWavePlaying(false));
    EXPECT_TRUE(calls().empty()) << "stopping leaves the timeline alone";

    EXPECT_TRUE(PressAt(120, 700));
    EXPECT_TRUE(IsWavePlaying(false));
    EXPECT_EQ(calls(), std::vector<std::string>{"ClearTimeline"});
    StopPlayback();

    // The same stop and start once more, in a mode where starting must not clear the timeline.
    InstallViewMode(kViewModeBarEdit);
    StartPlayingCurrentTrack();
    EXPECT_TRUE(PressAt(120, 700));
    RunPostedWork();
    EXPECT_TRUE(PressAt(120, 700));
    EXPECT_TRUE(IsWavePlaying(false));
    EXPECT_TRUE(calls().empty()) << "bar-edit mode keeps its loop timeline";
    StopPlayback();
}

TEST_F(PressDispatchTest, InstrumentPaneButtonActsOncePerPress)
{
    takes() = {"InstrumentPaneButton"};
    FakeViewClock::Centiseconds() = 700;
    EXPECT_TRUE(PressAt(600, 300));
    EXPECT_EQ(InstrumentPaneToggledCs, 700);
    calls().clear();
    // The last argument marks a double press. It is not consumed, so the second half of a double
    // click cannot toggle the pane straight back.
    EXPECT_FALSE(ViewMouseDown(600, 300, true)) << "the double press of the same click";
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(PressAt(600, 300)) << "a new movement, a new press";
}

// The thumb drag: W = Rip seconds x zoom x base, over the bar less 4 points.
TEST_F(PressDispatchTest, ThumbDragMovesTheScrollInProportionWithinTheRip)
{
    GiveTracksFrames();
    float saved = -1.0f;
    static float* savedPosition = &saved;
    view::panesHooks().SetEntryViewPosition = [](float offset) { *savedPosition = offset; };
    const TimeAxis axis = GetTimeAxis();
    const double width = RipDurationSeconds(-1) * axis.zoom * axis.base;
    // The pointer's travel is the bar's width less 4 points, and the whole Rip is spread over it.
    const double travel = kScrollBar.right - kScrollBar.left - 4;

    SetTimeAxisScroll(100.0f);
    ASSERT_TRUE(PressAt(550, 780));
    struct Case {
        int32_t dx;
        float scroll;
    };
    // A step of 50 adds 50 * width / travel, rounded to a whole point, to the 100 at the press.
    // The steps of -400 and 5000 overshoot and stop at 0 and at the rounded Rip width. Each
    // resulting scroll is also handed on as the entry's view position.
    const Case cases[] = {
        {0, 100.0f},
        {50, static_cast<float>(std::trunc(50 * width / travel + 0.5) + 100)},
        {-400, 0.0f},
        {5000, static_cast<float>(std::trunc(width + 0.5))},
    };
    for (const Case& c : cases) {
        ScrollThumbDragStep(c.dx);
        EXPECT_FLOAT_EQ(GetTimeAxis().scroll, c.scroll) << c.dx;
        EXPECT_FLOAT_EQ(saved, c.scroll) << c.dx;
    }
}

TEST_F(PressDispatchTest, ThumbDragOverABarWithoutTravelChangesNothing)
{
    GiveTracksFrames();
    // Less the 4 points, these widths leave a travel of 0, -2, -4 and -34. None can serve as a
    // divisor for a proportional drag.
    for (const int32_t width : {4, 2, 0, -30}) {
        // The full bar is put back first, because the press has to hit the thumb before the bar
        // shrinks under the drag.
        view::interactionHooks().LayoutRects = [] {
            view::ViewLayoutRects rects;
            rects.scrollBar = kScrollBar;
            return rects;
        };
        SetTimeAxisScroll(100.0f);
        ASSERT_TRUE(PressAt(550, 780));
        // Static, so the lambda below can read the width without a capture.
        static int32_t barWidth = 0;
        barWidth = width;
        view::interactionHooks().LayoutRects = [] {
            view::ViewLayoutRects rects;
            rects.scrollBar = {774, 360, 792, 360 + barWidth};
            return rects;
        };
        ScrollThumbDragStep(30);
        EXPECT_FLOAT_EQ(GetTimeAxis().scroll, 100.0f) << width;
        CancelMouseTracking();
    }
}

TEST_F(PressDispatchTest, AfterPlaybackTheViewReturnsToTheEntrysSavedPosition)
{
    GiveTracksFrames();
    interaction::panesHooks().ScaleByViewZoom = [](float seconds) { return seconds * 100.0f; };
    interaction::panesHooks().SelectedEntrySavedPosition = [] { return 2.5f; };
    audio::interactionHooks().ScrollViewToSelectionStart();
    // The saved 2.5 seconds are scaled by 100 to a target of 250.
    EXPECT_FLOAT_EQ(SmoothScroll.target, 250.0f);

    // Stops the first scroll, so that the last check sees only whether the second call started
    // one. A saved position of -1 starts none.
    ResetSmoothScroll();
    interaction::panesHooks().SelectedEntrySavedPosition = [] { return -1.0f; };
    ScrollViewToSelectionStart();
    EXPECT_FALSE(IsSmoothScrollRunning());
}

}  // namespace
