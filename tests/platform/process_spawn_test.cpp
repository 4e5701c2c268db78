// Programs started by a process that blocks signals start with none blocked.
#include "platform/process_spawn.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <fstream>
#include <string>

namespace {

// The SigBlk mask of a process, as /proc shows it in hexadecimal.
std::string BlockedSignals(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigBlk:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 7));
    return "";
}

TEST(ProcessSpawn, ChildStartsWithNoSignalBlocked)
{
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGTERM);
    sigaddset(&quit, SIGINT);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &quit, &previous);
    const pid_t child = SpawnProgram({"sleep", "30"});
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ASSERT_GT(child, 0);
    EXPECT_EQ(BlockedSignals(child), "0000000000000000");
    kill(child, SIGKILL);
}

}  // namespace
