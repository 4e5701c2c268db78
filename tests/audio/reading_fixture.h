// The fixture of the wave-reading tests: a temporary home, a current track
// at 8000 Hz (analysis frames of 64 samples, blocks and steps of 4096), the
// audio layer's hooks installed, a fake engine and note building that copy
// every block posted to them, and the messages the readers send to the main
// thread recorded.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "../platform/temp_home.h"
#include "audio/channel_reading.h"
#include "audio/current_wave_format.h"
#include "audio/engine_activity.h"
#include "audio/engine_hooks.h"
#include "audio/install_audio_hooks.h"
#include "audio/notes_hooks.h"
#include "audio/reading_state.h"
#include "document/audio_hooks.h"
#include "document/shell_hooks.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "platform/alerts.h"
#include "riff_builder.h"

// A block as the engine received it: the samples of every slot in use over
// the whole buffer (8-bit samples as stored, unsigned).
struct PostedBlock {
    int32_t section = -1;  // -1 for a block of a sequential read
    int32_t block = 0;     // the section's block, or the start frame of a sequential block
    std::vector<std::vector<int32_t>> slots;
};

// What the hooks recorded and what a test feeds them. The hooks may run on the reader's thread
// while the test looks on, hence the mutex.
struct FakeEngine {
    std::mutex mutex;
    std::vector<uint32_t> planned;
    std::vector<bool> startedSectioned;
    std::deque<std::pair<int32_t, int32_t>> picks;  // (section, block), then -1
    // Called without the mutex held, so it may take the mutex itself.
    std::function<void()> beforePick;
    std::vector<PostedBlock> posted;
    int joins = 0;
    int waits = 0;
    std::vector<std::u16string> messages;
};

// A static slot lets the hooks find the fake without capturing anything. InstallFakeEngine puts a
// fresh one in for each test.
inline std::unique_ptr<FakeEngine>& FakeSlot() {
    static std::unique_ptr<FakeEngine> fake;
    return fake;
}

// Needs InstallFakeEngine to have run, since the slot starts out null.
inline FakeEngine& Fake() { return *FakeSlot(); }

// Copies two steps and one block of each slot, 3 * 4096 = 12288 samples at the fixture's rate. The
// copy is made inside the hook call, so a test can still compare the block after the reader has
// filled the buffers again.
inline std::vector<std::vector<int32_t>> CopyChannelBuffers() {
    const auto samples = static_cast<size_t>(2 * AnalysisStepSamples() + AnalysisBlockSamples());
    std::vector<std::vector<int32_t>> slots;
    for (uint32_t slot = 0; slot < ChannelSampleBuffers.channelBufferCount; ++slot) {
        std::vector<int32_t> copy(samples);
        for (size_t i = 0; i < samples; ++i) {
            // The current format decides which of the two sample arrays is read; both widen to
            // int32_t, so tests compare 8-bit and 16-bit blocks alike.
            copy[i] = CurrentWaveFormat()->bitsPerSample == 8 ? ChannelSampleBuffers.samples8[slot][i]
                                                               : ChannelSampleBuffers.samples16[slot][i];
        }
        slots.push_back(std::move(copy));
    }
    return slots;
}

// Runs after InstallAudioHooks in the fixture, so the fakes are what remains where both set the
// same hook.
inline void InstallFakeEngine() {
    FakeSlot() = std::make_unique<FakeEngine>();
    audio::EngineHooks& engine = audio::engineHooks();
    engine.PlanSections = [](uint32_t frames) {
        std::lock_guard lock(Fake().mutex);
        Fake().planned.push_back(frames);
    };
    engine.StartAnalysisWorkers = [](bool sectioned, bool) {
        std::lock_guard lock(Fake().mutex);
        Fake().startedSectioned.push_back(sectioned);
        return true;
    };
    engine.PickNextSection = [](int32_t* block) -> int32_t {
        // The mutex is not recursive, so this call has to come before the lock.
        if (Fake().beforePick) Fake().beforePick();
        std::lock_guard lock(Fake().mutex);
        // An empty queue answers -1 and leaves the block untouched. Picks of (2, 0) and (2, 1)
        // give section 2 twice and then -1.
        if (Fake().picks.empty()) return -1;
        const auto [section, picked] = Fake().picks.front();
        Fake().picks.pop_front();
        *block = picked;
        return section;
    };
    engine.PostSectionBlock = [](uint32_t section, int32_t block) {
        std::lock_guard lock(Fake().mutex);
        Fake().posted.push_back({static_cast<int32_t>(section), block, CopyChannelBuffers()});
        return true;
    };
    engine.JoinSections = [] {
        std::lock_guard lock(Fake().mutex);
        ++Fake().joins;
    };
    engine.WaitAnalysisIdle = [] {
        std::lock_guard lock(Fake().mutex);
        ++Fake().waits;
    };
    audio::notesHooks().CountAnalysisPass = [](uint8_t, int32_t startFrame) {
        std::lock_guard lock(Fake().mutex);
        Fake().posted.push_back({-1, startFrame, CopyChannelBuffers()});
        return true;
    };
    document::shellHooks().ShowMessageLater = [](const Text16* text) {
        std::lock_guard lock(Fake().mutex);
        // The text is copied into a string of its own, so the record does not depend on the
        // caller's buffer.
        Fake().messages.emplace_back(Text16View(text));
    };
}

// Much of the reading state is global, so the destructor puts back what the constructor and the
// tests changed; otherwise one test would start from another's leftovers.
class ReadingTest : public ::testing::Test {
protected:
    static constexpr uint32_t kRate = 8000;
    static constexpr int32_t kBlock = 4096;  // samples of an analysis block and of a step
    // One step before the block, the block itself and one step after it.
    static constexpr int32_t kBuffer = 3 * kBlock;

    ReadingTest() {
        Text16 shared[kPathCapacity];
        SharedFolderPath(shared, nullptr);
        shared_ = Text16ToUtf8(shared);
        std::filesystem::create_directories(shared_);
        InstallAlertBackend(&alerts_);
        InstallAudioHooks();
        InstallFakeEngine();
        EXPECT_EQ(WVAddTrack(0, 1, 0, 1, 1, 0), 0);
        trackStore().current = 0;
        // The rate has to stand before the frame timing is worked out from it, or frames would not
        // have the 64 samples that the tests count on.
        TrackAt(0)->waveFormat.sampleRate = kRate;
        SetAnalysisFrameTiming(-1);
    }

    ~ReadingTest() override {
        // The hooks are emptied first, so nothing called further down ends up in the fakes.
        audio::engineHooks() = {};
        audio::notesHooks() = {};
        document::audioHooks() = {};
        document::shellHooks() = {};
        InstallAlertBackend(nullptr);
        // Released while the structure still holds the buffers; clearing it first would lose them.
        ReleaseChannelSampleBuffers();
        ChannelSampleBuffers = {};
        ResetCurrentWaveFormat();
        WaveDataSemaphore.reset();
        WaveLoadActive = 0;
        RecordingActive = 0;
        // Idle is -1 here, not 0 as for the other flags.
        RecordingFinishing = -1;
        AnalysisStopFlag = 0;
        ReadStartPosition = ReadPosition = FramesToRead = 0;
        RecordedBytes = 0;
        RipRangeStartSeconds = RipRangeEndSeconds = -1.0f;
        WVAnalysisTick = DefaultAnalysisTick;
        WVRemoveAllTracks(1, 0);
        trackStore().current = -1;
        AnalysisTiming = {};
    }

    // Makes path the file the readers read and the format theirs.
    void ReadFrom(const std::filesystem::path& path, const FormatFields& format, uint32_t channelBuffers) {
        Text16FromUtf8(WaveDataPath, kPathCapacity, path.string());
        PcmWaveFormat held;
        held.formatTag = format.tag;
        held.channels = format.channels;
        held.sampleRate = format.rate;
        // Comes before byteRate, which is computed from it: 2 channels of 16 bits give 4 bytes,
        // and at 22050 Hz 88200 bytes a second.
        held.blockAlign = static_cast<uint16_t>(format.channels * format.bits / 8);
        held.byteRate = format.rate * held.blockAlign;
        held.bitsPerSample = format.bits;
        HoldCurrentWaveFormatCopy(held);
        ChannelSampleBuffers.channelBufferCount = channelBuffers;
    }

    // Returns a copy made under the lock, so the caller can go through it while a reader still
    // adds messages.
    std::vector<std::u16string> Messages() {
        std::lock_guard lock(Fake().mutex);
        return Fake().messages;
    }

    std::filesystem::path shared_;
    ScriptedAlertBackend alerts_;

private:
    // Declared last, yet in place before the constructor's body asks for the shared folder, since
    // members are built before the body runs.
    TempHome home_;
};
