#pragma once
// Note table operations: what changes the positions of notes in a track's
// first note array, and the renumbering that keeps every stored reference
// naming the same note afterwards. References to a note are its index, held
// by (and visited in this order):
//   1. the view's two remembered notes (DocumentViewState; only for the
//      current track),
//   2. the track's note groups,
//   3. the live script Note objects of the track's Rip (not told while a
//      wave is being read: the engine is still building that Rip),
//   4. every note list of the track: the selection, the registered lists
//      and the list being played.
// The selection stays ascending through every renumbering.
//
// A track's notes are kept in time order: by start, then end, ties in index
// order. The sorts compute the order of the notes and then move each record
// once, so that large and nearly sorted tracks sort as fast as any other.
//
// Concurrency: main task, under the DocumentLock held by the caller; the
// script hooks take the interpreter lock themselves. SortNotesFast without a
// track also runs on the wave-data task, under NoteBuildLock and
// NoteImageLock, while the engine joins analysis sections.

#include <cstdint>
#include <functional>
#include <span>

struct NoteRecord;

// Removes note `note` of the track (-1: the current one). Unless the caller
// has handled the references already: adds the note to the open undo pair
// of undoKey (kNoRipKey: the track's own Rip) when it is marked changed,
// releases its attachments, renumbers every reference and frees its
// analysis. The later notes move down and the last slot goes. False, with
// nothing changed, for a track or note that does not exist.
bool DeleteNote(uint32_t note, int32_t track, uint32_t undoKey, bool referencesHandled);

// Removes the listed notes of the track (-1: the current one) in one pass;
// notes holds ascending indices below the note count, each once. They are
// taken in order: each is added to the open undo pair of undoKey
// (kNoRipKey: the track's own Rip) when it is marked changed and has its
// attachments released; after the k-th (counted from 1) with k mod
// blockSize = blockSize - 1, afterBlock(k) answers whether to go on (false
// leaves the rest in the track). Then the taken notes' analyses are freed,
// the others move down once and every reference is renumbered once: the
// taken notes leave the lists and groups, their script objects go, and a
// remembered view note of a taken note names the next note kept (-1 when
// none). Answers how many notes were removed.
int32_t DeleteNotes(int32_t track, std::span<const uint32_t> notes, uint32_t undoKey, int32_t blockSize = 1,
                    const std::function<bool(int32_t)>& afterBlock = {});

// count notes were inserted at index (count > 0), or -count notes before
// index were removed so that the note at index moves down to index + count
// (count < 0). Call it for a removal while the removed notes are still in
// the array (the note count is the old one): a remembered view note at or
// beyond the new count becomes -1, one of a removed note stays where it was
// (then naming the note after the removed ones).
void ShiftNoteReferences(int32_t track, uint32_t index, int32_t count);
// The notes at a and b exchanged places.
void SwapNoteReferences(int32_t track, uint32_t a, uint32_t b);
// The track's count notes were permuted: new index i holds the note whose
// old index is order[i].
void ReorderNoteReferences(int32_t track, const uint32_t* order, uint32_t count);
// Permutes the track's first note array (count: its note count): new index i
// holds the note whose old index is order[i]. Allocates all it needs before
// the first record moves, moves each record once under the
// PlaybackRenderLock and renumbers every reference once. False, with nothing
// changed, when memory runs out first or order is not a permutation of the
// array.
bool ApplyNoteOrder(int32_t track, const uint32_t* order, uint32_t count);

// Sorts the notes of the track's first array into time order, renumbering
// the references; notes before `first` are taken as in place. From 1024
// notes, with allowFastSort, a track whose notes from `first` on are in
// order is left as it is; otherwise the whole array is sorted
// (SortNotesFast). Finally every note from `first` on takes its current
// start and end as its first time pair.
void SortTrackNotes(int32_t track, uint32_t first, bool allowFastSort);
// Sorts count records into time order and, for a track of 0 or more,
// renumbers that track's references (track -1: no renumbering). False when
// memory for the order runs out (the records are then unchanged).
bool SortNotesFast(NoteRecord* notes, uint32_t count, int32_t track);

// Prepares a note slot: everything cleared, level 100, and the analysis row
// present (without a record) when rows > 0.
void InitNote(NoteRecord& note, int32_t rows);

// Moves the track record at `from` to index `to`, the records between moving
// one place towards `from`, each with its toggle byte and working files (the
// moved track's files parked under kParkingTrackId meanwhile). The current
// track and the records' Rip-track links follow their records; RipList
// entries and note lists are the caller's to renumber. True when moved (or
// from equals to); false, with every record and file where it was, for a
// track that does not exist or when a working file cannot be renamed.
bool MoveTrackSlot(int32_t from, int32_t to);
