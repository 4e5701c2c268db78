#pragma once
// The guard that every script edit passes before it changes a Rip's notes
// or bars, inside the script's document access. Its first pass for a track
// in an access period stops playback and stores one undo step for the
// track, so that one Undo takes back what a script run did to it; later
// edits of the track in the period add their notes to that step.
//
// Main thread, with the document and the interpreter lock held.

#include <cstdint>

// Whether the Rip or RipCut of the key may be edited at the note (-1: the
// whole Rip). False with RuntimeError "Track not found (1)" (no RipList
// entry holds the key), "Track not found (2)" (its track is not loaded) or
// "Note is assigned to a locked instrument and cannot be edited" (the note's
// instrument is locked or muted on the track). With releaseNotes the
// remembered copies of the Rip's notes (of the note alone when given) are
// settled at once. allNotes stores the first step with every note of the
// track (Rip `undo_begin`).
bool EnsureEditable(uint32_t ripKey, int32_t note, bool releaseNotes, bool allNotes);
