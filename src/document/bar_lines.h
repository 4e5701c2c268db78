#pragma once
// Bar-line extension and bar count: the editing core keeps each track's bar
// grid (bar_grid.h) covering its notes as notes are moved, pasted or added
// past the last bar line, and the script types set the bar count directly.
// Beside them: the tempo a grid implies, the frame of the last bar line that
// the view's scroll range uses, and the track with the longest grid. The
// current track's time signature is set through SetCurrentTimeSignature
// (platform_document_hooks.h).
//
// Every change of a bar count is reported to the Rip's live script Bar
// objects (ShiftBarObjects). No operation stores more than kMaxBars bar
// lines: an extension that would need more stops there, leaving later notes
// uncovered. A time signature of 0 (unset) counts as 4.
//
// Concurrency: main task, under the DocumentLock held by the caller. A
// track argument below 0 means the current track; a track that does not
// exist is left alone.

#include <cstdint>

// Beats per minute of the track's grid: (numerator x 4 / denominator) x 60
// over the mean bar length; 120 without bar lines or for a mean length that
// is not positive.
float TrackTempo(int32_t track);

// Extends the grid so that it reaches time (negative: the latest end of the
// track's notes, 0 without notes). An empty grid gets one bar line, at time
// or one bar at the track tempo when that is later. Otherwise nothing
// changes unless time lies more than 0.001 s past the last line: an
// overshoot below 1/16 of the last bar moves the last line to time, a larger
// one appends trunc(overshoot / length + 0.9375) bars of the last bar's
// length (one bar at the track tempo when that length is not positive), the
// last of them reaching at least time. Then UpdateBarLineEnd.
void ExtendBarLines(int32_t track, float time);
// ExtendBarLines to the end of the track's last note.
void ExtendTrackBarLines(int32_t track);
void ExtendCurrentBarLines();

// Makes the grid hold count bar lines: lines from the current count on are
// appended at the last bar's length (an empty grid: barLength from the
// origin, or one bar at the track tempo when barLength is not positive); a
// smaller count drops the later lines. False, changing nothing, above
// kMaxBars or for a track that does not exist.
bool SetBarCount(int32_t track, uint32_t count, float barLength);

// The track's bar-end frame becomes the frame of its last bar line (the
// origin without lines); for the current track the view's time scroll range
// follows.
void UpdateBarLineEnd(int32_t track);

// The track with the most bar lines, ties to the one with more frames, then
// to the lower index; 0 with no tracks.
int32_t LongestTrack();
