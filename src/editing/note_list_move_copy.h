#pragma once
// Moving and copying the notes of a note list, a time range, bars or one
// note to another time, in the same track or into another. With bars the
// destination's timeline opens a gap for the material and the bar lines
// inside the range go with it; a move closes the gap it leaves. Copies are
// new notes with new note ids, in copies of their groups, with their
// instruments listed in the destination track.
//
// A destination that cannot take every copied note (kMaxNotesPerArray) is
// refused before anything changes. The grid never passes kMaxBars bars.
// Every changed note is recorded for undo; callers hold the DocumentLock.
#include <cstdint>

// Note flag bits that a copy does not keep.
inline constexpr uint32_t kNoteCopyClearedFlags = 0x60;

// Appends to the destination a copy of a note of the source track (new note
// id, flags 0x60 cleared, no script object), its times moved by offset and
// its instrument added to the destination's list. The index of the copy,
// or -1 when no slot or memory could be had.
int32_t AppendNoteCopy(int32_t sourceTrack, uint32_t note, int32_t destination, float offset);

// Moves or copies the list's notes to start at time, into the destination
// track (negative: the list's own). A copy answers the key of a new list
// holding the copies, a move the list's key; -1 on failure.
int32_t MoveCopyNoteList(int32_t key, int32_t destination, bool withBars, bool copy, float time);

// MoveCopyNoteList over the notes of the list's time range, with bars;
// after a move the list takes the moved range, track and Rip key.
int32_t MoveCopyTimeRange(int32_t key, int32_t destination, bool copy, float time);

// Moves or copies bars first .. last to start at the destination bar of the
// destination track (negative: the same), extending its grid as needed.
bool MoveCopyBars(int32_t track, int32_t first, int32_t last, int32_t destinationBar, int32_t destination,
                  bool copy);

// Moves or copies one note to start at time; the note's index afterwards
// (the copy's for a copy), -1 on failure.
int32_t MoveCopyNote(int32_t track, uint32_t note, int32_t destination, bool copy, float time);
