/*
 * Collects paths in the shared PendingFiles list, works out each one's type and opens it by type
 * code. AddPendingFile filters and stores; OpenPendingFilesRipListsFirst then runs OpenQueuedFiles
 * twice, and each pass sorts the list and takes entries off as it opens them. Types come from the
 * extension where there is one, so a file is read for its signature only as a last resort. The
 * recent-file functions work on the RecentFiles rows of the settings and leave the pending list
 * alone.
 */
#include "document/dropped_files.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <string_view>

#include "document/audio_hooks.h"
#include "document/rip_list.h"
#include "document/rip_list_commands.h"
#include "document/ripper_queue.h"
#include "document/scripteditor_hooks.h"
#include "platform/buffered_file.h"
#include "platform/folders.h"
#include "platform/key_state.h"
#include "platform/settings.h"
#include "platform/text_compare.h"
#include "platform/text_format.h"

PendingFileList PendingFiles;

namespace {

struct TypeCode {
  const char16_t* type;
  int32_t code;
};

// Several extensions may share a code. The table is wider than kOpenableTypes: ".kws" and ".pdf"
// have codes here, yet AddPendingFile turns them away.
constexpr std::array kTypeCodes{
    TypeCode{u".rip", kFileTypeRip},        TypeCode{u".kws", kFileTypeRip},
    TypeCode{u".pmq", kFileTypeRip},        TypeCode{u".riplist", kFileTypeRipList},
    TypeCode{u".ripscript", kFileTypeRipScript}, TypeCode{u".wav", kFileTypeWav},
    TypeCode{u".aiff", kFileTypeAiff},      TypeCode{u".aif", kFileTypeAiff},
    TypeCode{u".mp3", kFileTypeMp3},        TypeCode{u".flac", kFileTypeFlac},
    TypeCode{u".ogg", kFileTypeOgg},        TypeCode{u".oga", kFileTypeOga},
    TypeCode{u".cda", kFileTypeCda},        TypeCode{u".bmp", kFileTypeBmp},
    TypeCode{u".tif", kFileTypeTif},        TypeCode{u".tiff", kFileTypeTif},
    TypeCode{u".pdf", kFileTypePdf},        TypeCode{u".jpg", kFileTypeJpg},
    TypeCode{u".jpeg", kFileTypeJpg},       TypeCode{u".mid", kFileTypeMid},
};

// The types AddPendingFile accepts.
constexpr std::array<const char16_t*, 11> kOpenableTypes{
    u".wav", u".rip", u".mp3", u".cda", u".flac", u".ogg", u".aif", u".aiff", u".oga", u".riplist", u".ripscript",
};

// Bytes SniffFileType reads: enough for the first packet of an Ogg stream.
constexpr size_t kSniffBytes = 36;

struct Signature {
  size_t offset;
  std::string_view bytes;
};

// A signature that would run past the bytes read does not match. The Ogg FLAC mark needs 28 + 5 =
// 33 bytes, so a 30-byte Ogg file fails that test and counts as ".ogg".
bool Matches(const uint8_t* head, size_t length, Signature signature)
{
  return signature.offset + signature.bytes.size() <= length &&
         std::memcmp(head + signature.offset, signature.bytes.data(), signature.bytes.size()) == 0;
}

// The type of the first bytes of a file, or null.
const char16_t* TypeOfHead(const uint8_t* head, size_t length)
{
  using namespace std::string_view_literals;
  if (Matches(head, length, {0, "\xFF\xD8\xFF\xE0"sv})) return u".jpg";
  // The sv suffix keeps the embedded zero bytes in the signature; as a plain C string, "MM\0*"
  // would shrink to its first two bytes.
  if (Matches(head, length, {0, "II*\0"sv}) || Matches(head, length, {0, "MM\0*"sv})) return u".tif";
  if (Matches(head, length, {0, "%PDF"sv})) return u".pdf";
  // RIFF and FORM are general containers, so the form type at offset 8, after the four-byte size,
  // has to match too.
  if (Matches(head, length, {0, "RIFF"sv}) && Matches(head, length, {8, "WAVE"sv})) return u".wav";
  if (Matches(head, length, {0, "FORM"sv}) &&
      (Matches(head, length, {8, "AIFF"sv}) || Matches(head, length, {8, "AIFC"sv})))
    return u".aiff";
  if (Matches(head, length, {0, "fLaC"sv})) return u".flac";
  // The first packet of an Ogg stream follows a page header of 27 bytes and
  // a one-byte segment table; an Ogg FLAC stream begins it with 7F "FLAC".
  if (Matches(head, length, {0, "OggS"sv})) return Matches(head, length, {28, "\x7F" "FLAC"sv}) ? u".oga" : u".ogg";
  if (Matches(head, length, {0, "ID3"sv})) return u".mp3";
  return nullptr;
}

bool SameType(const Text16* a, const Text16* b) { return CompareTextNoCase(a, b) == 0; }

bool IsOpenableType(const Text16* type)
{
  return std::any_of(kOpenableTypes.begin(), kOpenableTypes.end(),
                     [type](const char16_t* openable) { return SameType(type, openable); });
}

// The path's extension, else the recorded type (may be null or empty), else
// the sniffed type.
void TypeOfPath(const Text16* path, const Text16* recorded, Text16* type)
{
  // The extension wins without a look at the content: WAVE data in a file named x.mp3 is treated
  // as ".mp3".
  const Text16* extension = PathExtension(path);
  if (*extension) Text16Copy(type, kFileTypeUnits, extension);
  else if (recorded && recorded[0]) Text16Copy(type, kFileTypeUnits, recorded);
  else SniffFileType(path, type);
}

void OpenAudioInApplication(const Text16* path, int32_t code)
{
  document::AudioHooks& audio = document::audioHooks();
  switch (code) {
    case kFileTypeWav:
      audio.ResetDecodeTimeRange();
      if (audio.PrepareRipForImport(path)) audio.OpenWaveFile(path);
      break;
    case kFileTypeAiff:
      audio.ImportAiff(path);
      break;
    case kFileTypeMp3:
    case kFileTypeFlac:
    case kFileTypeOgg:
    case kFileTypeOga:
      audio.DecodeToTempWave(path, code, -1.0f, -1.0f);
      break;
    default:
      break;
  }
}

// Opens one file by its type code; the types that open nothing (".cda",
// images, PDF, MIDI) are skipped. pendingCount counts the file itself.
void OpenPendingFile(const PendingFile& file, int32_t code, size_t pendingCount)
{
  switch (code) {
    case kFileTypeRip:
      AddRipListEntry(file.path, false, pendingCount == 1, false);
      break;
    case kFileTypeRipList:
      SwitchRipList(file.path);
      break;
    case kFileTypeRipScript:
      document::scriptEditorHooks().ImportRipScript(file.path, false);
      break;
    default:
      OpenAudioInApplication(file.path, code);
      break;
  }
}

// Sorts by path without case; files of equal paths keep their order.
void SortPendingFiles()
{
  // Sorts indices rather than the large records. std::sort is not stable, so the index comparison
  // breaks ties: b, A, a gives the order 1, 2, 0 and the result A, a, b.
  std::vector<PendingFile>& files = PendingFiles.files;
  std::vector<size_t> order(files.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const int32_t comparison = CompareTextNoCase(files[a].path, files[b].path);
    return comparison != 0 ? comparison < 0 : a < b;
  });
  std::vector<PendingFile> sorted;
  sorted.reserve(files.size());
  for (const size_t index : order) sorted.push_back(files[index]);
  files.swap(sorted);
}

}  // namespace

int32_t FileTypeCode(const Text16* type)
{
  for (const TypeCode& entry : kTypeCodes) {
    if (SameType(type, entry.type)) return entry.code;
  }
  // An empty type, as a failed sniff leaves it, also ends here; code 0 then matches no case in
  // OpenPendingFile or OpenAudioInApplication, so nothing is opened.
  return 0;
}

void SniffFileType(const Text16* path, Text16* type)
{
  // Emptied first, so that each early way out and an unknown signature leave an empty type.
  type[0] = 0;
  FileStream* stream = OpenFileByMode(path, kFileModeRead, false, 0);
  if (!stream) return;
  uint8_t head[kSniffBytes] = {};
  // FileRead's result is taken as the number of bytes it could not deliver: a 10-byte file gives
  // 36 - 26 = 10.
  const size_t length = kSniffBytes - FileRead(stream, head, kSniffBytes);
  CloseFile(stream);
  const char16_t* sniffed = TypeOfHead(head, length);
  if (sniffed) Text16Copy(type, kFileTypeUnits, sniffed);
}

void PendingFileType(const PendingFile& file, Text16* type) { TypeOfPath(file.path, file.type, type); }

void AddPendingFile(const Text16* path, bool* added, bool* full)
{
  *added = false;
  // Set here for a list that is already full and again after storing, so the 400th path reports
  // both added and full, and the next one only full.
  if (full) *full = PendingFiles.files.size() >= static_cast<size_t>(kMaxPendingFiles);
  if (PendingFiles.files.size() >= static_cast<size_t>(kMaxPendingFiles)) return;
  Text16 type[kFileTypeUnits];
  // The type found here serves only the filter and is not stored, so a file without an extension
  // is sniffed again when it is opened.
  TypeOfPath(path, nullptr, type);
  if (!IsOpenableType(type)) return;
  PendingFile& file = PendingFiles.files.emplace_back();
  Text16Copy(file.path, kPathCapacity, path);
  *added = true;
  if (full) *full = PendingFiles.files.size() >= static_cast<size_t>(kMaxPendingFiles);
}

void ClearPendingFiles() { PendingFiles.files.clear(); }

void OpenPendingFilesRipListsFirst()
{
  // A RipList replaces the open one, so it has to be switched in before the second pass adds Rips
  // to it.
  OpenQueuedFiles(true);
  OpenQueuedFiles(false);
}

void OpenQueuedFiles(bool ripListPass)
{
  if (PendingFiles.files.empty()) return;
  SortPendingFiles();
  // The queue is not asked in the RipList pass or with Option held. When it answers false, the
  // whole list is dropped, Rips and scripts included.
  if (!ripListPass && !IsKeyDown(kKeyOption) && !QueueDroppedAudio()) {
    ClearPendingFiles();
    return;
  }
  size_t index = 0;
  // The index moves on only past entries of the other pass, because erasing brings the next entry
  // to the same place. In the RipList pass over a.rip, b.riplist, c.rip, index 1 is opened and
  // erased, c.rip moves to 1 and is skipped, and the loop ends at 2.
  while (index < PendingFiles.files.size()) {
    Text16 type[kFileTypeUnits];
    PendingFileType(PendingFiles.files[index], type);
    const int32_t code = FileTypeCode(type);
    if ((code == kFileTypeRipList) != ripListPass) {
      ++index;
      continue;
    }
    // Taken before the erase, so the file itself is counted: three Rips see 3, 2 and 1, and only
    // the last passes true to AddRipListEntry.
    const size_t pendingCount = PendingFiles.files.size();
    // A copy, since erasing the element would invalidate a reference to it while the file is still
    // to be opened.
    const PendingFile file = PendingFiles.files[index];
    PendingFiles.files.erase(PendingFiles.files.begin() + static_cast<std::ptrdiff_t>(index));
    OpenPendingFile(file, code, pendingCount);
    // An abort in the RipList pass also cancels the second pass, which returns at once on an empty
    // list.
    if (IsUserAbortRequested()) {
      ClearPendingFiles();
      return;
    }
  }
  // The first pass must leave the other files for the second. After the second, a RipList still on
  // the list is discarded unopened.
  if (!ripListPass) ClearPendingFiles();
}

void AddRecentFile(const Text16* path)
{
  constexpr size_t kRow = sizeof RecentFiles[0];
  // The stored count is clamped before it is used to index or move rows.
  int32_t count = std::clamp(RecentFileCount, 0, kRecentFileSlots);
  for (int32_t i = 0; i < count; ++i) {
    if (CompareTextNoCase(RecentFiles[i], path) != 0) continue;
    // Closes the gap left by the equal entry. Adding b to A, B, C moves C up and leaves two rows;
    // these shift down by one and give b, A, C.
    if (i + 1 < count) std::memmove(RecentFiles[i], RecentFiles[i + 1], static_cast<size_t>(count - i - 1) * kRow);
    --count;
    break;
  }
  // With all slots used and no equal entry, the last row is given up; otherwise the shift below
  // would write one row past the end.
  if (count == kRecentFileSlots) --count;
  std::memmove(RecentFiles[1], RecentFiles[0], static_cast<size_t>(count) * kRow);
  Text16Copy(RecentFiles[0], kSettingPathUnits, path);
  RecentFileCount = count + 1;
}

void RecentFileLabel(int32_t index, Text16* label)
{
  label[0] = 0;
  // RecentFileCount is not clamped here, so the index is checked against the number of slots as
  // well.
  if (index < 0 || index >= RecentFileCount || index >= kRecentFileSlots) return;
  Text16 name[kPathNameCapacity];
  Text16 extension[kPathCapacity];
  SplitPath(RecentFiles[index], nullptr, nullptr, name, extension);
  fb_swprintf(label, kRecentFileLabelUnits, u"%d %s%s", index + 1, name, extension);
}
