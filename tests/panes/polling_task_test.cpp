/*
 * Checks when one wake-up of the polling task clears the timeline, extends a running mix or leaves
 * both alone. Most tests call Wake, which polls on the test's own thread and moves the fake clock
 * on by one interval, so they need no real waiting. SetUp replaces NextRipToPlay with a recorder,
 * and the tests compare its calls and the counters of playback() with what the wake-up had to
 * cause. The last test starts the real thread and checks that it stops inside one interval.
 */
#include <gtest/gtest.h>

#include <thread>

#include "document/bar_grid.h"
#include "panes_fixture.h"

namespace {

// One NextRipToPlay call as the polling task made it.
struct PlayOrderCall {
  bool restart;
  // Kept as a pointer, so that a test can compare it with the address of a block in mixTimeline().
  const TimelineBlock* block;
  int32_t outgoing;
};

class PollingTaskTest : public PanesTest {
 protected:
  void SetUp() override
  {
    PanesTest::SetUp();
    calls().clear();
    pollingTaskCalls().NextRipToPlay = [](bool restart, TimelineBlock* block, int32_t outgoing) {
      calls().push_back({restart, block, outgoing});
      return true;
    };
    InstallViewMode(kDefaultViewMode);
  }

  // The list is static so that the captureless recorder can reach it. It outlives each test, which
  // is why SetUp clears it.
  static std::vector<PlayOrderCall>& calls()
  {
    static std::vector<PlayOrderCall> made;
    return made;
  }

  static void SetPositions(int32_t renderedLane, int32_t renderedBlock, int32_t drawnLane, int32_t drawnBlock)
  {
    TimelinePosition.renderedLane = renderedLane;
    TimelinePosition.renderedBlock = renderedBlock;
    TimelinePosition.drawnLane = drawnLane;
    TimelinePosition.drawnBlock = drawnBlock;
  }

  static void Wake()
  {
    PollOnce();
    FakeViewClock::AdvanceMs(kPollingIntervalMs);
  }
};

TEST_F(PollingTaskTest, EveryWakeUpPollsTheRippers)
{
  // The first wake-up finds neither a timeline nor playback, the second finds both, and each must
  // poll.
  Wake();
  BuildTimeline({{0, 1.0f, {{0}}}});
  playback().active = true;
  Wake();
  EXPECT_EQ(playback().ripperPolls, 2);
}

TEST_F(PollingTaskTest, ATimelineIsClearedOnceItsPlaybackStopped)
{
  BuildTimeline({{0, 1.0f, {{0}}}, {0, 1.0f, {{0}, {1}}}});  // a transition ahead: nothing to extend
  playback().active = true;
  Wake();
  EXPECT_TRUE(IsTimelineActive());
  playback().active = false;
  Wake();
  EXPECT_FALSE(IsTimelineActive());
}

// In the first half playback is seen at the second wake-up, so the next idle one clears at once.
// In the second half it is never seen: the first wake-up spares the timeline and the second clears
// it.
TEST_F(PollingTaskTest, AMixBuiltBeforeItsPlaybackStartsSurvivesOneWakeUp)
{
  BuildTimeline({{0, 1.0f, {{0}}}, {0, 1.0f, {{0}, {1}}}});
  Wake();
  EXPECT_TRUE(IsTimelineActive()) << "the play button starts playback after building";
  playback().active = true;
  Wake();
  playback().active = false;
  Wake();
  EXPECT_FALSE(IsTimelineActive());

  BuildTimeline({{0, 1.0f, {{0}}}});
  Wake();
  EXPECT_TRUE(IsTimelineActive());
  Wake();
  EXPECT_FALSE(IsTimelineActive()) << "no playback at two wake-ups in a row";
}

TEST_F(PollingTaskTest, BarEditModeNeitherClearsNorExtends)
{
  InstallViewMode(kBarEditViewMode);
  BuildTimeline({{0, 2.0f, {{0}}}});
  Wake();
  Wake();
  Wake();
  EXPECT_TRUE(IsTimelineActive());
  playback().active = true;
  Wake();
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(playback().extensions, 0);
}

TEST_F(PollingTaskTest, APlayingMixWithoutTransitionAheadIsExtendedOnTheMainThread)
{
  BuildTimeline({{0, 1.0f, {{1, 1}, {0}}}, {0, 1.0f, {{0}}}, {0, 1.0f, {{0}}}});
  ripList().current = 1;
  trackStore().current = RipTrack(1);
  // Rendering is at block 1 and drawing at block 2 of lane 0, so the earlier one, block 1, is the
  // block handed to NextRipToPlay.
  SetPositions(0, 1, 0, 2);
  playback().active = true;

  Wake();

  ASSERT_EQ(calls().size(), 1u);
  EXPECT_FALSE(calls()[0].restart);
  EXPECT_EQ(calls()[0].block, &mixTimeline().lanes[0].blocks[1]);
  EXPECT_EQ(calls()[0].outgoing, 0);
  EXPECT_EQ(playback().extensions, 1);
  EXPECT_EQ(ripList().current, 1) << "the task never switches the current entry itself";
  EXPECT_EQ(trackStore().current, RipTrack(1));
  // The switch to entry 0 waits as posted work until it is run here by hand.
  RunPostedWork();
  EXPECT_EQ(ripList().current, 0);
  EXPECT_EQ(trackStore().current, RipTrack(0));
}

TEST_F(PollingTaskTest, NothingIsAppendedWhileATransitionLiesAheadOrTheRipIsNotLoaded)
{
  playback().active = true;
  BuildTimeline({{0, 1.0f, {{0}}}, {1, 1.0f, {{0}, {1}}}});  // the transition in the next lane
  SetPositions(0, 0, 0, 0);
  Wake();
  EXPECT_TRUE(calls().empty());

  BuildTimeline({{0, 1.0f, {{0}, {1, 2}}}});  // a RipCut record is no transition
  SetPositions(0, 0, 0, 0);
  ripList().entries[0].track = -1;
  Wake();
  EXPECT_TRUE(calls().empty()) << "entry 0 is not loaded";

  SetPositions(3, 0, 3, 0);  // outside the timeline
  Wake();
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(playback().extensions, 0);
}

// The lane decides first: 0/7 comes before 2/1 although its block number is larger. Blocks count
// only within one lane, and -1 yields to the drawn position.
TEST(PollingPositionTest, TheEarlierOfRenderedAndDrawnPositionIsPicked)
{
  struct Case {
    int32_t renderedLane, renderedBlock, drawnLane, drawnBlock, lane, block;
  };
  const Case cases[] = {
      {1, 3, 1, 5, 1, 3},   {1, 6, 1, 5, 1, 5},    // same lane: the smaller block
      {1, -1, 1, 5, 1, 5},                          // no rendered block yet
      {0, 7, 2, 1, 0, 7},   {3, 0, 2, 1, 2, 1},    // different lanes: the lower one
      {-1, -1, 2, 4, 2, 4},                         // nothing rendered
  };
  for (const Case& c : cases) {
    // No case expects -9, so an output that was never written fails the comparison.
    int32_t lane = -9;
    int32_t block = -9;
    EarlierTimelinePosition(c.renderedLane, c.renderedBlock, c.drawnLane, c.drawnBlock, lane, block);
    EXPECT_EQ(lane, c.lane) << c.renderedLane << "/" << c.renderedBlock << " " << c.drawnLane << "/" << c.drawnBlock;
    EXPECT_EQ(block, c.block) << c.renderedLane << "/" << c.renderedBlock << " " << c.drawnLane << "/" << c.drawnBlock;
  }
}

std::atomic<int32_t> threadPolls{0};

TEST(PollingThreadTest, TheTaskPollsUntilItIsStoppedWithinOneWait)
{
  const PollingTaskCalls saved = pollingTaskCalls();
  pollingTaskCalls().PollRipperProgress = [] {
    ++threadPolls;
    return false;
  };
  QuitFlag.store(0);
  StartPollingThread();
  StartPollingThread();  // once only
  // Waits at most 400 times 10 ms, 4 s in all, and goes on once a poll is counted.
  for (int32_t i = 0; i < 400 && threadPolls.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(threadPolls.load(), 1);
  // Shorter than one wait: only the wake-up at quit lets it end in time.
  EXPECT_TRUE(StopPollingThread(kPollingIntervalMs - 100));
  const int32_t polls = threadPolls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(kPollingIntervalMs + 100));
  EXPECT_EQ(threadPolls.load(), polls) << "no wake-up after the quit";
  EXPECT_TRUE(StopPollingThread(0)) << "nothing runs any more";
  QuitFlag.store(0);
  // Restored only after the thread has ended, because it polls through these calls.
  pollingTaskCalls() = saved;
}

}  // namespace
