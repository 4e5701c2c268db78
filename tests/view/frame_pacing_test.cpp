/*
 * Pins down when the view may draw, using a fake clock, fake hooks and pacing globals set by hand.
 * The interval tests set up a condition and read RedrawIntervalMs; the clock tests repeat such
 * checks where the 31-bit millisecond counter wraps to 0. The gate tests ask RedrawView for frames
 * that must be refused or let through. The last tests go through DrawViewContents and
 * RenderTimerTick, which hold the interval against the last frame drawn or the last frame
 * requested. The globals outlive a test, so the fixture sets them anew each time.
 */
#include "view/frame_pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "../support/memory_playback.h"
#include "../support/note_track_fixture.h"
#include "audio/engine_activity.h"
#include "audio/playback_commands.h"
#include "document/document_state.h"
#include "document/rip_list.h"
#include "document/undo_modes.h"
#include "fake_view_clock.h"
#include "os/audio_output_devices.h"
#include "os/main_thread_posts.h"
#include "os/memory_sink.h"
#include "platform/input.h"
#include "platform/locks.h"
#include "platform/scripting_hooks.h"
#include "platform/system_info.h"
#include "platform/view_state.h"
#include "view/interaction_hooks.h"
#include "view/panes_hooks.h"
#include "view/scripting_hooks.h"

namespace {

// About 27.8 hours in milliseconds, so a view left alone gets practically no timer frames.
constexpr int32_t kIdleLongInterval = 100'000'000;
constexpr int64_t kDayMs = 24LL * 3600 * 1000;
// The highest value of the millisecond clock; one millisecond later it reads 0.
constexpr int32_t kClockTop = 0x7fffffff;

// What the fakes of the upper layers were asked, in order.
std::vector<std::string>& Calls()
{
    // Held in a function static so that the hook lambdas, which capture nothing, can reach it.
    static std::vector<std::string> calls;
    return calls;
}

// The progress message the fake interaction layer reports.
view::ViewProgressState& Progress()
{
    static view::ViewProgressState progress;
    return progress;
}

// Starts each test with the last activity, request and drawn frame at 0, the view ready and no
// progress message set, so a test changes just what it is about.
class FramePacingTest : public NoteTrackTest {
protected:
    void SetUp() override
    {
        NoteTrackTest::SetUp();
        savedProcessors_ = PhysicalProcessorCount;
        Calls().clear();
        Progress() = {};
        view::interactionHooks().ProgressState = [] { return Progress(); };
        view::scriptingHooks().BeginUiCommand = [] { Calls().push_back("begin"); };
        view::scriptingHooks().EndUiCommand = [] { Calls().push_back("end"); };
        view::scriptingHooks().DispatchTimerBindings = [] { Calls().push_back("timer bindings"); };
        // Records the request and draws nothing, which keeps the timer tests apart from the
        // drawing ones.
        ViewNeedsDisplay = [] { Calls().push_back("needs display"); };
        LastUserActivityMs = 0;
        LastFrameRequestMs = 0;
        RenderTimerStarted = false;
        LastFrameDrawnMs = 0;
        FrameInProgress = false;
        ViewReadyFlag = true;
        ReducedPacingFlag = true;  // as after a completed frame
        // Fixes the processor tier: with two, a busy engine gives 100 ms and fast frames 30 ms,
        // whatever machine runs the tests.
        PhysicalProcessorCount = 2;
    }

    void TearDown() override
    {
        // Playback ends before the hook tables are emptied and the base fixture is torn down. This
        // runs for tests that never started a playback too.
        StopPlayback();
        WaveLoadActive = 0;
        UiHoldsAccessFlag = false;
        PhysicalProcessorCount = savedProcessors_;
        ViewReadyFlag = false;
        ReducedPacingFlag = false;
        ViewNeedsDisplay = [] {};
        view::interactionHooks() = {};
        view::panesHooks() = {};
        view::scriptingHooks() = {};
        platform::scriptingHooks() = {};
        NoteTrackTest::TearDown();
    }

    static int32_t Now() { return FakeViewClock::Milliseconds(); }
    static void SetNow(int32_t ms) { FakeViewClock::Milliseconds() = ms; }

    static void SelectOneNote()
    {
        NoteSelection().items.assign(1, AddNote(0, 0.0f, 1.0f));
        NoteSelection().count = 1;
    }

    // A playback of the current track that keeps playing.
    void StartPlayingCurrentTrack()
    {
        GiveTracksFrames();
        // A fatal failure inside a helper only leaves that helper. The wrapper makes this method
        // return as well, and the caller has to wrap its own call in the same way.
        ASSERT_NO_FATAL_FAILURE(playback_.Start());
    }

    void StopPlayback() { playback_.Stop(); }

    FakeViewClock clock_;

private:
    int32_t savedProcessors_ = 1;
    MemoryPlayback playback_;
};

// --- The interval -------------------------------------------------------------

enum class Condition { EngineBusy, PlayingCurrentTrack, DragMode, MouseDrag, RecentActivity, ResourcesRecreated,
                       Selection, IdleLong, Idle };

struct IntervalRow {
    const char* name;
    Condition condition;
    // Expected interval in milliseconds, at the same index as the count in kProcessorCounts.
    std::array<int32_t, 6> byProcessors;  // for the counts below
    // Whether asking for the interval also sets LastUserActivityMs to the current time.
    bool marksActivity;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name instead of
// its raw bytes.
void PrintTo(const IntervalRow& row, std::ostream* os) { *os << row.name; }

// Covers both sides of each step in the table: 0 and 1 share their values, as do 2 and 3, and 4
// and 8.
constexpr std::array<int32_t, 6> kProcessorCounts = {0, 1, 2, 3, 4, 8};

class RedrawIntervalTest : public FramePacingTest, public ::testing::WithParamInterface<IntervalRow> {
protected:
    void TearDown() override
    {
        // The tracker is shared, so a drag begun by one row would otherwise still be on in the
        // next and force its interval to 0.
        MainMouseTracker().Up();
        FramePacingTest::TearDown();
    }
};

// Sets up the row's condition once, then asks for the interval at each processor count and checks
// the side effect on the activity time.
TEST_P(RedrawIntervalTest, TheRowGivesItsIntervalForEveryProcessorCount)
{
    const IntervalRow& row = GetParam();
    SetNow(5000);  // 5 s after the last activity: neither recent nor long idle
    switch (row.condition) {
    case Condition::EngineBusy: WaveLoadActive = 1; break;
    case Condition::PlayingCurrentTrack: ASSERT_NO_FATAL_FAILURE(StartPlayingCurrentTrack()); break;
    case Condition::DragMode: document::interactionHooks().DragMode = [] { return int32_t{3}; }; break;
    case Condition::MouseDrag:
        MainMouseTracker().Begin(kMainViewHandle, 100, 100, 104);
        // The press alone is not the condition: this move of 20 to the right must first be
        // accepted as a drag.
        ASSERT_TRUE(MainMouseTracker().MovedOrDragged(kMainViewHandle, 120, 100));
        break;
    // The last millisecond that counts as recent; at an age of 2000 the interval is already 500.
    case Condition::RecentActivity: SetNow(1999); break;
    case Condition::ResourcesRecreated: ReducedPacingFlag = false; break;
    case Condition::Selection: SelectOneNote(); break;
    // The first millisecond of the long idle; at an age of exactly 10,000 it has not begun.
    case Condition::IdleLong: SetNow(10'001); break;
    case Condition::Idle: break;
    }
    for (size_t i = 0; i < kProcessorCounts.size(); ++i) {
        PhysicalProcessorCount = kProcessorCounts[i];
        // Without this reset, a row that marks activity would find the mark of the previous count
        // and pass even if the current count left none.
        LastUserActivityMs = 0;
        EXPECT_EQ(RedrawIntervalMs(), row.byProcessors[i]) << "P = " << kProcessorCounts[i];
        EXPECT_EQ(LastUserActivityMs.load(), row.marksActivity ? Now() : 0) << "P = " << kProcessorCounts[i];
    }
}

constexpr std::array<int32_t, 6> kIdleLongRow = {kIdleLongInterval, kIdleLongInterval, kIdleLongInterval,
                                                 kIdleLongInterval, kIdleLongInterval, kIdleLongInterval};

// The last argument names each test after its row. GoogleTest allows only letters, digits and
// underscores there, so row names must keep to them.
INSTANTIATE_TEST_SUITE_P(
    Rows, RedrawIntervalTest,
    ::testing::Values(IntervalRow{"EngineBusy", Condition::EngineBusy, {250, 250, 100, 100, 50, 50}, true},
                      IntervalRow{"PlayingCurrentTrack", Condition::PlayingCurrentTrack, {250, 250, 30, 30, 0, 0},
                                  true},
                      IntervalRow{"DragMode", Condition::DragMode, {0, 0, 0, 0, 0, 0}, false},
                      IntervalRow{"PressTurnedIntoADrag", Condition::MouseDrag, {0, 0, 0, 0, 0, 0}, false},
                      IntervalRow{"RecentActivity", Condition::RecentActivity, {30, 30, 30, 30, 10, 10}, false},
                      IntervalRow{"ResourcesRecreated", Condition::ResourcesRecreated, {30, 30, 30, 30, 10, 10},
                                  false},
                      IntervalRow{"Selection", Condition::Selection, {30, 30, 30, 30, 30, 30}, false},
                      IntervalRow{"IdleLong", Condition::IdleLong, kIdleLongRow, false},
                      IntervalRow{"Idle", Condition::Idle, {500, 500, 500, 500, 500, 500}, false}),
    [](const ::testing::TestParamInfo<IntervalRow>& info) { return std::string(info.param.name); });

// With eight processors, recent activity alone would give 10 ms. The drag overrides it with 0, and
// the busy engine then overrides the drag with 50.
TEST_F(FramePacingTest, TheFirstMatchingRowWins)
{
    PhysicalProcessorCount = 8;
    SetNow(100);  // recent activity
    document::interactionHooks().DragMode = [] { return int32_t{3}; };
    EXPECT_EQ(RedrawIntervalMs(), 0);
    WaveLoadActive = 1;
    EXPECT_EQ(RedrawIntervalMs(), 50);
}

// Marking as past stores now minus 2000, here 48,000. The age is therefore 2000 at once, 10,000
// after 8 s, and long idle one millisecond later.
TEST_F(FramePacingTest, ActivityMarkedAsPastEndsTheFastFramesAndIdlesEightSecondsLater)
{
    SetNow(50'000);
    MarkUserActivity(true);
    EXPECT_EQ(RedrawIntervalMs(), 500);
    FakeViewClock::AdvanceMs(8000);
    EXPECT_EQ(RedrawIntervalMs(), 500);
    FakeViewClock::AdvanceMs(1);
    EXPECT_EQ(RedrawIntervalMs(), kIdleLongInterval);
}

// At 50,500 the past mark would be 48,500, which is older than the stored 50,000 and so must not
// replace it. At 51,999 the age is 1999, still recent.
TEST_F(FramePacingTest, ActivityMarkedAsPastNeverMovesALaterActivityBack)
{
    SetNow(50'000);
    MarkUserActivity(false);
    FakeViewClock::AdvanceMs(500);
    MarkUserActivity(true);
    EXPECT_EQ(LastUserActivityMs.load(), 50'000);
    FakeViewClock::AdvanceMs(1499);
    EXPECT_EQ(RedrawIntervalMs(), 30);
}

// The long idle overrides a selection, so the table's row order is not a full order of precedence.
TEST_F(FramePacingTest, ASelectionKeepsFastFramesUntilTenSecondsAfterTheLastActivity)
{
    SelectOneNote();
    SetNow(10'000);
    EXPECT_EQ(RedrawIntervalMs(), 30);
    SetNow(10'001);
    EXPECT_EQ(RedrawIntervalMs(), kIdleLongInterval);

    Progress().percent = 10;  // a progress message is never long idle
    EXPECT_EQ(RedrawIntervalMs(), 30);
}

// The busy query moves the last activity from 0 to 60,000. A second later the age is 1000 and
// frames stay fast; without the mark the view would be long idle.
TEST_F(FramePacingTest, ABusyEngineKeepsTheActivityFreshAfterwards)
{
    SetNow(60'000);
    WaveLoadActive = 1;
    EXPECT_EQ(RedrawIntervalMs(), 100);
    WaveLoadActive = 0;
    FakeViewClock::AdvanceMs(1000);
    EXPECT_EQ(RedrawIntervalMs(), 30);
}

// --- The 31-bit clock ---------------------------------------------------------

TEST_F(FramePacingTest, ActivityStaysRecentAcrossTheClockWrap)
{
    SetNow(kClockTop - 500);
    MarkUserActivity(false);
    FakeViewClock::AdvanceMs(1999);  // wrapped to 1498
    ASSERT_LT(Now(), 2000);
    EXPECT_EQ(RedrawIntervalMs(), 30);
    FakeViewClock::AdvanceMs(8002);
    EXPECT_EQ(RedrawIntervalMs(), kIdleLongInterval);

    // Marked as past just after the wrap, days after the last activity: the
    // time 2 s before now lies before the wrap.
    LastUserActivityMs = 1'500'000'000;
    SetNow(700);
    MarkUserActivity(true);
    // 700 - 2000 is -1300, which on the 31-bit clock is 2^31 - 1300, or kClockTop - 1299.
    EXPECT_EQ(LastUserActivityMs.load(), kClockTop - 1299);
    EXPECT_EQ(RedrawIntervalMs(), 500);
    FakeViewClock::AdvanceMs(8001);
    EXPECT_EQ(RedrawIntervalMs(), kIdleLongInterval);
}

TEST_F(FramePacingTest, TheTimerKeepsAskingForFramesAcrossTheWrapAndAfterALongIdle)
{
    // The last request is 23.8 days old and the view long idle: the sum of
    // the request time and the idle interval no longer fits 31 bits.
    SetNow(static_cast<int32_t>(24 * kDayMs - 1000));
    RenderTimerTick();  // arms
    FakeViewClock::AdvanceMs(static_cast<int64_t>(23.8 * kDayMs));
    Calls().clear();
    // The elapsed 2,056,320,000 ms exceed the idle interval, so a frame is due. Comparing with
    // request time plus interval would need 2,173,599,000, above the clock's top of 2,147,483,647.
    RenderTimerTick();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"begin", "needs display", "timer bindings", "end"}));

    // Active just before the wrap: the 30 ms frames go on after it.
    SetNow(kClockTop - 10);
    MarkUserActivity(false);
    RenderTimerTick();
    Calls().clear();
    for (int tick = 0; tick < 4; ++tick) {
        // The timer asks only once more than the interval has passed, hence 31 and not 30. The
        // first step already lands after the wrap, at 20.
        FakeViewClock::AdvanceMs(31);
        RenderTimerTick();
    }
    EXPECT_EQ(std::count(Calls().begin(), Calls().end(), "needs display"), 4);
}

TEST_F(FramePacingTest, FadeValueFadesBetween500And750MsAcrossTheWrap)
{
    struct Case {
        int32_t elapsed;
        float weight;
    };
    // The weight falls linearly over 250 ms: at 625 it is (750 - 625) / 250 = 0.5, at 749 it is 1
    // / 250 = 0.004.
    const Case cases[] = {{0, 1.0f}, {499, 1.0f}, {500, 1.0f}, {625, 0.5f}, {749, 0.004f}, {750, 0.0f}, {90'000, 0.0f}};
    const int32_t start = kClockTop - 300;
    for (const Case& c : cases) {
        SetNow(start);
        FakeViewClock::AdvanceMs(c.elapsed);
        const FadeResult fade = FadeValue(start, 2.0f, 10.0f);
        EXPECT_NEAR(fade.weight, c.weight, 1e-6) << c.elapsed;
        // Weight 1 gives the third argument, 10, and weight 0 the second, 2.
        EXPECT_NEAR(fade.value, 8.0f * c.weight + 2.0f, 1e-5) << c.elapsed;
    }
}

// --- The gate -----------------------------------------------------------------

TEST_F(FramePacingTest, AYoungProgressMessageSuppressesEvenForcedFrames)
{
    FakeViewClock::Centiseconds() = 1000;
    Progress().percent = 0;
    // 49 centiseconds old, so still held back; at 950 below the message is 50 old and frames pass.
    Progress().startCs = 951;
    EXPECT_FALSE(RedrawView(true));
    EXPECT_FALSE(RedrawView(false));
    Progress().startCs = 950;
    EXPECT_TRUE(RedrawView(true));
    EXPECT_TRUE(RedrawView(false));
}

TEST_F(FramePacingTest, AScriptHoldingTheAccessKeepsOutTimerFramesButNotForcedOnes)
{
    view::scriptingHooks().DocumentAccessOwner = [] { return int32_t{7}; };
    EXPECT_FALSE(RedrawView(false));
    EXPECT_TRUE(RedrawView(true));
}

TEST_F(FramePacingTest, NothingIsComposedOnceTheProgramQuits)
{
    view::panesHooks().QuitFlag = [] { return true; };
    EXPECT_FALSE(RedrawView(true));
    EXPECT_FALSE(RedrawView(false));
    // A result of false means there was no lock left to release.
    EXPECT_EQ(UnlockMutex(&RipListStateLock), false);  // both frames released it
}

// --- The draw entry and the timer tick ----------------------------------------

TEST_F(FramePacingTest, TheDrawEntryDrawsAndSwapsOnlyWhenTheGateLetsAFrameThrough)
{
    int swaps = 0;
    const auto swap = [&] { ++swaps; };
    SetNow(1000);  // recent activity: 30 ms frames
    LastFrameDrawnMs = 980;
    EXPECT_FALSE(DrawViewContents(false, swap));  // 20 ms: too soon
    // Passing true does not get round the interval either.
    EXPECT_FALSE(DrawViewContents(true, swap));
    EXPECT_EQ(swaps, 0);

    SetNow(1010);
    // Exactly 30 ms after 980, which is enough for this entry. What stops the call with false is
    // the access flag, and passing true gets past it.
    UiHoldsAccessFlag = true;
    EXPECT_FALSE(DrawViewContents(false, swap));
    EXPECT_EQ(swaps, 0);
    EXPECT_TRUE(DrawViewContents(true, swap));
    EXPECT_EQ(swaps, 1);
    EXPECT_EQ(LastFrameDrawnMs, 1010);

    UiHoldsAccessFlag = false;
    SetNow(1040);
    EXPECT_TRUE(DrawViewContents(false, swap));
    EXPECT_EQ(swaps, 2);

    // A frame the gate holds back is never presented, and the next call may
    // draw it.
    SetNow(1100);
    Progress().percent = 0;
    Progress().startCs = FakeViewClock::Centiseconds();
    EXPECT_FALSE(DrawViewContents(true, swap));
    EXPECT_EQ(swaps, 2);
    // The refused frame leaves the time of the last drawn one alone, so it does not delay the next
    // attempt.
    EXPECT_EQ(LastFrameDrawnMs, 1040);
}

// The first tick only starts the interval at 20,000. At 20,500 exactly 500 ms have passed, which
// is not yet enough; 20,501 asks, and 20,502 is measured from that request. The timer bindings run
// at every tick, frame or not.
TEST_F(FramePacingTest, TheTimerArmsAtItsFirstTickThenAsksOncePerInterval)
{
    LastUserActivityMs = 15'000;
    SetNow(20'000);  // idle: 500 ms
    RenderTimerTick();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"begin", "timer bindings", "end"}));

    Calls().clear();
    SetNow(20'500);
    RenderTimerTick();
    SetNow(20'501);
    RenderTimerTick();
    SetNow(20'502);
    RenderTimerTick();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"begin", "timer bindings", "end", "begin", "needs display",
                                                 "timer bindings", "end", "begin", "timer bindings", "end"}));
    EXPECT_EQ(LastFrameRequestMs, 20'501);
}

}  // namespace
