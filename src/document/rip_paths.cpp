#include "document/rip_paths.h"

#include "document/rip_list.h"
#include "platform/file_ops.h"
#include "platform/folders.h"
#include "platform/text_compare.h"
#include "platform/text_format.h"
#include "platform/text_paths.h"

namespace {

// Whether an entry other than ignoredEntry has the name.
bool NameUsedByEntry(const Text16* name, int32_t ignoredEntry)
{
  const RipList& list = ripList();
  for (int32_t i = 0; i < list.Count(); ++i) {
    if (i != ignoredEntry && CompareTextNoCase(list.entries[i].name, name) == 0) return true;
  }
  return false;
}

// Whether a candidate path is free: no file is there, or it is the ignored
// entry's own file.
bool PathIsFree(const Text16* path, int32_t ignoredEntry)
{
  const RipListEntry* own = ignoredEntry >= 0 ? RipListEntryAt(ignoredEntry) : nullptr;
  return PathIsMissing(path) || (own != nullptr && Text16Equal(own->path, path));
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

// Where the candidates of a unique path lie and what they must avoid.
struct CandidateRules {
  const Text16* folder;          // ends with '/'
  const Text16* fallbackFormat;  // the name without a base
  const Text16* extension;
  bool checkNames;               // no entry other than ignoredEntry may have the name
  int32_t ignoredEntry;          // -1 none
};

// The first candidate in the folder with the extension that is free and,
// with checkNames, whose name no other entry has.
Text16* FirstFreePath(const CandidateRules& rules, const Text16* base, Text16* out)
{
  for (int32_t n = 1;; ++n) {
    Text16 name[kPathNameCapacity];
    CandidateName(base, rules.fallbackFormat, n, name);
    if (rules.checkNames && NameUsedByEntry(name, rules.ignoredEntry)) continue;
    Text16Copy(out, kPathCapacity, rules.folder);
    Text16Append(out, kPathCapacity, name);
    Text16Append(out, kPathCapacity, rules.extension);
    // A file there that cannot be opened counts as present too.
    if (PathIsFree(out, rules.ignoredEntry)) return out;
  }
}

// The folder path with its trailing '/'.
void FolderWithSlash(Text16* (*folderPath)(Text16*, const Text16*), Text16* folder)
{
  folderPath(folder, nullptr);
  const size_t length = Text16Length(folder);
  if (length == 0 || folder[length - 1] != u'/') Text16Append(folder, kPathCapacity, u"/");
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
  Text16 folder[kPathCapacity];
  FolderWithSlash(RipsFolderPath, folder);
  return FirstFreePath({folder, u"Rip %d", u".rip", true, -1}, base, out);
}

Text16* UniqueRipListPath(const Text16* path, Text16* out)
{
  Text16 base[kPathNameCapacity] = {};
  if (path != nullptr && path[0] != 0) SplitPath(path, nullptr, nullptr, base, nullptr);
  Text16 folder[kPathCapacity];
  FolderWithSlash(RipListsFolderPath, folder);
  return FirstFreePath({folder, u"RipList %d", u".riplist", false, -1}, base, out);
}

Text16* UniqueRipPathIn(const Text16* folder, const Text16* name, const Text16* extension, int32_t ignoredEntry,
                        Text16* out)
{
  const bool ripFile = CompareTextNoCase(extension, u".rip") == 0;
  return FirstFreePath({folder, u"Rip %d", extension, ripFile, ignoredEntry}, name, out);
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
