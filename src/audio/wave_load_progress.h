// What the interface does while a wave is read: at the open, the empty undo
// step, the status hint, the zoom towards the recording scale, the repeating
// redraw timer and the new Rip's default names from the file's name.
//
// Main thread only: the wave-data task posts its calls here.
#pragma once

#include "platform/timers.h"

// At every wave open, before the wave-data task starts: resets the capture
// counters and the start reference, clears InsertRecording, stores an empty
// undo step, restores the cursor, shows "MGS_WVescapetostoploading", zooms
// the view towards factor 8, starts the redraw timer and, when the Rip has
// no frames yet, names the new Rip after RipNameSourcePath; then refreshes
// the window title.
void BeginWaveLoadProgress();

// The repeating 1 s timer that asks the main view to redraw while a wave is
// read. Starting it again replaces the previous one; the answer names it.
EventLoopTimers::TimerToken StartLoadRedrawTimer();
// The token of the running redraw timer (0 when none runs).
EventLoopTimers::TimerToken LoadRedrawTimerToken();
// Stops the redraw timer named by token; nothing when another has replaced
// it since (a later load keeps its own).
void StopLoadRedrawTimer(EventLoopTimers::TimerToken token);
