// Questions about the selection's span and the bar lines around a time that
// the pointer read-out, the presses, the keys and the edit commands ask.
// Main thread, under the DocumentLock (or with the document quiet).
#pragma once

#include <cstdint>

// The selection holds a time span made without notes: its span is marked
// as a time span, ends after it starts and the selection holds no note.
bool HasTimeSelection();

// Whether the selection's span is a play position to start from: false
// while the engine is busy; otherwise, for a span that starts at 0 or more
// and ends after its start, true when the selection holds no notes. start
// is the span's start in every case.
bool TimeSelectionStart(float& start);

// The first bar line of the current Rip (of the Rip with the most bar lines
// with useLongest) whose shown time lies more than 0.001 s after the time:
// its index, with its time in barTime and the line before it (the grid
// origin for the first) in previousTime. When no line follows the time: the
// bar count, both times -1. Without the track: -1, both times -1.
int32_t FindBarAtTime(float time, bool useLongest, float& previousTime, float& barTime);

// The note of the current Rip is selected and the selection's span does not
// exclude the time: no span, an empty span, or the time within [start, end].
bool SelectionCoversTime(int32_t note, float time);

// Widens [start, end] over every note of the current Rip with an enabled
// instrument that reaches into it (by the note times the score reads):
// start takes an earlier start of a note ending at least 0.0001 s after the
// range's start, end a later end of a note starting 0.0001 s before the
// range's end. Nothing when the Rip has no notes.
void WidenSpanOverNotes(float& start, float& end);
