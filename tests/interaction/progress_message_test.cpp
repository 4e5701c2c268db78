/*
 * Drives the progress message through begin, update and end on a fake clock and checks what is
 * stored and how often a frame is forced. The fixture swaps the frame hook for a recorder, so
 * nothing is drawn and each forced frame leaves its flag in a list. A table of sequences covers
 * the throttle, clamping and restarts; separate tests cover the redraw flag and the activity time.
 * The last two tests update from a second thread, where values are stored without a frame and the
 * text must never be read half written.
 */
#include "interaction/progress_message.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../view/fake_view_clock.h"
#include "platform/input.h"
#include "view/frame_composition.h"
#include "view/frame_pacing.h"
#include "view/main_view.h"

namespace {

// One entry for each forced frame, holding the flag it was called with, so tests can check the
// number of frames as well as their arguments.
std::vector<bool>& forcedFrames()
{
    static std::vector<bool> frames;
    return frames;
}

class ProgressMessageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        forcedFrames().clear();
        ForceProgressFrame = [](bool force) { forcedFrames().push_back(force); };
        progressOverlay() = {};
        // While this is true, a begin forces its frame with false unless its own argument asks
        // otherwise.
        UiHoldsAccessFlag = true;
    }
    void TearDown() override
    {
        // Puts the real redraw back in place of the recorder, then returns the other globals to
        // rest so that no message stays open for a later test.
        ForceProgressFrame = SBOpenGLView::RedrawManually;
        progressOverlay() = {};
        UiHoldsAccessFlag = false;
        ProgressPassedHalfCs = -1;
        LastUserActivityMs = 0;
    }

    // Returns a copy of its own, so later updates cannot alter a text already taken for
    // comparison.
    static std::u16string ShownText() { return std::u16string(Text16View(ProgressState().text.data())); }

    FakeViewClock clock_;
};

// One step of a sequence: the clock moves on by advanceCs, then the call.
struct ProgressStep {
    enum Kind { Begin, Update, End } kind;
    int32_t advanceCs = 0;
    int32_t percent = 0;
    const char16_t* text = nullptr;
};

struct SequenceCase {
    const char* name;
    std::vector<ProgressStep> steps;
    // A value of -1 means that no message is open, as after an end or an update without a begin.
    int32_t percent;  // stored at the end
    // Counts the frame that the begin itself forces.
    size_t frames;    // forced frames
    std::u16string text;
};

class ProgressSequenceTest : public ProgressMessageTest, public ::testing::WithParamInterface<SequenceCase> {};

// With a begin at 1000 and an update to 10 at 1030, two frames are forced. An update to 20 at 1049
// comes 19 hundredths after the last paint, so it is dropped and 10 stays stored; at 1050 it is
// stored and forces the third frame.
TEST_P(ProgressSequenceTest, PaintsAndStoresAsTheThrottleAllows)
{
    FakeViewClock::Centiseconds() = 1000;
    for (const ProgressStep& step : GetParam().steps) {
        FakeViewClock::AdvanceCs(step.advanceCs);
        switch (step.kind) {
        case ProgressStep::Begin: ProgressBegin(step.text, false); break;
        case ProgressStep::Update: ProgressUpdate(step.percent, step.text, false); break;
        case ProgressStep::End: ProgressEnd(); break;
        }
    }
    EXPECT_EQ(ProgressState().percent, GetParam().percent);
    EXPECT_EQ(forcedFrames().size(), GetParam().frames);
    EXPECT_EQ(ShownText(), GetParam().text);
}

using S = ProgressStep;
// Clamping turns 250 into 100 and -4 into 0, and both paint because the stored value changes. A
// new text is stored even when no frame is due. A begin paints at once, even one hundredth after
// the previous call. An end resets the percentage but leaves the text in place. The ellipsis is
// added to a text unless it is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressSequenceTest,
    ::testing::Values(
        SequenceCase{"HundredAfterZeroPaintsHundred",
                     {{S::Begin, 0, 0, u"Saving"}, {S::Update, 30, 100}}, 100, 2, u"Saving\u2026"},
        SequenceCase{"TwoUpdatesWithinTwoTenthsPaintOnce",
                     {{S::Begin, 0, 0, u"Saving"}, {S::Update, 30, 10}, {S::Update, 19, 20}}, 10, 2,
                     u"Saving\u2026"},
        SequenceCase{"AnUpdateTwoTenthsAfterTheLastPaints",
                     {{S::Begin, 0, 0, u"Saving"}, {S::Update, 30, 10}, {S::Update, 20, 20}}, 20, 3,
                     u"Saving\u2026"},
        SequenceCase{"TheSameValuePaintsNothing", {{S::Begin, 0, 0, u"Saving"}, {S::Update, 30, 0}}, 0, 1,
                     u"Saving\u2026"},
        SequenceCase{"ValuesOutsideTheRangeAreClamped",
                     {{S::Begin, 0, 0, u"Saving"}, {S::Update, 30, 250}, {S::Update, 30, -4}}, 0, 3,
                     u"Saving\u2026"},
        SequenceCase{"EmptyTextShowsThePercentageAlone", {{S::Begin, 0, 0, u""}, {S::Update, 30, 40}}, 40, 2, u""},
        SequenceCase{"NewTextShowsWithoutAFrame",
                     {{S::Begin, 0, 0, u"Saving"}, {S::Update, 5, 0, u"Writing"}}, 0, 1, u"Writing\u2026"},
        SequenceCase{"UpdateWithoutBeginDoesNothing", {{S::Update, 30, 50}}, -1, 0, u""},
        SequenceCase{"EndTwiceTheSecondDoesNothing",
                     {{S::Begin, 0, 0, u"Saving"}, {S::End}, {S::End}, {S::Update, 30, 50}}, -1, 1,
                     u"Saving\u2026"},
        SequenceCase{"BeginRestartsAShownMessage",
                     {{S::Begin, 0, 0, u"Saving"}, {S::Update, 30, 60}, {S::Begin, 1, 0, u"Loading"}}, 0, 3,
                     u"Loading\u2026"}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

TEST_F(ProgressMessageTest, BeginResetsTheMessageAndAsksForTheRedrawFlagDuringACommand)
{
    FakeViewClock::Centiseconds() = 700;
    // Leftovers of an earlier message, which the begin has to clear.
    progressOverlay().seeThrough = true;
    ProgressPassedHalfCs = 500;
    ProgressBegin(u"Saving", false);
    UiHoldsAccessFlag = false;  // an interface command runs
    ProgressBegin(u"Saving", false);
    UiHoldsAccessFlag = true;
    ProgressBegin(u"Saving", true);
    // The first begin passes false. The second passes true because the access flag is down, the
    // third because its own argument is true.
    EXPECT_EQ(forcedFrames(), (std::vector<bool>{false, true, true}));
    const view::ViewProgressState state = ProgressState();
    EXPECT_EQ(state.startCs, 700);
    EXPECT_FALSE(state.seeThrough);
    EXPECT_EQ(ProgressPassedHalfCs, -1);
}

TEST_F(ProgressMessageTest, EndMarksActivityTwoSecondsOld)
{
    FakeViewClock::Milliseconds() = 10000;
    LastUserActivityMs = 1000;
    ProgressEnd();  // no message: nothing
    EXPECT_EQ(LastUserActivityMs.load(), 1000);
    ProgressBegin(u"Saving", false);
    ProgressEnd();
    // The end sets the time to 10000 - 2000, whatever it was before.
    EXPECT_EQ(LastUserActivityMs.load(), 8000);
}

using ProgressMessageThreadsTest = ProgressMessageTest;

// The wave-data task's reports: stored for the timer frames, never painted
// from that thread.
TEST_F(ProgressMessageThreadsTest, UpdateFromAnotherThreadStoresThePercentAndForcesNoFrame)
{
    ProgressBegin(u"Finding bars", false);
    // Removes the begin's own frame, so the list shows only what the worker causes.
    forcedFrames().clear();
    std::thread worker([] {
        // The clock stands still between the two updates, yet 38 is stored: the throttle that
        // drops such an update in the sequence tests does not hold it back here.
        ProgressUpdate(37, nullptr, false);
        ProgressUpdate(38, nullptr, false);
    });
    worker.join();
    EXPECT_EQ(ProgressState().percent, 38);
    EXPECT_TRUE(forcedFrames().empty());
}

TEST_F(ProgressMessageThreadsTest, TextReadDuringUpdatesIsAlwaysOneWholeText)
{
    ProgressBegin(u"Saving", false);
    // The texts differ in both letter and length, so a mixed read shows up, as does a short text
    // with the tail of the long one behind it.
    const std::u16string first(200, u'a');
    const std::u16string second(150, u'b');
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int32_t i = 0; i < 4000; ++i) ProgressUpdate(i % 100, (i % 2 == 0 ? first : second).c_str(), false);
        done = true;
    });
    const std::u16string firstShown = first + u"\u2026";
    const std::u16string secondShown = second + u"\u2026";
    int32_t torn = 0;
    // The body runs at least once, even if the worker has already finished. The opening text is
    // accepted too, because a read may come before the first update.
    do {
        const std::u16string shown = ShownText();
        if (shown != firstShown && shown != secondShown && shown != u"Saving\u2026") ++torn;
    } while (!done);
    // The worker uses the strings and the flag by reference, so it must finish before they go out
    // of scope.
    worker.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
