// Starting other programs. A program always starts from an argument vector,
// never from a shell command line, so no text it is given can change what
// runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Starts argv[0] (looked up on PATH when it holds no '/') with the arguments
// argv[1...] and this process's environment, in a session of its own, and
// does not wait for it; the child is reaped in the background when it ends.
// The child inherits standard input, output and error and no other open
// file, and starts with no signal blocked. Answers the child's process id, or -1 when argv is empty or the
// program could not be started or watched (the reason is printed to the
// standard error stream; a child that could not be watched is ended).
pid_t SpawnProgram(const std::vector<std::string>& argv);

// The function SpawnProgram hands its argument vector to. Tests install a
// recorder; null puts the real spawner back. Answers the previous spawner.
// Set it only while no other thread starts programs.
using ProgramSpawner = pid_t (*)(const std::vector<std::string>& argv);
ProgramSpawner SetProgramSpawner(ProgramSpawner spawner);
