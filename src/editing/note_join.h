#pragma once
// Joining notes: the selected notes of the current Rip become the first of
// them (the one with the lowest index). Its harmonic record is widened to
// reach the latest end of them all, the others' frames are mixed into it
// frame by frame (fundamentals and pan weighted by the frames' levels; each
// source layer takes over a silent layer, merges into a layer whose phases
// it continues, or becomes a new layer), the frames no note covers are
// bridged silently at the previous pitch with phases that keep advancing,
// and the other notes are deleted. One undo step covers the whole index
// range of the selection.
//
// Concurrency: main task. JoinNotes stores its undo step and then holds the
// DocumentLock until the notes are sorted.

// Whether the selection can be joined: at least two notes, every pair of
// neighbours stretched alike (within 0.001), all percussion or all
// harmonic, and percussion notes of one frequency range. With showMessage
// the reason for a refusal is shown in a message box.
bool CanJoinNotes(bool showMessage);

// The join command. Does nothing while a wave file is read or recorded, for
// a Rip without analysis frames, when CanJoinNotes (with its message)
// refuses, or when the undo step cannot be stored (the user is told).
void JoinNotes();

// The join key's form: the selection is first cut at its time span, after
// the undo step (the parts outside the span stay in the Rip, out of the
// selection), and then joined. The same refusals, checked before anything
// changes.
void JoinNotesCutAtSpan();
