// The Ripper program's polling, questions and headless loop over a fake
// driver and a display that records what it is shown.
#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/alerts.h"
#include "platform/text16.h"
#include "ripper/ripper_driver.h"
#include "ripper/ripper_headless.h"
#include "ripper/ripper_poll_loop.h"
#include "ripper/ripper_questions.h"

namespace {

// The fields are atomic because two of the tests poll from a second thread while the test thread
// waits on the counters.
struct FakeDriver {
  std::atomic<int> code{0};
  std::atomic<bool> terminated{true};
  std::atomic<int> polls{0};
  std::atomic<int> finishes{0};
};

// The fake calls below capture nothing, so they reach their state through this one static object.
// It outlives each test, and SetUp has to put its fields back.
FakeDriver& fake()
{
  static FakeDriver driver;
  return driver;
}

uint8_t FakePoll(Text16* status)
{
  ++fake().polls;
  // The text is written for an exiting answer (0xFF) too, so when the display gets none, it was
  // the polling code that held it back and not the driver.
  if (fake().terminated) Text16Copy(status, kRipperStatusLength, u"Ripping 'song' - 42%");
  return static_cast<uint8_t>(fake().code.load());
}

struct Shown {
  // -1 means that no progress was shown, which a real 0 percent could not tell.
  int32_t percent = -1;
  bool finishEnabled = false;
  std::vector<std::u16string> texts;
};

// The methods lock because the loop may call the display from a polling thread. Get hands out a
// copy, so nothing guarded is read after the lock is released.
class RecordingDisplay : public RipperDisplay {
 public:
  void ShowProgress(int32_t percent, bool enableFinish) override
  {
    std::lock_guard guard(mutex_);
    shown_.percent = percent;
    // Once enabled, Finish stays enabled here: a later call with false does not take it back.
    shown_.finishEnabled = shown_.finishEnabled || enableFinish;
  }
  void ShowStatus(const std::u16string& text) override
  {
    std::lock_guard guard(mutex_);
    shown_.texts.push_back(text);
  }
  Shown Get()
  {
    std::lock_guard guard(mutex_);
    return shown_;
  }

 private:
  std::mutex mutex_;
  Shown shown_;
};

// Runs posted work at once on the calling thread, so the display is up to date when PollAndShow
// returns and the tests need no event loop.
void RunHere(std::function<void()> work) { work(); }

class RipperPollLoopTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    saved_ = ripperDriverCalls();
    // The entries are filled by position. The third only counts its calls, which is how the tests
    // see that finishing early was really requested.
    ripperDriverCalls() = {[](int32_t) { return true; }, FakePoll, [] { ++fake().finishes; },
                           [] { return kRipperStatusLength; }};
    fake().code = 0;
    fake().terminated = true;
    fake().polls = 0;
    fake().finishes = 0;
    // The quit manager is shared by the whole process, and some tests leave it at kPollingStopped.
    // Without the reset the next loop would start from that state.
    RipperQuitManager().Reset();
    InstallAlertBackend(&alerts_);
    setup_.display = &display_;
    setup_.post = RunHere;
  }

  void TearDown() override
  {
    // The backend is a member of the fixture, so the global pointer to it has to go before the
    // fixture is destroyed.
    InstallAlertBackend(nullptr);
    RipperQuitManager().Reset();
    ripperDriverCalls() = saved_;
  }

  RipperDriverCalls saved_{};
  RecordingDisplay display_;
  PollLoopSetup setup_;
  ScriptedAlertBackend alerts_;
};

TEST_F(RipperPollLoopTest, EachDriverAnswerReachesTheDisplay)
{
  struct Case {
    int code;
    bool goesOn;
    int32_t percent;
    bool finishEnabled;
  };
  const Case cases[] = {
      {0xFE, true, 100, false},  // finishing: a full bar, Finish left as it is
      {42, true, 42, true},
      {100, true, 100, true},    // before the first status
      {0xFF, false, -1, false},  // exiting: nothing shown
  };
  for (const Case& c : cases) {
    // A new display for each case, since the recorded values add up. With a shared one the 0xFF
    // case would find 100 percent from the case before it instead of -1.
    RecordingDisplay display;
    setup_.display = &display;
    fake().code = c.code;
    EXPECT_EQ(PollAndShow(setup_), c.goesOn) << c.code;
    const Shown shown = display.Get();
    EXPECT_EQ(shown.percent, c.percent) << c.code;
    EXPECT_EQ(shown.finishEnabled, c.finishEnabled) << c.code;
    EXPECT_EQ(shown.texts.size(), c.goesOn ? 1u : 0u) << c.code;
  }
}

TEST_F(RipperPollLoopTest, AStatusWithoutTerminatorLeavesTheTextAlone)
{
  // Fills the whole buffer and leaves no terminating zero. The answer 7 still counts as progress,
  // but the text must be dropped as a whole, not cut short.
  ripperDriverCalls().Poll = [](Text16* status) -> uint8_t {
    for (int32_t i = 0; i < kRipperStatusLength; ++i) status[i] = u'x';
    return 7;
  };
  EXPECT_TRUE(PollAndShow(setup_));
  EXPECT_EQ(display_.Get().percent, 7);
  EXPECT_TRUE(display_.Get().texts.empty());
}

TEST_F(RipperPollLoopTest, TheLoopEndsWhenTheDriverExits)
{
  fake().code = 0xFF;
  EXPECT_EQ(RunPollLoop(setup_, RipperQuitManager()), PollLoopEnd::Exiting);
  EXPECT_EQ(fake().polls, 1);
}

TEST_F(RipperPollLoopTest, TheQuitHandshakeStopsThePolling)
{
  fake().code = 10;
  // Starts with the other result, so the last check passes only if the loop itself returned
  // QuitRequested. The thread writes it, and it is read only after the join.
  PollLoopEnd end = PollLoopEnd::Exiting;
  std::thread polling([&] { end = RunPollLoop(setup_, RipperQuitManager()); });
  while (fake().polls < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  RipperQuitManager().RequestQuit();
  RipperQuitManager().WaitForPollingStopped();
  // Checked before the join: the wait alone must guarantee that polling has stopped.
  EXPECT_EQ(RipperQuitManager().State(), kPollingStopped);
  polling.join();
  EXPECT_EQ(end, PollLoopEnd::QuitRequested);
}

TEST_F(RipperPollLoopTest, AnsweringNoChangesNothing)
{
  // Answers are button indexes, used up in the order they are scripted: 0 is "Yes" and 1 is "No",
  // as the button list below shows.
  alerts_.ScriptAnswer(1);  // "No" to quitting
  alerts_.ScriptAnswer(1);  // "No" to finishing early
  EXPECT_FALSE(AllowQuit(RipperQuitManager()));
  EXPECT_FALSE(ConfirmFinishEarly());
  EXPECT_EQ(RipperQuitManager().State(), kQuitRunning);
  EXPECT_EQ(fake().finishes, 0);
  ASSERT_EQ(alerts_.Requests().size(), 2u);
  for (const AlertRequest& request : alerts_.Requests()) {
    EXPECT_EQ(request.message, u"Close Sonabelle Ripper?");
    EXPECT_EQ(request.buttons, (std::vector<std::u16string>{u"Yes", u"No"}));
  }
  EXPECT_EQ(alerts_.Requests()[1].informativeText,
            u"Finishing early means you will end up with sections of the track missing.\n\n"
            u"Are you sure you want to do this?");

  alerts_.ScriptAnswer(0);  // "Yes" to finishing early
  EXPECT_TRUE(ConfirmFinishEarly());
  EXPECT_EQ(fake().finishes, 1);
}

TEST_F(RipperPollLoopTest, SigtermEndsTheHeadlessLoop)
{
  fake().code = 30;
  int status = -1;
  std::thread headless([&] { status = RunHeadlessRipper(); });
  while (fake().polls < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // SIGTERM ends a process by default, the test program included. It is sent only after a first
  // poll has shown that the headless loop is running.
  kill(getpid(), SIGTERM);
  headless.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(RipperQuitManager().State(), kPollingStopped);
}

TEST(StatusLineDisplayTest, WritesEachNewStatusOnce)
{
  char* text = nullptr;
  size_t size = 0;
  std::FILE* stream = open_memstream(&text, &size);
  {
    // The inner block destroys the display before its stream is closed.
    StatusLineDisplay display(stream);
    // Only a repeat of the status just before is dropped: four calls give three lines, and
    // "Waiting" is written again after the rip's line.
    for (const char16_t* status : {u"Waiting", u"Waiting", u"Ripping 'a' - 3%", u"Waiting"}) display.ShowStatus(status);
  }
  std::fclose(stream);
  EXPECT_STREQ(text, "Waiting\nRipping 'a' - 3%\nWaiting\n");
  // open_memstream allocates the buffer, and the caller has to free it after closing the stream.
  free(text);
}

}  // namespace
