#pragma once
// The time-range edits of a note list besides moving and stretching:
// deleting notes (closing the gap), inserting time and bars, mixing copies
// into another place, moving pitches, reversing and playing. Each works on
// a list's notes, on the notes a list's time range covers, or on those of
// a bar range; operations by range work on a temporary list that they
// delete again.
//
// Every changed note is recorded for undo under the list's Rip key;
// callers hold the DocumentLock. Missing lists or tracks answer false or
// -1 and change nothing.
#include <cstdint>

// Deletes the list's notes (cut at its range first); with closeGap the bar
// lines inside the range go and the later material moves back by its
// length.
bool DeleteNoteListNotes(int32_t key, bool closeGap);
// Deletes the notes of the list's time range and closes the gap; with
// storeUndo an undo step of those notes is stored first, as a user's edit
// stores it (StoreEditUndoStep: nothing is deleted when it cannot be).
bool DeleteNoteListRange(int32_t key, bool storeUndo);
bool DeleteBars(int32_t track, int32_t first, int32_t last);

// Cuts the notes crossing the list's start and answers the key of a new
// list of the range; with openGap the later material moves by the range's
// length first and, with bars, the bar lines of the moved range are
// repeated in the gap. -1 on failure.
int32_t InsertTimeAtList(int32_t key, bool openGap, bool withBars);
// InsertTimeAtList over the notes of the list's time range, opening a gap.
int32_t InsertTimeAtNoteList(int32_t key, bool withBars);
// Opens a gap of the bar range's length at its start with its bar lines
// repeated; bars that the lookup had to add at the grid's end are taken
// off again.
bool InsertBars(int32_t track, int32_t first, int32_t last);

// Copies the list's notes into the destination (negative: the list's
// track) at time, cuts the copies at their range and stretches them to end
// at newEnd. The key of the list of the copies, -1 on failure.
int32_t MixInNoteList(int32_t key, int32_t destination, float time, float newEnd);
int32_t MixInTimeRange(int32_t sourceKey, int32_t destinationKey);
int32_t MixInAtBars(int32_t sourceKey, int32_t destination, int32_t first, int32_t last);
// One copy of a note starting at a time, at a list's start or at a bar's
// start; the copy's index, -1 on failure.
int32_t MixInNote(int32_t track, uint32_t note, int32_t destination, float time);
int32_t MixInNoteAtTimeRange(int32_t track, uint32_t note, int32_t destinationKey);
int32_t MixInNoteAtBar(int32_t track, uint32_t note, int32_t destination, int32_t bar);
// One copy at the start of every bar first .. last (stopping at the first
// bar or slot that cannot be had); the key of the list of the copies, -1
// when none was made.
int32_t MixInNoteAtBars(int32_t track, uint32_t note, int32_t destination, int32_t first, int32_t last);

// Cuts the list at its range and moves each note's pitch by semitones
// (through the interaction layer's pitch drag).
bool AdjustNoteListPitch(int32_t key, float semitones);
// The same, moving each note to the note number (clamped into the note
// pitch band).
bool SetNoteListPitch(int32_t key, float noteNumber);

// Reverses the frames of each note of the list (cut at its range); with
// mirror the notes and the bar lines inside the range trade places end for
// start.
bool ReverseNoteList(int32_t key, bool mirror);
bool ReverseTimeRange(int32_t key);
bool ReverseBars(int32_t track, int32_t first, int32_t last);

// Plays the notes of a list's time range or of a bar range.
bool PlayTimeRange(int32_t key);
bool PlayBars(int32_t track, int32_t first, int32_t last);
