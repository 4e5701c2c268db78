// What the audio engine is busy with: reading an opened file, recording, or
// finishing a stopped recording. Wave reading and recording set these on the
// main thread; the reading task and the playback commands test them from
// their own threads.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<uint8_t> WaveLoadActive;      // an opened file is being read
extern std::atomic<uint8_t> RecordingActive;     // the reading task follows a growing recording
extern std::atomic<int32_t> RecordingFinishing;  // 1 while a stopped capture is read to its end; -1 otherwise

// True while a file is being read, a recording runs or one is finishing.
bool IsWaveWorkActive();
