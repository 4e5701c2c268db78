// Starting, counting and stopping Rippers: the process side of the Ripper
// queue. A Ripper is a process of our user that runs the executable
// "sonabelle-ripper" beside the main application's (RipperExecutablePath,
// document/ripper_queue_owner.h); processes are told apart by that
// executable alone, never by a process id read from a file.
#pragma once

#include <cstdint>

// Starts a new Ripper (also when others run) from an argument vector,
// without a shell; it inherits no open file but the standard streams and
// is reaped when it ends. False when the executable is missing or the
// start failed.
bool LaunchRipper();

// The Rippers running now.
int32_t CountRunningRippers();

// Ends every running Ripper at once (SIGKILL), without asking; nothing
// else is signalled.
void TerminateRippers();

// Installs the three into the document's shell hooks.
void InstallRipperLaunchHooks();
