// Whether the owner written into a queue entry is a Ripper that still runs.
//
// An owner is only a process id read from a file that other processes
// write, so it proves nothing by itself: the process may have ended and its
// id been handed to an unrelated program. An owner counts as alive only when
// it is above 0, the process with that id runs the Ripper executable and
// belongs to our user. A process id read from the queue is never signalled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The Ripper executable that owners must run: "sonabelle-ripper" beside the
// running executable, unless a path was set. Tests point it elsewhere; an
// empty path restores the default.
void SetRipperExecutablePath(const std::string& path);
std::string RipperExecutablePath();

// True when owner is a running Ripper of our user (see above).
bool IsRipperOwnerAlive(int32_t owner);

// True when the process with that id belongs to our user and runs the
// executable at path (links resolved).
bool IsProcessOfExecutable(int32_t pid, const std::string& executable);

// The processes of our user that run the executable at path (links
// resolved): the Rippers, or the main application the Ripper looks for.
std::vector<int32_t> ProcessesOfExecutable(const std::string& executable);
int32_t CountProcessesOfExecutable(const std::string& executable);
