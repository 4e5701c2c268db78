#include "os/main_thread_posts.h"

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
            PostToMainThread([&, i] {
                allOnLoopThread = allOnLoopThread && std::this_thread::get_id() == loopThread;
                received.push_back(i);
            });
        }
    });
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

TEST_F(MainThreadPostsTest, RunPostedWorkDrainsWithoutTheLoop) {
    std::vector<int> received;
    PostToMainThread([&] { received.push_back(1); });
    PostToMainThread([&] { received.push_back(2); });
    RunPostedWork();
    EXPECT_EQ(received, (std::vector<int>{1, 2}));
}

}  // namespace
