#include "document/ripper_queue_owner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "platform/folders.h"
#include "platform/text16.h"

namespace {

constexpr char16_t kRipperExecutableName[] = u"sonabelle-ripper";

std::mutex executableMutex;
std::string executablePath;  // empty: the default

// The path with its links resolved, as /proc/<pid>/exe shows it; the path
// itself when it does not exist.
std::string ResolvedPath(const std::string& path)
{
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// The executable of the process the folder descriptor stands for; empty when
// it cannot be read (the process ended, or belongs to someone else).
std::string ProcessExecutable(int processFolder)
{
  char target[PATH_MAX];
  const ssize_t length = readlinkat(processFolder, "exe", target, sizeof target);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return {};
  return std::string(target, static_cast<size_t>(length));
}

// True when the process belongs to our user and runs the executable (a
// resolved path).
bool ProcessRuns(int32_t pid, const std::string& executable)
{
  // The descriptor of /proc/<pid> stays bound to that one process: if it ends
  // and its id is reused meanwhile, the reads below fail instead of
  // describing the newcomer.
  const std::string folder = "/proc/" + std::to_string(pid);
  const int processFolder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (processFolder < 0) return false;
  struct stat status {};
  const bool ours = fstat(processFolder, &status) == 0 && status.st_uid == getuid();
  const std::string running = ours ? ProcessExecutable(processFolder) : std::string();
  close(processFolder);
  return !running.empty() && running == executable;
}

}  // namespace

void SetRipperExecutablePath(const std::string& path)
{
  std::lock_guard guard(executableMutex);
  executablePath = path;
}

std::string RipperExecutablePath()
{
  {
    std::lock_guard guard(executableMutex);
    if (!executablePath.empty()) return executablePath;
  }
  Text16 path[kPathCapacity];
  ExecutableFolderPath(path, kRipperExecutableName);
  return Text16ToUtf8(path);
}

bool IsRipperOwnerAlive(int32_t owner) { return IsProcessOfExecutable(owner, RipperExecutablePath()); }

bool IsProcessOfExecutable(int32_t pid, const std::string& executable)
{
  return pid > 0 && ProcessRuns(pid, ResolvedPath(executable));
}

std::vector<int32_t> ProcessesOfExecutable(const std::string& executable)
{
  const std::string resolved = ResolvedPath(executable);
  std::vector<int32_t> found;
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return found;
  while (const dirent* entry = readdir(processes)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (*end == 0 && pid > 0 && pid <= INT32_MAX && ProcessRuns(static_cast<int32_t>(pid), resolved)) {
      found.push_back(static_cast<int32_t>(pid));
    }
  }
  closedir(processes);
  return found;
}

int32_t CountProcessesOfExecutable(const std::string& executable)
{
  return static_cast<int32_t>(ProcessesOfExecutable(executable).size());
}
