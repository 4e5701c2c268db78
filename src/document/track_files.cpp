/*
 * Composes the names of a track's working files and deletes or renames them as a set. Both
 * operations walk the same table of four kinds and build each path in the shared folder from the
 * track index and the kind. Renames go through a replaceable function, and a failure part-way
 * makes the earlier ones run backwards.
 */
#include "document/track_files.h"

#include <array>

#include "platform/file_ops.h"
#include "platform/folders.h"
#include "platform/text_format.h"

namespace {

struct WorkingFileKind {
  const Text16* extension;
  uint8_t number;
};

constexpr std::array<WorkingFileKind, 4> kWorkingFiles = {{{u"fw", 0}, {u"fw", 1}, {u"fw", 2}, {u"ssk", 0}}};

void WorkingFilePath(Text16* path, uint32_t track, const WorkingFileKind& kind)
{
  SharedFolderPath(path, WVTrackTempFileName(track, kind.extension, kind.number).text);
}

bool RenameWorkingFile(uint32_t from, uint32_t to, const WorkingFileKind& kind)
{
  Text16 oldPath[kPathCapacity];
  Text16 newPath[kPathCapacity];
  WorkingFilePath(oldPath, from, kind);
  WorkingFilePath(newPath, to, kind);
  // The renamer answers with an error pointer, null meaning success.
  return TrackFileRenamer()(oldPath, newPath) == nullptr;
}

}  // namespace

WorkingFileRenamer& TrackFileRenamer()
{
  static WorkingFileRenamer renamer = RenameFile;
  return renamer;
}

void FormatTrackIndexHex(Text16* buffer, uint32_t track) { Str_FormatHex4(buffer, track); }

TrackFileName WVTrackTempFileName(uint32_t track, const Text16* extension, uint8_t number)
{
  TrackFileName name;
  FormatTrackIndexHex(name.text, track);
  Text16Append(name.text, kTrackFileNameCapacity, u".");
  Text16Append(name.text, kTrackFileNameCapacity, extension);
  // Number 0 adds no digit, so track 3 gives 0003.fw for 0 and 0003.fw1 for 1.
  if (number > 0) {
    const Text16 digit[2] = {static_cast<Text16>(u'0' + number % 10), 0};
    Text16Append(name.text, kTrackFileNameCapacity, digit);
  }
  return name;
}

void WVDeleteTrackTempFiles(uint32_t track)
{
  for (const WorkingFileKind& kind : kWorkingFiles) {
    Text16 path[kPathCapacity];
    WorkingFilePath(path, track, kind);
    if (FileExists(path)) DeleteFile(path);
  }
}

bool WVRenameTrackTempFiles(uint32_t from, uint32_t to)
{
  // Marks the kinds that really moved, so that the way back leaves skipped ones alone.
  std::array<bool, kWorkingFiles.size()> renamed{};
  for (size_t k = 0; k < kWorkingFiles.size(); ++k) {
    Text16 oldPath[kPathCapacity];
    WorkingFilePath(oldPath, from, kWorkingFiles[k]);
    if (!FileExists(oldPath)) continue;
    if (!RenameWorkingFile(from, to, kWorkingFiles[k])) {
      // The test decrements k first, so the failed kind is passed over: a failure at fw2 (k = 2)
      // takes back fw1, then fw.
      while (k-- > 0) {
        if (renamed[k]) RenameWorkingFile(to, from, kWorkingFiles[k]);
      }
      return false;
    }
    renamed[k] = true;
  }
  return true;
}
