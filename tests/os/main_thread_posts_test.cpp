/*
 * Checks the queue that carries work to the Tcl loop's thread: posts keep their order, run on that
 * thread, and never run inside the posting call. Some tests bind the queue to the loop and turn it
 * with RunLoopUntil; another drains it by hand with RunPostedWork.
 */
#include "os/main_thread_posts.h"

#include <functional>
#include <thread>
#include <vector>

#include "tcl_loop_fixture.h"

namespace {

using MainThreadPostsTest = TclLoopTest;

TEST_F(MainThreadPostsTest, BackgroundPostsRunOnTheLoopThreadInOrder) {
    BindMainThreadPosts();
    const std::thread::id loopThread = std::this_thread::get_id();
    std::vector<int> received;
    bool allOnLoopThread = true;
    constexpr int kPosts = 200;
    std::thread poster([&] {
        for (int i = 0; i < kPosts; ++i) {
            // The index is captured by value because the loop variable moves on before the work
            // runs.
            PostToMainThread([&, i] {
                allOnLoopThread = allOnLoopThread && std::this_thread::get_id() == loopThread;
                received.push_back(i);
            });
        }
    });
    // Only posted work and this predicate touch the vector, both on the loop thread, so it needs
    // no mutex.
    ASSERT_TRUE(RunLoopUntil([&] { return received.size() == kPosts; }));
    poster.join();
    EXPECT_TRUE(allOnLoopThread);
    for (int i = 0; i < kPosts; ++i) EXPECT_EQ(received[static_cast<size_t>(i)], i);
}

TEST_F(MainThreadPostsTest, PostFromTheLoopThreadRunsLaterNotInline) {
    BindMainThreadPosts();
    bool ran = false;
    PostToMainThread([&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(RunLoopUntil([&] { return ran; }));
}

TEST_F(MainThreadPostsTest, RunPostedWorkRunsWhatWasPostedBeforeItOnly) {
    std::vector<int> received;
    PostToMainThread([&] {
        received.push_back(1);
        PostToMainThread([&] { received.push_back(3); });
    });
    PostToMainThread([&] { received.push_back(2); });
    // The first drain runs 1 and 2. The post of 3 is made while 1 runs, so it waits for the next
    // drain.
    RunPostedWork();
    EXPECT_EQ(received, (std::vector<int>{1, 2}));
    RunPostedWork();
    EXPECT_EQ(received, (std::vector<int>{1, 2, 3}));
}

// Work that keeps posting itself gets one step per turn of the loop: a 1 ms
// timer still fires while it goes on.
TEST_F(MainThreadPostsTest, SelfRepostingWorkLeavesTimersTheirTurn) {
    BindMainThreadPosts();
    constexpr int kMostSteps = 100000;
    bool timerFired = false;
    Tcl_TimerToken timer = Tcl_CreateTimerHandler(
        1, [](ClientData fired) { *static_cast<bool*>(fired) = true; }, &timerFired);
    int steps = 0;
    std::function<void()> step = [&] {
        if (++steps < kMostSteps && !timerFired) PostToMainThread(step);
    };
    PostToMainThread(step);
    ASSERT_TRUE(RunLoopUntil([&] { return timerFired || steps >= kMostSteps; }));
    Tcl_DeleteTimerHandler(timer);
    EXPECT_TRUE(timerFired);
    EXPECT_LT(steps, kMostSteps);
    // A step posted just before the timer fired may still be queued, and it refers to locals of
    // this test, so it is run before they go.
    RunPostedWork();
}

}  // namespace
