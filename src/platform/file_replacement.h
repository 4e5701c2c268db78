// Saving a file whole without ever damaging the file it replaces.
//
// The new bytes go to a temporary file in the same folder, "<name>.tmp";
// the file layer checks every write and syncs the data to the disk when the
// stream is closed; only then is the temporary renamed over the file, and
// the folder is synced so that the rename itself survives a crash. A reader
// finds the previous file or the new one, never a mixture, whatever stops
// the writer.
//
// A "<name>.tmp" left behind by a writer that was killed is removed when
// the next save of the file starts. When it cannot be removed (a folder of
// that name, say) the save writes to a fresh unique name "<name>.XXXXXX"
// beside it instead.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/buffered_file.h"
#include "platform/file_error.h"
#include "platform/text16.h"

// Frees a temporary name for a new save of path into temporary (kPathCapacity
// units): "<path>.tmp", removing a stale file of that name, or a fresh unique
// name beside it when that cannot be removed. False when no name could be
// had (the name does not fit, or the folder refuses a new file).
bool PrepareTemporaryPath(const Text16* path, Text16* temporary);

// Renames a written and synced temporary over path and syncs the folder.
// On failure the temporary is deleted and path is left as it was.
FileErrorPtr MoveTemporaryIntoPlace(const Text16* temporary, const Text16* path);

// One whole-file save through a temporary file.
class FileReplacement {
 public:
  // Prepares the temporary and opens it for writing, through a buffer of
  // bufferSize bytes when not 0. With report an open failure shows the file
  // layer's message.
  FileReplacement(const Text16* path, bool report, uint32_t bufferSize = 0);
  // Deletes the temporary unless it was committed.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Where to write; null when the temporary could not be opened.
  FileStream* Stream() const { return stream_; }

  // A check of the written copy before it replaces the file: null accepts
  // it, an error record refuses it.
  using CopyCheck = std::function<FileErrorPtr(const Text16* temporary)>;

  // Closes the temporary (syncing it and reporting any failed write), runs
  // the check when there is one, then moves the temporary into place. Null
  // when the file now holds the new bytes; otherwise the error, with the
  // temporary gone and the file as it was.
  FileErrorPtr Commit(const CopyCheck& check = nullptr);

 private:
  Text16 path_[kPathCapacity] = {};
  Text16 temporary_[kPathCapacity] = {};
  FileStream* stream_ = nullptr;
  bool done_ = false;
};
