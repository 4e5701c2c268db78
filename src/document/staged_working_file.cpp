/*
 * Stages a working file under a unique name in the shared folder, then renames it to the track's
 * name. A non-empty path_ means this object still has a file to delete; a move, a failed close and
 * a successful Install each empty it.
 */
#include "document/staged_working_file.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "document/track_files.h"
#include "platform/file_ops.h"
#include "platform/folders.h"

StagedWorkingFile::StagedWorkingFile(const Text16* extension, uint8_t number) : extension_(extension), number_(number)
{
  Text16 pattern[kPathCapacity];
  SharedFilePath(pattern, u"rip-working-XXXXXX");
  std::string posixPattern = ToPosixPath(pattern);
  const int descriptor = mkstemp(posixPattern.data());
  if (descriptor < 0) return;
  // mkstemp has created the file, which reserves the name; writing goes through the buffered
  // stream opened below.
  close(descriptor);
  Text16FromUtf8(path_, kPathCapacity, posixPattern);
  stream_ = OpenFileByMode(path_, kFileModeWrite, false, 0);
  if (stream_ == nullptr) DeleteFile(path_);
}

StagedWorkingFile::StagedWorkingFile(StagedWorkingFile&& other) noexcept
    : extension_(other.extension_), number_(other.number_), stream_(std::exchange(other.stream_, nullptr))
{
  Text16Copy(path_, kPathCapacity, other.path_);
  other.path_[0] = 0;
}

StagedWorkingFile::~StagedWorkingFile()
{
  Finish();
  if (path_[0] != 0) DeleteFile(path_);
}

bool StagedWorkingFile::Finish()
{
  // After an earlier close, a path still set means it succeeded, so Install may follow an explicit
  // Finish.
  if (stream_ == nullptr) return path_[0] != 0;
  const bool stored = CloseFile(std::exchange(stream_, nullptr)) == nullptr;
  if (!stored) {
    DeleteFile(path_);
    path_[0] = 0;
  }
  return stored;
}

bool StagedWorkingFile::Install(int32_t track)
{
  if (!Finish()) return false;
  Text16 target[kPathCapacity];
  SharedFilePath(target, WVTrackTempFileName(static_cast<uint32_t>(track), extension_, number_).text);
  if (RenameFile(path_, target) != nullptr) return false;
  path_[0] = 0;
  return true;
}
