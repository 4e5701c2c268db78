#pragma once
// The notes an undo step stores with their harmonic data (StoreUndoStep,
// undo_store.h): pairs of a note index and the Rip key of the note's track.
// A pair is held at most once; a note whose track holds no Rip or RipCut is
// not added; additions beyond the capacity are ignored. Indices are those of
// the tracks' first note arrays when the set is made, so a set is made and
// used under one hold of the DocumentLock.

#include <cstdint>
#include <unordered_set>
#include <vector>

struct NoteList;

struct NoteIdEntry {
  int32_t note = 0;
  uint32_t key = 0;  // the Rip key of the note's track
};

class NoteIdSet {
 public:
  explicit NoteIdSet(int32_t capacity = 0) : capacity_(capacity) {}

  // Adds the pair unless it is held already or the set is full; answers
  // whether it is held now.
  bool Insert(int32_t note, uint32_t key);

  const std::vector<NoteIdEntry>& Entries() const { return entries_; }
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  int32_t Capacity() const { return capacity_; }

 private:
  std::vector<NoteIdEntry> entries_;
  std::unordered_set<uint64_t> held_;
  int32_t capacity_;
};

// An empty set for notes of a track (-1: the current track); a capacity of
// -1 is the track's note count.
NoteIdSet InitNoteIdSet(int32_t track, int32_t capacity = -1);

// Adds one note / the notes first..last (both included, clipped to the
// array) / every note of a track (-1: the current track). Notes outside the
// track's first note array are ignored.
void NoteIdSetAdd(NoteIdSet& set, int32_t track, int32_t note);
void NoteIdSetAddRun(NoteIdSet& set, int32_t track, int32_t first, int32_t last);
void NoteIdSetAddTrack(NoteIdSet& set, int32_t track);

// Adds the notes of the list (null: the selection) of the list's track.
// withOverlaps also adds, for each listed note that is not percussion,
// every other note of that track that is not percussion and overlaps its
// time span (the notes being in start order, the scan skips those that end
// at or before the listed note's start and stops at the first that starts
// at or after its end).
void NoteIdSetAddList(NoteIdSet& set, bool withOverlaps, const NoteList* list);

// A new set of the track's note count holding what the matching Add puts in.
NoteIdSet NoteIdSetFromRange(int32_t track, int32_t first, int32_t last);
NoteIdSet NoteIdSetFromNote(int32_t track, int32_t note);
NoteIdSet NoteIdSetFromTrack(int32_t track);
NoteIdSet NoteIdSetFromList(bool withOverlaps, const NoteList* list);
