// The timeline's playback beside the threads that change the timeline: the
// audio thread never waits for a lock and never reads lanes that are being
// freed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "panes/timeline_drawing.h"
#include "platform/engine_locks.h"
#include "platform/locks.h"
#include "timeline_render_fixture.h"
#include "view/note_drawing_pass.h"

namespace {

class TimelineRenderThreadTest : public TimelineRenderTest {};

TEST_F(TimelineRenderThreadTest, BuffersRenderCleanlyWhileAnotherThreadClearsAndRebuildsTheLanes)
{
  // Eight tones start at 0.1, 0.3 and so on up to 1.5, each with its own value from 60 to 67.
  for (int32_t i = 0; i < 8; ++i) AddTone(0, 0.1f + 0.2f * static_cast<float>(i), 30, 60.0f + i, 1000.0f, 4);
  const std::vector<BlockSpec> loop = {{0, 2.0f, {Bar(0, 1)}}, {0, 2.0f, {Bar(0, 1)}}, {1, 2.0f, {Bar(0, 1)}}};
  BuildTimeline(loop);
  std::atomic<bool> done{false};
  // The rebuilder keeps emptying and refilling the lanes, so renders can land before, during or
  // after a rebuild. Only finiteness is checked, since silence is a valid answer here.
  std::thread rebuilder([&] {
    while (!done.load()) {
      ClearTimeline();
      BuildTimeline(loop);
    }
  });
  for (int32_t round = 0; round < 200; ++round) {
    // The start runs 0, 0.25 up to 5.75 and then wraps, so 200 rounds pass over the range more
    // than eight times.
    const float t = static_cast<float>(round % 24) * 0.25f;
    for (const float sample : Render(t, t + 0.05f)) ASSERT_TRUE(std::isfinite(sample));
  }
  // The flag must be set before the join, or the rebuilder's loop would not end.
  done.store(true);
  rebuilder.join();
}

struct BusyCase {
  const char* name;
  MutexHandle* lock;
  bool takeDocumentLock;
};

TEST_F(TimelineRenderThreadTest, ABusyLockGivesASilentBufferAndAFrameWithoutTheTimelineAtOnce)
{
  AddTone(0, 0.0f, 150, 69.0f);
  BuildTimeline({{0, 2.0f, {Bar(0, 1)}}});
  // With the locks free the tone is audible, so the silence below comes from the busy lock.
  ASSERT_GT(Peak(Render(0.0f, 1.0f), 0.0f, 1.0f), 500.0f);
  const BusyCase cases[] = {
      {"the timeline's lock", &TimelineLock, false},
      {"the document's lock, when asked for", &DocumentLock, true},
  };
  for (const BusyCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
      LockMutexTimed(c.lock, kWaitForever);
      // Set after the lock is taken, so the wait below ends with the lock really busy.
      held.store(true);
      while (!release.load()) std::this_thread::yield();
      UnlockMutex(c.lock);
    });
    while (!held.load()) std::this_thread::yield();
    // The holder lets go only after this call, so a Render that waited for the lock without limit
    // would hang.
    EXPECT_EQ(Peak(Render(0.0f, 1.0f, c.takeDocumentLock), 0.0f, 1.0f), 0.0f);
    if (c.lock == &TimelineLock) {
      // The frame goes without the timeline's layers as well.
      PressedKeyTable keys = {};
      EXPECT_TRUE(CollectTimelineNoteCopies(0.0f, 1.0f, keys).empty());
      int32_t count = 0;
      DrawTimelineBlocks(count, NotePassGeometry{}, 0.0f, 1.0f, 4);
      EXPECT_EQ(count, 0);
    }
    release.store(true);
    holder.join();
  }
}

}  // namespace
