#pragma once
// Edit commands and queries that the editor carries but that no menu, key,
// pane or script offers: volume by percent, timing, trimming the silence
// around the notes, transposing a track, resolving overlaps, removing the
// toggled tracks, splitting at pitch jumps, and small queries about the
// view, the tracks and the bars around a note. None may be offered without
// a decision of its own. Main task only.

#include <cstdint>
#include <vector>

#include "document/note_id_set.h"

// --- Commands ------------------------------------------------------------------

// Sets every selected note's level to a percentage (SetNoteVolumePercent)
// inside the note-operation frame, with progress.
void SetVolumePercentCommand(double percent);

// AdjustNoteTiming on every selected note inside the note-operation frame,
// with progress.
void AdjustTimingCommand();
// Makes a note's first time pair as long as its current extent (after
// fitting an unset time-range selection to its notes) and sorts the Rip.
void AdjustNoteTiming(uint32_t note);

// Removes the time before the first shown note and after the last one
// (the latest end of the shown notes among the last 33 indices), with one
// undo step, and empties the selection. Shows "ER_WVneed1note" for a Rip
// without notes; nothing while a file is read or recorded or for a Rip
// without frames.
void TrimSilenceAroundNotes();

// Transposes every note of a track by whole semitones (notes that would
// leave the analysis band's note range stay): the cached pitch, the pitch
// curve through the view's pitch drag, inharmonicity 0 and rebuilt phases.
// The Rip that was current before is current again afterwards.
void TransposeTrackNotes(int32_t track, int32_t semitones);

// For each pair of neighbouring notes of the current Rip whose first time
// pairs overlap: the shorter note gives way (the earlier one ends where the
// longer later one starts, or the later one starts where the longer earlier
// one ends). A pair where giving way would leave the shorter note without
// length stays as it is.
void ResolveNoteOverlaps();

// Removes the toggled tracks, with one undo step of their notes, while more
// than one track is left.
void RemoveToggledTracks();

// Splits every note of the current Rip with a record where its pitch jumps
// by more than 0.75 semitone between windows of frames, at the frame of the
// largest frame-to-frame change around the jump; the parts are examined in
// their turn.
void SplitAtPitchJumps();

// --- Queries and small routines --------------------------------------------------

// The view is in move/resize mode.
bool IsMoveResizeMode();
// The toggled tracks in order; the first of them, -1 when none is toggled.
std::vector<int32_t> ToggledTracks();
int32_t FirstToggledTrack();
// An undo set holding every note of the tracks.
NoteIdSet NoteIdSetOfTracks(const std::vector<int32_t>& tracks);
// The first track whose saved-selection key is the key (0 and 0xFFFF both
// match either); -1 when none.
int32_t FindTrackBySelectionKey(int32_t key);
// The first track not marked new (flag 0x80); -1 when none.
int32_t FirstUnmarkedTrack();

// Where playback ends: the edit end when it lies before the Rip's end, else
// the view's stored end marker, else the longest track's bar count.
float PlaybackEndTime();

// The first shown note after a note that starts at or after the first bar
// line following the note's end, with its start; the next shown note with
// time 0 when no bar line follows; the last note with the last examined
// note's start (-1 when that note is not shown) when none qualifies.
int32_t NextNoteAfterBar(uint32_t note, float& time);
// Going back from the note before it, the first shown note that ends at or
// before the bar line before the one following the note's start, with that
// line's time; the previous shown note with time 0 when no bar line follows;
// note 0 with time 0 when none qualifies.
int32_t PreviousNoteBeforeBar(uint32_t note, float& time);

// Lengthens a note's record that covers more than 1 ms less than the note
// lasts: the new frames hold the cached frequency, pan 0, level 0 and the
// phase word 0xFFFF in every layer.
void PadNoteRowsToLength(uint32_t note);

// Timing formulas with t a time, D a duration, V a value and A an amount in
// percent. A duration of 0 or less leaves the value as it is.
// V + t x A x (V / D) / 100.
double TimingRamp(double t, double duration, double value, double amount);
// A x the current Rip's seconds per frame / 100.
double TimingFramePercent(double amount);
// V x (1 + A / 100).
double TimingScaled(double value, double amount);
// V x 2^(min(t, D - t) x A / (D / 2) / 100): rising to the middle.
double TimingPeaked(double t, double duration, double value, double amount);
