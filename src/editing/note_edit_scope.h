#pragma once
// The note edit scope of scripts: one note at a time can be put into a
// multiple-edits mode (the script methods edits_start, edits_pause and
// edits_end of a Note). While the scope is active and not paused, reads of
// that note see a snapshot taken at its start, so that a script that
// changes a note piece by piece reads the values it started from; edits are
// made on the note itself.
//
// The scope names its note by the Rip (or RipCut) key and the note id, never
// by a pointer to the note's record: the note may be deleted or its Rip
// unloaded while the scope lives. The record is found again whenever it is
// needed (at the remembered index first); when the note or its Rip is gone,
// the scope ends.
//
// Main task, inside a script's document access (the DocumentLock held).

#include <cstdint>
#include <memory>

struct HarmonicRecord;
struct NoteRecord;

// The first touched frame of a fresh scope: beyond every note.
inline constexpr int32_t kUntouchedFirstFrame = 16777216;

struct NoteEditScope {
  uint32_t ripKey = 0;      // the Rip or RipCut holding the note
  uint32_t noteId = 0;      // the note's record id
  uint32_t noteIndex = 0;   // where the note was last found
  std::unique_ptr<HarmonicRecord> snapshot;  // what reads see; null: no scope
  std::unique_ptr<HarmonicRecord> mixCopy;   // where slice mixing inside the scope builds its mixes
  // The frames that slice mixing inside the scope wrote.
  int32_t touchedFirstFrame = kUntouchedFirstFrame;
  int32_t touchedEndFrame = 0;
  // 1 when the Rip had an open undo step at the start, or one was stored for
  // it during the scope.
  uint8_t undoStored = 0;
  // 1 from the start until the view's first full refresh (which clears it).
  uint8_t active = 0;
  uint8_t paused = 0;
};

// The one scope; all fields zero (snapshot null) when none exists.
NoteEditScope& noteEditScope();

// Starts the scope on a note of the track (-1: the current one). A paused
// scope resumes instead, whichever note is named. False, leaving any scope
// as it was, for a missing track, a track that holds no Rip or RipCut, a
// missing note, a note without record or copies that cannot be made.
bool StartNoteEdits(int32_t note, int32_t track);

// Pauses the scope: false when there is none, or the note does not exist or
// is not the scope's (by record id).
bool PauseNoteEdits(int32_t note, int32_t track);

// Ends the scope and marks its Rip or RipCut touched by a script. With a
// note and track that are not negative, false (keeping the scope) when they
// do not exist or the note is not the scope's; a negative one ends any
// scope. False without a scope.
bool EndNoteEdits(int32_t note, int32_t track);

// What reads of a note use: the snapshot while a scope of this note (same
// id, first and end frame) is active and not paused, else the note's own
// record (null without one).
const HarmonicRecord* EditedHarmonicRecord(const NoteRecord& note);

// The live record of the scope's note, found again by key and id; null
// without a scope. Ends the scope (as EndNoteEdits (-1, -1)) when the note or
// its Rip is gone.
HarmonicRecord* NoteEditScopeRecord();

// Whether a scope exists for the note of that key and id.
bool IsNoteInEditScope(uint32_t ripKey, uint32_t noteId);

// Whether a scope exists whose note is still there (a scope whose note is
// gone ends), and the RipList entry holding its Rip or RipCut (-1 without
// a scope).
bool IsNoteEditScopeActive();
int32_t NoteEditScopeEntry();
