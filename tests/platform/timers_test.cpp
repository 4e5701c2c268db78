/*
 * Checks MacTimer against a hand-driven loop, so time passes only inside RunFor and no test waits.
 * The fixture routes timers to loop_ and messages to alerts_, while plain callbacks count in a
 * global.
 */
#include "platform/timers.h"

#include <gtest/gtest.h>

#include "platform/alerts.h"

namespace {

int gFirings = 0;
void CountFiring() { ++gFirings; }
void KillTimerOne() {
  ++gFirings;
  MacTimer::KillTimer(kNoWindow, 1);
}

class MacTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gFirings = 0;
    InstallEventLoopTimers(&loop_);
    InstallAlertBackend(&alerts_);
  }
  void TearDown() override {
    // Timer 1 is killed while the loop is still installed, so that no registration is left for the
    // next test.
    MacTimer::KillTimer(kNoWindow, 1);
    InstallEventLoopTimers(nullptr);
    InstallAlertBackend(nullptr);
  }
  ManualTimerLoop loop_;
  ScriptedAlertBackend alerts_;
};

TEST_F(MacTimerTest, FiresEveryPeriodUntilKilled) {
  EXPECT_EQ(MacTimer::SetTimer(kNoWindow, 1, 500, CountFiring), 1u);
  loop_.RunFor(499);
  EXPECT_EQ(gFirings, 0);
  loop_.RunFor(1);
  EXPECT_EQ(gFirings, 1);
  loop_.RunFor(1000);
  // The periods end at 500, 1000 and 1500 ms, which makes three firings in all.
  EXPECT_EQ(gFirings, 3);
  EXPECT_TRUE(MacTimer::KillTimer(kNoWindow, 1));
  loop_.RunFor(5000);
  EXPECT_EQ(gFirings, 3);
  EXPECT_FALSE(MacTimer::KillTimer(kNoWindow, 1)) << "no longer registered";
  EXPECT_EQ(loop_.TimerCount(), 0u);
}

TEST_F(MacTimerTest, SettingAnIdAgainReplacesItsTimer) {
  MacTimer::SetTimer(kNoWindow, 1, 100, CountFiring);
  MacTimer::SetTimer(kNoWindow, 1, 100, CountFiring);
  EXPECT_EQ(loop_.TimerCount(), 1u);
  loop_.RunFor(100);
  EXPECT_EQ(gFirings, 1);
}

TEST_F(MacTimerTest, ACallbackMayKillItsOwnTimer) {
  MacTimer::SetTimer(kNoWindow, 1, 10, KillTimerOne);
  loop_.RunFor(1000);
  // Left alone, a period of 10 ms would fire 100 times in this run.
  EXPECT_EQ(gFirings, 1);
}

TEST_F(MacTimerTest, RefusesIdZeroAndForeignWindowsWithAMessage) {
  EXPECT_EQ(MacTimer::SetTimer(kNoWindow, 0, 100, CountFiring), 0u);
  EXPECT_EQ(MacTimer::SetTimer(kFirstPlatformWindowHandle, 1, 100, CountFiring), 0u);
  EXPECT_EQ(loop_.TimerCount(), 0u);
  ASSERT_EQ(alerts_.Requests().size(), 2u);
  EXPECT_EQ(alerts_.Requests()[0].message,
            u"MacTimer::SetTimer -- Calling SetTimer with null ID is not supported");
  EXPECT_EQ(alerts_.Requests()[1].message, u"MacTimer::SetTimer -- Window parameter not supported");
  // The main window handle is accepted like no window; only other windows are refused.
  EXPECT_EQ(MacTimer::SetTimer(kMainWindowHandle, 1, 100, CountFiring), 1u);
}

}  // namespace
