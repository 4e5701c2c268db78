/*
 * Keeps the ordered list of Rips and their RipCuts: adding, moving and removing entries, finding
 * them by key or track, and tracking the modified flag and saved selections. Everything works on
 * the one RipList behind ripList(), guarded by RipListLock, with the state lock and the
 * DocumentLock added for wider changes. Indexes shift whenever the list changes, so code that must
 * find an item again later goes by its key. Before a loaded entry leaves the list, its tracks,
 * undo histories and script objects are dealt with; only then is the element erased and the mixes
 * pane told.
 */
#include "document/rip_list.h"

#include <algorithm>
#include <climits>
#include <new>
#include <vector>

#include "document/editing_hooks.h"
#include "document/interaction_hooks.h"
#include "document/panes_hooks.h"
#include "document/rip_entry_loading.h"
#include "document/rip_list_file.h"
#include "document/rip_saving.h"
#include "document/ripper_queue.h"
#include "document/scripting_hooks.h"
#include "document/track_store.h"
#include "document/undo_store.h"
#include "platform/alerts.h"
#include "platform/file_ops.h"
#include "platform/folders.h"
#include "platform/locks.h"
#include "platform/text_compare.h"

namespace {

bool IsRipFileExtension(const Text16* extension)
{
  return CompareTextNoCase(extension, u".rip") == 0 || CompareTextNoCase(extension, u".kws") == 0;
}

// The entry with the path (compared without case), or -1.
int32_t FindEntryWithPath(const Text16* path)
{
  // A linear scan that answers the first match; AddEntryUnderLock uses it to avoid a second entry
  // for the same Rip file.
  const RipList& list = ripList();
  for (int32_t i = 0; i < list.Count(); ++i) {
    if (CompareTextNoCase(list.entries[i].path, path) == 0) return i;
  }
  return -1;
}

// Removes the track of a Rip or RipCut that goes; it stops being current.
void RemoveTrackOfItem(int32_t& track)
{
  // The current track is tested first, while the number is still known; the reference is set to -1
  // at the end, so the record then reads as not loaded.
  if (trackStore().current == track) trackStore().current = -1;
  document::editingHooks().RemoveTrack(track, false, 0, true);
  track = -1;
}

// Before a loaded item's track goes: a pending removal of it is cancelled
// and its undo history cleared.
void ForgetTrackHistory(int32_t track)
{
  // Must run while the track number is still valid, so before RemoveTrackOfItem sets it to -1. A
  // pending removal left in place would go on naming a track whose item is gone.
  if (removedTrackStop().track == track) removedTrackStop() = {};
  ClearUndoFolder(track);
}

// The tracks and keys of a loaded Rip and its loaded RipCuts.
std::vector<int32_t> LoadedTracksOf(const RipListEntry& entry)
{
  // The entry must be loaded, since its own track goes in unchecked. RipCuts are loaded one by
  // one, so those still at -1 are left out.
  std::vector<int32_t> tracks{entry.track};
  for (const RipCutEntry& ripCut : entry.ripCuts) {
    if (ripCut.track != -1) tracks.push_back(ripCut.track);
  }
  return tracks;
}

std::vector<uint32_t> LoadedKeysOf(const RipListEntry& entry)
{
  // Same selection as LoadedTracksOf, but by key: the keys still name the undo histories once the
  // tracks are gone.
  std::vector<uint32_t> keys{entry.key};
  for (const RipCutEntry& ripCut : entry.ripCuts) {
    if (ripCut.track != -1) keys.push_back(ripCut.key);
  }
  return keys;
}

// After a removed entry's Rip was unloaded: a pending removal of one of its
// former tracks is cancelled and the undo histories of its keys are cleared.
void ForgetUnloadedHistories(const std::vector<int32_t>& tracks, const std::vector<uint32_t>& keys)
{
  if (std::find(tracks.begin(), tracks.end(), removedTrackStop().track) != tracks.end()) removedTrackStop() = {};
  for (uint32_t key : keys) ClearUndoHistory(key);
}

// Takes the entry out of the list; the current entry, the mixes pane and
// the timeline follow.
// Whether the entry's Rip or one of its RipCuts is loaded in the track.
bool HoldsTrack(const RipListEntry& entry, int32_t track)
{
  // Items that are not loaded hold -1, so without this test a track of -1 would match every one of
  // them.
  if (track < 0) return false;
  if (entry.track == track) return true;
  return std::any_of(entry.ripCuts.begin(), entry.ripCuts.end(),
                     [track](const RipCutEntry& ripCut) { return ripCut.track == track; });
}

// Call this last, under the RipList locks, when nothing needs the index any more: every later
// entry moves down by one, and pointers or references to the erased entry and those after it
// become invalid.
void EraseEntry(int32_t index)
{
  RipList& list = ripList();
  // The current index must keep naming the same entry. With current 4, erasing entry 2 makes it 3,
  // erasing entry 6 leaves it 4, and erasing entry 4 itself leaves no current entry.
  if (index == list.current) {
    list.current = -1;
  } else if (index < list.current) {
    --list.current;
  }
  list.entries.erase(list.entries.begin() + index);
  document::panesHooks().RipListEntryRemoved(index);
  document::panesHooks().ScrollMixesPane(0, true, false);
}

}  // namespace

RipList& ripList()
{
  // A function-local static is initialised once even when several threads arrive together. As the
  // object is never deleted, threads still running at process exit can go on using it.
  static RipList* list = new RipList;
  return *list;
}

int32_t ResolveRipListIndex(int32_t index)
{
  const RipList& list = ripList();
  // Without a current entry, list.current is itself -1, so the test below turns "the current one"
  // into the invalid answer too.
  if (index == -1) index = list.current;
  return list.IsValid(index) ? index : -1;
}

// The pointer leads into the vector's storage. Adding, moving or removing entries can leave it
// dangling or make it name another Rip, so don't keep it across such a call or beyond the lock.
RipListEntry* RipListEntryAt(int32_t index)
{
  const int32_t resolved = ResolveRipListIndex(index);
  return resolved < 0 ? nullptr : &ripList().entries[resolved];
}

uint32_t NextRipKey()
{
  RipList& list = ripList();
  // The counter is unsigned and wraps round to 0 after the largest value; the loop steps over the
  // two reserved values whenever it meets them.
  uint32_t key = list.keyCounter++;
  while (key == 0 || key == kNoRipKey) key = list.keyCounter++;
  return key;
}

// --- Locks -------------------------------------------------------------------

void LockRipList()
{
  // The document holds go back before any waiting starts. The state lock comes first in the lock
  // order, so waiting for it while holding the document could deadlock with a thread that takes
  // them in order.
  StashThreadLocks();
  LockMutexTimed(&RipListStateLock, kWaitForever);
  LockMutexTimed(&RipListLock, kWaitForever);
}

void UnlockRipList()
{
  UnlockMutex(&RipListLock);
  UnlockMutex(&RipListStateLock);
  // Restored only after both locks are free: taking the document back while holding RipListLock
  // would reverse the lock order.
  RestoreThreadLocks();
}

uint32_t TryLockRipListState(int32_t timeoutMs)
{
  StashThreadLocks();
  const uint32_t result = LockMutexTimed(&RipListStateLock, timeoutMs);
  // Only a time-out undoes the stash. After any other result the caller must finish with
  // UnlockRipListState, which restores the holds.
  if (result == kLockTimedOut) RestoreThreadLocks();
  return result;
}

void UnlockRipListState()
{
  UnlockMutex(&RipListStateLock);
  RestoreThreadLocks();
}

// The caller may hold the document (the lock order allows the RipListLock
// after it) but must not wait holding the interpreter lock, which a thread
// that holds the RipListLock may need for a script notification.
RipListLockHold::RipListLockHold() { LockMutexWithoutInterpreter(&RipListLock, kWaitForever); }
RipListLockHold::~RipListLockHold() { UnlockMutex(&RipListLock); }

// The three waits follow the one lock order, with the thread's own document holds handed back
// first. Changing their sequence risks a deadlock with threads that keep to it.
RipListDocumentHold::RipListDocumentHold()
{
  StashThreadLocks();
  LockMutexTimed(&RipListStateLock, kWaitForever);
  LockMutexTimed(&DocumentLock, kWaitForever);
  LockMutexTimed(&RipListLock, kWaitForever);
}

RipListDocumentHold::~RipListDocumentHold()
{
  UnlockMutex(&RipListLock);
  UnlockMutex(&DocumentLock);
  UnlockMutex(&RipListStateLock);
  RestoreThreadLocks();
}

// --- Entries -----------------------------------------------------------------

void InitRipListEntry(int32_t index)
{
  RipList& list = ripList();
  if (!list.IsValid(index)) return;
  RipListEntry& entry = list.entries[index];
  // Assigning a fresh value also frees the old RipCuts. The new key means that whatever still
  // remembers the old one no longer finds this entry.
  entry = RipListEntry{};
  entry.key = NextRipKey();
}

void ClearRipList()
{
  RipListLocksHold hold;
  RipList& list = ripList();
  // Swapping with an empty temporary releases the vector's memory; clear() would keep its
  // capacity.
  std::vector<RipListEntry>().swap(list.entries);
  list.current = -1;
  trackStore().current = -1;
  document::panesHooks().ResetRipListReferences();
}

namespace {

// AddRipListEntry under RipListLock; select tells whether the new entry is
// to be selected.
int32_t AddEntryUnderLock(const Text16* path, bool queued, bool insertAfterCurrent, bool quiet, bool& select)
{
  // MoveRipListEntry takes the same lock again further down, so this code relies on RipListLock
  // being re-entrant for the thread that holds it.
  RipListLockHold hold;
  RipList& list = ripList();
  Text16 folder[kPathCapacity];
  Text16 name[kPathNameCapacity];
  Text16 extension[kPathCapacity];
  SplitPath(path, nullptr, folder, name, extension);
  const bool hasFolder = folder[0] != 0;
  // A bare name is never taken as a Rip file, even when it ends in ".rip"; it becomes a new Rip
  // without a path.
  const bool ripFile = hasFolder && IsRipFileExtension(extension);

  // Queued additions skip the search, so the same path may be queued more than once or while it is
  // already in the list.
  if (ripFile && !queued) {
    const int32_t existing = FindEntryWithPath(path);
    if (existing >= 0) {
      if (!quiet) document::panesHooks().ScrollMixesPaneToEntry(existing, -1);
      return existing;
    }
  }

  // When emplace_back runs out of memory the list stays as it was, so nothing has to be undone
  // before answering -1.
  try {
    list.entries.emplace_back();
  } catch (const std::bad_alloc&) {
    if (!quiet) ShowMessage(nullptr, kRipMemoryText, 0);
    return -1;
  }
  int32_t index = list.Count() - 1;
  InitRipListEntry(index);
  if (list.current >= 0 && insertAfterCurrent) {
    const int32_t target = std::min(list.current + 1, index);
    MoveRipListEntry(0, target, index, false);
    index = target;
  }

  RipListEntry& entry = list.entries[index];
  if (hasFolder) Text16Copy(entry.path, kRipPathCapacity, path);
  Text16Copy(entry.name, kRipNameCapacity, name);
  if (ripFile && !queued) {
    entry.state = kRipStateRipped;
    // Only noted here, because selecting needs the DocumentLock, which must not be waited for
    // under RipListLock. An entry is selected when nothing was current or when it was placed after
    // the current one.
    select = !quiet && (list.current < 0 || insertAfterCurrent);
    OpenEntryRipFile(index);
  } else {
    // A path that is not a Rip file, or any queued path with a folder, waits to be ripped. A bare
    // name has nothing to rip and counts as ripped at once.
    entry.state = hasFolder ? kRipStatePending : kRipStateRipped;
  }

  if (!quiet) document::panesHooks().ScrollMixesPaneToEntry(index, -1);
  if (!queued) SaveRipList(nullptr);
  document::scriptingHooks().NotifyScriptsRipInserted(index, -1);
  return index;
}

}  // namespace

int32_t AddRipListEntry(const Text16* path, bool queued, bool insertAfterCurrent, bool quiet)
{
  bool select = false;
  const int32_t index = AddEntryUnderLock(path, queued, insertAfterCurrent, quiet, select);
  // The selection takes the DocumentLock, which comes before RipListLock;
  // the entry is found again by its key in case the list changed meanwhile.
  if (!select) return index;
  // Stays 0 when the index is no longer valid. FindRipByKey never finds key 0, so nothing is
  // selected in that case.
  uint32_t key = 0;
  {
    RipListLockHold hold;
    if (ripList().IsValid(index)) key = ripList().entries[index].key;
  }
  int32_t entry = -1;
  int32_t ripCut = -1;
  FindRipByKey(key, &entry, &ripCut);
  if (entry >= 0) document::panesHooks().SelectMixesPaneItem(entry, 0);
  return index;
}

// Three cases: a loaded entry is unloaded with its changes saved, a loaded entry is discarded
// together with its tracks, or an entry that is not loaded just has its script objects
// invalidated. All three end in EraseEntry.
bool RemoveRipListEntry(int32_t index, bool deleteTracks, bool alsoFromQueue)
{
  RipListDocumentHold hold;
  RipList& list = ripList();
  index = ResolveRipListIndex(index);
  if (index < 0) return false;
  RipListEntry& entry = list.entries[index];
  if (entry.IsLoaded() && !deleteTracks) {
    // Unloading saves a modified Rip first; when that fails the entry stays
    // as it is, loaded, modified and with its undo histories.
    const std::vector<int32_t> tracks = LoadedTracksOf(entry);
    // Tracks and keys are noted before unloading, because afterwards the entry can no longer tell
    // which of its items were loaded. The histories are cleared only once the unload has
    // succeeded.
    const std::vector<uint32_t> keys = LoadedKeysOf(entry);
    if (!UnloadRipListEntry(index, true)) return false;
    ForgetUnloadedHistories(tracks, keys);
  } else if (entry.IsLoaded()) {
    // The scripts let go of the Rip and its RipCuts while their tracks are
    // still there; the saved selections and undo histories go with them.
    InvalidateRipScriptObjects(index, -1, true);
    // Selections and histories are reached through the track numbers, so both go for the Rip and
    // each loaded RipCut before the first track is removed.
    ReleaseRipSelection(index);
    ForgetTrackHistory(entry.track);
    for (int32_t k = 0; k < entry.RipCutCount(); ++k) {
      if (entry.ripCuts[k].track == -1) continue;
      ReleaseRipCutSelection(index, k);
      ForgetTrackHistory(entry.ripCuts[k].track);
    }
    RemoveTrackOfItem(entry.track);
    for (RipCutEntry& ripCut : entry.ripCuts) {
      if (ripCut.track != -1) RemoveTrackOfItem(ripCut.track);
    }
  } else {
    InvalidateRipScriptObjects(index, -1, true);
  }
  // Must come before EraseEntry, after which the index names the next entry or none.
  if (alsoFromQueue) RemoveQueueItemOfEntry(index);
  EraseEntry(index);
  return true;
}

bool DropUnloadedRipListEntry(int32_t index)
{
  RipListLocksHold hold;
  // A loaded entry is refused because removing its tracks changes the document, and the
  // DocumentLock is not held here.
  if (!ripList().IsValid(index) || ripList().entries[index].IsLoaded()) return false;
  InvalidateRipScriptObjects(index, -1, true);
  EraseEntry(index);
  return true;
}

void InvalidateRipScriptObjects(int32_t index, int32_t ripCut, bool removed)
{
  RipListEntry* entry = ripList().IsValid(index) ? &ripList().entries[index] : nullptr;
  if (entry == nullptr) return;
  // k is the RipCut's position, or -1 for the Rip itself. With removed the item is named by index,
  // so this must run while the entry is still in the list.
  const auto invalidate = [&](int32_t k) {
    if (removed) {
      document::scriptingHooks().NotifyScriptsRipRemoved(index, k);
      DeleteNoteListsOfRip(index, k);
    } else {
      document::scriptingHooks().DetachRipObject(k < 0 ? entry->key : entry->ripCuts[k].key);
    }
  };
  if (ripCut >= 0) {
    if (ripCut >= entry->RipCutCount()) return;
    invalidate(ripCut);
  } else {
    // A Rip with three RipCuts is handled in the order 2, 1, 0, then -1 for the Rip.
    for (int32_t k = entry->RipCutCount() - 1; k >= 0; --k) invalidate(k);
    invalidate(-1);
  }
  if (!removed) DetachNoteListsFromEntry(index);
}

void DropMissingRippedEntries()
{
  RipListDocumentHold hold;
  RipList& list = ripList();
  // Runs from the end because each removal moves the later entries down; going forwards, the entry
  // after a removed one would be skipped. An entry that cannot be unloaded stays, and the loop
  // goes on.
  for (int32_t i = list.Count() - 1; i >= 0; --i) {
    const RipListEntry& entry = list.entries[i];
    if (IsRippedState(entry.state) && PathIsMissing(entry.path)) RemoveRipListEntry(i, false, false);
  }
}

void MoveRipListEntry(int32_t dy, int32_t target, int32_t source, bool scroll)
{
  RipListLockHold hold;
  RipList& list = ripList();
  // Rows are 22 high and the division rounds towards zero. From start entry 5, a dy of 50 gives 5
  // - 2 = 3, a dy of -50 gives 7, and anything under 22 either way stays at 5.
  if (target == -1) target = document::panesHooks().ReorderDragStartEntry() - dy / 22;
  const int32_t from = ResolveRipListIndex(source);
  if (from < 0) return;
  // A valid source proves that the list is not empty, so the upper bound is at least 0; std::clamp
  // is undefined when its bounds are reversed.
  target = std::clamp(target, 0, list.Count() - 1);
  // The lower position is tested because every entry from there up to the higher one changes its
  // index.
  if (target == from || document::panesHooks().IsEntryInTimeline(std::min(from, target), true)) return;

  MoveListElement(list.entries, from, target);
  // Moving entry 1 to 3 shifts entries 2 and 3 down by one: a current entry of 2 becomes 1, a
  // current entry of 1 becomes 3, and a current entry of 0 or 4 stays.
  if (list.current >= 0) list.current = PositionAfterMove(list.current, from, target);
  document::panesHooks().RipListEntryMoved(from, target);
  if (scroll) document::panesHooks().ScrollMixesPaneToEntry(target, 0);
}

// --- Items -------------------------------------------------------------------

void SetRipListItemInfo(int32_t entry, int32_t column, int32_t startKey, int32_t endKey, const Text16* name,
                        int32_t tagMask, float length)
{
  RipListEntry* record = ripList().IsValid(entry) ? &ripList().entries[entry] : nullptr;
  if (record == nullptr) return;
  const bool hasName = name != nullptr && name[0] != 0;
  if (column < 0) {
    record->length = length;
    record->startKey = static_cast<uint32_t>(startKey);
    record->endKey = static_cast<uint32_t>(endKey);
    // A name the entry already has wins over the one from the file; for a RipCut, below, the
    // file's name replaces it.
    if (record->name[0] == 0 && hasName) Text16Copy(record->name, kRipNameCapacity, name);
    return;
  }
  if (column >= record->RipCutCount()) return;
  RipCutEntry& ripCut = record->ripCuts[column];
  ripCut.length = length;
  ripCut.musicalKey = static_cast<uint32_t>(startKey);
  if (hasName) Text16Copy(ripCut.name, kRipNameCapacity, name);
  ripCut.tagMask = static_cast<uint32_t>(tagMask);
}

uint16_t SetRipListEntryModified(int32_t entry, uint8_t set)
{
  RipListEntry* record = RipListEntryAt(entry);
  if (record == nullptr) return 0;
  const uint16_t before = record->flags;
  record->flags &= static_cast<uint16_t>(~kRipEntryModified);
  // An entry that is not loaded can only be cleared, never marked. Flags of 0x04 become 0x05 for a
  // loaded entry and stay 0x04 otherwise.
  if (set != 0 && record->IsLoaded()) record->flags |= kRipEntryModified;
  // The title marks the Rip shown while it has changes not saved.
  if (record->flags != before && HoldsTrack(*record, trackStore().current)) {
    document::interactionHooks().UpdateWindowTitle();
  }
  return record->flags;
}

bool IsRipListEntryModified(int32_t entry)
{
  const RipListEntry* record = RipListEntryAt(entry);
  return record != nullptr && record->IsLoaded() && (record->flags & kRipEntryModified) != 0;
}

void SetTrackModified(int32_t track, uint8_t modified)
{
  // Held across both the lookup and the change, so the index found still names the same entry when
  // its flag is set.
  RipListLockHold hold;
  int32_t index = -1;
  int32_t ripCut = -1;
  FindRipListItemOfTrack(track, &index, &ripCut);
  if (index >= 0) SetRipListEntryModified(index, modified);
}

// --- Lookups -----------------------------------------------------------------

int32_t FindRipByKey(uint32_t key, int32_t* index, int32_t* ripCut)
{
  RipListLockHold hold;
  *index = -1;
  *ripCut = -1;
  // Both outputs are already -1 here, so callers may test either the answer or *index.
  if (key == 0 || key == kNoRipKey) return -1;
  const RipList& list = ripList();
  for (int32_t i = 0; i < list.Count(); ++i) {
    const RipListEntry& entry = list.entries[i];
    if (entry.key == key) {
      *index = i;
      return i;
    }
    // Keys are unique across Rips and RipCuts, so the first match is the only one and the search
    // can stop there.
    for (int32_t k = 0; k < entry.RipCutCount(); ++k) {
      if (entry.ripCuts[k].key == key) {
        *index = i;
        *ripCut = k;
        return i;
      }
    }
  }
  return -1;
}

void FindRipListItemOfTrack(int32_t track, int32_t* index, int32_t* ripCut)
{
  RipListLockHold hold;
  *index = -1;
  *ripCut = -1;
  if (track < 0) track = trackStore().current;
  // With no current track the number is still negative and would match the first entry that is not
  // loaded.
  if (track < 0) return;
  const RipList& list = ripList();
  for (int32_t i = 0; i < list.Count(); ++i) {
    const RipListEntry& entry = list.entries[i];
    if (entry.track == track) {
      *index = i;
      return;
    }
    for (int32_t k = 0; k < entry.RipCutCount(); ++k) {
      if (entry.ripCuts[k].track == track) {
        *index = i;
        *ripCut = k;
        return;
      }
    }
  }
}

int32_t TrackOfRipKey(uint32_t key)
{
  RipListLockHold hold;
  int32_t index = -1;
  int32_t ripCut = -1;
  if (FindRipByKey(key, &index, &ripCut) < 0) return -1;
  const RipListEntry& entry = ripList().entries[index];
  // An item that is found but not loaded has track -1, so callers cannot tell it from an unknown
  // key.
  return ripCut < 0 ? entry.track : entry.ripCuts[ripCut].track;
}

void ResolveRipKeyTrack(uint32_t key, int32_t* track)
{
  if (*track != INT_MAX) return;
  int32_t index = -1;
  int32_t ripCut = -1;
  if (FindRipByKey(key, &index, &ripCut) < 0 || !EnsureRipListEntryLoaded(index)) return;
  // Looked up again by key, since the track number exists only after loading. It can still be -1
  // for a RipCut that has no track although its entry is loaded; *track then keeps INT_MAX.
  const int32_t loaded = TrackOfRipKey(key);
  if (loaded >= 0) *track = loaded;
}

uint32_t CurrentRipKey()
{
  RipListLockHold hold;
  RipListEntry* entry = RipListEntryAt(-1);
  if (entry == nullptr || trackStore().current < 0) return kNoRipKey;
  const RipCutEntry* ripCut = CurrentRipCutOf(*entry);
  return ripCut != nullptr ? ripCut->key : entry->key;
}

// A negative track stands for the current one, as in FindRipListItemOfTrack.
uint32_t TrackRipKey(int32_t track)
{
  RipListLockHold hold;
  int32_t index = -1;
  int32_t ripCut = -1;
  FindRipListItemOfTrack(track, &index, &ripCut);
  if (index < 0) return kNoRipKey;
  const RipListEntry& entry = ripList().entries[index];
  return ripCut < 0 ? entry.key : entry.ripCuts[ripCut].key;
}

const Text16* RipNameOfKey(uint32_t key)
{
  int32_t index = -1;
  int32_t ripCut = -1;
  if (FindRipByKey(key, &index, &ripCut) < 0) return u"";
  const RipListEntry& entry = ripList().entries[index];
  return ripCut < 0 ? entry.name : entry.ripCuts[ripCut].name;
}

const Text16* RipPathOfKey(uint32_t key)
{
  // One buffer per thread: the next call on the same thread overwrites the text, so copy it if two
  // paths are needed at once.
  thread_local Text16 path[kPathCapacity];
  path[0] = 0;
  int32_t index = -1;
  int32_t ripCut = -1;
  if (FindRipByKey(key, &index, &ripCut) < 0) return path;
  const RipListEntry& entry = ripList().entries[index];
  // Only an absolute path is used as it is. An entry named "Take" with an empty path answers
  // "Take.rip" in the Rips folder.
  if (entry.path[0] == u'/') return Text16Copy(path, kPathCapacity, entry.path);
  Text16 fileName[kPathCapacity];
  Text16Copy(fileName, kPathCapacity, entry.name);
  Text16Append(fileName, kPathCapacity, u".rip");
  return RipsFolderPath(path, fileName);
}

// The answer points into the entry or its RipCut vector, so it holds only until entries or RipCuts
// are added, moved or removed.
UndoRingPtr* TrackUndoRing(int32_t track)
{
  int32_t index = -1;
  int32_t ripCut = -1;
  FindRipListItemOfTrack(track, &index, &ripCut);
  if (index < 0) return nullptr;
  RipListEntry& entry = ripList().entries[index];
  return ripCut < 0 ? &entry.undoRing : &entry.ripCuts[ripCut].undoRing;
}

bool IsRipHeldByScript(int32_t track)
{
  const uint32_t key = TrackRipKey(track);
  // A track that no entry holds gives kNoRipKey, which is answered false without asking the
  // scripts.
  return key != kNoRipKey && document::scriptingHooks().IsRipKeyHeldByRunningScript(key);
}

// --- The current entry -------------------------------------------------------

RipCutEntry* CurrentRipCutOf(RipListEntry& entry)
{
  // The number is 1-based: 2 means ripCuts[1], and 0 means the Rip itself. The upper test catches
  // a number left over from a longer RipCut list.
  if (entry.currentRipCut < 1 || entry.currentRipCut > entry.RipCutCount()) return nullptr;
  return &entry.ripCuts[entry.currentRipCut - 1];
}

bool CanEditCurrentRip()
{
  const RipListEntry* entry = RipListEntryAt(-1);
  return entry != nullptr && ResolveTrack(-1) >= 0 && entry->IsLoaded();
}

float CurrentRipCueTime()
{
  RipListEntry* entry = RipListEntryAt(-1);
  if (entry == nullptr) return -1.0f;
  const RipCutEntry* ripCut = CurrentRipCutOf(*entry);
  return ripCut != nullptr ? ripCut->cueTime : entry->cueTime;
}

float SetCurrentRipCueTime(float time)
{
  RipListEntry* entry = RipListEntryAt(-1);
  if (entry == nullptr) return time;
  RipCutEntry* ripCut = CurrentRipCutOf(*entry);
  (ripCut != nullptr ? ripCut->cueTime : entry->cueTime) = time;
  return time;
}

// --- Marks and names ---------------------------------------------------------

bool IsHashNamedEntry(int32_t index)
{
  const RipListEntry* entry = ripList().IsValid(index) ? &ripList().entries[index] : nullptr;
  if (entry == nullptr) return false;
  const size_t length = Text16Length(entry->name);
  // The length test comes first, so an empty name never reaches name[length - 1]. "#1#" qualifies;
  // "##" has nothing between the marks, and a lone "#" would otherwise match itself at both ends.
  return length >= 3 && entry->name[0] == u'#' && entry->name[length - 1] == u'#';
}

void MarkRipListEntries(bool exceptHashNamed)
{
  RipListLockHold hold;
  RipList& list = ripList();
  for (int32_t i = 0; i < list.Count(); ++i) {
    if (!exceptHashNamed || !IsHashNamedEntry(i)) list.entries[i].flags |= kRipEntryTransientMark;
  }
}

void UnmarkRipListEntries()
{
  RipListLockHold hold;
  // Only this one bit is cleared: flags of 0x0D become 0x05.
  for (RipListEntry& entry : ripList().entries) entry.flags &= static_cast<uint16_t>(~kRipEntryTransientMark);
}

// --- Saved selections --------------------------------------------------------

namespace {

// The loaded item's track and its record's selection key, or null.
struct SelectionItem {
  int32_t track = -1;
  uint32_t* selectionKey = nullptr;
};

SelectionItem LoadedItem(int32_t index, int32_t ripCut)
{
  RipListEntry* entry = ripList().IsValid(index) ? &ripList().entries[index] : nullptr;
  if (entry == nullptr) return {};
  if (ripCut < 0) return entry->IsLoaded() ? SelectionItem{entry->track, &entry->selectionKey} : SelectionItem{};
  // A RipCut is judged by its own track, not by whether the Rip itself is loaded.
  if (ripCut >= entry->RipCutCount() || entry->ripCuts[ripCut].track == -1) return {};
  RipCutEntry& record = entry->ripCuts[ripCut];
  return {record.track, &record.selectionKey};
}

bool ReleaseItemSelection(int32_t index, int32_t ripCut)
{
  const SelectionItem item = LoadedItem(index, ripCut);
  if (item.selectionKey == nullptr) return false;
  DeleteTrackSelectionList(item.track);
  *item.selectionKey = 0;
  return true;
}

bool StoreItemSelectionKey(int32_t index, int32_t ripCut)
{
  const SelectionItem item = LoadedItem(index, ripCut);
  if (item.selectionKey == nullptr || TrackAt(item.track) == nullptr) return false;
  // Saving comes first because it is what gives the track the savedSelectionKey copied below.
  SaveTrackSelection(item.track);
  *item.selectionKey = static_cast<uint32_t>(TrackAt(item.track)->savedSelectionKey);
  return true;
}

bool RestoreItemSelection(int32_t index, int32_t ripCut)
{
  const SelectionItem item = LoadedItem(index, ripCut);
  if (item.selectionKey == nullptr || TrackAt(item.track) == nullptr) return false;
  // The reverse of StoreItemSelectionKey. The key must be in the track before
  // RestoreTrackSelection runs; the casts between signed and unsigned keep the same 32 bits.
  TrackAt(item.track)->savedSelectionKey = static_cast<int32_t>(*item.selectionKey);
  RestoreTrackSelection(item.track);
  return true;
}

}  // namespace

bool ReleaseRipSelection(int32_t index) { return ReleaseItemSelection(index, -1); }
bool ReleaseRipCutSelection(int32_t index, int32_t ripCut) { return ReleaseItemSelection(index, ripCut); }
bool StoreRipSelectionKey(int32_t index) { return StoreItemSelectionKey(index, -1); }
bool StoreRipCutSelectionKey(int32_t index, int32_t ripCut) { return StoreItemSelectionKey(index, ripCut); }
bool RestoreRipSelection(int32_t index) { return RestoreItemSelection(index, -1); }
bool RestoreRipCutSelection(int32_t index, int32_t ripCut) { return RestoreItemSelection(index, ripCut); }

void StoreAllSelectionKeys()
{
  // Other threads add entries under RipListLock alone.
  RipListLockHold hold;
  RipList& list = ripList();
  for (int32_t i = 0; i < list.Count(); ++i) {
    // Starts at -1 for the Rip itself, so an entry without RipCuts still gets one pass. This
    // relies on RipCutCount being signed; compared with an unsigned count, -1 would end the loop
    // at once.
    for (int32_t k = -1; k < list.entries[i].RipCutCount(); ++k) {
      const SelectionItem item = LoadedItem(i, k);
      const TrackRecord* record = item.selectionKey != nullptr ? TrackAt(item.track) : nullptr;
      // Unlike StoreItemSelectionKey, this saves no selection anew; it only copies the key the
      // track already has. Items that are not loaded keep the key in their record.
      if (record != nullptr) *item.selectionKey = static_cast<uint32_t>(record->savedSelectionKey);
    }
  }
}
