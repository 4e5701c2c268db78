// What tests that start the wave-data task share: a wait for the task to end
// (after which the work it posted to the main thread runs here), the reset
// of the reading state a load leaves behind, and a power inhibitor that
// only counts, so that no test touches the machine's system bus.
#pragma once

#include <gtest/gtest.h>

#include <atomic>

#include "audio/channel_reading.h"
#include "audio/current_wave_format.h"
#include "audio/engine_activity.h"
#include "audio/reading_state.h"
#include "os/main_thread_posts.h"
#include "os/power_inhibitor.h"
#include "platform/tasks.h"

// Waits (at most 20 s, or as long as the caller says) until the wave-data
// task has ended. False when it did not end.
inline bool WaitForWaveDataTaskEnd(int timeoutMs = 20000) {
    for (int waited = 0; WaveDataTaskActive != 0; waited += 5) {
        if (waited >= timeoutMs) {
            ADD_FAILURE() << "the wave-data task did not end";
            return false;
        }
        SleepMilliseconds(5);
    }
    return true;
}

// The same, then runs what the task posted to the main thread.
inline bool WaitForWaveDataTask(int timeoutMs = 20000) {
    const bool ended = WaitForWaveDataTaskEnd(timeoutMs);
    RunPostedWork();
    return ended;
}

// The globals a load sets, back to their values at start-up.
inline void ResetWaveReadingState() {
    WaitForWaveDataTask();
    WaveLoadActive = 0;
    RecordingActive = 0;
    RecordingFinishing = -1;
    InsertRecording = 0;
    EngineState = kEngineIdle;
    AnalysisStopFlag = 0;
    ReleaseChannelSampleBuffers();
    ChannelSampleBuffers = {};
    ResetCurrentWaveFormat();
    WaveDataSemaphore.reset();
    LastOpenedWavePath[0] = 0;
    RipNameSourcePath[0] = 0;
    WaveDataPath[0] = 0;
    IdleSleepAssertion = {};
}

// Grants every lock (handles 100, 101, ...) and counts what it was asked.
class CountingPowerInhibitor : public PowerInhibitor {
public:
    int Inhibit(const char*, const char*, const char*, const char*) override {
        ++taken;
        return 99 + taken;
    }
    bool Release(int) override {
        ++released;
        return true;
    }

    std::atomic<int> taken{0};
    std::atomic<int> released{0};
};
