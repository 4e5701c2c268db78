#pragma once
// Emptying the document: all tracks or one track's notes, with the editor
// state that refers to them, the undo history and the working files. The
// common step of starting afresh, opening a Rip file, ending a recording
// and quitting.
//
// Main thread only. WVResetDocument takes the DocumentLock itself (waiting
// without limit) for the removal and the state reset; the audio state goes
// before it is taken, the note images after it is released.

#include <cstdint>

// Zeroes the frame-table offset and the frame count of every track (all) or
// of the current track; nothing when there are no tracks.
void WVClearTrackFrameCounters(bool all);

// Deletes the working files of every track slot 0-383, whether or not the
// slot holds a track ("fw", "fw1", "fw2" and "ssk"), then "WV.wav" and
// "TEMP.fw" of the shared folder; missing files are skipped.
void WVDeleteWorkingFiles();

// Empties the document: every track (track < 0) or only the notes of one
// track, which stays. Track 0 becomes current. With keepHarmonics (a
// recording that ends) the view, the undo history, the selection, the
// working files and the note builder's table are left as they are; with
// keepWorkingFiles only the working files are. The third argument is not
// read.
void WVResetDocument(bool keepWorkingFiles, bool keepHarmonics, int32_t unused, int32_t track);

// Before a Rip file is read into an empty document: cancels a drag, stops
// playback, ends a temporary-file playback and resets every track. The
// first argument is not read. Answers true.
bool ResetDocumentForOpen(int32_t unused, bool keepWorkingFiles);
