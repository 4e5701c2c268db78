#include "document/rip_entry_loading.h"

#include <optional>
#include <vector>

#include "document/document_lock_hold.h"
#include "document/editing_hooks.h"
#include "document/note_list.h"
#include "document/notes_hooks.h"
#include "document/panes_hooks.h"
#include "document/rip_file.h"
#include "document/rip_list.h"
#include "document/rip_saving.h"
#include "document/track_store.h"
#include "document/undo_store.h"
#include "platform/alerts.h"
#include "platform/clocks.h"

namespace {

// The keys of a Rip and its RipCuts, the Rip's first.
std::vector<uint32_t> ItemKeys(const RipListEntry& entry)
{
  std::vector<uint32_t> keys{entry.key};
  for (const RipCutEntry& ripCut : entry.ripCuts) keys.push_back(ripCut.key);
  return keys;
}

// What the scripts left of their edits of the Rip and its RipCuts is
// settled, and their undo files are closed.
void SettleItemsBeforeUnload(const RipListEntry& entry)
{
  const std::vector<uint32_t> keys = ItemKeys(entry);
  document::EditingHooks& editing = document::editingHooks();
  for (uint32_t key : keys) editing.ReleaseRememberedNotes(key);
  for (uint32_t key : keys) {
    editing.ApplyPendingNoteChanges(key);
    editing.TrimBarLinesAfterEdits(key);
  }
  for (uint32_t key : keys) CloseUndoFiles(key);
}

// While the timeline plays, the polling task loads the Rips it needs
// without waiting for the document lock, as the Rip file reader does.
bool TakesDocumentLock() { return !document::panesHooks().IsTimelineActive(); }

// Removes a loaded item's track from the document; it stops being current.
void RemoveLoadedTrack(int32_t& track)
{
  if (trackStore().current == track) trackStore().current = -1;
  document::editingHooks().RemoveTrack(track, false, 0, TakesDocumentLock());
  track = -1;
}

// Removes the tracks a load read (the Rip's and its RipCuts') for an entry
// that went while its file was read.
void RemoveTracksRead(int32_t ripTrack)
{
  // The last first, so that a removal that closes up the store moves none
  // of the tracks still to go.
  std::vector<int32_t> tracks = RipCutTracksOf(ripTrack);
  tracks.insert(tracks.begin(), ripTrack);
  for (auto track = tracks.rbegin(); track != tracks.rend(); ++track) RemoveLoadedTrack(*track);
}

// Whether the entry holds the current track (as its Rip or a RipCut).
bool HoldsCurrentTrack(int32_t index)
{
  int32_t entry = -1;
  int32_t ripCut = -1;
  FindRipListItemOfTrack(-1, &entry, &ripCut);
  return entry == index;
}

// The entry with the Rip key, or -1.
int32_t EntryWithKey(uint32_t key)
{
  int32_t index = -1;
  int32_t ripCut = -1;
  FindRipByKey(key, &index, &ripCut);
  return ripCut < 0 ? index : -1;
}

// The loaded entry used longest ago that may be unloaded, or -1.
int32_t LeastRecentlyUsedEntry(const void* keepBlock)
{
  const RipList& list = ripList();
  int32_t victim = -1;
  for (int32_t i = 0; i < list.Count(); ++i) {
    const RipListEntry& entry = list.entries[i];
    if (!entry.IsLoaded() || HoldsCurrentTrack(i) || document::panesHooks().MustStayLoaded(i, keepBlock)) continue;
    if (victim < 0 || entry.lastUsed < list.entries[victim].lastUsed) victim = i;
  }
  return victim;
}

}  // namespace

bool OpenEntryRipFile(int32_t index)
{
  if (!ripList().IsValid(index) || ripList().entries[index].path[0] == 0) return false;
  Text16 path[kRipPathCapacity];
  Text16Copy(path, kRipPathCapacity, ripList().entries[index].path);
  return OpenRipFile(path, false, false, false, false, index, -1, false) >= 0;
}

int32_t CountLoadedEntries()
{
  int32_t loaded = 0;
  for (const RipListEntry& entry : ripList().entries) loaded += entry.IsLoaded() ? 1 : 0;
  return loaded;
}

bool MakeRoomForLoadedRip(const void* keepBlock)
{
  RipListDocumentHold hold;
  while (CountLoadedEntries() >= kMaxLoadedRips) {
    const int32_t victim = LeastRecentlyUsedEntry(keepBlock);
    if (victim < 0 || !UnloadRipListEntry(victim, false)) return false;
  }
  return true;
}

bool EnsureRipListEntryLoaded(int32_t entry, const void* keepBlock)
{
  uint32_t key = 0;
  {
    RipListLockHold hold;
    if (!ripList().IsValid(entry)) return false;
    if (ripList().entries[entry].IsLoaded()) return true;
    key = ripList().entries[entry].key;
  }
  if (!MakeRoomForLoadedRip(keepBlock) || !LoadRipListEntry(EntryWithKey(key), false)) return false;
  // The list may have changed while the file was read.
  RipListLockHold hold;
  const int32_t loaded = EntryWithKey(key);
  if (loaded < 0) return false;
  AttachNoteListsToEntry(loaded);
  return true;
}

bool LoadRipListEntry(int32_t entry, bool markModified)
{
  Text16 path[kRipPathCapacity];
  uint32_t key = 0;
  bool loadedBefore = false;
  {
    RipListLockHold hold;
    if (!ripList().IsValid(entry)) return false;
    const RipListEntry& record = ripList().entries[entry];
    Text16Copy(path, kRipPathCapacity, record.path);
    key = record.key;
    loadedBefore = record.loadCount > 0;
  }
  // Note ids are kept for a Rip loaded before: its undo steps name them.
  // The file is read without the RipList lock, so the polling task may take
  // entries out of the list meanwhile: the entry is found again by its key.
  const int32_t track = OpenRipFile(path, false, false, false, true, -1, -1, loadedBefore);
  if (track < 0) return false;

  std::optional<DocumentLockHold> documentHold;
  if (TakesDocumentLock()) documentHold.emplace();
  RipListLockHold hold;
  const int32_t index = EntryWithKey(key);
  if (index < 0) {
    RemoveTracksRead(track);
    return false;
  }
  RipListEntry& record = ripList().entries[index];
  record.track = track;
  ++record.loadCount;
  SetRipListEntryModified(index, markModified ? 1 : 0);
  SyncRipCutsWithTracks(index);
  document::notesHooks().AddBuiltinInstrumentsToTrack(track);
  Text16Copy(TrackAt(track)->name, kTrackNameCapacity, record.name);
  record.lastUsed = ClockCentiseconds();
  return true;
}

bool UnloadRipListEntry(int32_t entry, bool scriptNotice)
{
  RipListDocumentHold hold;
  const int32_t index = ResolveRipListIndex(entry);
  if (index < 0) return false;
  RipListEntry& record = ripList().entries[index];
  if (!record.IsLoaded()) return true;

  SettleItemsBeforeUnload(record);
  if (IsRipListEntryModified(index) && !SaveEntryRip(index)) {
    // Unloading would throw the edits away: the Rip stays loaded, modified.
    ShowMessageById(0, "ER_SBripkeptloaded", record.name);
    return false;
  }
  RemoveLoadedTrack(record.track);
  InvalidateRipScriptObjects(index, -1, scriptNotice);
  for (RipCutEntry& ripCut : record.ripCuts) {
    if (ripCut.track != -1) RemoveLoadedTrack(ripCut.track);
  }
  if (ripList().current == index) ripList().current = -1;
  return true;
}
