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

}  // namespace

void FormatTrackIndexHex(Text16* buffer, uint32_t track) { Str_FormatHex4(buffer, track); }

TrackFileName WVTrackTempFileName(uint32_t track, const Text16* extension, uint8_t number)
{
  TrackFileName name;
  FormatTrackIndexHex(name.text, track);
  Text16Append(name.text, kTrackFileNameCapacity, u".");
  Text16Append(name.text, kTrackFileNameCapacity, extension);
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

void WVRenameTrackTempFiles(uint32_t from, uint32_t to)
{
  for (const WorkingFileKind& kind : kWorkingFiles) {
    Text16 oldPath[kPathCapacity];
    Text16 newPath[kPathCapacity];
    WorkingFilePath(oldPath, from, kind);
    WorkingFilePath(newPath, to, kind);
    if (FileExists(oldPath)) RenameFile(oldPath, newPath);
  }
}
