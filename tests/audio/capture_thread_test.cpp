// Capture from the synthetic input device into the current track's "fw"
// file: what reaches the file, the header after every append, dropped audio,
// the disk guard, failing writes, and set-ups without a device.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <thread>

#include "audio/capture_device.h"
#include "audio/capture_thread.h"
#include "audio/raw_audio_files.h"
#include "audio/wave_format.h"
#include "document/engine_startup.h"
#include "platform/settings.h"
#include "os/synthetic_capture.h"
#include "platform/engine_locks.h"
#include "platform/file_ops.h"
#include "platform/locks.h"
#include "platform/messages.h"
#include "reading_fixture.h"

namespace {

std::vector<uint8_t> SineBytes(double amplitude, int samples) {
    std::vector<uint8_t> bytes(2 * static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        const auto value = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * i / 80.0)));
        std::memcpy(bytes.data() + 2 * i, &value, 2);
    }
    return bytes;
}

uint32_t ReadLE32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    // Starts with the highest byte, so 2C 01 00 00 gives 0x012C = 300. The cast keeps a char above
    // 0x7F from being sign-extended over the bytes already gathered.
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

// The header's sizes as written, not as a reader would clamp them.
struct HeaderSizes {
    // A field stays 0 when its chunk is not found, which also makes a missing "fact" chunk fail
    // the comparisons.
    uint32_t riff = 0, dataOffset = 0, dataSize = 0, fact = 0;
    size_t fileSize = 0;
};

HeaderSizes ReadHeader(const std::string& bytes) {
    HeaderSizes sizes;
    sizes.fileSize = bytes.size();
    sizes.riff = ReadLE32(bytes, 4);
    // The chunks begin after "RIFF", the size and "WAVE", 12 bytes in all. The walk ends at
    // "data", so a "fact" chunk is seen only if it comes before it.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string tag = bytes.substr(at, 4);
        const uint32_t size = ReadLE32(bytes, at + 4);
        if (tag == "fact") sizes.fact = ReadLE32(bytes, at + 8);
        if (tag == "data") {
            sizes.dataOffset = static_cast<uint32_t>(at + 8);
            sizes.dataSize = size;
            break;
        }
        // An odd-sized chunk is followed by a padding byte that its size does not count: a size of
        // 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return sizes;
}

// Expected messages are looked up by identifier, so the tests do not depend on their wording.
std::u16string Localized(const char* identifier) {
    Text16 text[1024];
    LoadLocalizedString(nullptr, identifier, text, 1024);
    return std::u16string(Text16View(text));
}

class CaptureThreadTest : public ReadingTest {
protected:
    static constexpr uint32_t kFrameBytes = 64 * 2;  // one analysis frame of 16-bit samples at 8000 Hz

    // Prepares what a capture pass needs to find: an empty WAVE file at the raw audio path, a
    // recording marked active, and a mono 16-bit format whose derived fields agree (2 bytes a
    // frame, 2 * kRate bytes a second).
    CaptureThreadTest() {
        Text16 path[kPathCapacity];
        RawAudioFilePath(path, false);
        fw_ = Text16ToUtf8(path);
        // A "fact" chunk, so that its patch is checked too.
        WriteFileBytes(fw_, Wave60(Fmt().Rate(kRate), 0, ""));
        RecordingActive = 1;
        format_.formatTag = 1;
        format_.channels = 1;
        format_.sampleRate = kRate;
        format_.bitsPerSample = 16;
        format_.blockAlign = 2;
        format_.byteRate = 2 * kRate;
    }

    // The thread goes first, because it uses the recording state and the device cleared after it,
    // and because destroying a joinable std::thread ends the program. This covers tests that leave
    // early on a failed ASSERT.
    ~CaptureThreadTest() override {
        if (captureThread_.joinable()) EndCapture();
        ClearRecordingState();
        SetCaptureDevice(nullptr);
        CaptureFreeSpace = &FreeDiskSpace;
    }

    SyntheticCaptureDevice& UseSource(SyntheticCaptureSetup setup) {
        auto device = std::make_unique<SyntheticCaptureDevice>(std::move(setup));
        // The reference is taken before ownership moves away; it holds only as long as this device
        // stays installed.
        SyntheticCaptureDevice& source = *device;
        SetCaptureDevice(std::move(device));
        return source;
    }

    void StartCaptureThread() {
        // Set before the thread exists, since a cleared CaptureRunning is what tells the thread to
        // finish.
        CaptureRunning = 1;
        captureThread_ = std::thread(CaptureThreadMain);
        WakeCaptureThread();
    }

    // Waits until the file holds `bytes` of data (or a few seconds passed).
    uint32_t WaitForRecordedBytes(uint32_t bytes) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            uint32_t recorded;
            {
                // The lock covers just the read and is released before the sleep, so that the
                // capture thread can take it and append.
                MutexHold hold(&AudioFileLock);
                recorded = RecordedBytes;
            }
            // On a timeout the count reached so far is returned, so the caller's comparison fails
            // with a useful number instead of hanging.
            if (recorded >= bytes || std::chrono::steady_clock::now() > until) return recorded;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Stops the input first, then clears the flag and wakes the thread so that it notices, and
    // only then joins. Without the wake-up the join could wait on a sleeping thread. The capture
    // buffer is gone afterwards, so a test must look at it before calling this.
    void EndCapture() {
        SetCaptureRunning(false);
        CaptureRunning = 0;
        WakeCaptureThread();
        captureThread_.join();
    }

    std::filesystem::path fw_;
    PcmWaveFormat format_;
    std::thread captureThread_;
};

TEST_F(CaptureThreadTest, UnevenChunksReachTheFileAsWholeFramesWithTheHeaderAlwaysRight) {
    const auto input = SineBytes(20000, 8000 + 77);
    SyntheticCaptureSetup setup;
    setup.samples = input;
    setup.chunkFrames = {37, 1001, 555, 300, 3, 64};
    setup.pause = std::chrono::microseconds(200);
    SyntheticCaptureDevice& source = UseSource(setup);
    ASSERT_EQ(CreateCaptureBuffer(format_), 0);

    // Checks the header under the lock while capture appends.
    std::atomic<bool> done{false};
    std::atomic<int> wrongHeaders{0}, checks{0};
    std::thread checker([&] {
        while (!done) {
            // Held for one check at a time, so the file and RecordedBytes are compared at the same
            // moment and capture gets its turn between checks.
            MutexHold hold(&AudioFileLock);
            const HeaderSizes sizes = ReadHeader(ReadFileBytes(fw_));
            // The RIFF size leaves out the first 8 bytes of the file, and "fact" counts samples of
            // 2 bytes. The file may be longer than the header claims, but not shorter.
            const bool right = sizes.dataSize == RecordedBytes &&
                               sizes.riff == sizes.dataOffset + sizes.dataSize - 8 &&
                               sizes.fact == sizes.dataSize / 2 &&
                               sizes.fileSize >= size_t{sizes.dataOffset} + sizes.dataSize;
            wrongHeaders += right ? 0 : 1;
            ++checks;
        }
    });
    StartCaptureThread();
    ASSERT_EQ(SetCaptureRunning(true), 0);
    source.WaitUntilDelivered();
    // 8077 samples are 16154 bytes, which hold 126 frames of 128 bytes: 16128. The last 26 bytes
    // never complete a frame and must not reach the file.
    const uint32_t whole = static_cast<uint32_t>(input.size() / kFrameBytes * kFrameBytes);
    EXPECT_EQ(WaitForRecordedBytes(whole), whole);
    EndCapture();
    done = true;
    checker.join();

    EXPECT_EQ(wrongHeaders, 0) << "of " << checks;
    const std::string file = ReadFileBytes(fw_);
    const HeaderSizes sizes = ReadHeader(file);
    ASSERT_EQ(sizes.dataSize, whole);
    // Taking everything up to the end of the file also shows that nothing follows the recorded
    // data.
    EXPECT_EQ(file.substr(sizes.dataOffset), std::string(input.begin(), input.begin() + whole));
    EXPECT_NEAR(WaveDurationSeconds, whole / 2.0 / kRate, 1e-4);
    EXPECT_GT(InputLevelHistory.back(), 0);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(CaptureThreadTest, AStalledCaptureThreadDropsAudioCountedAndToldOnceWhileTheCallbackNeverWaits) {
    SyntheticCaptureSetup setup;
    setup.samples = SineBytes(20000, 8000 * 40);  // more than the buffer's 32 blocks
    setup.chunkFrames = {512};
    SyntheticCaptureDevice& source = UseSource(setup);
    ASSERT_EQ(CreateCaptureBuffer(format_), 0);
    {
        // The capture thread stalls on the file lock while the source delivers.
        MutexHold hold(&AudioFileLock);
        StartCaptureThread();
        ASSERT_EQ(SetCaptureRunning(true), 0);
        source.WaitUntilDelivered();
    }
    EXPECT_LT(source.LongestCallback(), std::chrono::seconds(1));
    // Checked before EndCapture, while the buffer still exists. Its dropped count is the proof
    // that the input really overflowed it.
    ASSERT_TRUE(ActiveCaptureBuffer);
    EXPECT_GT(ActiveCaptureBuffer->DroppedBytes(), 0u);
    const auto told = [&] {
        const auto messages = Messages();
        return std::count(messages.begin(), messages.end(), Localized("ER_WVcapturedropped"));
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The thread can report the loss only after it gets the lock back, so the message is awaited
    // rather than expected at once.
    while (told() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EndCapture();
    const auto messages = Messages();
    // Counted again after the thread has ended, so that a second message from a later pass would
    // be noticed.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), Localized("ER_WVcapturedropped")), 1);
    EXPECT_FALSE(ActiveCaptureBuffer);  // the thread deleted it
}

// One pass of the capture thread over one analysis frame put in the buffer.
class CapturePassTest : public CaptureThreadTest {
protected:
    // Plays both sides on the test's own thread: the callback puts 64 samples (128 bytes) in the
    // buffer, then a single pass takes them out. With no second thread the outcome does not depend
    // on timing. The result is 0 when recording goes on and 1 when the pass stopped or had no
    // active recording.
    int CaptureOneFrame() {
        const auto frame = SineBytes(20000, 64);
        CaptureInputCallback(frame.data(), 64, nullptr);
        return WVRecordCapturedDataThread();
    }
};

TEST_F(CapturePassTest, TheDiskGuardStopsBelowTwentyMebibytesButNotWhenSpaceIsUnknown) {
    UseSource({});
    ASSERT_EQ(CreateCaptureBuffer(format_), 0);
    // One byte under the limit stops the recording, while exactly the limit, tried further down,
    // lets it go on.
    CaptureFreeSpace = [](const Text16*) -> std::optional<uint64_t> { return kCaptureMinimumFreeBytes - 1; };
    EXPECT_EQ(CaptureOneFrame(), 1);
    EXPECT_EQ(RecordedBytes, 0u);
    EXPECT_EQ(Messages(), std::vector<std::u16string>{Localized("ER_WVdiscsplow")});
    EXPECT_EQ(RecordingActive, 0) << "the recording stopped";

    // The guard ended the recording, so it has to be marked active again before another pass will
    // write.
    RecordingActive = 1;
    CaptureFreeSpace = [](const Text16*) -> std::optional<uint64_t> { return std::nullopt; };
    EXPECT_EQ(CaptureOneFrame(), 0);
    CaptureFreeSpace = [](const Text16*) -> std::optional<uint64_t> { return kCaptureMinimumFreeBytes; };
    EXPECT_EQ(CaptureOneFrame(), 0);
    // Three frames were offered but the total is 256 bytes: the one refused by the guard is not
    // made up for later.
    EXPECT_EQ(RecordedBytes, 2 * kFrameBytes);
    EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(CapturePassTest, AFailingWriteStopsWithTheHeaderDescribingWhatWasWritten) {
    UseSource({});
    ASSERT_EQ(CreateCaptureBuffer(format_), 0);
    ASSERT_EQ(CaptureOneFrame(), 0);
    // The size after a successful frame is the base for the limit, so the next write begins below
    // the limit and runs into it partway.
    const size_t before = ReadFileBytes(fw_).size();

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Ignored, it
    // leaves the write to fail with an error the capture code can handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered; with the hard limit untouched, an ordinary process may raise
    // it back.
    limited.rlim_cur = before + 100;  // room for 50 of the next 64 samples
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int result = CaptureOneFrame();
    // Restored before the expectations, because the limit holds for the whole process, and before
    // the signal handler, so that no write meets the limit with the default action in force.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, 1);
    EXPECT_EQ(RecordingActive, 0) << "the recording stopped";
    EXPECT_EQ(Messages(), std::vector<std::u16string>{Localized("ER_WVcapturewritefailed")});
    const std::string file = ReadFileBytes(fw_);
    const HeaderSizes sizes = ReadHeader(file);
    EXPECT_EQ(sizes.dataSize, RecordedBytes);
    // Two full frames would be 256 bytes; a smaller count shows that the failed frame was not
    // counted as written in full.
    EXPECT_LT(RecordedBytes, 2 * kFrameBytes);
    EXPECT_GE(file.size(), size_t{sizes.dataOffset} + sizes.dataSize);
    EXPECT_EQ(sizes.riff, sizes.dataOffset + sizes.dataSize - 8);
}

TEST_F(CapturePassTest, AFrameThatWouldPassFourGibibytesStopsWithNothingWritten) {
    UseSource({});
    ASSERT_EQ(CreateCaptureBuffer(format_), 0);
    const std::string before = ReadFileBytes(fw_);
    // A recording already so long that one more frame would not fit a WAVE file's 32-bit sizes.
    const uint32_t nearLimit = 0xFFFFFFFFu - ReadHeader(before).dataOffset - kFrameBytes + 1;
    // The data offset, this count and the frame's 128 bytes add up to 0x100000000, one more than
    // 32 bits can hold. Only the counter is raised; the file itself stays small.
    RecordedBytes = nearLimit;

    EXPECT_EQ(CaptureOneFrame(), 1);
    EXPECT_EQ(Messages(), std::vector<std::u16string>{Localized("ER_WVcapturetoolong")});
    EXPECT_EQ(RecordedBytes, nearLimit);
    // The whole file is compared, so a changed header would fail the test as well as added
    // samples.
    EXPECT_EQ(ReadFileBytes(fw_), before);
}

TEST_F(CapturePassTest, NothingIsWrittenWhileNoRecordingIsActive) {
    UseSource({});
    ASSERT_EQ(CreateCaptureBuffer(format_), 0);
    RecordingActive = 0;
    EXPECT_EQ(CaptureOneFrame(), 1);
    // The buffer must end up empty, or sound from outside a recording could turn up at the start
    // of the next one.
    EXPECT_EQ(ActiveCaptureBuffer->Count(), 0);
    EXPECT_EQ(RecordedBytes, 0u);
}

TEST_F(CaptureThreadTest, SetUpIsRefusedWithoutAnInputDeviceOrForStereo) {
    SetCaptureDevice(MakeNoCaptureDevice());
    EXPECT_NE(CreateCaptureBuffer(format_), 0);
    PcmWaveFormat format;
    EXPECT_FALSE(GetCurrentCaptureFormat(&format));
    // With no device there is nothing to start, and the caller gets this specific code rather than
    // a general failure.
    EXPECT_EQ(SetCaptureRunning(true), kCaptureNotOpen);

    UseSource({});
    PcmWaveFormat stereo = format_;
    stereo.channels = 2;
    EXPECT_NE(CreateCaptureBuffer(stereo), 0);
    // Also shows that the refused stereo attempt does not stand in the way of a valid set-up on
    // the same device.
    ASSERT_EQ(CreateCaptureBuffer(format_), 0);
    ASSERT_TRUE(GetCurrentCaptureFormat(&format));
    EXPECT_EQ(format.sampleRate, kRate);
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(format.bitsPerSample, 16);
    EXPECT_EQ(format.blockAlign, 2);
    EXPECT_EQ(format.byteRate, 2 * kRate);
}

TEST_F(CaptureThreadTest, SetUpSizesTheDeviceBufferToWholeAnalysisFrames) {
    SyntheticCaptureSetup setup;
    setup.refuseMaximumFrames = true;  // the current 1000 frames stay, cut to 960 (15 frames of 64)
    SyntheticCaptureDevice& source = UseSource(setup);
    ASSERT_EQ(CreateCaptureBuffer(format_), 0);
    uint32_t frames = 0;
    source.BufferFrameSize(&frames);
    EXPECT_EQ(frames, 960u);
    // The capture buffer is sized apart from the device's: 32 analysis blocks of 2-byte samples,
    // whatever frame count the device settled on.
    EXPECT_EQ(ActiveCaptureBuffer->Capacity(), 32 * AnalysisBlockSamples() * 2);
}

TEST(CaptureFormatTableTest, OnlyMonoFormatsBelowFortyEightKilohertzAreAvailable) {
    BuildCaptureFormatTable();
    EXPECT_EQ(CaptureFormatAvailable[5], 1);  // 44100 Hz mono 16-bit
    EXPECT_EQ(CaptureFormatAvailable[1], 0);  // 48000 Hz mono 16-bit
    for (int index = 0; index < kCaptureFormatCount; ++index) {
        PcmWaveFormat format;
        FillPcmWaveFormat(index, &format);
        // Stereo is ruled out at every rate; the mono limit is covered by the two entries above,
        // 44100 allowed and 48000 not.
        if (format.channels == 2) {
            EXPECT_EQ(CaptureFormatAvailable[static_cast<size_t>(index)], 0) << index;
        }
    }
}

TEST(RecordingDeviceListTest, ListsNamedInputsAndSkipsBrokenNames) {
    SyntheticCaptureSetup setup;
    setup.devices = {{"ALSA", "USB mic", 1}, {"ALSA", "", 2}, {"JACK", "system", 2}};
    SetCaptureDevice(std::make_unique<SyntheticCaptureDevice>(setup));
    RecordingDeviceList list;
    EXPECT_EQ(enumerateRecordingDevices(&list), 0);
    // A uid joins the first two fields with a colon. The nameless entry is missing from both
    // lists, so equal positions still mean the same device.
    EXPECT_EQ(list.uids, (std::vector<std::string>{"ALSA:USB mic", "JACK:system"}));
    EXPECT_EQ(list.names, (std::vector<std::u16string>{u"USB mic", u"system"}));
    SetCaptureDevice(nullptr);
}

TEST(CaptureHooksTest, EngineStartBringsTheStoredDeviceWithinTheInputsPresentAndBuildsTheTable) {
    TempHome home;
    SyntheticCaptureSetup setup;
    setup.devices = {{"ALSA", "USB mic", 1}, {"ALSA", "Line in", 2}};
    SetCaptureDevice(std::make_unique<SyntheticCaptureDevice>(setup));
    InstallAudioHooks();
    const int32_t saved = RecordingDevice;
    // Two inputs are present, so 5 is out of range and must fall back to 0.
    RecordingDevice = 5;
    // Cleared beforehand, so that a 1 found afterwards can only come from the engine start.
    CaptureFormatAvailable.fill(0);
    InitEngine(true);
    EXPECT_EQ(RecordingDevice, 0);
    EXPECT_EQ(CaptureFormatAvailable[5], 1);
    // The device number and the hooks are globals that outlive the test, so both are put back.
    RecordingDevice = saved;
    document::audioHooks() = {};
    SetCaptureDevice(nullptr);
}

}  // namespace
