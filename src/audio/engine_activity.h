// What the audio engine is busy with: reading an opened file, recording, or
// finishing a stopped recording. Wave reading and recording set these on the
// main thread; the reading task and the playback commands test them.
#pragma once

#include <cstdint>

extern uint8_t WaveLoadActive;      // an opened file is being read
extern uint8_t RecordingActive;     // the reading task follows a growing recording
extern int32_t RecordingFinishing;  // 1 while a stopped capture is read to its end; -1 otherwise

// True while a file is being read, a recording runs or one is finishing.
bool IsWaveWorkActive();
