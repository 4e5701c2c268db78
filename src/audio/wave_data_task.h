// The one wave-data task: it reads the wave that the open (or a recording)
// chose into the channel buffers for the analysis engine, and once reading
// has ended runs the post-load steps in a fixed order: note building
// flushed, the raw audio file handed back, notes refreshed, instruments
// matched, rhythm found with the score rebuilt, and the view handed back to
// the user. Interface steps are posted to the main thread in that order.
// The idle-sleep prevention holds from the start of reading to the end.
#pragma once

#include "platform/tasks.h"

// The task's routine (no parameter): started by the wave open and by a
// recording start through StartWaveDataTask.
void WaveDataTaskMain(void* unused);

// Starts entry as the wave-data task (WaveDataTask, its semaphore
// WaveDataSemaphore signalled at once, weight 100) and marks it active.
// False, with no task left and nothing marked, when its thread could not be
// made.
bool StartWaveDataTask(TaskEntry entry);

// The last step of every routine started by StartWaveDataTask, on the task
// itself: deletes the semaphore and the task record and marks no task
// active, after which a new open may start the next one.
void EndWaveDataTask();

// With on, takes an inhibitor lock against idle sleep ("Sonabelle
// Ripping") and marks IdleSleepAssertion held when one was granted; with
// off, gives a held lock back. Without a system bus nothing is held and
// nothing said.
void SetIdleSleepPrevention(bool on);
