/*
 * Collects notes into a set where each is identified by its index and its track's rip key, so
 * notes of different tracks can share one set. The functions that add notes look up the track's
 * first note array and its key, add nothing when either is missing, and pass every note through
 * Insert. Insert drops duplicates and enforces the capacity, while the entries keep the order in
 * which notes arrived.
 */
#include "document/note_id_set.h"

#include <algorithm>

#include "document/note_accessors.h"
#include "document/note_list.h"
#include "document/rip_list.h"
#include "document/track_store.h"

namespace {

const NoteArray* FirstNoteArray(int32_t track)
{
  const TrackRecord* record = TrackAt(track);
  return record != nullptr ? &record->noteArrays[0] : nullptr;
}

// Adds the notes first..last of a track whose key is known.
void AddNotes(NoteIdSet& set, uint32_t key, int32_t first, int32_t last)
{
  // Insert's answer is not used: once the set is full, further new notes are left out.
  for (int32_t note = first; note <= last; ++note) set.Insert(note, key);
}

// Adds the notes of the track that overlap the listed note, neither being
// percussion.
void AddOverlappingNotes(NoteIdSet& set, uint32_t key, const NoteArray& array, const NoteRecord& listed)
{
  if (IsPercussionNote(listed)) return;
  for (int32_t j = 0; j < array.count; ++j) {
    const NoteRecord& other = array.notes[j];
    // Stopping here relies on the notes being ordered by start: once one starts at or after the
    // listed note's end, no later one can overlap.
    if (other.start >= listed.end) break;
    // Notes that only touch do not overlap. The listed note itself passes this test, and Insert
    // recognises it as already held.
    if (other.end <= listed.start || IsPercussionNote(other)) continue;
    set.Insert(j, key);
  }
}

}  // namespace

bool NoteIdSet::Insert(int32_t note, uint32_t key)
{
  // The key fills the upper 32 bits and the note the lower ones: key 2 with note 5 gives
  // 0x200000005. Casting the note to unsigned first keeps a negative index from spreading into the
  // key.
  const uint64_t pair = (static_cast<uint64_t>(key) << 32) | static_cast<uint32_t>(note);
  // Tested before the capacity, so a note already held succeeds even in a full set.
  if (held_.count(pair) != 0) return true;
  if (Count() >= capacity_) return false;
  held_.insert(pair);
  entries_.push_back({note, key});
  return true;
}

NoteIdSet InitNoteIdSet(int32_t track, int32_t capacity)
{
  // Only a negative capacity asks for the track's note count; 0 makes a set that takes nothing.
  if (capacity >= 0) return NoteIdSet(capacity);
  const NoteArray* array = FirstNoteArray(track);
  return NoteIdSet(array != nullptr ? array->count : 0);
}

void NoteIdSetAdd(NoteIdSet& set, int32_t track, int32_t note) { NoteIdSetAddRun(set, track, note, note); }

void NoteIdSetAddRun(NoteIdSet& set, int32_t track, int32_t first, int32_t last)
{
  const NoteArray* array = FirstNoteArray(track);
  const uint32_t key = TrackRipKey(track);
  if (array == nullptr || key == kNoRipKey) return;
  // For 10 notes, a run from -3 to INT32_MAX becomes 0 to 9. A reversed run or an empty track adds
  // nothing.
  AddNotes(set, key, std::max(first, 0), std::min(last, array->count - 1));
}

void NoteIdSetAddTrack(NoteIdSet& set, int32_t track) { NoteIdSetAddRun(set, track, 0, INT32_MAX); }

void NoteIdSetAddList(NoteIdSet& set, bool withOverlaps, const NoteList* list)
{
  const NoteList& notes = list != nullptr ? *list : NoteSelection();
  const int32_t track = NoteListTrack(notes);
  const NoteArray* array = FirstNoteArray(track);
  const uint32_t key = TrackRipKey(track);
  if (array == nullptr || key == kNoRipKey) return;
  for (int32_t i = 0; i < notes.count; ++i) {
    const uint32_t note = notes.items[static_cast<size_t>(i)];
    // An index beyond the array is skipped before it is used to read the note below.
    if (note >= static_cast<uint32_t>(array->count)) continue;
    set.Insert(static_cast<int32_t>(note), key);
    if (withOverlaps) AddOverlappingNotes(set, key, *array, array->notes[note]);
  }
}

NoteIdSet NoteIdSetFromRange(int32_t track, int32_t first, int32_t last)
{
  NoteIdSet set = InitNoteIdSet(track);
  NoteIdSetAddRun(set, track, first, last);
  return set;
}

NoteIdSet NoteIdSetFromNote(int32_t track, int32_t note) { return NoteIdSetFromRange(track, note, note); }

NoteIdSet NoteIdSetFromTrack(int32_t track) { return NoteIdSetFromRange(track, 0, INT32_MAX); }

NoteIdSet NoteIdSetFromList(bool withOverlaps, const NoteList* list)
{
  // Picks the track by the same rule as NoteIdSetAddList. Overlapping notes come from that track
  // too and duplicates take no room, so its note count is enough capacity.
  NoteIdSet set = InitNoteIdSet(NoteListTrack(list != nullptr ? *list : NoteSelection()));
  NoteIdSetAddList(set, withOverlaps, list);
  return set;
}
