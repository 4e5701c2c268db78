// A program spawner for SetProgramSpawner that records each command line
// instead of starting it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace spawn_recorder {

inline std::vector<std::vector<std::string>> spawned;

inline pid_t RecordSpawn(const std::vector<std::string>& argv)
{
    spawned.push_back(argv);
    return 4242;
}

}  // namespace spawn_recorder
