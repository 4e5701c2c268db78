#pragma once
// The note clipboard and the three note-array operations it is built from:
// copying the notes of a time range into an array, placing one array note
// into the current Rip, and inserting a whole array. The harmonic transfer,
// the RipCuts and the recording's insert use the same operations with
// arrays of their own.
//
// An array owns its notes and their harmonic records, so the notes stay
// valid when the Rip they were copied from is closed. Array note times are
// relative to the start of the copied range.
//
// Concurrency: main thread or the recording code; callers hold the
// DocumentLock. The clipboard itself is process-wide and unguarded.
#include <cstdint>
#include <vector>

#include "document/note_groups.h"
#include "document/note_record.h"

struct NoteList;

// What the clipboard holds.
enum NoteClipboardKind : int32_t {
  kClipboardEmpty = 0,      // paste does nothing
  kClipboardTimeRange = 1,  // a paste opens a gap of the copied length
  kClipboardNotes = 2,      // notes or bars: a paste selects the pasted notes
};

// A note array: copies that own their records.
using NoteArrayCopy = std::vector<NoteRecord>;

struct NoteClipboardRecord {
  NoteArrayCopy notes;
  float copiedLength = 0.0f;  // seconds
  uint32_t sourceRipKey = 0;
  int32_t kind = kClipboardEmpty;
};

// The one clipboard of the program.
NoteClipboardRecord& NoteClipboard();

// Sets the kind to empty; the copied notes stay (a document reset).
void ResetNoteClipboardKind();

// Empties the array (null: the clipboard) and fills it with copies of the
// current Rip's notes that reach into [start, start + length]: notes of
// enabled instruments, without percussion when asked, and unless allNotes
// only those of the list (null: the selection), each cropped to the list's
// range. Copies get a clipboard working copy of their record, are clamped
// to the range, made relative to its start and have one row. indices, when
// given, receives each copy's source index. False, with the array empty,
// when a copy could not be made.
bool CopyNotesInRange(bool allNotes, NoteArrayCopy* array, bool skipPercussion, std::vector<uint32_t>* indices,
                      const NoteList* list, float start, float length);

// Places a copy of a clip note into the current Rip at index (negative:
// after the last note): unless roomMade a slot is added there first. The
// copy takes a new note id, its instrument is listed (from the clipboard's
// source Rip when loaded, else from the catalogue), its times become
// time x stretch + position, and with a group map it joins the mapped
// group; a kind-2 placement that is not quiet selects it. The placed note's
// end, or -1 when no slot or memory could be had (nothing changed).
float PlaceClipNote(const NoteRecord& clip, bool quiet, int32_t index, bool roomMade, const GroupMap* groups,
                    float position, float stretch);

// Inserts copies of every note of the array (null: the clipboard) after the
// notes starting at or before position, in copies of their groups, and
// sorts the track. With clearSelection the selection is emptied first. The
// bar selection is emptied and the bar lines extended. False, with nothing
// changed, when the track cannot take that many more notes or memory runs
// out.
bool InsertNotesFromArray(bool quiet, const NoteArrayCopy* array, bool clearSelection, float position, float stretch);

// The two halves of InsertNotesFromArray, for callers that must know that
// the notes can be placed before they change anything else. The first makes
// the placed copies of the array's notes (null: the clipboard); false, with
// nothing changed, when the current Rip cannot take that many more notes or
// memory runs out. The second places them (the array must be the same and
// the track's note count not have grown since); false only when the track
// cannot grow its storage (nothing placed).
bool PrepareArrayInsert(const NoteArrayCopy* array, float position, float stretch, NoteArrayCopy& copies);
bool PlacePreparedNotes(bool quiet, const NoteArrayCopy* array, NoteArrayCopy&& copies, bool clearSelection,
                        float position, float stretch);

// Whether the current Rip can take that many more notes (at most
// kMaxNotesPerArray in all).
bool CurrentRipHasRoomFor(size_t notes);

// Removes entry index of the array (null: the clipboard) with its records;
// false when there is no such entry.
bool DropTransferNote(uint32_t index, NoteArrayCopy* array);

// Shifts the pitches of the clipboard's notes so that their mean whole
// semitone becomes noteNumber; 0 only forgets the stored offset. An empty
// clipboard is left as it is.
void TransposeClipboardNotes(int32_t noteNumber);
