#include "platform/process_spawn.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace {

void WaitForChild(pid_t child)
{
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Waits for the child on a detached thread so that it never stays a zombie,
// without touching the process-wide SIGCHLD disposition. False when no
// thread could be made for it.
bool ReapInBackground(pid_t child)
{
    try {
        std::thread(WaitForChild, child).detach();
        return true;
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "Could not watch the started program: %s\n", error.what());
        return false;
    }
}

pid_t SpawnDetached(const std::vector<std::string>& argv)
{
    if (argv.empty()) return -1;

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    // The main program blocks its quit signals in every thread; the child
    // starts with none blocked.
    sigset_t noSignals;
    sigemptyset(&noSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    // The child gets standard input, output and error and no other open file
    // of ours, whoever opened it and however.
    posix_spawn_file_actions_t fileActions;
    posix_spawn_file_actions_init(&fileActions);
    posix_spawn_file_actions_addclosefrom_np(&fileActions, STDERR_FILENO + 1);
    pid_t child = -1;
    const int error = posix_spawnp(&child, args[0], &fileActions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&fileActions);
    posix_spawnattr_destroy(&attributes);

    if (error != 0) {
        std::fprintf(stderr, "Could not start %s: %s\n", args[0], std::strerror(error));
        return -1;
    }
    if (!ReapInBackground(child)) {
        // A child nobody waits for would stay a zombie: end it now, and
        // answer the start as failed.
        kill(child, SIGKILL);
        WaitForChild(child);
        return -1;
    }
    return child;
}

ProgramSpawner currentSpawner = SpawnDetached;

}  // namespace

pid_t SpawnProgram(const std::vector<std::string>& argv) { return currentSpawner(argv); }

ProgramSpawner SetProgramSpawner(ProgramSpawner spawner)
{
    const ProgramSpawner previous = currentSpawner;
    currentSpawner = spawner ? spawner : SpawnDetached;
    return previous;
}
