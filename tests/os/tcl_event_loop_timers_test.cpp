/*
 * Runs repeating timers on a real Tcl event loop and checks when they fire, when they stop and
 * what survives a blocked loop. Callbacks append their timer's number to a shared vector, and the
 * tests turn the loop until enough entries have arrived. To show that a timer stays silent, a
 * second, slower timer marks the passing of time. The fixture's timers must be installed before
 * the first SetTimer and uninstalled before the fixture object goes away.
 */
#include "os/tcl_event_loop_timers.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/timers.h"
#include "tcl_loop_fixture.h"

namespace {

// At namespace scope because the callbacks capture nothing; SetUp empties it, so counts never
// carry over between tests.
std::vector<int> firings;

class TclEventLoopTimersTest : public TclLoopTest {
protected:
    void SetUp() override {
        TclLoopTest::SetUp();
        firings.clear();
        InstallEventLoopTimers(&timers_);
    }
    void TearDown() override {
        // Both ids are killed whether or not the test set them, while timers_ is still installed
        // and the interpreter still exists.
        MacTimer::KillTimer(kNoWindow, 1);
        MacTimer::KillTimer(kNoWindow, 2);
        InstallEventLoopTimers(nullptr);
        TclLoopTest::TearDown();
    }
    size_t Count(int id) const { return static_cast<size_t>(std::count(firings.begin(), firings.end(), id)); }

    TclEventLoopTimers timers_;
};

TEST_F(TclEventLoopTimersTest, RepeatingTimerFiresOnTheLoopUntilKilled) {
    ASSERT_EQ(MacTimer::SetTimer(kNoWindow, 1, 2, [] { firings.push_back(1); }), 1u);
    ASSERT_TRUE(RunLoopUntil([&] { return Count(1) >= 3; }));
    EXPECT_TRUE(MacTimer::KillTimer(kNoWindow, 1));
    // Only timer 1 has fired so far, so the whole size is its count.
    const size_t fired = firings.size();
    // A second timer proves the loop kept turning after the kill.
    MacTimer::SetTimer(kNoWindow, 2, 20, [] { firings.push_back(2); });
    ASSERT_TRUE(RunLoopUntil([&] { return Count(2) >= 1; }));
    EXPECT_EQ(Count(1), fired);
    EXPECT_EQ(timers_.TimerCount(), 1u);
}

TEST_F(TclEventLoopTimersTest, ZeroIntervalFiresOnce) {
    timers_.InstallRepeatingTimer(0, [] { firings.push_back(1); });
    MacTimer::SetTimer(kNoWindow, 2, 15, [] { firings.push_back(2); });
    // Two firings of the 15 ms timer leave a zero-interval timer ample time to fire twice if it
    // repeated.
    ASSERT_TRUE(RunLoopUntil([&] { return Count(2) >= 2; }));
    EXPECT_EQ(Count(1), 1u);
    EXPECT_EQ(timers_.TimerCount(), 1u);
}

TEST_F(TclEventLoopTimersTest, TimerKilledInsideItsCallbackNeverFiresAgain) {
    MacTimer::SetTimer(kNoWindow, 1, 1, [] {
        firings.push_back(1);
        MacTimer::KillTimer(kNoWindow, 1);
    });
    MacTimer::SetTimer(kNoWindow, 2, 20, [] { firings.push_back(2); });
    ASSERT_TRUE(RunLoopUntil([&] { return Count(2) >= 2; }));
    EXPECT_EQ(Count(1), 1u);
}

TEST_F(TclEventLoopTimersTest, RemovedTimerNeverFiresAndDestructionDisarmsTheRest) {
    {
        // Never installed, so only direct calls reach it; leaving the block destroys it with its
        // first timer still repeating.
        TclEventLoopTimers local;
        local.InstallRepeatingTimer(1, [] { firings.push_back(1); });
        const auto removed = local.InstallRepeatingTimer(1, [] { firings.push_back(3); });
        local.RemoveTimer(removed);
        ASSERT_TRUE(RunLoopUntil([&] { return Count(1) >= 1; }));
    }
    const size_t fired = Count(1);
    MacTimer::SetTimer(kNoWindow, 2, 20, [] { firings.push_back(2); });
    ASSERT_TRUE(RunLoopUntil([&] { return Count(2) >= 1; }));
    EXPECT_EQ(Count(3), 0u);
    EXPECT_EQ(Count(1), fired);
}

// A loop held up for 50 ms under a 1 ms timer: the timer fires once when
// the loop goes on, then keeps its period; the missed firings are skipped.
TEST_F(TclEventLoopTimersTest, FiringsMissedWhileTheLoopWasBlockedAreSkipped) {
    using Clock = std::chrono::steady_clock;
    // Static so that the captureless callback can reach them, hence the clearing before use.
    static std::vector<Clock::time_point> times;
    static Clock::time_point blockEnded;
    times.clear();
    MacTimer::SetTimer(kNoWindow, 1, 1, [] {
        times.push_back(Clock::now());
        if (times.size() > 1) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        blockEnded = Clock::now();
    });
    // The size check comes first because blockEnded means nothing until the first callback has
    // returned.
    ASSERT_TRUE(RunLoopUntil(
        [&] { return times.size() >= 2 && Clock::now() - blockEnded >= std::chrono::milliseconds(10); }));
    // At most one firing per millisecond after the block, with one to catch
    // up: a burst would have run the 50 missed firings at once.
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(times.back() - blockEnded).count();
    // The firing that blocked is left out. With the last firing 10 ms after the block, at most 12
    // may follow it.
    EXPECT_LE(static_cast<long>(times.size() - 1), elapsedMs + 2);
}

}  // namespace
