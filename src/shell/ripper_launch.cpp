#include "shell/ripper_launch.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>

#include "document/ripper_queue_owner.h"
#include "document/shell_hooks.h"
#include "platform/process_spawn.h"

bool LaunchRipper()
{
  const std::string ripper = RipperExecutablePath();
  if (access(ripper.c_str(), X_OK) != 0) return false;
  return SpawnProgram({ripper}) > 0;
}

int32_t CountRunningRippers() { return CountProcessesOfExecutable(RipperExecutablePath()); }

void TerminateRippers()
{
  const std::string ripper = RipperExecutablePath();
  for (const int32_t pid : ProcessesOfExecutable(ripper)) {
    // The descriptor holds on to this one process; the check after taking it
    // makes sure it is still a Ripper, so a reused id is never signalled.
    const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (process < 0) continue;
    if (IsProcessOfExecutable(pid, ripper)) syscall(SYS_pidfd_send_signal, process, SIGKILL, nullptr, 0);
    close(process);
  }
}

void InstallRipperLaunchHooks()
{
  document::ShellHooks& hooks = document::shellHooks();
  hooks.LaunchRipper = LaunchRipper;
  hooks.CountRunningRippers = CountRunningRippers;
  hooks.TerminateRippers = TerminateRippers;
}
