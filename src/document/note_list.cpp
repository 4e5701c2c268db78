/*
 * Holds lists of note indices in a linked chain headed by the editor's selection, and keeps them
 * usable while notes, tracks and Rips change. A new list is first built unlinked, with a key from
 * the registry's counter, and lookups by key find it only once it has joined the chain. The list
 * being played lives outside the chain, so lookups and sweeps miss it and renumbering visits it
 * explicitly. Items are bare positions in the track's first note array, so after that array is
 * reordered a renumbering call has to run before the lists are read again.
 */
#include "document/note_list.h"

#include <algorithm>
#include <new>

#include "document/audio_hooks.h"
#include "document/note_accessors.h"
#include "document/rip_list.h"
#include "document/track_store.h"

namespace {

// In seconds. It absorbs rounding when start times are compared in NoteListContains and when the
// frame margin is taken in NoteListFromTimeRange.
constexpr float kNoteTimeTolerance = 0.001f;

// The head owns the second list through its next pointer, that one owns the third, and so on, so
// dropping the head frees the chain.
struct Registry {
  std::unique_ptr<NoteList> head;  // the selection
  uint32_t keyCounter = 0;
};

NoteList* FindByKey(NoteList* head, uint32_t key)
{
  for (NoteList* list = head; list != nullptr; list = list->next.get()) {
    if (list->key == key) return list;
  }
  return nullptr;
}

// The lowest key at or above the counter that no registered list uses.
uint32_t AllocateKey(Registry& registry)
{
  // With the counter at 5 and lists 5 and 6 registered, the answer is 7 and the counter becomes 8.
  // Unlinked lists are not seen by the search; only the advanced counter keeps their keys from
  // being handed out again.
  uint32_t key = registry.keyCounter;
  while (FindByKey(registry.head.get(), key) != nullptr) ++key;
  registry.keyCounter = key + 1;
  return key;
}

// Changes the number of slots, not count; a caller that shrinks must adjust count itself. Existing
// items are kept and added slots are zero. When memory is short the answer is false and the items
// are still there.
bool ResizeItems(NoteList& list, size_t capacity, bool exact)
{
  try {
    list.items.resize(capacity);
    if (exact) list.items.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The new list has capacity zeroed slots but count 0, keep 0 and an unset range. The key is passed
// in, so the caller decides whether it comes from the counter.
std::unique_ptr<NoteList> MakeList(uint32_t key, int16_t track, uint32_t ripKey, size_t capacity)
{
  try {
    auto list = std::make_unique<NoteList>();
    list->items.resize(capacity);
    list->key = key;
    list->track = track;
    list->ripKey = ripKey;
    return list;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

Registry MakeRegistry()
{
  Registry made;
  // The counter starts at 0 and the chain is still empty, so the selection gets key 0. The local
  // registry is used here because calling registry() would re-enter the static initialisation that
  // is running.
  made.head = MakeList(AllocateKey(made), kCurrentTrackList, 0, kNoteListStep);
  made.head->keep = 1;
  return made;
}

// The selection is made with the registry itself: helper threads that read it
// first, side by side, must all find the one selection.
Registry& registry()
{
  static Registry instance = MakeRegistry();
  return instance;
}

// A negative end marks the range as unset, which ClampInto reads as no limit.
void ClearRange(NoteList& list)
{
  list.start = -1.0f;
  list.end = -1.0f;
}

// Calls visit on every list after the head.
template <typename Visit>
void ForEachListAfterHead(Visit visit)
{
  // The next pointer is read after visit returns, so visit must not unlink or free the list it is
  // given.
  for (NoteList* list = NoteSelection().next.get(); list != nullptr; list = list->next.get()) visit(*list);
}

// Unlinks and frees every list after the head for which doomed is true;
// true when one went.
template <typename Doomed>
bool DeleteListsWhere(Doomed doomed)
{
  bool deleted = false;
  NoteList* previous = &NoteSelection();
  while (previous->next) {
    if (doomed(*previous->next)) {
      // The move takes the successor out of the doomed list before that list is destroyed, so only
      // the one list is freed and the rest of the chain stays. previous does not advance, so the
      // list that moved up is tested next and neighbouring doomed lists both go.
      previous->next = std::move(previous->next->next);
      deleted = true;
    } else {
      previous = previous->next.get();
    }
  }
  return deleted;
}

// Null when the track has no record or the index is at or past the note count. The pointer leads
// into the track's own array, so it must not be kept across edits of that array.
NoteRecord* NoteOfTrack(int32_t track, uint32_t note)
{
  TrackRecord* record = TrackAt(track);
  if (record == nullptr || note >= static_cast<uint32_t>(record->noteArrays[0].count)) return nullptr;
  return &record->noteArrays[0].notes[note];
}

// A note that a list may hold: its instrument is neither muted nor flagged.
bool IsEditableNote(NoteRecord& note, int32_t track)
{
  return IsNoteInstrumentEnabled(note, track) && !NoteInstrumentFlagged(note, track);
}

// The value passes unchanged when there is no clamp list, or its range is unset or reversed;
// std::clamp needs the lower bound not to exceed the upper. With a range of 2 to 5, 1.5 becomes 2
// and 6 becomes 5.
float ClampInto(float value, const NoteList* clamp)
{
  if (clamp == nullptr || clamp->end < 0.0f || clamp->start > clamp->end) return value;
  return std::clamp(value, clamp->start, clamp->end);
}

// Answers the position in the list, not the note index, or -1. Searching backwards finds recently
// appended notes soonest.
int32_t FindItemFromEnd(const NoteList& list, uint32_t note)
{
  for (int32_t i = list.count - 1; i >= 0; --i) {
    if (list.items[static_cast<size_t>(i)] == note) return i;
  }
  return -1;
}

// Changes every item in place through keep and drops those for which it
// answers false, the later items moving down.
template <typename Keep>
void KeepItemsWhere(NoteList& list, Keep keep)
{
  int32_t kept = 0;
  for (int32_t i = 0; i < list.count; ++i) {
    // keep works on a copy, so a change it makes is stored only when it answers true. kept never
    // passes i, so a write cannot overwrite an item that is still to be read.
    uint32_t item = list.items[static_cast<size_t>(i)];
    if (keep(item)) list.items[static_cast<size_t>(kept++)] = item;
  }
  // Clears the slots freed at the tail, so that unused slots hold no old indices.
  std::fill(list.items.begin() + kept, list.items.begin() + list.count, 0u);
  list.count = kept;
}

// Keys of the Rip or RipCut that a RipList entry names: the Rip's own
// (ripCut < 0) or one RipCut's. False when it does not exist.
bool RipListKey(int32_t entry, int32_t ripCut, uint32_t& key)
{
  // The entry is checked before its record is touched, and key is left unchanged when the answer
  // is false.
  const RipListEntry* record = ripList().IsValid(entry) ? &ripList().entries[entry] : nullptr;
  if (record == nullptr) return false;
  if (ripCut < 0) {
    key = record->key;
    return true;
  }
  if (ripCut >= record->RipCutCount()) return false;
  key = record->ripCuts[ripCut].key;
  return true;
}

// Gives every list of the entry's Rip and of its RipCuts a track: the
// loaded ones (attach) or kUnloadedRipList.
void RelinkListsOfEntry(int32_t entry, bool attach)
{
  if (!ripList().IsValid(entry)) return;
  const RipListEntry& record = ripList().entries[entry];
  // Lists are matched by Rip key, not by track, because the track of an unloaded list is only
  // kUnloadedRipList. The return statements end the work for one list; the walk goes on with the
  // next.
  ForEachListAfterHead([&](NoteList& list) {
    if (list.ripKey == record.key) {
      list.track = static_cast<int16_t>(attach ? record.track : kUnloadedRipList);
      return;
    }
    for (const RipCutEntry& ripCut : record.ripCuts) {
      if (list.ripKey == ripCut.key) {
        list.track = static_cast<int16_t>(attach ? ripCut.track : kUnloadedRipList);
        return;
      }
    }
  });
}

// Owned here and not linked into the registry, so DeleteNoteList and SweepNoteLists cannot free
// the list during playback.
std::unique_ptr<NoteList>& playingList()
{
  static std::unique_ptr<NoteList> list;
  return list;
}

bool StartPlaying(std::unique_ptr<NoteList> list)
{
  const document::AudioHooks& audio = document::audioHooks();
  // Playback is stopped first because the next assignment frees the list that was playing until
  // now. The new list stays in place even when StartListPlayback answers false.
  audio.StopWavePlayback(false);
  playingList() = std::move(list);
  return audio.StartListPlayback(*playingList());
}

}  // namespace

// The position must be below count. Later items move down one place, so their order is kept, and
// the freed slot is zeroed. While items remain, the range is not narrowed to them.
void RemoveNoteListItemAt(NoteList& list, int32_t position)
{
  std::copy(list.items.begin() + position + 1, list.items.begin() + list.count, list.items.begin() + position);
  list.items[static_cast<size_t>(--list.count)] = 0;
  if (list.count == 0) ClearRange(list);
}

NoteList::~NoteList()
{
  // Frees the chain in a loop. Each list is destroyed after its next pointer was moved out, so
  // destructors do not nest once per list and a long chain cannot exhaust the stack.
  std::unique_ptr<NoteList> rest = std::move(next);
  while (rest) rest = std::move(rest->next);
}

// --- Instrument state and list tracks -------------------------------------

bool NoteInstrumentFlagged(const NoteRecord& note, int32_t track)
{
  const TrackRecord* record = TrackAt(track);
  if (record == nullptr || !record->instruments) return false;
  // The note's instrument is that of its first analysis candidate; kNoInstrument counts as 0 like
  // a missing analysis. The first table entry with that instrument decides, and a note whose
  // instrument has no entry is not flagged.
  uint16_t instrument = note.analysisCount != 0 && note.analysis ? note.analysis->candidates[0].instrument : 0;
  if (instrument == kNoInstrument) instrument = 0;
  for (uint16_t i = 0; i < record->instrumentCount; ++i) {
    const TrackInstrumentEntry& entry = record->instruments[i];
    if (entry.instrument == instrument) return (entry.state & kInstrumentFlaggedBits) != 0;
  }
  return false;
}

// The Rip key, not the track field, decides whether a list follows the current track. For a list
// whose Rip is unloaded the answer is kUnloadedRipList, which matches no resolved track.
int32_t NoteListTrack(const NoteList& list)
{
  return list.ripKey != 0 ? list.track : trackStore().current;
}

TrackRecord* NoteListTrackRecord(const NoteList& list)
{
  const int32_t track = NoteListTrack(list);
  // A negative track is answered with null here, before TrackAt is asked.
  return track >= 0 ? TrackAt(track) : nullptr;
}

// --- Registry -------------------------------------------------------------

NoteList& NoteSelection() { return *registry().head; }

std::unique_ptr<NoteList> NewNoteList(int16_t track, uint32_t capacity, int32_t keep)
{
  Registry& reg = registry();
  // A key of 0 makes NoteListTrack follow the current track; with another key the list stays bound
  // to the track given here.
  const uint32_t ripKey = track == kCurrentTrackList ? 0 : TrackRipKey(track);
  // The key is used up even when memory runs out and no list is made, which merely leaves a gap in
  // the numbering.
  std::unique_ptr<NoteList> list = MakeList(AllocateKey(reg), track, ripKey, capacity == 0 ? kNoteListStep : capacity);
  if (list) list->keep = list->key == 0 ? 1 : keep;
  return list;
}

// Takes over ownership. The pointer stays valid until the list is deleted, since linking or
// removing other lists does not move it.
NoteList* LinkNoteList(std::unique_ptr<NoteList> list)
{
  NoteList* last = &NoteSelection();
  while (last->next) last = last->next.get();
  last->next = std::move(list);
  return last->next.get();
}

NoteList* AppendNewNoteList(int16_t track, uint32_t capacity, int32_t keep)
{
  std::unique_ptr<NoteList> list = NewNoteList(track, capacity, keep);
  return list ? LinkNoteList(std::move(list)) : nullptr;
}

NoteList* FindNoteList(int32_t key)
{
  // Cast to unsigned, -1 would be 0xffffffff, a value the counter could reach, so it is refused
  // before the search.
  if (key == -1) return nullptr;
  return FindByKey(&NoteSelection(), static_cast<uint32_t>(key));
}

bool DeleteNoteList(int32_t key)
{
  if (key == 0 || key == -1) return false;
  return DeleteListsWhere([key](const NoteList& list) { return list.key == static_cast<uint32_t>(key); });
}

std::unique_ptr<NoteList> CloneNoteList(const NoteList& list)
{
  // The copy gets the source's full capacity, not just its count, but only the used items are
  // copied.
  std::unique_ptr<NoteList> copy = MakeList(AllocateKey(registry()), list.track, list.ripKey, list.items.size());
  if (!copy) return nullptr;
  std::copy(list.items.begin(), list.items.begin() + list.count, copy->items.begin());
  copy->count = list.count;
  copy->start = list.start;
  copy->end = list.end;
  return copy;
}

// Only contents and range are copied; the target keeps its own key, track, Rip key and keep.
bool CopyNoteListInto(NoteList& target, const NoteList* source, bool exact)
{
  if (source == nullptr) {
    target.count = 0;
    ClearRange(target);
    return true;
  }
  // Without this test, copying a list onto itself would wipe the items in the fill below.
  if (&target == source) return true;
  // At least one slot is kept even for an empty source. For a source of 3 notes and a target of
  // 1024 slots, exact cuts the target to 3, otherwise the 1024 stay.
  const size_t needed = static_cast<size_t>(std::max(source->count, 1));
  if (target.items.size() < needed || (exact && target.items.size() != needed)) {
    if (!ResizeItems(target, needed, exact)) return false;
  }
  std::fill(target.items.begin(), target.items.end(), 0u);
  std::copy(source->items.begin(), source->items.begin() + source->count, target.items.begin());
  target.count = source->count;
  target.start = source->start;
  target.end = source->end;
  return true;
}

bool CopyNoteListInto(std::unique_ptr<NoteList>& slot, const NoteList* source, bool exact)
{
  if (!slot) {
    if (source == nullptr) return true;
    // Key 0 is given without touching the counter, so such a slot is told apart by its owner's
    // pointer and not by key. It starts with no slots; the other overload sizes it. An empty slot
    // with no source stays empty and counts as success.
    slot = MakeList(0, source->track, source->ripKey, 0);
    if (!slot) return false;
  }
  return CopyNoteListInto(*slot, source, exact);
}

bool SweepNoteLists()
{
  return DeleteListsWhere([](const NoteList& list) { return list.keep == 0; });
}

// --- Saved selections -----------------------------------------------------

bool SaveTrackSelection(int32_t track)
{
  TrackRecord* record = TrackAt(track);
  if (record == nullptr) return false;
  NoteList* saved = nullptr;
  // A saved key of 0 means that nothing was saved yet. A key whose list is gone makes the save
  // fail, while TrackSelectionListKey with create replaces such a key.
  if (record->savedSelectionKey != 0) {
    saved = FindNoteList(record->savedSelectionKey);
    if (saved == nullptr) return false;
  } else {
    const uint32_t capacity = static_cast<uint32_t>(std::max(NoteSelection().count, 1));
    saved = AppendNewNoteList(static_cast<int16_t>(ResolveTrack(track)), capacity, 1);
    if (saved == nullptr) return false;
    // The key is recorded before the copy, so if the copy fails the linked list still belongs to
    // the track and the next save uses it again.
    record->savedSelectionKey = static_cast<int32_t>(saved->key);
  }
  return CopyNoteListInto(*saved, &NoteSelection(), true);
}

bool RestoreTrackSelection(int32_t track)
{
  const TrackRecord* record = TrackAt(track);
  if (record == nullptr) return false;
  const NoteList* saved = record->savedSelectionKey != 0 ? FindNoteList(record->savedSelectionKey) : nullptr;
  // A track without a saved list passes null, which empties the selection and answers true. exact
  // is false so that the selection keeps its larger storage.
  return CopyNoteListInto(NoteSelection(), saved, false);
}

uint32_t TrackSelectionListKey(int32_t track, bool create)
{
  TrackRecord* record = TrackAt(track);
  if (record == nullptr) return 0;
  // The list is looked up as well, because a recorded key can outlive its list. The answer 0 means
  // no list, as key 0 belongs to the selection.
  if (record->savedSelectionKey != 0 && FindNoteList(record->savedSelectionKey) != nullptr) {
    return static_cast<uint32_t>(record->savedSelectionKey);
  }
  if (!create) return 0;
  const NoteList* list = AppendNewNoteList(static_cast<int16_t>(ResolveTrack(track)), 1, 1);
  if (list == nullptr) return 0;
  record->savedSelectionKey = static_cast<int32_t>(list->key);
  return list->key;
}

bool DeleteTrackSelectionList(int32_t track)
{
  TrackRecord* record = TrackAt(track);
  if (record == nullptr) return false;
  const bool deleted = record->savedSelectionKey != 0 && DeleteNoteList(record->savedSelectionKey);
  // Reset even when no list was found, so that the next save makes a new list.
  record->savedSelectionKey = 0;
  return deleted;
}

// --- Members ----------------------------------------------------------------

bool NoteListAddNote(NoteList& list, int32_t track, uint32_t note, bool keepSorted, const NoteList* clamp)
{
  const int32_t resolved = ResolveTrack(track);
  // The refusals and the growth come before the first change, so a note that is turned down leaves
  // the items, count and range as they were.
  if (resolved < 0 || resolved != NoteListTrack(list)) return false;
  NoteRecord* record = NoteOfTrack(resolved, note);
  if (record == nullptr || !IsEditableNote(*record, resolved)) return false;
  if (FindItemFromEnd(list, note) >= 0) return false;
  if (list.count >= list.Capacity() && !ResizeItems(list, list.items.size() + kNoteListStep, false)) return false;

  const float start = ClampInto(record->start, clamp);
  const float end = ClampInto(record->end, clamp);
  // The first note sets the range outright: widening from the unset -1 would leave start at -1,
  // since std::min would pick it. It also replaces a range that an empty list was given
  // beforehand.
  if (list.count == 0) {
    list.start = start;
    list.end = end;
  } else {
    list.start = std::min(list.start, start);
    list.end = std::max(list.end, end);
  }
  int32_t position = list.count++;
  list.items[static_cast<size_t>(position)] = note;
  // Moves the new item down past larger ones, which needs a list that is already ascending. Adding
  // 5 to 3, 7, 9 swaps it past 9 and 7 and gives 3, 5, 7, 9.
  if (keepSorted) {
    for (; position > 0 && list.items[static_cast<size_t>(position - 1)] > note; --position) {
      std::swap(list.items[static_cast<size_t>(position - 1)], list.items[static_cast<size_t>(position)]);
    }
  }
  return true;
}

bool NoteListAddNoteByKey(int32_t key, int32_t track, uint32_t note, bool keepSorted, const NoteList* clamp)
{
  NoteList* list = FindNoteList(key);
  return list != nullptr && NoteListAddNote(*list, track, note, keepSorted, clamp);
}

bool NoteListContains(const NoteList& list, uint32_t note, int16_t track, uint32_t* position)
{
  if (position == nullptr) {
    return FindItemFromEnd(list, note) >= 0 && (track < 0 || list.track == track);
  }
  const TrackRecord* record = TrackAt(track);
  if (record == nullptr) return false;
  const NoteArray& notes = record->noteArrays[0];
  if (note >= static_cast<uint32_t>(notes.count)) return false;
  const float noteStart = notes.notes[note].start;
  // The position lets a caller that asks for notes in rising order resume where the last search
  // ended. With items 2, 4, 8 starting at 1, 2 and 4 s, a search from 0 for note 6 at 3 s fails
  // and leaves the position at 1, the place of item 4.
  for (uint32_t p = *position; p < static_cast<uint32_t>(list.count); ++p) {
    const uint32_t item = list.items[p];
    if (item == note) {
      *position = p;
      return true;
    }
    // The index is compared first, which also keeps the read inside the array, because note itself
    // was checked against its count.
    if (item < note && notes.notes[item].start < noteStart - kNoteTimeTolerance) *position = p;
  }
  return false;
}

bool NoteListContainsByKey(int32_t key, uint32_t note, int16_t track, uint32_t* position)
{
  const NoteList* list = FindNoteList(key);
  return list != nullptr && NoteListContains(*list, note, track, position);
}

bool RemoveNoteFromList(int32_t key, int32_t track, uint32_t note)
{
  NoteList* list = FindNoteList(key);
  if (list == nullptr) return false;
  const int32_t resolved = ResolveTrack(track);
  // The track has to match because the same index names a different note in another track.
  if (resolved < 0 || resolved != NoteListTrack(*list)) return false;
  const int32_t position = FindItemFromEnd(*list, note);
  if (position < 0) return false;
  RemoveNoteListItemAt(*list, position);
  return true;
}

// Succeeds without doing anything when the storage is large enough already. count does not change.
bool GrowNoteList(NoteList& list, uint32_t capacity)
{
  return capacity <= list.items.size() || ResizeItems(list, capacity, false);
}

bool ClearNoteListByKey(int32_t key)
{
  NoteList* list = FindNoteList(key);
  if (list == nullptr) return false;
  list->count = 0;
  ClearRange(*list);
  list->items.assign(1, 0u);
  list->items.shrink_to_fit();
  return true;
}

// The list itself is not reordered. Items 7 and 3 starting at 2 s and 1 s give the positions 1, 0.
// Without a track record the positions come back in list order.
std::vector<uint32_t> SortNoteListByStart(const NoteList& list)
{
  std::vector<uint32_t> positions(static_cast<size_t>(list.count));
  for (uint32_t p = 0; p < positions.size(); ++p) positions[p] = p;
  const TrackRecord* record = NoteListTrackRecord(list);
  if (record == nullptr) return positions;
  const NoteArray& notes = record->noteArrays[0];
  const auto startOf = [&](uint32_t position) {
    const uint32_t item = list.items[position];
    // An item past the note array counts as starting at 0, so a stale index cannot cause a read
    // outside the array.
    return item < static_cast<uint32_t>(notes.count) ? notes.notes[item].start : 0.0f;
  };
  std::stable_sort(positions.begin(), positions.end(),
                   [&](uint32_t a, uint32_t b) { return startOf(a) < startOf(b); });
  return positions;
}

int32_t NoteListFromTimeRange(int32_t track, bool empty, float start, float end)
{
  const int32_t resolved = ResolveTrack(track);
  TrackRecord* record = resolved >= 0 ? TrackAt(resolved) : nullptr;
  if (record == nullptr) return -1;
  std::vector<uint32_t> members;
  if (!empty) {
    const float secondsPerFrame = static_cast<float>(record->secondsPerFrame);
    NoteArray& notes = record->noteArrays[0];
    for (int32_t n = 0; n < notes.count; ++n) {
      NoteRecord& note = notes.notes[n];
      // The margin is one frame, scaled by the note's stretch ratio, less the tolerance. With
      // ratio 1 and 0.01 s per frame it is 0.009 s: for a range of 1 to 2 s, a note ending at
      // 1.005 s is left out and one ending at 1.02 s is taken.
      const float h = NoteStretchRatio(note, resolved) * secondsPerFrame - kNoteTimeTolerance;
      if (note.end >= start + h && note.start < end - h && IsEditableNote(note, resolved)) {
        members.push_back(static_cast<uint32_t>(n));
      }
    }
  }
  // The notes are gathered first, so the storage is sure to hold them and the copy below needs no
  // growth. They were scanned in index order, so the list is ascending.
  const uint32_t capacity = empty ? 1u : static_cast<uint32_t>(members.size()) + kNoteListStep;
  NoteList* list = AppendNewNoteList(static_cast<int16_t>(resolved), capacity, 0);
  if (list == nullptr) return -1;
  std::copy(members.begin(), members.end(), list->items.begin());
  list->count = static_cast<int32_t>(members.size());
  // The list keeps the range that was asked for, not the span of its notes, which may reach beyond
  // it.
  list->start = start;
  list->end = end;
  return static_cast<int32_t>(list->key);
}

// --- Linking lists to Rips ------------------------------------------------

void AttachNoteListsToEntry(int32_t entry) { RelinkListsOfEntry(entry, true); }

// Only the track field changes. The Rip key stays, and by it AttachNoteListsToEntry finds the
// lists when the Rip is loaded again.
void DetachNoteListsFromEntry(int32_t entry) { RelinkListsOfEntry(entry, false); }

// Goes by key, so it also reaches lists whose Rip is unloaded, and it ignores keep. A negative
// ripCut removes the lists of the Rip's own key only; those of its RipCuts remain.
void DeleteNoteListsOfRip(int32_t entry, int32_t ripCut)
{
  uint32_t key = 0;
  if (!RipListKey(entry, ripCut, key)) return;
  DeleteListsWhere([key](const NoteList& list) { return list.ripKey == key; });
}

// --- Renumbering -------------------------------------------------------------

void ForEachNoteListOfTrack(int32_t track, bool withSelection, const std::function<void(NoteList&)>& visit)
{
  const int32_t resolved = ResolveTrack(track);
  if (resolved < 0) return;
  const auto visitOfTrack = [&](NoteList& list) {
    if (NoteListTrack(list) == resolved) visit(list);
  };
  if (withSelection) visitOfTrack(NoteSelection());
  ForEachListAfterHead(visitOfTrack);
  // The playing list is not in the chain, so it needs its own visit to follow the renumbering.
  if (playingList()) visitOfTrack(*playingList());
}

void ShiftNoteListItems(NoteList& list, uint32_t index, int32_t count)
{
  // For an insertion this equals index; for a removal it is the first removed note. With index 10
  // and count -3 it is 7: item 5 stays, 8 leaves the list and 12 becomes 9. With index 4 and count
  // 2, item 3 stays and 4 becomes 6.
  const int64_t removedFrom = static_cast<int64_t>(index) + std::min(count, 0);
  KeepItemsWhere(list, [&](uint32_t& item) {
    if (item >= index) {
      item = static_cast<uint32_t>(static_cast<int64_t>(item) + count);
      return true;
    }
    return count >= 0 || static_cast<int64_t>(item) < removedFrom;
  });
}

// Both values are handled in one pass, so an item just changed from a to b is not changed back.
// The items are not sorted again, so an ascending list may lose its order.
void SwapNoteListItems(NoteList& list, uint32_t a, uint32_t b)
{
  for (int32_t i = 0; i < list.count; ++i) {
    uint32_t& item = list.items[static_cast<size_t>(i)];
    if (item == a) {
      item = b;
    } else if (item == b) {
      item = a;
    }
  }
}

void RenumberNoteListItems(NoteList& list, const uint32_t* map, uint32_t count)
{
  KeepItemsWhere(list, [&](uint32_t& item) {
    // The bound is tested before the map is read. With a map of 0, kRemovedNote, 1, the items 0,
    // 1, 2 become 0, 1. An ascending list stays ascending only if the map does not reorder the
    // notes.
    if (item >= count || map[item] == kRemovedNote) return false;
    item = map[item];
    return true;
  });
}

void RemapNoteListItems(NoteList& list, const uint32_t* map, uint32_t count)
{
  RenumberNoteListItems(list, map, count);
  if (list.count == 0) ClearRange(list);
}

void RemapNoteLists(const uint32_t* map, uint32_t count, int32_t track)
{
  // The selection is left out, so the caller has to renumber it separately.
  ForEachNoteListOfTrack(track, false, [&](NoteList& list) { RemapNoteListItems(list, map, count); });
}

// --- Playback of lists ------------------------------------------------------

RemovedTrackStop& removedTrackStop()
{
  static RemovedTrackStop stop;
  return stop;
}

const NoteList* PlayingNoteList() { return playingList().get(); }

bool PlayNoteList(int32_t key)
{
  const NoteList* list = FindNoteList(key);
  if (list == nullptr || NoteListTrackRecord(*list) == nullptr) return false;
  // A copy is played so that later edits or deletion of the registered list do not touch it. It is
  // made before StartPlaying, so when memory is short the running playback goes on.
  std::unique_ptr<NoteList> copy = CloneNoteList(*list);
  return copy && StartPlaying(std::move(copy));
}

bool PlayNote(int32_t track, uint32_t note)
{
  const int32_t resolved = ResolveTrack(track);
  if (resolved < 0) return false;
  std::unique_ptr<NoteList> list = NewNoteList(static_cast<int16_t>(resolved), 1, 0);
  // The steps run left to right: a note that is refused, for example because its instrument is
  // muted, ends the call before the current playback is stopped.
  return list && NoteListAddNote(*list, resolved, note, false, nullptr) && StartPlaying(std::move(list));
}

bool StopPlayingRemovedTrack(int32_t track, int32_t value)
{
  const NoteList* list = PlayingNoteList();
  // The track is compared as given, without ResolveTrack. The call only records the request; it
  // does not stop the playback itself.
  if (list == nullptr || NoteListTrack(*list) != track || !document::audioHooks().IsWavePlaybackActive()) {
    return false;
  }
  removedTrackStop() = {track, value};
  return true;
}
