#pragma once
// The capture thread: it moves what the input device captured from the
// capture buffer into the track's "fw" file in whole analysis frames, keeps
// the input meter, stops the recording when the disk fills or a write fails,
// and keeps the file's header describing its data after every append.
//
// The recording starts the thread (CaptureThreadMain) after the capture set-up
// with CaptureRunning set, and ends it by stopping the stream, clearing
// CaptureRunning and waking it.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "audio/capture_alignment.h"
#include "platform/text16.h"

// The stream runs and the capture thread keeps working.
extern std::atomic<uint8_t> CaptureRunning;

// The input meter: newest level last, each 0..InputLevelScale; the time
// (centiseconds) a loud level was last seen.
extern std::array<int32_t, kInputLevelHistorySize> InputLevelHistory;
extern const int32_t InputLevelScale;
extern int32_t LastLoudInputTime;

// Replaceable for tests: the meter's clock (centiseconds) and the free bytes
// of the volume holding path (no value when unknown).
extern int32_t (*CaptureClock)();
extern std::optional<uint64_t> (*CaptureFreeSpace)(const Text16* path);

// Fewer free bytes than this stop a recording.
constexpr uint64_t kCaptureMinimumFreeBytes = 20971520;

// Wakes the capture thread; safe on the real-time thread (never waits).
void WakeCaptureThread();

// The capture thread's body; returns when CaptureRunning is clear after a
// pass. It then deletes the capture buffer.
void CaptureThreadMain();

// One pass: drains the capture buffer and appends its whole analysis frames
// to "fw". 0 after an append, 1 when the data was dropped or the recording
// stopped.
int WVRecordCapturedDataThread();

// Resets the carry's contents, the meter and the dropped-audio notice.
void ResetCaptureCounters();

// At engine start: no stream, no capture buffer, the counters reset.
void ClearRecordingState();

// Input devices present (0 without a sound system).
int32_t InputDeviceCount();
