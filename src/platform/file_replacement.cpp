/*
 * Saves a file by writing a temporary beside it and renaming that over the target. The constructor
 * chooses the temporary's name and opens the stream, the caller writes through it, and Commit
 * closes, checks and moves. The destructor clears up after a save that never reached the move,
 * going by done_ and temporary_.
 */
#include "platform/file_replacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/file_ops.h"
#include "platform/text_paths.h"

namespace {

constexpr char16_t kTemporarySuffix[] = u".tmp";

// Makes a finished rename in the path's folder last through a crash.
void SyncFolderOf(const Text16* path)
{
  Text16 folder[kPathCapacity];
  Str_ParentFolder(path, folder);
  // An empty parent becomes the root here, because ToPosixPath would put an empty path under
  // "/volumes/".
  const int descriptor = open(ToPosixPath(folder[0] != 0 ? folder : u"/").c_str(), O_RDONLY | O_DIRECTORY);
  if (descriptor < 0) return;
  fsync(descriptor);
  close(descriptor);
}

// A new empty file "<path>.XXXXXX" beside path; false when none could be made.
bool MakeUniqueTemporary(const Text16* path, Text16* temporary)
{
  std::string pattern = ToPosixPath(path) + ".XXXXXX";
  // mkstemp creates the file and writes the chosen letters over the X's in pattern, so pattern
  // then holds the real name.
  const int descriptor = mkstemp(pattern.data());
  if (descriptor < 0) return false;
  close(descriptor);
  Text16FromUtf8(temporary, kPathCapacity, pattern);
  return Text16Length(temporary) + 1 < kPathCapacity;
}

}  // namespace

bool PrepareTemporaryPath(const Text16* path, Text16* temporary)
{
  temporary[0] = 0;
  const size_t length = Text16Length(path);
  // The suffix has 4 units, so the longest path accepted has kPathCapacity - 6.
  if (length == 0 || length + Text16Length(kTemporarySuffix) + 1 >= kPathCapacity) return false;
  Text16Copy(temporary, kPathCapacity, path);
  Text16Append(temporary, kPathCapacity, kTemporarySuffix);
  if (unlink(ToPosixPath(temporary).c_str()) == 0 || errno == ENOENT) return true;
  return MakeUniqueTemporary(path, temporary);
}

FileErrorPtr MoveTemporaryIntoPlace(const Text16* temporary, const Text16* path)
{
  if (FileErrorPtr error = RenameFile(temporary, path)) {
    DeleteFile(temporary);
    return error;
  }
  SyncFolderOf(path);
  return nullptr;
}

FileReplacement::FileReplacement(const Text16* path, bool report, uint32_t bufferSize)
{
  Text16Copy(path_, kPathCapacity, path);
  if (PrepareTemporaryPath(path, temporary_)) {
    stream_ = OpenFileByMode(temporary_, kFileModeWrite, report, bufferSize);
  }
}

FileReplacement::~FileReplacement()
{
  if (done_ || temporary_[0] == 0) return;
  if (stream_ != nullptr) CloseFile(stream_);
  DeleteFile(temporary_);
}

FileErrorPtr FileReplacement::Commit(const CopyCheck& check)
{
  if (stream_ == nullptr) return MakeFileError("ER_noopen");
  FileErrorPtr error = CloseFile(stream_);
  // Cleared so that the destructor does not close the stream again, and a second Commit answers
  // "ER_noopen".
  stream_ = nullptr;
  if (error == nullptr && check) error = check(temporary_);
  if (error != nullptr) return error;  // the destructor deletes the temporary
  // Set before the move, which deletes the temporary itself when the rename fails.
  done_ = true;
  return MoveTemporaryIntoPlace(temporary_, path_);
}
