// The raw audio files of the tracks: each track's "fw" files (named by
// WVTrackTempFileName) and the render file "TEMP.fw", all in the shared
// folder, guarded by the AudioFileLock. Every user takes the lock, calls
// BeginWaveFileUse (which restores a plain header) before opening the file
// and EndWaveFileUse after closing it.
#pragma once

#include <cstdint>

#include "platform/engine_locks.h"
#include "platform/text16.h"

// The path of the current track's "fw" file, or of "TEMP.fw" when temp; an
// empty path when temp is false and there is no current track.
Text16* RawAudioFilePath(Text16* path, bool temp);

// The path of a track's raw audio file number 0 ("fw"), 1 or 2 ("fw1",
// "fw2").
Text16* TrackRawAudioFilePath(Text16* path, int32_t track, uint8_t number);

// Makes the file's header plain when the file exists. False when it does not
// exist or its header cannot be restored.
bool BeginWaveFileUse(bool temp);
// The same for the raw audio file at path.
bool BeginWaveFileUseAt(const Text16* path);

// The file stays plain; always true.
bool EndWaveFileUse(bool temp);
