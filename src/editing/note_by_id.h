#pragma once
// Finding a note again by the id of its harmonic record, the identity that
// survives renumbering (scripts and undo re-link notes by it).

#include <cstdint>

struct NoteRecord;

// The index of the note of the track whose record has the id, looking at
// `hint` first (a note may have moved since it was last seen); -1 when the
// track does not exist or no note has that id.
int32_t FindNoteIndexById(int32_t track, uint32_t noteId, int32_t hint = -1);

// The note of the track at an index, null when either does not exist.
NoteRecord* NoteOfTrack(int32_t track, int32_t note);
