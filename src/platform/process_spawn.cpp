#include "platform/process_spawn.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

// Waits for the child on a detached thread so that it never stays a zombie,
// without touching the process-wide SIGCHLD disposition.
void ReapInBackground(pid_t child)
{
    std::thread([child] {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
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
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = -1;
    const int error = posix_spawnp(&child, args[0], nullptr, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);

    if (error != 0) {
        std::fprintf(stderr, "Could not start %s: %s\n", args[0], std::strerror(error));
        return -1;
    }
    ReapInBackground(child);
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
