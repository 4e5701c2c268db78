/*
 * Creates Rips and RipLists from given or typed names and renames them, their RipCuts and the
 * current track. Names are asked for with no lock held here; the changes follow under the
 * DocumentLock, then the RipListLock, in that order where both are needed. A Rip's name lives in
 * its path, its entry and its loaded track, so the code that changes one carries it to the others.
 * Saving and redrawing come last, after the locks taken here are released.
 */
#include "panes/riplist_naming.h"

#include <new>
#include <optional>
#include <string>

#include "document/document_lock_hold.h"
#include "document/panes_hooks.h"
#include "document/rip_entry_loading.h"
#include "document/rip_list.h"
#include "document/rip_list_file.h"
#include "document/rip_paths.h"
#include "document/rip_saving.h"
#include "document/scripting_hooks.h"
#include "document/status_file.h"
#include "document/track_store.h"
#include "editing/track_commands.h"
#include "interaction/text_prompt.h"
#include "interaction/window_services.h"
#include "panes/mixes_pane_layout.h"
#include "panes/new_rip_track.h"
#include "panes/riplist_removal.h"
#include "panes/riplist_selection.h"
#include "platform/alerts.h"
#include "platform/clocks.h"
#include "platform/file_ops.h"
#include "platform/folders.h"
#include "platform/text_format.h"

// The default append turns a failed allocation into false, with the list unchanged, so CreateRip
// can take back the track it has already made.
RipCreationCalls& ripCreationCalls()
{
  static RipCreationCalls calls{[] {
    try {
      ripList().entries.emplace_back();
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }};
  return calls;
}

namespace {

constexpr size_t kShortNameUnits = 63;
constexpr size_t kLongNameUnits = 127;

// A typed name becomes a file name as it stands, so it may not leave its
// folder, hide the file or hold characters that other tools mangle.
bool IsSafeFileName(std::u16string_view name)
{
  // front() needs a name that is not empty, which AskForName makes sure of first. "My Mix.2"
  // passes; ".mix" and "a/b" do not.
  if (name.front() == u'.') return false;
  for (char16_t unit : name) {
    if (unit == u'/' || unit < 32 || unit == 127) return false;
  }
  return true;
}

// Asks until the answer has 1 to maxUnits units (and, for a file name, is a
// safe one); nothing when the user cancels.
std::optional<std::u16string> AskForName(std::u16string_view prompt, std::u16string_view current, size_t maxUnits,
                                         bool fileName)
{
  // The limit also picks the message: 64 units typed against a limit of 63 bring up the short-name
  // text.
  const Text16* lengthText = maxUnits == kShortNameUnits ? kShortNameLengthText : kLongNameLengthText;
  for (;;) {
    // Each round offers the current name again, not the answer just refused.
    const Text16* answer = PromptForText(prompt, current);
    if (answer == nullptr) return std::nullopt;
    const std::u16string_view name = Text16View(answer);
    if (name.empty() || name.size() > maxUnits) {
      ShowMessage(nullptr, lengthText, 0);
    } else if (fileName && !IsSafeFileName(name)) {
      ShowMessage(nullptr, kBadFileNameText, 0);
    } else {
      return std::u16string(name);
    }
  }
}

std::u16string FileNameOf(const Text16* path)
{
  Text16 name[kPathNameCapacity];
  SplitPath(path, nullptr, nullptr, name, nullptr);
  return std::u16string(Text16View(name));
}

std::u16string FolderOf(const Text16* path)
{
  Text16 folder[kPathCapacity];
  SplitPath(path, nullptr, folder, nullptr, nullptr);
  return std::u16string(Text16View(folder));
}

// Removes a track that no entry took up again.
void DiscardNewTrack(int32_t track)
{
  // Worked out before the removal changes the store: with 5 tracks, track 4 counts as appended and
  // track 2 does not.
  const bool appended = track == trackStore().count - 1;
  if (trackStore().current == track) trackStore().current = -1;
  DocumentLockHold hold;
  WVRemoveTrack(static_cast<uint32_t>(track), appended ? 1 : 0);
}

// Appends an entry for the new Rip's track at the unique path; its index,
// or -1 when memory ran out.
int32_t AppendRipEntry(int32_t track, const Text16* ripPath)
{
  DocumentLockHold documentHold;
  RipListLockHold hold;
  if (!ripCreationCalls().AppendEntry()) return -1;
  const int32_t index = ripList().Count() - 1;
  InitRipListEntry(index);
  // Taken only after the append, which may move the entries in memory.
  RipListEntry& entry = ripList().entries[static_cast<size_t>(index)];
  Text16Copy(entry.path, kRipPathCapacity, ripPath);
  // The name comes from the unique path, not from what was typed, so entry, track and file agree
  // even when the path had to be altered.
  Text16CopyView(entry.name, kRipNameCapacity, FileNameOf(ripPath));
  Text16Copy(TrackAt(track)->name, kTrackNameCapacity, entry.name);
  entry.track = track;
  entry.lastUsed = ClockCentiseconds();
  return index;
}

// Puts a script's new entry right after the current one (unless a
// timeline holds the entries in place); answers where it is now.
int32_t MoveAfterCurrent(int32_t index)
{
  // With current 2 a new entry at 7 moves to 3; with current 6 it is already in place, and without
  // a current entry it stays at the end.
  const int32_t current = ripList().current;
  if (current < 0 || current + 1 >= index) return index;
  const uint32_t key = ripList().entries[static_cast<size_t>(index)].key;
  MoveRipListEntry(0, current + 1, index, true);
  // The key shows whether the move took place, so the answer is right even when the entry stayed
  // where it was.
  return ripList().entries[static_cast<size_t>(current + 1)].key == key ? current + 1 : index;
}

// After a new RipList was started: the pane at its top, the list and the
// status file saved, the pane laid out.
void StartNewRipList()
{
  ScrollMixesPaneToTop();
  SaveRipList(nullptr);
  WriteSessionState();
  document::panesHooks().LayoutMixesPane();
}

}  // namespace

int32_t CreateRip(const Text16* path, bool select, bool fromScript)
{
  // The name is asked before anything is locked: the polling task keeps
  // the Rippers' heartbeat going while the prompt is open.
  Text16 ripPath[kPathCapacity];
  if (path != nullptr && path[0] != 0) {
    UniqueRipPath(path, ripPath);
  } else {
    Text16 suggestion[kPathCapacity];
    UniqueRipPath(nullptr, suggestion);
    // A typed "Beat" becomes "Beat.rip" in the Rips folder and is then made unique. Cancelling
    // returns before a track or an entry exists.
    const std::optional<std::u16string> name = AskForName(u"Name Rip:", FileNameOf(suggestion), kShortNameUnits, true);
    if (!name) return -1;
    Text16 file[kPathCapacity];
    fb_swprintf(file, kPathCapacity, u"%s.rip", name->c_str());
    Text16 inFolder[kPathCapacity];
    UniqueRipPath(RipsFolderPath(inFolder, file), ripPath);
  }
  if (!MakeRoomForLoadedRip(nullptr)) return -1;
  int32_t track = -1;
  {
    DocumentLockHold hold;
    track = NewEmptyRipTrack();
  }
  if (track < 0) return -1;
  int32_t index = AppendRipEntry(track, ripPath);
  if (index < 0) {
    // The track was made first and has no entry to own it, so it is removed again. A script learns
    // of the failure by the -1 alone, without a message.
    DiscardNewTrack(track);
    if (!fromScript) ShowMessage(nullptr, kRipCreateMemoryText, 0);
    return -1;
  }
  // The move can change the index, so saving, selecting and notifying must all use the new one.
  if (fromScript) index = MoveAfterCurrent(index);
  SaveEntryRip(index);
  if (select) SelectMixesPaneItem(index, -1);
  if (!fromScript) ScrollMixesPaneToEntry(index, -1);
  SaveRipList(nullptr);
  document::scriptingHooks().NotifyScriptsRipInserted(index, -1);
  return index;
}

// A given path is both input and output: it receives the unique path, so its buffer must hold
// kPathCapacity units. Without one the name is asked before the open list is closed, so cancelling
// leaves that list as it was.
bool CreateRipList(Text16* path)
{
  Text16 target[kPathCapacity];
  if (path != nullptr) {
    if (!CloseRipList()) return false;
    UniqueRipListPath(path, target);
    Text16Copy(path, kPathCapacity, target);
  } else {
    Text16 suggestion[kPathCapacity];
    UniqueRipListPath(nullptr, suggestion);
    const std::optional<std::u16string> name =
        AskForName(u"Name RipList:", FileNameOf(suggestion), kShortNameUnits, true);
    if (!name || !CloseRipList()) return false;
    Text16 file[kPathCapacity];
    fb_swprintf(file, kPathCapacity, u"%s.riplist", name->c_str());
    Text16 inFolder[kPathCapacity];
    UniqueRipListPath(RipListsFolderPath(inFolder, file), target);
  }
  {
    RipListLockHold hold;
    Text16Copy(ripList().path, kRipPathCapacity, target);
  }
  StartNewRipList();
  return true;
}

bool RenameRipList()
{
  Text16 oldPath[kPathCapacity];
  {
    RipListLockHold hold;
    if (ripList().path[0] == 0) {
      DefaultRipListPath(oldPath);
    } else {
      Text16Copy(oldPath, kPathCapacity, ripList().path);
    }
  }
  const std::optional<std::u16string> name = AskForName(u"Name RipList:", FileNameOf(oldPath), kShortNameUnits, true);
  if (!name) return false;
  // An unchanged name counts as success, with no file touched and nothing saved.
  if (*name == FileNameOf(oldPath)) return true;
  Text16 newPath[kPathCapacity];
  UniqueRipPathIn(FolderOf(oldPath).c_str(), name->c_str(), u".riplist", -1, newPath);
  // The list takes the new path only after the file was renamed; on failure it goes on naming the
  // old file.
  if (RenameFile(oldPath, newPath) != nullptr) return false;
  {
    RipListLockHold hold;
    Text16Copy(ripList().path, kRipPathCapacity, newPath);
  }
  WriteSessionState();
  document::panesHooks().LayoutMixesPane();
  return true;
}

bool RenameRip(int32_t entry)
{
  Text16 oldPath[kPathCapacity];
  std::u16string oldName;
  {
    RipListLockHold hold;
    // Resolved before the prompt, so the rename stays with this index even if another entry
    // becomes current meanwhile.
    entry = ResolveRipListIndex(entry);
    if (entry < 0) return false;
    const RipListEntry& record = ripList().entries[static_cast<size_t>(entry)];
    Text16Copy(oldPath, kPathCapacity, record.path);
    oldName = Text16View(record.name);
  }
  const std::optional<std::u16string> name = AskForName(u"Name Rip:", oldName, kShortNameUnits, true);
  if (!name) return false;
  // A Rip never saved has no file to rename.
  Text16 newPath[kPathCapacity] = {};
  if (oldPath[0] != 0) {
    {
      RipListLockHold hold;
      UniqueRipPathIn(FolderOf(oldPath).c_str(), name->c_str(), u".rip", entry, newPath);
    }
    // Equal paths need no rename. A failed one returns before entry and track are touched, so they
    // keep the old name.
    if (!Text16Equal(oldPath, newPath) && RenameFile(oldPath, newPath) != nullptr) return false;
  }
  {
    DocumentLockHold documentHold;
    RipListLockHold hold;
    RipListEntry& record = ripList().entries[static_cast<size_t>(entry)];
    Text16Copy(record.path, kRipPathCapacity, newPath);
    // With a file the name follows the final path, which may differ from the typed one; without a
    // file the path stays empty and the typed name is used.
    Text16CopyView(record.name, kRipNameCapacity, newPath[0] != 0 ? FileNameOf(newPath) : *name);
    if (TrackRecord* track = record.IsLoaded() ? TrackAt(record.track) : nullptr) {
      Text16Copy(track->name, kTrackNameCapacity, record.name);
    }
  }
  SaveRipList(nullptr);
  UpdateWindowTitle();
  return true;
}

bool RenameRipCut(int32_t entry, int32_t k)
{
  std::u16string oldName;
  {
    RipListLockHold hold;
    entry = ResolveRipListIndex(entry);
    if (entry < 0) return false;
    const RipListEntry& record = ripList().entries[static_cast<size_t>(entry)];
    // currentRipCut counts from 1, with 0 for the whole Rip: 3 gives k = 2, while 0 gives -1 and
    // is refused below.
    if (k == -1) k = record.currentRipCut - 1;
    if (k < 0 || k >= record.RipCutCount()) return false;
    oldName = Text16View(record.ripCuts[static_cast<size_t>(k)].name);
  }
  // This name does not become a file name, so it may be longer and may hold a slash or start with
  // a dot.
  const std::optional<std::u16string> name = AskForName(u"Name RipCut:", oldName, kLongNameUnits, false);
  if (!name) return false;
  {
    DocumentLockHold documentHold;
    RipListLockHold hold;
    // Looked up and range-checked again, because the list may have changed while the prompt was
    // open.
    RipListEntry* record = RipListEntryAt(entry);
    if (record == nullptr || k >= record->RipCutCount()) return false;
    RipCutEntry& cut = record->ripCuts[static_cast<size_t>(k)];
    Text16CopyView(cut.name, kRipNameCapacity, *name);
    if (TrackRecord* track = cut.track >= 0 ? TrackAt(cut.track) : nullptr) {
      Text16Copy(track->name, kTrackNameCapacity, cut.name);
    }
    // No file is renamed here; the entry is marked as modified instead.
    SetRipListEntryModified(entry, 1);
  }
  SaveRipList(nullptr);
  UpdateWindowTitle();
  return true;
}

// Drops percent signs and backslashes, so "100% Mix" becomes "100 Mix"; the limit of 127 counts
// only units that are kept. A null text leaves the track's name alone and just copies it to the
// entry. Answers the entry's track, or -1 without an entry; it saves nothing and leaves the path
// unchanged.
int32_t SetCurrentRipName(const Text16* text)
{
  DocumentLockHold documentHold;
  RipListLockHold hold;
  RipListEntry* entry = RipListEntryAt(-1);
  if (entry == nullptr) return -1;
  TrackRecord* track = TrackAt(-1);
  if (text != nullptr && track != nullptr) {
    std::u16string kept;
    for (char16_t unit : Text16View(text)) {
      if (unit != u'%' && unit != u'\\' && kept.size() < kLongNameUnits) kept.push_back(unit);
    }
    Text16CopyView(track->name, kTrackNameCapacity, kept);
  }
  if (track != nullptr) Text16Copy(entry->name, kRipNameCapacity, track->name);
  return entry->track;
}
