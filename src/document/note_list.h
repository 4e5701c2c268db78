#pragma once
// Note lists: keyed lists of note indices of one track with a time range.
// The first list ever made is the editor's selection (NoteSelection, key 0);
// the others back script note sets, saved selections, the list being played
// and the temporary lists of the time-range operations. All lists hang in
// one registry, a chain that starts with the selection, and are found by
// key. Note indices are positions in a track's note array, so edits keep the
// lists in step (RemapNoteLists), and lists are re-linked to tracks when
// Rips are loaded and unloaded.
//
// Ownership: the registry owns its lists; New/Clone hand out unlinked lists
// that the caller owns until it links them (LinkNoteList) or drops them.
// Keys are handed out from a counter: a new list takes the lowest key at or
// above the counter that no registered list uses, and the counter moves past
// it, so a deleted key is reused only when the counter wraps.
//
// Concurrency: all lists are document data; callers hold the DocumentLock.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct NoteRecord;
struct TrackRecord;

inline constexpr int32_t kNoteListStep = 1024;       // growth step and default capacity
inline constexpr int16_t kCurrentTrackList = -1;     // the list follows the current track
inline constexpr int16_t kUnloadedRipList = -2;      // the list's Rip is not loaded
inline constexpr uint32_t kNoRipKey = 0xffffffffu;   // a track that holds no Rip or RipCut
inline constexpr uint32_t kRemovedNote = 0x7fffffffu;  // RemapNoteLists: the note is gone
// Instrument state bits (muted, locked, muted or locked by "All Others")
// that keep a note out of every list.
inline constexpr uint32_t kInstrumentFlaggedBits = 0x1e;

struct NoteList {
  std::vector<uint32_t> items;  // capacity slots; the first count are in use
  int32_t count = 0;
  float start = -1.0f;          // seconds; -1/-1 unset
  float end = -1.0f;
  int16_t track = kCurrentTrackList;
  uint32_t ripKey = 0;          // Rip or RipCut in the track when made; 0 for the current track
  int32_t keep = 0;             // 1: survives SweepNoteLists
  uint32_t key = 0;
  std::unique_ptr<NoteList> next;  // next list of the registry

  NoteList() = default;
  NoteList(const NoteList&) = delete;
  NoteList& operator=(const NoteList&) = delete;
  ~NoteList();

  int32_t Capacity() const { return static_cast<int32_t>(items.size()); }
};

// --- Instrument state and list tracks -------------------------------------

// True when the track's instrument entry of the note's instrument has any
// of the bits 0x1e. A note without analysis counts as instrument 0.
bool NoteInstrumentFlagged(const NoteRecord& note, int32_t track);

// The list's own track when it carries a Rip key, else the current track
// (-1 when there is none).
int32_t NoteListTrack(const NoteList& list);
// The record of the list's track; null when it has none (its Rip is not
// loaded, or there is no current track).
TrackRecord* NoteListTrackRecord(const NoteList& list);

// --- Registry -------------------------------------------------------------

// The editor's selection, the registry head (key 0, track -1, capacity
// 1024, kept), created on first use and never deleted.
NoteList& NoteSelection();

// A new unlinked list: capacity 0 means 1024; range -1/-1; the Rip key of
// the track (0 for -1); a new key; keep as given (1 for key 0). Null when
// memory is short.
std::unique_ptr<NoteList> NewNoteList(int16_t track, uint32_t capacity, int32_t keep);
// Links a list at the end of the registry and answers it.
NoteList* LinkNoteList(std::unique_ptr<NoteList> list);
// NewNoteList linked at the end of the registry.
NoteList* AppendNewNoteList(int16_t track, uint32_t capacity, int32_t keep);
// The registered list with the key; key -1 never matches.
NoteList* FindNoteList(int32_t key);
// Unlinks and frees a list; false for key 0 and for a key without a list.
bool DeleteNoteList(int32_t key);
// A new unlinked copy with a new key and keep 0.
std::unique_ptr<NoteList> CloneNoteList(const NoteList& list);
// Copies the source's count, indices and range into the target (creating an
// unlinked target with the source's track and Rip key when the slot is
// empty); storage grows to max(count, 1) when too small, and with exact is
// resized to exactly that. Without a source the target is emptied. False
// when storage cannot be had.
bool CopyNoteListInto(std::unique_ptr<NoteList>& slot, const NoteList* source, bool exact);
bool CopyNoteListInto(NoteList& target, const NoteList* source, bool exact);
// Deletes every list after the head whose keep is 0; true when one went.
bool SweepNoteLists();

// --- Saved selections (one per track; key in TrackRecord::savedSelectionKey)

bool SaveTrackSelection(int32_t track);
bool RestoreTrackSelection(int32_t track);
uint32_t TrackSelectionListKey(int32_t track, bool create);
bool DeleteTrackSelectionList(int32_t track);

// --- Members ----------------------------------------------------------------

// Adds an editable note (see the unit's rules): refused for a track outside
// the store or other than the list's, a missing note, a muted or flagged
// instrument, a note already in the list, or failed growth. The list grows
// by 1024 when full; the range widens to take the note (clamped into the
// clamp list's range when given); with keepSorted the indices stay
// ascending.
bool NoteListAddNote(NoteList& list, int32_t track, uint32_t note, bool keepSorted, const NoteList* clamp);
bool NoteListAddNoteByKey(int32_t key, int32_t track, uint32_t note, bool keepSorted, const NoteList* clamp);

// Without a position: the note is in the list and the list's track equals
// track (negative: not tested). With a position: scans from it over the
// notes of track; found: the position becomes its place (true); otherwise
// it stays at the last scanned entry below the note that starts more than
// 0.001 s before it (false).
bool NoteListContains(const NoteList& list, uint32_t note, int16_t track, uint32_t* position);
bool NoteListContainsByKey(int32_t key, uint32_t note, int16_t track, uint32_t* position);

// Removes one index (searched from the end); the range becomes -1/-1 when
// the list empties. False when the list, the track or the note does not
// match.
bool RemoveNoteFromList(int32_t key, int32_t track, uint32_t note);
// Removes the item at a position (0 .. count - 1); the range becomes -1/-1
// when the list empties.
void RemoveNoteListItemAt(NoteList& list, int32_t position);
// Grows the storage to the capacity (never shrinks).
bool GrowNoteList(NoteList& list, uint32_t capacity);
// Empties a list and cuts its storage to one entry.
bool ClearNoteListByKey(int32_t key);
// The positions 0..count-1 ordered by the start time of their notes
// (stable).
std::vector<uint32_t> SortNoteListByStart(const NoteList& list);
// Appends a new list (keep 0) with range [start, end] holding, unless empty,
// every note of the track that reaches into the range by more than its
// frame length less 0.001 s at both ends and whose instrument is neither
// muted nor flagged. Answers its key, or -1.
int32_t NoteListFromTimeRange(int32_t track, bool empty, float start, float end);

// --- Linking lists to Rips --------------------------------------------------

// The lists of the entry's Rip and of its RipCuts take their loaded tracks.
void AttachNoteListsToEntry(int32_t entry);
// The same lists get track -2.
void DetachNoteListsFromEntry(int32_t entry);
// Deletes the lists of the entry's Rip (ripCut negative) or of one RipCut.
void DeleteNoteListsOfRip(int32_t entry, int32_t ripCut);

// --- Renumbering -------------------------------------------------------------

// Calls visit on every list of the track (negative: the current one; a
// list's track is NoteListTrack), in this order: the selection (only with
// withSelection), each registered list after it, then the list being
// played.
void ForEachNoteListOfTrack(int32_t track, bool withSelection, const std::function<void(NoteList&)>& visit);

// The renumbering of one list after notes of its track moved. Each keeps
// the list's range.
// count notes were inserted at index (count > 0): items at or above it grow
// by count; or -count notes before index were removed (count < 0): items at
// or above index shrink by -count and items of the removed notes leave the
// list.
void ShiftNoteListItems(NoteList& list, uint32_t index, int32_t count);
// Items a and b exchange their values.
void SwapNoteListItems(NoteList& list, uint32_t a, uint32_t b);
// Item i becomes map[i]; an item at or above count, or mapped to
// kRemovedNote, leaves the list, which keeps its range (as after a
// removal by ShiftNoteListItems).
void RenumberNoteListItems(NoteList& list, const uint32_t* map, uint32_t count);
// RenumberNoteListItems; a list left empty gets the range -1/-1.
void RemapNoteListItems(NoteList& list, const uint32_t* map, uint32_t count);

// After a track's notes were rebuilt, moved, removed or inserted:
// RemapNoteListItems on every list of the track but the selection.
void RemapNoteLists(const uint32_t* map, uint32_t count, int32_t track);

// --- Playback of lists ------------------------------------------------------

// What StopPlayingRemovedTrack recorded for the playback's stop logic
// (track -1 none).
struct RemovedTrackStop {
  int32_t track = -1;
  int32_t value = 0;
};
RemovedTrackStop& removedTrackStop();

// The list being played (null none).
const NoteList* PlayingNoteList();
// Stops playback, replaces the playing list with a copy of the list and
// starts playing it.
bool PlayNoteList(int32_t key);
// The same with a new one-note list.
bool PlayNote(int32_t track, uint32_t note);
// When the playing list belongs to the track and a wave playback runs,
// records the track and the value for the stop logic (true).
bool StopPlayingRemovedTrack(int32_t track, int32_t value);
