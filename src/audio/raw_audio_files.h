// The raw audio files of the tracks: the current track's "fw" file (named by
// WVTrackTempFileName) and the render file "TEMP.fw", both in the shared
// folder, guarded by the AudioFileLock. Every user takes the lock, calls
// BeginWaveFileUse (which restores a plain header) before opening the file
// and EndWaveFileUse after closing it.
#pragma once

#include "platform/engine_locks.h"
#include "platform/text16.h"

// The path of the current track's "fw" file, or of "TEMP.fw" when temp; an
// empty path when temp is false and there is no current track.
Text16* RawAudioFilePath(Text16* path, bool temp);

// Makes the file's header plain when the file exists. False when it does not
// exist or its header cannot be restored.
bool BeginWaveFileUse(bool temp);

// The file stays plain; always true.
bool EndWaveFileUse(bool temp);
