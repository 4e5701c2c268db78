#pragma once
// A track working file ("fw", "sk", "ssk") whose contents come from a Rip
// file before the track exists: the data goes into a uniquely named file of
// the shared folder, which becomes the track's working file only when the
// whole Rip file has been read. A staged file that is never installed is
// deleted with its object.

#include <cstdint>

#include "platform/buffered_file.h"
#include "platform/text16.h"

class StagedWorkingFile {
 public:
  // Creates the staging file; Stream() is null when that failed.
  StagedWorkingFile(const Text16* extension, uint8_t number);
  StagedWorkingFile(StagedWorkingFile&& other) noexcept;
  StagedWorkingFile& operator=(StagedWorkingFile&&) = delete;
  StagedWorkingFile(const StagedWorkingFile&) = delete;
  StagedWorkingFile& operator=(const StagedWorkingFile&) = delete;
  ~StagedWorkingFile();

  // The open staging file to write into.
  FileStream* Stream() const { return stream_; }
  // Closes the staging file; false when any write to it failed.
  bool Finish();
  // Moves the finished file into place as the track's working file.
  bool Install(int32_t track);

 private:
  const Text16* extension_;
  uint8_t number_;
  Text16 path_[kPathCapacity] = {};
  FileStream* stream_ = nullptr;
};
