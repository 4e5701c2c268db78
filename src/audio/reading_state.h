// The reading state of the wave-data task: which file is read, where the
// read stands, the shared stop request, the engine's phase, the task and its
// wake-up semaphore, and the analysis tick that both reading loops call once
// per pass. One set exists for the whole program; the track being filled is
// the current one. The wave format and the load and recording flags live
// beside it (current_wave_format.h, engine_activity.h).
//
// The main thread writes the state before it starts the wave-data task;
// afterwards only the stop request and the semaphore's signals cross from
// other threads, and the task alone writes the positions.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/tasks.h"
#include "platform/text16.h"

struct DocumentState;

// The path last given to the wave open (a null path reopens it), the copy
// the new Rip's default names come from, and the file the task reads (the
// opened file, its 16-bit copy, or the track's raw audio while recording).
extern Text16 LastOpenedWavePath[kPathCapacity];
extern Text16 RipNameSourcePath[kPathCapacity];
extern Text16 WaveDataPath[kPathCapacity];

// Seconds of the wave being read; grows with a recording.
extern float WaveDurationSeconds;

// Sample indices of the track: where the read started (the sample of the
// track's last frame when it began, so a read continues a Rip that already
// holds frames) and the next sample to read.
extern uint32_t ReadStartPosition;
extern uint32_t ReadPosition;
// Sample frames the current read covers (set by the reading loops).
extern uint32_t FramesToRead;

// The shared stop request of the readers, the engine's workers and the
// capture thread; every wait polls it. The companion byte is cleared with it
// when a wave is opened.
extern std::atomic<uint8_t> AnalysisStopFlag;
extern std::atomic<uint8_t> AnalysisStopCompanionFlag;

// The engine's phase: idle, reading, reading finished (post-load steps
// running), instrument matching running, instrument matching done (rhythm
// detection running).
inline constexpr int32_t kEngineIdle = 0;
inline constexpr int32_t kEngineReading = 1;
inline constexpr int32_t kEngineReadFinished = 2;
inline constexpr int32_t kEngineMatching = 8;
inline constexpr int32_t kEngineMatchingDone = 10;
extern std::atomic<int32_t> EngineState;

// The wave-data task (null when none runs) and its start semaphore, which is
// also the wake-up signal of the growing-file reader.
extern std::unique_ptr<WorkerTask> WaveDataTask;
extern SemaphoreSlot WaveDataSemaphore;

// Signals WaveDataSemaphore when there is one. The capture thread and a
// stopping thread wake the reader while the task may be ending and deleting
// its semaphore: both go through one lock, so a wake-up never reaches a
// deleted semaphore.
void SignalWaveData();

// Deletes task's semaphore (DeleteTaskSemaphore) under the lock that
// SignalWaveData takes.
void DeleteWaveDataSemaphore(WorkerTask* task);

// The share of a recording pass's time spent reading and analysing (at most
// 1), and the analysis tick's two clock marks in centiseconds (negative when
// unset): the previous tick's time and its pass-start argument.
extern std::atomic<float> AnalysisProgressRatio;
extern int32_t AnalysisTickTimeMark;
extern int32_t AnalysisTickPassStartMark;

// The power assertion against idle sleep while ripping.
struct IdleSleepAssertionState {
    uint32_t id = 0;
    uint8_t held = 0;  // 1 while held
};
extern IdleSleepAssertionState IdleSleepAssertion;

// The Rip options' time range in seconds (-1 each when unset): the section
// reader reads only the frames between them.
extern float RipRangeStartSeconds;
extern float RipRangeEndSeconds;

// Bytes the capture thread has appended to the recording's data chunk;
// written and read under the AudioFileLock.
extern uint32_t RecordedBytes;

// The tick both reading loops call once per pass, with whether the pass
// read data and the pass's start time in centiseconds. False ends the read.
// The Ripper puts its own tick in place of DefaultAnalysisTick.
using AnalysisTickFunction = bool (*)(bool readHappened, int32_t passStartCentiseconds);
extern AnalysisTickFunction WVAnalysisTick;

// The main application's tick: while a recording is read, measures the
// pass's share of the time since the previous tick; when the pass read data,
// follows the recording in the view and lets note building show new notes.
// False once the stop flag is set.
bool DefaultAnalysisTick(bool readHappened, int32_t passStartCentiseconds);

// Before a Rip save: the six reader values (the two positions, the samples
// and bytes posted, the per-block counter and the value only files keep)
// and the current wave format, into the document state.
void CaptureDocumentState(DocumentState& state);
// After a Rip open: takes the six values back and holds a copy of the
// stored wave format (the default format when the file had none).
void RestoreDocumentState(const DocumentState& state);
