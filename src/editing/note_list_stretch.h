#pragma once
// Stretching the notes of a note list in time: one end of the list's range
// stays, the other moves, and every note is mapped linearly between them
// and re-phased from the note before it. With move bars (move later) the
// bar lines inside the range are mapped the same way and the rest of the
// track follows the moved end.
//
// A range of kRangeTolerance or less cannot be stretched (the mapping would
// divide by its length): such a list is refused before anything changes.
// Every changed note is recorded for undo under the list's Rip key; callers
// hold the DocumentLock.
#include <cstdint>

struct StretchResult {
  bool done = false;
  float end = 0.0f;  // the list's end afterwards
};

// Keeps the end and moves the start to newStart.
bool StretchNoteListToStart(int32_t key, bool moveBars, float newStart);
// Keeps the start and moves the end to newEnd.
StretchResult StretchNoteListToEnd(int32_t key, bool moveLater, float newEnd);
// StretchNoteListToEnd to the start plus the length (at least one frame
// less 0.001 s).
StretchResult StretchNoteListToLength(int32_t key, bool moveLater, float length);

// The same over the notes of a list's time range, moving bars and later
// material.
bool StretchTimeRangeStart(int32_t key, float newStart);
bool StretchTimeRangeEnd(int32_t key, float newEnd);
bool StretchTimeRangeLength(int32_t key, float length);

// The same over the times of a bar range of a track.
bool StretchBarsToStart(int32_t track, int32_t first, int32_t last, float newStart);
bool StretchBarsToEnd(int32_t track, int32_t first, int32_t last, float newEnd);
bool StretchBarsToLength(int32_t track, int32_t first, int32_t last, float length);
