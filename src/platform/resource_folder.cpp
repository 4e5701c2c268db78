/*
 * Picks the resources folder: the environment variable is looked at on each call, the built-in
 * choice is made once and reused.
 */
#include "platform/resource_folder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder of an installed program, else the source tree's; found once.
std::string BuiltInResourcesFolder() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    // For /usr/bin/app this gives /usr/share/sonabelle; the ".." is resolved in the text alone.
    const std::string installed = (executable.parent_path() / ".." / "share" / "sonabelle").lexically_normal();
    if (IsFolder(installed)) return installed;
  }
  return SONABELLE_SOURCE_DIR "/resources";
}

}  // namespace

std::string ResourcesFolderPath() {
  const char* chosen = std::getenv("SONABELLE_RESOURCES");
  if (chosen && *chosen) {
    std::string folder = chosen;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  // Initialized once even when threads race here; a folder installed later goes unnoticed until a
  // restart.
  static const std::string builtIn = BuiltInResourcesFolder();
  return builtIn;
}
