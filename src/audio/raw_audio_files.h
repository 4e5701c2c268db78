// The raw audio files of the tracks: the current track's "fw" file (named by
// WVTrackTempFileName) and the render file "TEMP.fw", both in the shared
// folder, guarded by the AudioFileLock. Every user takes the lock, calls
// BeginWaveFileUse (which restores a plain header) before opening the file
// and EndWaveFileUse after closing it.
#pragma once

#include "platform/locks.h"
#include "platform/text16.h"

// Guards the raw track audio files and the file being read. Created by the
// first lock when the engine start-up has not created it.
extern MutexHandle AudioFileLock;

// The path of the current track's "fw" file, or of "TEMP.fw" when temp; an
// empty path when temp is false and there is no current track.
Text16* RawAudioFilePath(Text16* path, bool temp);

// Makes the file's header plain when the file exists. False when it does not
// exist or its header cannot be restored.
bool BeginWaveFileUse(bool temp);

// The file stays plain; always true.
bool EndWaveFileUse(bool temp);
