#include "shell/ripper_launch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "document/ripper_queue_owner.h"
#include "document/shell_hooks.h"
#include "platform/process_spawn.h"

namespace {

using namespace std::chrono_literals;

// A temporary folder with the stand-in copied as "sonabelle-ripper" and as
// "other-program"; the Ripper path points at the first.
class RipperLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "sonabelle-launch-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    ripper_ = folder_ / "sonabelle-ripper";
    other_ = folder_ / "other-program";
    std::filesystem::copy_file(SONABELLE_PROCESS_STAND_IN, ripper_);
    std::filesystem::copy_file(SONABELLE_PROCESS_STAND_IN, other_);
    SetRipperExecutablePath(ripper_.string());
    InstallRipperLaunchHooks();
  }

  void TearDown() override
  {
    TerminateRippers();
    if (otherPid_ > 0) kill(otherPid_, SIGKILL);
    document::shellHooks() = {};
    SetRipperExecutablePath("");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Waits (at most 10 s) until the count is expected; the count then.
  static int32_t CountSettlingAt(int32_t expected)
  {
    for (int i = 0; i < 1000 && CountRunningRippers() != expected; ++i) std::this_thread::sleep_for(10ms);
    return CountRunningRippers();
  }

  std::filesystem::path folder_;
  std::filesystem::path ripper_;
  std::filesystem::path other_;
  pid_t otherPid_ = -1;
};

TEST_F(RipperLaunchTest, LaunchesCountsAndTerminatesOnlyRippers)
{
  // No Ripper yet: counting finds none and terminating does nothing.
  EXPECT_EQ(CountRunningRippers(), 0);
  TerminateRippers();

  otherPid_ = SpawnProgram({other_.string()});
  ASSERT_GT(otherPid_, 0);
  EXPECT_TRUE(document::shellHooks().LaunchRipper());
  EXPECT_TRUE(document::shellHooks().LaunchRipper());
  EXPECT_EQ(CountSettlingAt(2), 2);  // the other program is not counted

  document::shellHooks().TerminateRippers();
  EXPECT_EQ(CountSettlingAt(0), 0);
  EXPECT_TRUE(IsProcessOfExecutable(otherPid_, other_.string()));  // left alone
}

TEST_F(RipperLaunchTest, AMissingRipperIsNotLaunched)
{
  std::filesystem::remove(ripper_);
  EXPECT_FALSE(LaunchRipper());
  EXPECT_EQ(CountRunningRippers(), 0);
}

}  // namespace
