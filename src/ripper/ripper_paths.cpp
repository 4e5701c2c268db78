/*
 * Checks each path against the limits, then hands over to the platform layer and turns its result
 * into a null, -1 or false answer.
 */
#include "ripper/ripper_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "platform/file_ops.h"

namespace {

// The limit counts the terminator: with 1024, a path of 1023 units passes and one of 1024 is
// refused.
bool Acceptable(const Text16* text, size_t limit) { return text != nullptr && Text16Length(text) < limit; }

bool AcceptablePath(const Text16* path) { return Acceptable(path, kRipperPathLimit); }

}  // namespace

FileStream* OpenWidePathFile(const Text16* path, const Text16* mode)
{
  if (!AcceptablePath(path) || !Acceptable(mode, kRipperModeLimit)) return nullptr;
  return WideFopen(path, mode);
}

int RemoveWidePath(const Text16* path)
{
  if (!AcceptablePath(path)) return -1;
  // DeleteFile gives a result that tests true on failure, hence the inverted look.
  return DeleteFile(path) ? -1 : 0;
}

int RenameWidePath(const Text16* oldPath, const Text16* newPath)
{
  if (!AcceptablePath(oldPath) || !AcceptablePath(newPath)) return -1;
  return RenameFile(oldPath, newPath) ? -1 : 0;
}

int MakeWidePathFolder(const Text16* path)
{
  if (!AcceptablePath(path)) return -1;
  return mkdir(ToPosixPath(path).c_str(), 0777) == 0 ? 0 : -1;
}

bool CopyWidePathFile(const Text16* source, const Text16* destination, bool failIfExists)
{
  if (!AcceptablePath(source) || !AcceptablePath(destination)) return false;
  if (failIfExists && FileExists(destination)) return false;
  return CopyFile(source, destination, false) == nullptr;
}

int FormatNarrowString(char* buffer, int32_t capacity, const char* format, ...)
{
  if (buffer == nullptr || capacity < 0) return -1;
  va_list args;
  va_start(args, format);
  const int length = vsnprintf(buffer, static_cast<size_t>(capacity), format, args);
  va_end(args);
  if (length < 0) return -1;
  // vsnprintf answers the untruncated length: 20 characters into 8 bytes give 20, cut to the 7
  // stored. Capacity 0 is apart because capacity - 1 would read as the failure answer.
  return capacity == 0 ? 0 : std::min(length, capacity - 1);
}
