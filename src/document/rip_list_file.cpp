#include "document/rip_list_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "document/panes_hooks.h"
#include "document/rip_entry_loading.h"
#include "document/rip_paths.h"
#include "document/track_store.h"
#include "platform/alerts.h"
#include "platform/buffered_file.h"
#include "platform/file_ops.h"
#include "platform/file_replacement.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/text_format.h"
#include "platform/text_paths.h"
#include "platform/typed_io.h"

namespace {

constexpr uint16_t kRipListFirstVersion = 1;

// Closes a stream that was only read.
struct ReadStreamCloser {
  void operator()(FileStream* stream) const { CloseFile(stream); }
};
using ReadStream = std::unique_ptr<FileStream, ReadStreamCloser>;

uint8_t ReadUInt8(FileStream* in)
{
  const int value = FileReadByte(in);
  return value < 0 ? 0 : static_cast<uint8_t>(value);
}

// --- Reading -----------------------------------------------------------------

// One RipCut record; false when the file ends inside it.
bool ReadRipCut(FileStream* in, uint16_t version, RipCutEntry& ripCut)
{
  FileReadWideLine(in, ripCut.name, kRipNameCapacity);
  ripCut.viewPosition = FileReadFloat(in);
  ripCut.length = FileReadFloat(in);
  ripCut.musicalKey = static_cast<uint32_t>(FileReadInt32(in));
  if (version >= kRipListTagMaskVersion) ripCut.tagMask = static_cast<uint32_t>(FileReadInt32(in));
  return !FileAtEnd(in);
}

// One entry with its RipCuts; false when the file ends inside it or its
// RipCut count is beyond the limit. Throws std::bad_alloc.
bool ReadEntry(FileStream* in, uint16_t version, RipListEntry& entry)
{
  FileReadWideLine(in, entry.name, kRipNameCapacity);
  entry.viewPosition = FileReadFloat(in);
  FileReadWideLine(in, entry.path, kRipPathCapacity);
  entry.flags = FileReadUInt16(in) & static_cast<uint16_t>(~kRipEntryTransientMark);
  entry.mixPlayCode = ReadUInt8(in);
  const int32_t ripCutCount = ReadUInt8(in);
  entry.currentRipCut = ReadUInt8(in);
  entry.length = FileReadFloat(in);
  entry.startKey = static_cast<uint32_t>(FileReadInt32(in));
  entry.endKey = static_cast<uint32_t>(FileReadInt32(in));
  entry.state = ReadUInt8(in);
  if (version >= kRipListReservedVersion) {
    Text16 reserved[kRipPathCapacity];
    FileReadWideLine(in, reserved, kRipPathCapacity);
    FileReadInt32(in);
  }
  if (FileAtEnd(in) || ripCutCount > kMaxRipCuts) return false;
  entry.ripCuts.resize(static_cast<size_t>(ripCutCount));
  for (RipCutEntry& ripCut : entry.ripCuts) {
    if (!ReadRipCut(in, version, ripCut)) return false;
  }
  return true;
}

// --- Writing -----------------------------------------------------------------

void WriteRipCut(FileStream* out, const RipCutEntry& ripCut)
{
  FileWriteWideLine(out, ripCut.name);
  FileWriteFloat(out, ripCut.viewPosition);
  FileWriteFloat(out, ripCut.length);
  FileWriteInt32(out, static_cast<int32_t>(ripCut.musicalKey));
  FileWriteInt32(out, static_cast<int32_t>(ripCut.tagMask));
}

void WriteEntry(FileStream* out, const RipListEntry& entry)
{
  FileWriteWideLine(out, entry.name);
  FileWriteFloat(out, entry.viewPosition);
  FileWriteWideLine(out, entry.path);
  FileWriteUInt16(out, entry.flags);
  FileWriteByte(out, entry.mixPlayCode);
  FileWriteByte(out, entry.RipCutCount());
  FileWriteByte(out, entry.currentRipCut);
  FileWriteFloat(out, entry.length);
  FileWriteInt32(out, static_cast<int32_t>(entry.startKey));
  FileWriteInt32(out, static_cast<int32_t>(entry.endKey));
  FileWriteByte(out, entry.state);
  FileWriteWideLine(out, u"");
  FileWriteInt32(out, 0);
  for (const RipCutEntry& ripCut : entry.ripCuts) WriteRipCut(out, ripCut);
}

// The whole list, the commit marker last.
void WriteRipList(FileStream* out, const RipList& list)
{
  FileWriteInt32(out, 0);
  FileWriteUInt16(out, kRipListVersion);
  FileWriteUInt16(out, list.Count());
  FileWriteInt32(out, list.current);
  for (const RipListEntry& entry : list.entries) WriteEntry(out, entry);
  FileSeek(out, 0);
  FileWriteInt32(out, static_cast<int32_t>(kRipListCommitMarker));
}

// --- Replacing the file ------------------------------------------------------

constexpr int32_t kQuestionUnits = 3 * kPathCapacity;

// The system's text for an errno value.
std::u16string ErrorText(int error) { return Utf8ToU16(std::strerror(error)); }

std::u16string WithSuffix(const Text16* path, std::u16string_view suffix)
{
  std::u16string result(Text16View(path));
  result += suffix;
  return result;
}

// Creates the folder that will hold the file when it has gone.
void EnsureFolderOf(const Text16* path)
{
  Text16 folder[kPathCapacity];
  Str_ParentFolder(path, folder);
  if (folder[0] == 0) return;
  std::error_code ignored;
  std::filesystem::create_directories(ToPosixPath(folder), ignored);
}

// "<path>.unreadable", or with " <n>" appended from 2 on, whichever does not
// exist yet.
std::u16string UnreadableCopyPath(const Text16* path)
{
  std::u16string candidate = WithSuffix(path, u".unreadable");
  for (int32_t n = 2; !PathIsMissing(candidate.c_str()); ++n) {
    candidate = WithSuffix(path, u".unreadable ") + Utf8ToU16(std::to_string(n));
  }
  return candidate;
}

// A file at the path that cannot be read is moved aside rather than
// replaced, and the user is told where it went. False when it could not be
// moved.
bool KeepUnreadableFile(const Text16* path)
{
  RipListFileContents contents;
  const RipListReadResult result = ReadRipListFile(path, contents);
  if (result == RipListReadResult::Read || result == RipListReadResult::Missing) return true;
  if (result == RipListReadResult::Unreadable) return false;  // it appeared since the save was asked for
  const std::u16string kept = UnreadableCopyPath(path);
  if (RenameFile(path, kept.c_str())) return false;
  ShowMessageById(0, "ER_SBriplistkept", path, kept.c_str());
  return true;
}

void ReportSaveFailure(const Text16* path, const FileError* error)
{
  ShowMessageById(0, "ER_SBriplistnotsaved", path, error != nullptr ? error->message : u"");
}

// A copy that does not read back as the whole list counts as not stored.
FileErrorPtr CheckWrittenCopy(const Text16* copy, const RipList& list)
{
  RipListFileContents written;
  if (ReadRipListFile(copy, written) != RipListReadResult::Read ||
      static_cast<int32_t>(written.entries.size()) != list.Count()) {
    return MakeFileError("ER_nobytesstored");
  }
  return nullptr;
}

// Writes the list beside the file, checks the copy, and renames it over the
// file. The file stays as it was unless the whole list reached the disk.
bool ReplaceRipListFile(const Text16* path, const RipList& list)
{
  EnsureFolderOf(path);
  FileReplacement out(path, true);
  if (out.Stream() == nullptr) return false;
  WriteRipList(out.Stream(), list);
  const FileErrorPtr error = out.Commit([&](const Text16* copy) -> FileErrorPtr {
    if (FileErrorPtr unread = CheckWrittenCopy(copy, list)) return unread;
    return KeepUnreadableFile(path) ? nullptr : MakeFileError();
  });
  if (error == nullptr) return true;
  ReportSaveFailure(path, error.get());
  return false;
}

// When a file is at the target that cannot be opened, it may hold a RipList
// that must not be lost: the user chooses between saving the list as a new
// file in the RipLists folder (the target becomes that) and not saving it.
// False when the list is not to be saved.
bool ChooseTargetForUnopenableFile(Text16* target, bool& movedElsewhere)
{
  movedElsewhere = false;
  RipListFileContents contents;
  if (ReadRipListFile(target, contents) != RipListReadResult::Unreadable) return true;
  Text16 elsewhere[kPathCapacity];
  UniqueRipListPath(target, elsewhere);
  Text16 format[kQuestionUnits];
  Text16 question[kQuestionUnits];
  LoadLocalizedString(nullptr, "MGS_SBriplistsaveelsewhere", format, kQuestionUnits);
  fb_swprintf(question, kQuestionUnits, format, target, ErrorText(contents.openError).c_str(), elsewhere);
  if (ShowErrorBox(question) != 1) return false;
  Text16Copy(target, kPathCapacity, elsewhere);
  movedElsewhere = true;
  return true;
}

// --- Loading -----------------------------------------------------------------

void ReportReadFailure(RipListReadResult result, const Text16* path, int openError)
{
  switch (result) {
    case RipListReadResult::Unreadable:
      ShowMessageById(0, "ER_SBriplistunreadable", path, ErrorText(openError).c_str());
      break;
    case RipListReadResult::NotCommitted:
      ShowMessage(nullptr, kRipListNotSavedText, 0);
      break;
    case RipListReadResult::Damaged:
      ShowMessageById(0, "ER_SBriplistdamaged", path);
      break;
    case RipListReadResult::NoMemory:
      ShowMessage(nullptr, kRipListMemoryText, 0);
      break;
    case RipListReadResult::Read:
    case RipListReadResult::Missing:
      break;
  }
}

// Gives the entries read, and their RipCuts, their keys.
void HandOutKeys(std::vector<RipListEntry>& entries)
{
  for (RipListEntry& entry : entries) {
    entry.key = NextRipKey();
    for (RipCutEntry& ripCut : entry.ripCuts) ripCut.key = NextRipKey();
  }
}

// Refreshes the ripped entries from their Rip files and drops those whose
// file is gone; the stored current index follows. Answers it.
int32_t RefreshRippedEntries(int32_t current)
{
  RipList& list = ripList();
  for (int32_t i = 0; i < list.Count();) {
    bool keep = true;
    if (IsRippedState(list.entries[i].state)) {
      keep = list.entries[i].path[0] != 0 && !PathIsMissing(list.entries[i].path);
      if (keep) {
        OpenEntryRipFile(i);
        keep = list.entries[i].path[0] != 0;
      }
    }
    if (keep) {
      ++i;
      continue;
    }
    list.entries.erase(list.entries.begin() + i);
    if (current == i) {
      current = -1;
    } else if (current > i) {
      --current;
    }
  }
  return list.IsValid(current) ? current : -1;
}

// Hands the stored selection to the mixes pane, which selects it once the
// RipList locks are released.
void ShowLoadedList(int32_t storedCurrent)
{
  RipList& list = ripList();
  document::PanesHooks& panes = document::panesHooks();
  panes.LayoutMixesPane();
  if (list.Count() > 0) panes.ScrollMixesPaneToEntry(list.Count() - 1, -1);
  if (storedCurrent >= 0) panes.ScrollMixesPaneToEntry(storedCurrent, -1);
  trackStore().current = -1;
  panes.SetMixesPaneSelection(storedCurrent, storedCurrent >= 0 ? list.entries[storedCurrent].currentRipCut : 0);
  list.current = -1;
}

}  // namespace

RipListReadResult ReadRipListFile(const Text16* path, RipListFileContents& contents)
{
  contents = {};
  ReadStream in(OpenFileByMode(path, kFileModeRead, false, 0));
  if (!in) {
    contents.openError = errno;
    return PathIsMissing(path) ? RipListReadResult::Missing : RipListReadResult::Unreadable;
  }
  const int64_t size = FileSize(in.get());
  if (size < 0) return RipListReadResult::Missing;  // a folder or device
  if (size == 0) return RipListReadResult::Read;
  const uint32_t marker = static_cast<uint32_t>(FileReadInt32(in.get()));
  if (FileAtEnd(in.get())) return RipListReadResult::Damaged;
  if (marker == 0) return RipListReadResult::NotCommitted;
  const uint16_t version = FileReadUInt16(in.get());
  const uint16_t count = FileReadUInt16(in.get());
  const int32_t current = FileReadInt32(in.get());
  if (FileAtEnd(in.get()) || version < kRipListFirstVersion || version > kRipListVersion) {
    return RipListReadResult::Damaged;
  }
  try {
    for (uint16_t i = 0; i < count; ++i) {
      RipListEntry entry;
      if (!ReadEntry(in.get(), version, entry)) {
        contents = {};
        return RipListReadResult::Damaged;
      }
      contents.entries.push_back(std::move(entry));
    }
  } catch (const std::bad_alloc&) {
    contents = {};
    return RipListReadResult::NoMemory;
  }
  contents.current = current;
  return RipListReadResult::Read;
}

Text16* DefaultRipListPath(Text16* path) { return RipListsFolderPath(path, kDefaultRipListName); }

bool SaveRipList(const Text16* path)
{
  Text16 target[kPathCapacity];
  {
    RipListLockHold hold;
    if (path != nullptr) {
      Text16Copy(target, kPathCapacity, path);
    } else if (ripList().path[0] != 0) {
      Text16Copy(target, kPathCapacity, ripList().path);
    } else {
      DefaultRipListPath(target);
    }
  }
  // Asked without the RipList lock (unless the caller holds it), so that the
  // polling task keeps the Rippers' heartbeat going while the question is up.
  bool movedElsewhere = false;
  if (!ChooseTargetForUnopenableFile(target, movedElsewhere)) return false;

  RipListLockHold hold;
  RipList& list = ripList();
  if (list.current >= 0) document::panesHooks().SyncRipListItemFromTrack(-1, -1);
  // Later saves of the RipList go to the new file.
  if (movedElsewhere && path == nullptr) Text16Copy(list.path, kPathCapacity, target);
  return ReplaceRipListFile(target, list);
}

namespace {

// LoadRipList up to the selection, under both RipList locks.
bool ReadIntoRipList(const Text16* path)
{
  RipListLocksHold hold;
  ClearRipList();
  RipList& list = ripList();
  Text16 source[kPathCapacity];
  if (path != nullptr) {
    Text16Copy(source, kPathCapacity, path);
  } else if (list.path[0] != 0 && !PathIsMissing(list.path)) {
    Text16Copy(source, kPathCapacity, list.path);
  } else {
    DefaultRipListPath(source);
  }
  // The path is kept even when the file cannot be read, so that the next
  // save goes there (keeping an unreadable file beside the new one).
  Text16Copy(list.path, kPathCapacity, source);

  RipListFileContents contents;
  const RipListReadResult result = ReadRipListFile(source, contents);
  if (result != RipListReadResult::Read) {
    ReportReadFailure(result, source, contents.openError);
    return false;
  }
  HandOutKeys(contents.entries);
  list.entries = std::move(contents.entries);
  ShowLoadedList(RefreshRippedEntries(contents.current));
  return true;
}

}  // namespace

bool LoadRipList(const Text16* path)
{
  const bool read = ReadIntoRipList(path);
  // The selection takes the DocumentLock, which comes before the RipList
  // locks.
  if (read) document::panesHooks().SelectMixesPaneItem(-1, -1);
  return read;
}
