#pragma once
// The RipList: the ordered list of the user's Rips, one RipListEntry each,
// with its RipCuts (rip_cuts.h). Exactly one RipList is open at a time; it
// is saved to and read from a RipList file (rip_list_file.h).
//
// Keys: every Rip and RipCut gets a unique 32-bit key from one counter that
// starts at 1 and is never reset nor saved; 0 and kNoRipKey (note_list.h) are
// never keys. Undo folders, note lists and script objects name Rips by key,
// which survives renumbering.
//
// Concurrency: the main thread, the polling task and scripts use the list.
// The locks are taken in one order (platform/engine_locks.h):
// RipListStateLock, DocumentLock, RipListLock. LockRipList and
// TryLockRipListState first hand back the calling thread's document holds
// (StashThreadLocks), so a thread never waits for the state lock while it
// holds the document; a thread that holds RipListLock never waits for the
// DocumentLock. Adding, the marks, the lookups and the queue poll take
// RipListLock alone; loading a RipList file takes both RipList locks;
// unloading and removing entries, which change the document too, take all
// three (RipListDocumentHold).

#include <algorithm>
#include <cstdint>
#include <vector>

#include "document/note_list.h"
#include "document/rip_cuts.h"
#include "document/ripper_queue_file.h"
#include "document/undo_ring_ptr.h"
#include "platform/buffered_file.h"
#include "platform/text16.h"

inline constexpr int32_t kRipPathCapacity = 1024;

// RipListEntry::flags bits.
inline constexpr uint16_t kRipEntryModified = 0x01;
inline constexpr uint16_t kRipEntryPlayedInShuffle = 0x02;
inline constexpr uint16_t kRipEntryRipCutsShown = 0x04;
inline constexpr uint16_t kRipEntryTransientMark = 0x08;  // cleared whenever a RipList file is read
// Highlighted: the pane shows its row filled, and drops onto it keep the
// notes' own times.
inline constexpr uint16_t kRipEntryHighlighted = 0x10;
inline constexpr uint16_t kRipEntryTouchedByScript = 0x20;

struct RipListEntry {
  int32_t track = -1;                  // the track of the loaded Rip; -1 when not loaded
  Text16 name[kRipNameCapacity] = {};  // at most 127 units
  float viewPosition = 0.0f;           // saved horizontal view position
  Text16 path[kRipPathCapacity] = {};  // the Rip file; empty for a Rip never saved
  uint32_t selectionKey = 0;           // key of the track's saved-selection note list, 0 none
  int32_t lastUsed = 0;                // ClockCentiseconds when last selected or loaded
  int32_t loadCount = 0;               // times loaded; 0 until first loaded
  uint32_t key = 0;                    // unique, from the shared counter
  float length = 0.0f;                 // seconds, from the Rip file's directory
  std::vector<RipCutEntry> ripCuts;    // at most kMaxRipCuts, sized to the count
  uint8_t currentRipCut = 0;           // 0 the Rip itself, n RipCut n (1-based)
  uint8_t state = kRipStateRipped;     // RipState (ripper_queue_file.h)
  uint8_t mixPlayCode = 1;             // kept for the mix player (1-11)
  uint16_t flags = 0;                  // kRipEntry... bits
  uint32_t startKey = 0;               // musical keys at start and end: two 16-bit halves, low first
  uint32_t endKey = 0;
  float cueTime = -1.0f;               // seconds, -1 none
  int32_t keyTextWidth = 0;            // width of the key text the mixes pane drew last; never saved
  int32_t rememberedBarCount = -1;     // bar count before a script's first bar change, -1 none
  UndoRingPtr undoRing;                // allocated by the undo store
  int32_t undoFileSlot = -1;
  FileStream* undoNoteFile = nullptr;  // the open note data and note id files of a step being written
  FileStream* undoIdFile = nullptr;

  int32_t RipCutCount() const { return static_cast<int32_t>(ripCuts.size()); }
  bool IsLoaded() const { return track != -1; }
};

// The RipList globals.
struct RipList {
  std::vector<RipListEntry> entries;
  int32_t current = -1;                // the selected entry, -1 none
  uint32_t keyCounter = 1;             // the next unique key
  Text16 path[kRipPathCapacity] = {};  // the open RipList file; empty until one was read or chosen

  int32_t Count() const { return static_cast<int32_t>(entries.size()); }
  bool IsValid(int32_t index) const { return index >= 0 && index < Count(); }
};

// The process's RipList. Created on first use and never destroyed.
RipList& ripList();

// The entry for an index (-1: the current entry), or null.
RipListEntry* RipListEntryAt(int32_t index);
// The index an argument names (-1: the current entry), or -1 when invalid.
int32_t ResolveRipListIndex(int32_t index);

// The next unique key (never 0 nor kNoRipKey).
uint32_t NextRipKey();

// Where the element at `position` of a list ends up when the element at
// `from` moves to `to` and those between shift by one towards the gap.
constexpr int32_t PositionAfterMove(int32_t position, int32_t from, int32_t to)
{
  if (position == from) return to;
  if (from < position && position <= to) return position - 1;
  if (to <= position && position < from) return position + 1;
  return position;
}

// Moves the element at `from` to `to`; those between shift by one towards
// the gap. Both positions lie inside the list.
template <typename T>
void MoveListElement(std::vector<T>& items, int32_t from, int32_t to)
{
  const auto first = items.begin();
  if (from < to) {
    std::rotate(first + from, first + from + 1, first + to + 1);
  } else if (to < from) {
    std::rotate(first + to, first + from, first + from + 1);
  }
}

// --- Locks -------------------------------------------------------------------

// StashThreadLocks, then RipListStateLock and RipListLock, both without
// limit; UnlockRipList releases them in reverse order and restores.
void LockRipList();
void UnlockRipList();
// StashThreadLocks, then the state lock with a time-out; on failure (258)
// the holds are restored at once. Answers LockMutexTimed's result.
uint32_t TryLockRipListState(int32_t timeoutMs);
void UnlockRipListState();

// Scoped holds: RipListLock alone (waited for without the interpreter lock,
// keeping the document holds), and both locks through LockRipList.
class RipListLockHold {
 public:
  RipListLockHold();
  ~RipListLockHold();
  RipListLockHold(const RipListLockHold&) = delete;
  RipListLockHold& operator=(const RipListLockHold&) = delete;
};
class RipListLocksHold {
 public:
  RipListLocksHold() { LockRipList(); }
  ~RipListLocksHold() { UnlockRipList(); }
  RipListLocksHold(const RipListLocksHold&) = delete;
  RipListLocksHold& operator=(const RipListLocksHold&) = delete;
};
// For work that changes the RipList and the document together:
// StashThreadLocks, then RipListStateLock, the DocumentLock and RipListLock,
// all without limit; released in reverse order, then restored.
class RipListDocumentHold {
 public:
  RipListDocumentHold();
  ~RipListDocumentHold();
  RipListDocumentHold(const RipListDocumentHold&) = delete;
  RipListDocumentHold& operator=(const RipListDocumentHold&) = delete;
};

// --- Entries -----------------------------------------------------------------

// Makes the entry at index a fresh Rip: everything zero, track -1, state
// 100, a new key, cue time -1, mix-play code 1, no undo ring, undo-file slot
// -1. Nothing for an index outside the list.
void InitRipListEntry(int32_t index);

// Empties the list (every entry with its RipCuts), no current entry; under
// both locks. The document's current track becomes -1 and the mixes pane and
// timeline drop their references into the list.
void ClearRipList();

// The text shown when an entry cannot be added.
inline constexpr const Text16* kRipMemoryText =
    u"There is a problem allocating memory for the Rip and it cannot be added.";

// Adds a Rip under RipListLock and answers its index, or -1 when memory ran
// out (with a message unless quiet). A ".rip" or ".kws" path with a folder
// that an entry already has (compared without case) answers that entry,
// unless queued. The name is the file name without extension; a Rip file
// that is not queued is ripped (state 100) and refreshed from its file; any
// other path with a folder is queued (255), a bare name ripped. With
// insertAfterCurrent the entry goes after the current one. Unless queued the
// RipList file is saved.
int32_t AddRipListEntry(const Text16* path, bool queued, bool insertAfterCurrent, bool quiet);

// Removes an entry (-1: the current one) under RipListDocumentHold. A
// loaded entry's track is removed with deleteTracks, else the entry is
// unloaded (a modified Rip saved first); RipCut tracks are removed; undo
// histories are cleared. With alsoFromQueue its Ripper queue item goes too.
// Every removal tells the scripts (NotifyScriptsRipRemoved for each RipCut,
// last first, then the Rip) before the entry is taken out.
// False, changing nothing, when the index is invalid or the entry could not
// be unloaded (a modified Rip whose save failed; the user was told).
bool RemoveRipListEntry(int32_t index, bool deleteTracks, bool alsoFromQueue);

// Drops an entry whose Rip is not loaded, under both RipList locks and
// without the document lock, for the queue poll. The scripts are told of
// the removal and the mixes pane too. False for an invalid or loaded one.
bool DropUnloadedRipListEntry(int32_t index);

// Tells the scripts that a Rip (ripCut -1, with each of its RipCuts) or one
// RipCut went: with removed their objects are told and their note lists
// deleted; without, the objects are detached by key and the note lists kept
// for when the Rip is loaded again.
void InvalidateRipScriptObjects(int32_t index, int32_t ripCut, bool removed);

// Removes every ripped entry whose Rip file does not exist (one that exists
// but cannot be opened stays).
void DropMissingRippedEntries();

// Moves the entry `source` (-1: the current one) to `target`, clamped to the
// list, under RipListLock. A target of -1 is a reorder drag: the drag's
// start entry less dy / 22 rows. Nothing moves when a timeline record uses
// either position or a later one. The current entry and the pane's
// remembered entries follow the entries they name; with scroll the mixes
// pane shows the target.
void MoveRipListEntry(int32_t dy, int32_t target, int32_t source, bool scroll);

// --- Items as the mixes pane shows them --------------------------------------

// The Rip file's directory values of an item: column -1 stores the length
// and both keys into the entry, and the name only when the entry has none;
// column >= 0 stores the length, the start key, the name (when not empty)
// and the tag mask into that RipCut. Nothing for an invalid item.
void SetRipListItemInfo(int32_t entry, int32_t column, int32_t startKey, int32_t endKey, const Text16* name,
                        int32_t tagMask, float length);
// Clears the entry's modified bit (-1: the current entry), then sets it when
// set is not 0 and the entry is loaded; answers the entry's flags (0 for an
// invalid entry, which stays unchanged).
uint16_t SetRipListEntryModified(int32_t entry, uint8_t set);
// Loaded and marked modified.
bool IsRipListEntryModified(int32_t entry);
// Marks the entry whose Rip or RipCut the track holds (-1: the current
// track) modified (1) or not (0); nothing when no entry holds it.
void SetTrackModified(int32_t track, uint8_t modified);

// --- Lookups -----------------------------------------------------------------
// Each takes RipListLock; an index answered stays valid only while the
// caller itself holds a RipList lock.

// The entry and RipCut (-1: the Rip itself) with the key; both -1 when not
// found or the key is 0 or kNoRipKey. Answers the entry.
int32_t FindRipByKey(uint32_t key, int32_t* index, int32_t* ripCut);
// The entry and RipCut (-1: the Rip) that hold a track (-1: the current
// track); entry -1 when none.
void FindRipListItemOfTrack(int32_t track, int32_t* index, int32_t* ripCut);

// The track of a Rip or RipCut key, -1 when not loaded or not found.
int32_t TrackOfRipKey(uint32_t key);
// Only when *track holds INT_MAX (no track yet): loads the key's entry when
// needed and stores its track (left unchanged when that fails).
void ResolveRipKeyTrack(uint32_t key, int32_t* track);
// The key of the current RipCut, else of the current Rip; kNoRipKey without a
// current track or entry.
uint32_t CurrentRipKey();
// The key of the Rip or RipCut a track holds (kNoRipKey when none).
uint32_t TrackRipKey(int32_t track);
// The name and the path of a key's Rip or RipCut (a RipCut answers its
// Rip's path); a path not beginning with '/' becomes the name plus ".rip" in
// the Rips folder. Empty when the key is not found. The path is kept in a
// buffer of the calling thread.
const Text16* RipNameOfKey(uint32_t key);
const Text16* RipPathOfKey(uint32_t key);
// The undo ring of the Rip or RipCut a track holds (null when none). The
// undo store allocates it here when needed.
UndoRingPtr* TrackUndoRing(int32_t track);
// Whether a running RipScript holds the key of the track's Rip or RipCut
// (-1: the current track).
bool IsRipHeldByScript(int32_t track);

// --- The current entry -------------------------------------------------------

// The entry's current RipCut record; null when the Rip itself is current or
// the number is beyond the count.
RipCutEntry* CurrentRipCutOf(RipListEntry& entry);

// A current entry exists, the current track is valid and the entry loaded.
bool CanEditCurrentRip();
// The cue time of the current RipCut, else of the current Rip; -1 without a
// current entry. The setter stores it the same way and answers it.
float CurrentRipCueTime();
float SetCurrentRipCueTime(float time);

// --- Marks and names ---------------------------------------------------------

// The name has at least three units and begins and ends with '#'.
bool IsHashNamedEntry(int32_t index);
// Sets the transient mark on every entry (or on those not '#...#' named);
// clears it on all.
void MarkRipListEntries(bool exceptHashNamed);
void UnmarkRipListEntries();

// --- Saved selections --------------------------------------------------------
// Each answers false for a bad index or an unloaded item.

// Deletes the item's saved-selection note list and sets its key to 0.
bool ReleaseRipSelection(int32_t index);
bool ReleaseRipCutSelection(int32_t index, int32_t ripCut);
// Saves the track's selection as its saved-selection list and keeps the key.
bool StoreRipSelectionKey(int32_t index);
bool StoreRipCutSelectionKey(int32_t index, int32_t ripCut);
// Puts the stored key back into the track and makes that list the selection.
bool RestoreRipSelection(int32_t index);
bool RestoreRipCutSelection(int32_t index, int32_t ripCut);
// Copies the saved-selection key of every loaded Rip and RipCut into its
// record.
void StoreAllSelectionKeys();
