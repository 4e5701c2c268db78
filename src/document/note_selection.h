#pragma once
// The editor's note selection: the notes of the current track that the next
// command acts on. It is the NoteSelection (note_list.h), changed only
// through the operations here, which keep its items ascending. Selecting
// keeps the view in step through its hooks: a selected note's cached image
// carries the selected mark, chord and marker animations go, and the
// harmonic edit overlay follows a single selected note.
//
// Beside the list the editor keeps two selection modes (SelectionModes): the
// time-range flag (the selection was made as a time range) and the
// cross-track mode, in which the selection is its time range alone and
// applies to every track, or only to the marked ones (TrackStore::marks)
// when any is marked.
//
// Every change but ClearSelection refuses silently (false, nothing changed)
// without a current track or for a note index at or above its note count;
// notes of muted or locked instruments cannot be selected.
//
// Concurrency: main task, under the DocumentLock held by the caller.

#include <cstdint>

struct HarmonicRecord;

struct SelectionModes {
  uint8_t timeRange = 0;   // set by the view when the selection was made as a time range
  uint8_t crossTrack = 0;  // the selection is its time range across tracks
};

// The editor's one instance.
SelectionModes& selectionModes();

// --- Queries ------------------------------------------------------------------

// Whether a note row of a track (-1: the current one) is selected; false for
// a negative note or row. Outside cross-track mode: the note of the current
// track stands in the selection (the row is not looked at); with a position
// the search starts there and leaves the note's place (NoteListContains).
// In cross-track mode: the range is not empty, the track takes part, and the
// note starts at or after the range start less 0.0001 s and before its end.
bool IsTrackNoteRowSelected(int32_t track, int32_t note, int32_t row, uint32_t* position);
bool IsTrackNoteSelected(int32_t track, int32_t note, uint32_t* position);
// The same for the current track.
bool IsNoteRowSelected(int32_t note, int32_t row, uint32_t* position);
bool IsNoteSelected(int32_t note, uint32_t* position);

// A note row named by its analysis record: its note and row (-1, -1 when
// no note of the track holds the record).
struct NoteRowEntry {
  int32_t note = -1;
  int32_t row = -1;
};
NoteRowEntry FindNoteRowEntry(int32_t track, const HarmonicRecord* record);
// False for no record; else IsTrackNoteRowSelected of what FindNoteRowEntry
// found.
bool IsNoteRowEntrySelected(int32_t track, const HarmonicRecord* record, uint32_t* position);

// --- Changes (current track) --------------------------------------------------

// Selects a note: refused when it is already selected, when its instrument
// is muted or locked, or when the list cannot grow. With the Option key held
// the note alone, otherwise every note of its outermost group (not yet
// selected, instrument not flagged). markImage marks its cached image and
// drops the chord and marker animations. The range widens to cover the
// notes: start and end when given (in and out), else the selection's own.
bool SelectNoteRow(uint32_t note, int32_t row, bool markImage, float* start, float* end);
bool SelectNote(uint32_t note, bool markImage, float* start, float* end);
// Deselects a note (true when it was in the list) and, without the Option
// key, every note of its outermost group. The image mark is always cleared;
// markImage also drops the chord and marker animations. Emptying the list
// clears its range.
bool DeselectNoteRow(uint32_t note, int32_t row, bool markImage);
bool DeselectNote(uint32_t note, bool markImage);
// DeselectNote (marking) a selected note, else SelectNote (not marking).
void ToggleNoteSelection(uint32_t note);
// Empties the selection, clearing the image marks and ending a running
// transfer; withRange also clears the range and the time-range flag. It
// empties the list without a current track too.
void ClearSelection(bool withRange);
// ClearSelection (true), then selects every note in index order as
// SelectNote does (the range widening to cover them); with either flag only
// the notes whose percussion state equals onlyPercussion (and, without the
// Option key, the rest of their groups).
void SelectAllNotes(bool onlyHarmonic, bool onlyPercussion);

// --- Stepping -----------------------------------------------------------------

// The first note at or after index whose instrument is not muted, else the
// track's note count.
int32_t NextShownTrackNote(int32_t track, int32_t index);
int32_t NextShownNote(int32_t index);
// The last note at or before index whose instrument is not muted, else -1.
int32_t PreviousShownTrackNote(int32_t track, int32_t index);
int32_t PreviousShownNote(int32_t index);
