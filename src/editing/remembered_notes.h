#pragma once
// Remembered notes: before a script first changes a note's pitch, a copy of
// its record is kept; when the script hands the document back (or the Rip
// is unloaded) the note's phases are rebuilt from that copy, so that they
// advance with the new pitch, unless automatic phasing is off for the note.
//
// Main task, inside a script's document access (the DocumentLock held).

#include <cstdint>

struct NoteRecord;

// NoteRecord::flags bit: automatic phasing is off for the note (the script
// methods auto_phase_off and auto_phase_on set and clear it).
inline constexpr uint32_t kNoteAutoPhaseOff = 0x40;

// Keeps a copy of the note's record and its automatic-phasing bit, unless
// one is kept for the note's id already (whatever its key). Nothing for a
// note without record.
void RememberOriginalNote(uint32_t ripKey, const NoteRecord& note);

// Whether a copy is kept for the note's id under that key.
bool IsNoteRemembered(uint32_t ripKey, const NoteRecord& note);

// Settles the copies of a key (kEveryRipKey: all), of the given note's id
// only when one is given: the note, when it still exists with its frame
// count unchanged and automatic phasing on (now and when copied), is
// re-phased from the copy with its inharmonicity fitted again; in every case
// its cached frequency and note number are measured again. The copies are
// freed.
void ReleaseRememberedNotes(uint32_t ripKey, NoteRecord* note);

// The number of copies kept.
int32_t RememberedNoteCount();
