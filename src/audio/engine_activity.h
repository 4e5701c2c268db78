// What the audio engine is busy with: reading an opened file, recording,
// finishing a stopped recording, an insert recording, or a wave-data task
// that has not yet ended. Wave reading and recording set these on the main
// thread; the reading task and the playback commands test them from their
// own threads.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<uint8_t> WaveLoadActive;      // an opened file is being read
extern std::atomic<uint8_t> RecordingActive;     // the reading task follows a growing recording
extern std::atomic<int32_t> RecordingFinishing;  // 1 while a stopped capture is read to its end; -1 otherwise
// This recording is inserted into an existing Rip: the notes after the
// record position are set aside and put back once it has been read.
extern std::atomic<uint8_t> InsertRecording;
// Set when the wave-data task is started and cleared as its very last step,
// after it deleted its semaphore and record.
extern std::atomic<uint8_t> WaveDataTaskActive;

// True while a file is being read, a recording runs or one is finishing.
bool IsWaveWorkActive();

// True while IsWaveWorkActive, an insert recording is pending, or the
// wave-data task is still finishing a read: a wave open, a recording start,
// and Rip saves and opens are refused then. ("Set" for RecordingFinishing
// means 1: it rests at -1.)
bool IsEngineBusy();
