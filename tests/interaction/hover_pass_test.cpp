/*
 * Moves a fake pointer over the 1200 x 800 view and checks which region the hover pass marks in
 * hoverRecord(), which fakes it asks and in what order, and what it returns. A test puts the names
 * that should answer "taken" into takes(), calls MovePointer, then reads calls() and the record.
 * Both lists and the record outlive a single move, so a test that compares calls() after earlier
 * moves clears it first.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "audio/engine_activity.h"
#include "interaction_fixture.h"

namespace {

class HoverPassTest : public InteractionTest {
protected:
    void TearDown() override
    {
        // The fixture's own teardown does not clear these flags; left set, they would make the
        // view look busy to the next test.
        WaveLoadActive = 0;
        RecordingActive = 0;
        InteractionTest::TearDown();
    }
};

// The regions of the last hover pass, without its time.
HoverRecord Regions()
{
    HoverRecord regions = hoverRecord();
    // The stamp follows the test clock, so it is zeroed to let whole records be compared with the
    // expected ones.
    regions.hoverTimeCs = 0;
    return regions;
}

TEST_F(HoverPassTest, FirstRegionUnderThePointerTakesItInOrder)
{
    struct Case {
        const char* where;
        int32_t x, y;
        std::set<std::string> taking;
        HoverRecord found;
        std::vector<std::string> asked;
    };
    const std::string reset = "ResetPanePointerState";
    const std::string drop = "UpdateCopyToBarsCount";
    const std::string mixes = "MixesPaneMouseDown";
    const std::string instruments = "InstrumentPaneMouseDown";
    // The rectangles are top, left, bottom, right. The thumb spans x 500 to 600, so 400, 550 and
    // 700 give parts 2, 1 and 3, while x 200 lies left of the bar, which starts at 360. The
    // keyboard strip ends at 80 and its last 16 points do not react: 63 hits, 64 misses. IsHelpOn
    // answers from takes() without recording itself, so it is missing from the asked lists.
    const std::vector<Case> cases = {
        {"above the main rectangle", 600, 20, {drop, mixes}, {}, {reset}},
        {"drop area", 600, 300, {drop, mixes}, {.dropArea = true}, {reset, drop}},
        {"left of the thumb", 400, 780, {}, {.scrollBarPart = 2}, {reset, drop}},
        {"thumb", 550, 780, {}, {.scrollBarPart = 1}, {reset, drop}},
        {"right of the thumb", 700, 780, {}, {.scrollBarPart = 3}, {reset, drop}},
        {"bottom strip", 200, 780, {mixes}, {.bottomStrip = true}, {reset, drop}},
        {"mixes pane", 600, 300, {mixes, instruments}, {.mixesPane = true}, {reset, drop, mixes}},
        {"instrument pane", 600, 300, {instruments, "IsHelpOn", "HelpBubbleMouseDown"},
         {.instrumentPane = true}, {reset, drop, mixes, instruments}},
        {"help bubble", 40, 300, {"IsHelpOn", "HelpBubbleMouseDown"}, {.helpBubble = true},
         {reset, drop, mixes, instruments, "HelpBubbleMouseDown"}},
        {"help asked only while on", 40, 300, {"HelpBubbleMouseDown"}, {.keyboardStrip = true},
         {reset, drop, mixes, instruments}},
        {"keyboard strip", 63, 300, {}, {.keyboardStrip = true}, {reset, drop, mixes, instruments}},
        {"keyboard strip's right 16 points", 64, 300, {}, {}, {reset, drop, mixes, instruments}},
        {"play button", 120, 700, {}, {.playButton = true}, {reset, drop, mixes, instruments}},
    };
    LoadRip();
    for (const Case& c : cases) {
        takes() = c.taking;
        calls().clear();
        const bool handled = MovePointer(c.x, c.y);
        EXPECT_EQ(Regions(), c.found) << c.where;
        EXPECT_EQ(calls(), c.asked) << c.where;
        // Above the main rectangle the move counts as handled although no region is marked.
        EXPECT_EQ(handled, c.found != HoverRecord{} || c.y < GetMainViewRect().top) << c.where;
    }
}

TEST_F(HoverPassTest, BusyPanelTakesThePointerAndMarksTheWidenedStopButtonOnlyWhileRecording)
{
    struct Case {
        const char* what;
        bool recording;
        int32_t x, y;
        bool stop;
    };
    // The stop button starts at x 759 and reacts from 150 points further left: 609 hits, 608
    // misses. All four points lie inside the busy panel, so each move is taken either way.
    const Case cases[] = {
        {"stop button while recording", true, 770, 200, true},
        {"150 points left of it", true, 609, 200, true},
        {"further left", true, 608, 200, false},
        {"stop button while a file loads", false, 770, 200, false},
    };
    LoadRip();
    takes() = {"MixesPaneMouseDown", "UpdateCopyToBarsCount"};
    for (const Case& c : cases) {
        RecordingActive = c.recording ? 1 : 0;
        WaveLoadActive = c.recording ? 0 : 1;
        calls().clear();
        EXPECT_TRUE(MovePointer(c.x, c.y)) << c.what;
        EXPECT_EQ(hoverRecord().stopButton, c.stop) << c.what;
        // Busy: neither the drop area nor the mixes pane is asked.
        EXPECT_EQ(calls(), std::vector<std::string>{"ResetPanePointerState"}) << c.what;
    }
    RecordingActive = 0;
    WaveLoadActive = 1;
    calls().clear();
    // x 300 is left of the busy panel, which starts at 384.
    MovePointer(300, 500);
    EXPECT_EQ(calls(), (std::vector<std::string>{"ResetPanePointerState", "MixesPaneMouseDown"}))
        << "outside the busy panel the mixes pane is asked, the drop area is not";
}

TEST_F(HoverPassTest, NothingHappensWhileADragOrAPressIsHeld)
{
    LoadRip();
    MovePointer(120, 700);
    ASSERT_TRUE(hoverRecord().playButton);
    calls().clear();

    // Any movement during a drag must leave even the pane reset unasked, so calls() stays empty to
    // the end.
    document::interactionHooks().DragMode = [] { return int32_t{12}; };
    EXPECT_FALSE(MovePointer(600, 300));
    document::interactionHooks().DragMode = [] { return int32_t{0}; };
    // The drag mode is 0 again here, so only the tracked press can stop the pass; two points of
    // movement do not yet start a drag.
    BeginMouseTracking(kMainWindowHandle, 600, 300, kMainViewPressKind);
    EXPECT_FALSE(MovePointer(602, 301)) << "a press held before its drag starts";
    CancelMouseTracking();

    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(hoverRecord().playButton) << "the record of the last movement stays";
}

TEST_F(HoverPassTest, WithoutALoadedRipTheScrollBarDropAreaAndPlayButtonDoNotReact)
{
    takes() = {"UpdateCopyToBarsCount"};
    MovePointer(550, 780);
    // With no scroll bar to react, the same point falls through to the bottom strip.
    EXPECT_EQ(hoverRecord().scrollBarPart, 0);
    EXPECT_TRUE(hoverRecord().bottomStrip);
    MovePointer(120, 700);
    EXPECT_FALSE(hoverRecord().playButton);
    EXPECT_FALSE(hoverRecord().dropArea);

    // The track index -1 marks the entry as not loaded; LoadRip uses track 0.
    SetRipList({{1, -1, u"a.rip", {}}}, 0);  // selected, not loaded
    MovePointer(550, 780);
    EXPECT_EQ(hoverRecord().scrollBarPart, 0);
}

TEST_F(HoverPassTest, AnActiveTimelineWithoutPlaybackLeavesTheScrollBarWorking)
{
    LoadRip();
    takes() = {"IsTimelineActive"};
    MovePointer(550, 780);
    EXPECT_EQ(hoverRecord().scrollBarPart, 1);
}

TEST_F(HoverPassTest, CreditsOverlayAndMissingLayoutStopThePassAfterTheResets)
{
    LoadRip();
    // Zero already counts as open; the closed state is -1.
    CreditsOpenedCs = 0;
    EXPECT_FALSE(MovePointer(120, 700));
    EXPECT_EQ(calls(), std::vector<std::string>{"ResetPanePointerState"});
    EXPECT_FALSE(hoverRecord().playButton);

    CreditsOpenedCs = -1;
    viewLayout().windowFrameMode = 0;
    EXPECT_FALSE(MovePointer(120, 700));
    EXPECT_FALSE(hoverRecord().playButton);
}

TEST_F(HoverPassTest, HoverTimeIsStampedOnlyPastThePanes)
{
    LoadRip();
    FakeViewClock::Centiseconds() = 500;
    MovePointer(120, 700);
    EXPECT_EQ(hoverRecord().hoverTimeCs, 500);
    FakeViewClock::Centiseconds() = 900;
    // The mixes pane takes the pointer before the stamp is written, so the earlier 500 stays.
    takes() = {"MixesPaneMouseDown"};
    MovePointer(600, 300);
    EXPECT_EQ(hoverRecord().hoverTimeCs, 500);
}

TEST_F(HoverPassTest, ViewReadsItsOwnControlsFromTheRecord)
{
    LoadRip();
    MovePointer(120, 700);
    view::ViewHoverState state = view::interactionHooks().HoverState();
    EXPECT_TRUE(state.overPlayButton);
    EXPECT_TRUE(state.overViewControl);
    MovePointer(600, 300);
    state = view::interactionHooks().HoverState();
    EXPECT_FALSE(state.overViewControl);
    // The same point gave false just before; only the pane's answer changes.
    takes() = {"MixesPaneMouseDown"};
    MovePointer(600, 300);
    EXPECT_TRUE(view::interactionHooks().HoverState().overViewControl) << "a pane counts as the view's own";
}

}  // namespace
