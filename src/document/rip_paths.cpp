#include "document/rip_paths.h"

#include "document/rip_list.h"
#include "platform/file_ops.h"
#include "platform/folders.h"
#include "platform/text_compare.h"
#include "platform/text_format.h"
#include "platform/text_paths.h"

namespace {

bool NameUsedByEntry(const Text16* name)
{
  for (const RipListEntry& entry : ripList().entries) {
    if (CompareTextNoCase(entry.name, name) == 0) return true;
  }
  return false;
}

// The n-th candidate name: the base for n = 1, "%s %d" of it after that, or
// the fallback format with n when there is no base.
void CandidateName(const Text16* base, const Text16* fallbackFormat, int32_t n, Text16* name)
{
  if (base[0] == 0) {
    fb_swprintf(name, kPathNameCapacity, fallbackFormat, n);
  } else if (n == 1) {
    Text16Copy(name, kPathNameCapacity, base);
  } else {
    fb_swprintf(name, kPathNameCapacity, u"%s %d", base, n);
  }
}

// The first candidate in the folder (RipsFolderPath or RipListsFolderPath)
// with the extension that no file has and, with checkNames, no entry's name
// is.
Text16* FirstFreePath(Text16* (*folderPath)(Text16*, const Text16*), const Text16* base,
                      const Text16* fallbackFormat, const Text16* extension, bool checkNames, Text16* out)
{
  for (int32_t n = 1;; ++n) {
    Text16 name[kPathNameCapacity];
    CandidateName(base, fallbackFormat, n, name);
    if (checkNames && NameUsedByEntry(name)) continue;
    Text16Append(name, kPathNameCapacity, extension);
    folderPath(out, name);
    if (PathIsMissing(out)) return out;  // a file there that cannot be opened is taken too
  }
}

// The folder part of a path, or the fallback folder when the path is empty.
void FolderOf(const Text16* path, Text16* (*fallbackFolder)(Text16*, const Text16*), Text16* folder)
{
  if (path[0] == 0) {
    fallbackFolder(folder, nullptr);
  } else {
    Str_ParentFolder(path, folder);
  }
}

}  // namespace

Text16* UniqueRipPath(const Text16* path, Text16* out)
{
  Text16 base[kPathNameCapacity] = {};
  if (path != nullptr && path[0] != 0) {
    Text16 extension[kPathCapacity];
    SplitPath(path, nullptr, nullptr, base, extension);
    if (CompareTextNoCase(extension, u".rip") != 0) Text16Append(base, kPathNameCapacity, extension);
  }
  return FirstFreePath(RipsFolderPath, base, u"Rip %d", u".rip", true, out);
}

Text16* UniqueRipListPath(const Text16* path, Text16* out)
{
  Text16 base[kPathNameCapacity] = {};
  if (path != nullptr && path[0] != 0) SplitPath(path, nullptr, nullptr, base, nullptr);
  return FirstFreePath(RipListsFolderPath, base, u"RipList %d", u".riplist", false, out);
}

Text16* MakeRipPathForAudio(const Text16* audioPath, Text16* out)
{
  Text16 name[kPathNameCapacity];
  SplitPath(audioPath, nullptr, nullptr, name, nullptr);
  Text16Append(name, kPathNameCapacity, u".rip");
  Text16 ripPath[kPathCapacity];
  RipsFolderPath(ripPath, name);
  return UniqueRipPath(ripPath, out);
}

void SetRipPathIfUnused(const Text16* path, int32_t index)
{
  RipListLockHold hold;
  const int32_t resolved = ResolveRipListIndex(index);
  if (resolved < 0) return;
  RipList& list = ripList();
  for (int32_t i = 0; i < list.Count(); ++i) {
    const RipListEntry& other = list.entries[i];
    if (i != resolved && other.IsLoaded() && CompareTextNoCase(other.path, path) == 0) return;
  }
  Text16Copy(list.entries[resolved].path, kRipPathCapacity, path);
}

void OpenRipListFolder()
{
  Text16 folder[kPathCapacity];
  FolderOf(ripList().path, RipListsFolderPath, folder);
  OpenInDefaultApp(folder);
}

void OpenRipFolder(int32_t index)
{
  const RipListEntry* entry = RipListEntryAt(index);
  if (entry == nullptr) return;
  Text16 folder[kPathCapacity];
  FolderOf(entry->path, RipsFolderPath, folder);
  OpenInDefaultApp(folder);
}
