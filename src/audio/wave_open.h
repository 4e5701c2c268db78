// Opening a wave file for analysis: every input reaches the engine here. The
// open checks the file (refusing what cannot be analysed before it changes
// anything the read uses), reads a file that is not 16-bit PCM through its
// 16-bit copy in "RipWaves", records the format in the current track,
// resets the reading state and starts the one wave-data task.
//
// Main thread. Refused while the engine is busy ("ER_WVopening"): a second
// wave-data task would share the reading state with the first.
#pragma once

#include "platform/tasks.h"
#include "platform/text16.h"

// Opens path (null: the path opened last) into the current track and starts
// WaveDataTaskMain. The channel buffers are 1 for a mono file or with the
// setting "SB Ripper Downmix to Mono", else 3 (mix, left, right). True when
// the task was started; false on every refusal, after its message:
// "ER_WVwaveunsupported" (cannot be read or copied, or a sample rate the
// analysis does not take), "ER_WVchannelerror", "ER_WVformaterror",
// "ER_WVopening" (busy), "ER_WVreadingtask" (no task could be started).
bool WVOpenWaveFile(const Text16* path);

// The Ripper's open: first adds a new current track named "Audio" with the
// flag kTrackNew and the format 44,100 Hz, 2 channels, 16 bits; then opens
// path into it as WVOpenWaveFile does, with one channel buffer when
// downmixToMono, and starts ripTask in place of WaveDataTaskMain. Like it,
// ripTask first waits on WaveDataSemaphore, clears WaveLoadActive and
// EngineState when it is done and ends with EndWaveDataTask. False when no
// track could be added or the open was refused; the added track is then
// removed again and the previous current track restored.
bool WVOpenWaveFileInNewTrack(const Text16* path, bool downmixToMono, TaskEntry ripTask);
