#pragma once
// Time-range edits of the current Rip: deleting a stretch of time (its
// notes go and the later material moves earlier), inserting an empty
// stretch, copying a range's notes into the note clipboard and pasting them
// at another time, as notes or as a time range that opens a gap of its own
// length.
//
// While a file is read or a recording runs, paste and insert refuse; delete
// (unless quiet), copy and the track slot reset refuse while a recording
// finishes too. Delete and paste take the DocumentLock themselves.
#include <cstdint>

// The frames of [start, start + length] in the current Rip. A start before
// 0 is moved to 0 and the length shortened by as much; false for a range
// that ends before 0 or before it starts.
bool TimeRangeToFrames(float start, float length, int32_t& firstFrame, int32_t& frameCount);

// Deletes the notes of the range and moves later notes earlier by its
// length (no note shorter than two frames); the Rip loses the range's
// frames (the whole Rip keeps one). Unless quiet the bar lines in the range
// go, later ones and the grid origin move earlier, and the view zooms to
// the Rip. The range is limited to the Rip. No undo step is stored.
bool DeleteNotesInRange(bool quiet, float start, float length);

// Inserts an empty stretch: viaPaste opens a gap at position (a quiet paste
// of an empty time range; the clipboard is left as it was) and answers the
// paste's success; otherwise the Rip grows at its end and the answer is 0.
// 1 for a length not above half a frame; 0 while busy.
int32_t InsertTime(bool viaPaste, float position, float length);

// Copies the notes of the range into the clipboard (quiet: every note,
// else the selection, or for a time-range clipboard the notes of the
// selection's range) and records its length and source Rip. The caller
// sets the clipboard kind.
bool CopyRangeToClipboard(bool quiet, float start, float length);

// Pastes the clipboard at position. A time-range clipboard opens a gap of
// the pasted length first and the Rip grows by it; emptyLength other than 0
// pastes an empty stretch of that length instead of the notes. False, with
// the Rip unchanged, when the notes cannot all be placed (the Rip would
// hold more than kMaxNotesPerArray notes, or memory runs out).
bool PasteFromClipboard(bool quiet, float position, float length, float emptyLength);

// Whether a paste of the clipboard over start .. end can place every note:
// room for its notes and, for a time range (whose paste first deletes the
// notes of the span), for the parts cut off the notes that cross start or
// end.
bool PasteFitsCurrentRip(float start, float end);

// Copies the selected span (its kind becomes the clipboard's), stores an
// undo step of the Rip's notes and pastes it 0.5 s after the span start.
// False for no span, one not longer than half a frame, or a failed step.
bool DuplicateSelectionLater();
// The same copy and undo step under the DocumentLock, after stopping
// playback, then a paste at position into the Rip of another track, which
// becomes current.
bool DuplicateSelectionIntoRip(int32_t rip, float position);
