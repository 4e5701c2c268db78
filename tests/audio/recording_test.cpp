// The record command from the synthetic input: a whole recording into a new
// Rip and an insert into the current one, the capture format, the refusals,
// failures during the start, and the recording's answers to the document.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/capture_device.h"
#include "audio/capture_thread.h"
#include "audio/editing_hooks.h"
#include "audio/interaction_hooks.h"
#include "audio/notes_hooks.h"
#include "audio/panes_hooks.h"
#include "audio/raw_audio_files.h"
#include "audio/recording.h"
#include "audio/recording_control.h"
#include "audio/render_files.h"
#include "audio/wave_data_task.h"
#include "document/interaction_hooks.h"
#include "document/shell_hooks.h"
#include "os/synthetic_capture.h"
#include "platform/clocks.h"
#include "platform/file_ops.h"
#include "platform/messages.h"
#include "platform/rip_name_texts.h"
#include "platform/settings.h"
#include "reading_fixture.h"
#include "wave_task_support.h"

namespace {

constexpr float kBarSeconds = 2.0f;  // 4/4 at 120 beats a minute

// Sample i is (i * 37) % 20000 - 10000: sample 0 is -10000, sample 1 is -9963, and sample 541 has
// wrapped round to -9983. As 37 and 20000 share no factor, the pattern repeats only after 20000
// samples, so a block that is shifted, lost or read twice shows up in a comparison.
std::vector<uint8_t> RampBytes(int samples) {
    std::vector<uint8_t> bytes(2 * static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        const auto value = static_cast<int16_t>((i * 37) % 20000 - 10000);
        std::memcpy(bytes.data() + 2 * i, &value, 2);
    }
    return bytes;
}

// The Rip as the fake editing operations see it: note start times, a bar
// grid of kBarSeconds from 0, and a note clipboard of times relative to the
// copied range's start.
struct FakeRip {
    std::vector<float> notes;
    std::vector<float> clipboard;
    // The edits by name in the order they came, except new tracks, which are counted below.
    std::vector<std::string> calls;
    int newTracks = 0;
    float recordPosition = 0.0f;
    // Makes NewTrack fail before it counts or adds anything.
    bool refuseNewTrack = false;
};

// One object for the whole process, since the hooks have no test object to reach;
// InstallFakeEditing resets it for each test.
FakeRip& Rip() {
    static FakeRip rip;
    return rip;
}

// The length is stored as a number of frames, so it is rounded to the nearest one. With 64-sample
// frames at 8000 Hz a frame lasts 0.008 seconds, and 8 seconds become 1000 frames.
void SetRipSeconds(double seconds) {
    TrackRecord* track = TrackAt(-1);
    track->frameCount = static_cast<int32_t>(std::lround(seconds / track->secondsPerFrame));
}

// Puts simple list operations on Rip() behind the editing hooks, so that a test can check which
// edits an insert asked for, in which order, and where the notes ended up.
void InstallFakeEditing() {
    Rip() = FakeRip{};
    audio::EditingHooks& editing = audio::editingHooks();
    editing.NewTrack = [](int32_t index, bool) {
        if (Rip().refuseNewTrack) return false;
        ++Rip().newTracks;
        if (WVAddTrack(static_cast<uint32_t>(index), 1, 0, 1, 1, 0) < 0) return false;
        // The new track becomes the current one, so from here on TrackAt(-1) means the Rip being
        // recorded.
        trackStore().current = index;
        return true;
    };
    // The part of the bar that has passed, from 0 to just under 1: with bars of 2 seconds, 2.5
    // gives 0.25.
    editing.BarPositionAtTime = [](bool, float time) { return std::fmod(time, kBarSeconds) / kBarSeconds; };
    editing.InsertTime = [](float position, float length) {
        Rip().calls.push_back("InsertTime");
        // A note exactly at the position moves too; earlier ones stay.
        for (float& note : Rip().notes) note += note >= position ? length : 0.0f;
        SetRipSeconds(RipDurationSeconds(-1) + length);
    };
    // Replaces the clipboard with the notes of a half-open range, stored relative to its start:
    // copying from 2.5 turns the note at 3.0 into 0.5. A note exactly at the end is left out.
    editing.CopyRangeToClipboard = [](float start, float length) {
        Rip().calls.push_back("Copy");
        Rip().clipboard.clear();
        for (float note : Rip().notes)
            if (note >= start && note < start + length) Rip().clipboard.push_back(note - start);
    };
    // Takes the same half-open range as the copy, so a copy followed by a delete moves each note
    // of the range once. The Rip gets shorter, but notes behind the range keep their times.
    editing.DeleteNotesInRange = [](float start, float length) {
        Rip().calls.push_back("Delete");
        std::erase_if(Rip().notes, [&](float note) { return note >= start && note < start + length; });
        SetRipSeconds(RipDurationSeconds(-1) - length);
    };
    // Appends without sorting, so pasted notes stand behind those that stayed. The insert test
    // finds the tail by that order.
    editing.PasteFromClipboard = [](float time) {
        Rip().calls.push_back("Paste");
        for (float note : Rip().clipboard) Rip().notes.push_back(time + note);
    };
    audio::interactionHooks().RecordPosition = [] { return Rip().recordPosition; };
    // For a time of 2.5 the bar runs from 2 to 4 and the result is 2, so bars are numbered from 1.
    audio::interactionHooks().FindBarAtTime = [](float time, float& start, float& end) {
        start = std::floor(time / kBarSeconds) * kBarSeconds;
        end = start + kBarSeconds;
        return static_cast<int32_t>(end / kBarSeconds);
    };
}

// Note building that only grows the Rip by the frames it was handed.
void InstallGrowingRip() {
    // Takes the place of the fixture's hook and therefore records the posted blocks as well.
    audio::notesHooks().CountAnalysisPass = [](uint8_t, int32_t startFrame) {
        std::lock_guard lock(Fake().mutex);
        Fake().posted.push_back({-1, startFrame, CopyChannelBuffers()});
        TrackRecord* track = TrackAt(-1);
        // Sets the length to the end of this block and does not add to it, so a partly filled last
        // block counts in full. With 4096-sample blocks and 64-sample frames that is startFrame +
        // 64.
        track->frameCount = startFrame + static_cast<int32_t>(AnalysisBlockSamples() / track->frameLength);
        return true;
    };
}

// Adds the capture side to the reading fixture: a synthetic input, fake editing, free disk space
// that a test can change, and a way to hold the reader in its finishing state.
class RecordingTest : public ReadingTest {
protected:
    RecordingTest() {
        InstallPowerInhibitor(&inhibitor_);
        InstallFakeEditing();
        TrackAt(0)->frameCount = 0;  // the slot keeps an earlier test's frames
        CaptureFormatAvailable.fill(0);
        // In the capture format test below, choices 1, 5 and 9 come out as 48000, 44100 and 22050
        // Hz.
        for (int index : {1, 5, 9}) CaptureFormatAvailable[static_cast<size_t>(index)] = 1;
        CaptureFreeSpace = [](const Text16*) -> std::optional<uint64_t> { return freeBytes; };
        // Far above the minimums the code compares with, so only a test that lowers it meets a
        // full disk.
        freeBytes = uint64_t{1} << 40;
        UseSource({});
    }

    // The order matters. A test that gave up early may have left the reader held, and waiting for
    // its task would then never end, so it is released first. Recording, reader and capture thread
    // must all have ended before the state, the device and the hooks they use are taken away.
    ~RecordingTest() override {
        ReleaseReader();
        if (RecordingActive != 0) StopRecording();
        WaitForWaveDataTask();
        JoinCaptureThread();
        ClearRecordingState();
        ResetWaveReadingState();
        InsertRecording = 0;
        SetCaptureDevice(nullptr);
        CaptureFreeSpace = &FreeDiskSpace;
        CaptureFormatAvailable.fill(0);
        audio::editingHooks() = {};
        audio::interactionHooks() = {};
        audio::panesHooks() = {};
        document::interactionHooks() = {};
        InstallPowerInhibitor(nullptr);
        UseMidiRecordingDevice = false;
    }

    // The reference stays good only until another device is set, since SetCaptureDevice takes over
    // the ownership.
    SyntheticCaptureDevice& UseSource(SyntheticCaptureSetup setup) {
        auto device = std::make_unique<SyntheticCaptureDevice>(std::move(setup));
        SyntheticCaptureDevice& source = *device;
        SetCaptureDevice(std::move(device));
        return source;
    }

    // The text of an alert shown by identifier.
    bool Alerted(const char* identifier) {
        Text16 text[1024];
        LoadLocalizedString(nullptr, identifier, text, 1024);
        const std::u16string head = std::u16string(Text16View(text)).substr(0, 20);
        return std::any_of(alerts_.Requests().begin(), alerts_.Requests().end(), [&](const AlertRequest& alert) {
            return (alert.message + alert.informativeText).find(head) != std::u16string::npos;
        });
    }

    // Once told to finish, the reader may end the recording at any moment:
    // held at its last note build, the first step after its read, it leaves
    // the finishing state for the test to see until released.
    static bool HoldReaderAtLastNoteBuild(bool force, bool) {
        // Blocks only while the flag is true. A release that came before the reader got here is
        // therefore not missed.
        if (force) readerHeld.wait(true);
        return false;
    }

    static void ReleaseReader() {
        // The value has to change before the notification; a reader woken while it is still true
        // would go back to waiting.
        readerHeld = false;
        readerHeld.notify_all();
    }

    // Captures the samples, finishes with a second command, and waits until
    // the reader has read them all and handed the view back.
    void RecordAndFinish(const std::vector<uint8_t>& samples) {
        // Set before the start, so the reader cannot slip past its last note build before the test
        // is ready for it.
        readerHeld = true;
        audio::notesHooks().CheckpointLiveNoteBuild = &HoldReaderAtLastNoteBuild;
        SyntheticCaptureSetup setup;
        setup.samples = samples;
        // Uneven chunks make the file grow by amounts that have nothing to do with the reader's
        // block size.
        setup.chunkFrames = {700, 333};
        setup.pause = std::chrono::microseconds(300);
        SyntheticCaptureDevice& source = UseSource(setup);
        ASSERT_EQ(StartRecording(false), 0) << ShownTexts();
        EXPECT_EQ(RecordingActive, 1);
        EXPECT_EQ(CaptureRunning, 1);
        EXPECT_EQ(EngineState, kEngineReading);
        EXPECT_TRUE(IsEngineBusy());
        source.WaitUntilDelivered();
        // Rounds down to whole frames: with 128-byte frames, 16100 bytes become 16000. Worked out
        // only after the start, because a new Rip has become the current track by then and brings
        // its own frame length.
        const uint32_t whole = static_cast<uint32_t>(samples.size()) / kFrameBytes() * kFrameBytes();
        // Samples the device has delivered may not be counted in RecordedBytes yet, so this polls
        // for up to about ten seconds.
        for (int waited = 0; waited < 10000; waited += 2) {
            {
                // The lock is given up before the sleep, so that the capture thread can get at the
                // file meanwhile.
                MutexHold hold(&AudioFileLock);
                if (RecordedBytes >= whole) break;
            }
            SleepMilliseconds(2);
        }
        // Backdates the last command, as a second one that follows too soon is ignored. This saves
        // a real wait.
        LastRecordPress -= kRecordPressInterval;
        ASSERT_EQ(StartRecording(false), 0);  // finishing
        // Can be seen reliably only because the reader is still held; unheld, it might already
        // have set this back to -1.
        EXPECT_EQ(RecordingFinishing, 1);
        EXPECT_EQ(CaptureRunning, 0);
        // Must come before the wait, which would otherwise wait for a reader that is itself
        // waiting.
        ReleaseReader();
        ASSERT_TRUE(WaitForWaveDataTask());
    }

    // Gathers the messages and alerts shown so far, so that a failed assertion tells why the start
    // was refused.
    std::string ShownTexts() {
        std::string out;
        for (const auto& m : Messages()) out += Text16ToUtf8(std::u16string(m).c_str()) + "|";
        for (const auto& a : alerts_.Requests()) out += Text16ToUtf8((a.message + a.informativeText).c_str()) + "|";
        return out;
    }

    // Bytes of one analysis frame in mono 16-bit audio. It follows the current track, so its value
    // can change when a recording makes a new Rip.
    static uint32_t kFrameBytes() { return static_cast<uint32_t>(TrackAt(-1)->frameLength) * 2; }

    // The state after a finished recording and after a refused or failed start alike; a flag left
    // over would block the next command.
    void ExpectIdle() {
        EXPECT_EQ(RecordingActive, 0);
        EXPECT_EQ(RecordingFinishing, -1);
        EXPECT_EQ(CaptureRunning, 0);
        EXPECT_EQ(InsertRecording, 0);
        EXPECT_EQ(EngineState, kEngineIdle);
        EXPECT_FALSE(IsEngineBusy());
    }

    // Static, because the hooks that read these have no test object, and atomic, because other
    // threads read them while the test changes them.
    static inline std::atomic<uint64_t> freeBytes{0};
    static inline std::atomic<bool> readerHeld{false};
    CountingPowerInhibitor inhibitor_;
};

TEST_F(RecordingTest, AWholeRecordingIntoANewRipReadsExactlyTheCapturedAudio) {
    // A previous open left its reading positions behind.
    ReadStartPosition = ReadPosition = 6400;
    // Left over on purpose: a recording that did not reset these values would read from the wrong
    // place.
    FramesToRead = 3;
    InstallGrowingRip();
    const std::vector<uint8_t> samples = RampBytes(30000);
    RecordAndFinish(samples);

    EXPECT_EQ(Rip().newTracks, 1);
    // The fixture's empty Rip stays at index 0, and the take goes into a new one behind it.
    ASSERT_EQ(trackStore().current, 1);
    const TrackRecord& track = *TrackAt(-1);
    EXPECT_EQ(track.waveFormat.sampleRate, 44100u);
    EXPECT_EQ(track.waveFormat.channels, 1);
    EXPECT_NE(track.flags & kTrackNew, 0);
    ExpectIdle();
    EXPECT_EQ(Text16View(NewRipNameTexts[0]), Text16View(u"Recorded Audio"));

    // Every block holds the captured samples from the take's first frame on:
    // one step of silence before, silence after the last whole frame.
    const size_t step = static_cast<size_t>(AnalysisStepSamples());
    const size_t block = static_cast<size_t>(AnalysisBlockSamples());
    // Samples at the end that do not fill a frame are dropped, since the reader takes whole frames
    // only.
    const size_t whole = samples.size() / 2 / static_cast<size_t>(track.frameLength) * track.frameLength;
    // Index 0 lies one step before the first sample. The buffer of block k thus starts at index k
    // * block, which makes its leading step the end of the block before or, for the first block,
    // silence.
    std::vector<int32_t> expected(step, 0);
    for (size_t i = 0; i < whole; ++i) {
        int16_t value;
        std::memcpy(&value, samples.data() + 2 * i, 2);
        expected.push_back(value);
    }
    // Enough silence at the end that the buffer of the last block still lies inside the vector.
    expected.resize(expected.size() + 2 * step + block, 0);
    std::lock_guard lock(Fake().mutex);
    // Rounded up, because a last block that is only partly filled is posted too: 8000 samples in
    // blocks of 4096 make 2.
    ASSERT_EQ(Fake().posted.size(), (whole + block - 1) / block);
    for (size_t k = 0; k < Fake().posted.size(); ++k) {
        const PostedBlock& posted = Fake().posted[k];
        // Blocks are numbered by start frame: with 64 frames to a block they start at 0, 64, 128
        // and so on.
        EXPECT_EQ(posted.block, static_cast<int32_t>(k * block / static_cast<size_t>(track.frameLength)));
        const auto from = expected.begin() + static_cast<ptrdiff_t>(k * block);
        EXPECT_EQ(posted.slots[0], std::vector<int32_t>(from, from + static_cast<ptrdiff_t>(2 * step + block)))
            << "block " << k;
    }
}

TEST_F(RecordingTest, AFullDiskDuringCaptureStopsItAndWhatReachedTheFileIsRead) {
    InstallGrowingRip();
    SyntheticCaptureSetup setup;
    setup.samples = RampBytes(44100 * 4);
    // At real-time pace the four seconds take long enough for the disk to fill up in the middle of
    // the capture.
    setup.realTimePace = true;
    UseSource(setup);
    ASSERT_EQ(StartRecording(false), 0);
    for (int waited = 0; waited < 10000; waited += 2) {
        {
            MutexHold hold(&AudioFileLock);
            // 20000 bytes are 10000 samples, about a quarter of a second, so there is something in
            // the file to read.
            if (RecordedBytes >= 20000) break;
        }
        SleepMilliseconds(2);
    }
    // One byte below the minimum is enough; the running capture sees it through CaptureFreeSpace.
    freeBytes = kCaptureMinimumFreeBytes - 1;
    ASSERT_TRUE(WaitForWaveDataTask());

    ExpectIdle();
    Text16 full[1024];
    LoadLocalizedString(nullptr, "ER_WVdiscsplow", full, 1024);
    const std::vector<std::u16string> messages = Messages();
    // Exactly one: the warning must not come again with each further chunk.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), std::u16string(Text16View(full))), 1);
    EXPECT_GE(RecordedBytes, 20000u);
    EXPECT_LT(RecordedBytes, 44100u * 4 * 2) << "the capture stopped early";
    // The reader went on to the end of what was written.
    EXPECT_GE(uint64_t{ReadPosition - ReadStartPosition} * 2, RecordedBytes);
}

TEST_F(RecordingTest, DuringFinishingOnlyACommandATenthOfASecondAfterTheLastStopsTheRead) {
    // The finishing state is set by hand with no thread running, so nothing but the commands can
    // change the stop flag.
    RecordingActive = 1;
    RecordingFinishing = 1;
    LastRecordPress = ClockCentiseconds();
    EXPECT_EQ(StartRecording(false), 0);
    EXPECT_EQ(AnalysisStopFlag, 0) << "too soon after the last command";
    // Makes the last command old enough, so that the next one counts.
    LastRecordPress -= kRecordPressInterval;
    EXPECT_EQ(StartRecording(false), 0);
    EXPECT_EQ(AnalysisStopFlag, 1);
}

// An insert at p cuts the notes from p on, records, fills up with time until the bar position of p
// comes round again, and pastes the tail there.
TEST_F(RecordingTest, AnInsertRecordsIntoTheRipAndPutsTheTailBackAtItsPlaceInTheBar) {
    SetRipSeconds(4 * kBarSeconds);
    Rip().notes = {0.5f, 2.0f, 3.0f, 4.5f, 7.0f};
    // 2 * 1.25 = 2.5 seconds, so the notes at 0.5 and 2.0 lie before it and the other three form
    // the tail.
    Rip().recordPosition = kBarSeconds * 1.25f;  // a quarter into the second bar
    InstallGrowingRip();
    const int32_t tracks = trackStore().count;

    RecordAndFinish(RampBytes(8000));

    EXPECT_EQ(Rip().newTracks, 0);
    EXPECT_EQ(trackStore().count, tracks);
    EXPECT_EQ(trackStore().current, 0);
    ExpectIdle();
    // The notes before p stayed; the tail came back after the take, every
    // note at its old place within the bar.
    const std::vector<float> before = {0.5f, 2.0f};
    const std::vector<float> tail = {3.0f, 4.5f, 7.0f};
    ASSERT_EQ(Rip().notes.size(), 5u);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), Rip().notes.begin()));
    const float shift = Rip().notes[2] - tail[0];
    // Without this, a tail that never moved would pass the checks below as well.
    EXPECT_GT(shift, 0.0f);
    for (size_t i = 0; i < tail.size(); ++i) {
        // All tail notes move by the same amount, so their distances from each other survive the
        // copy and paste.
        EXPECT_NEAR(Rip().notes[2 + i] - tail[i], shift, 1e-4);
        // Within a frame: the Rip's length is counted in frames.
        EXPECT_NEAR(std::fmod(Rip().notes[2 + i], kBarSeconds), std::fmod(tail[i], kBarSeconds),
                    TrackAt(-1)->secondsPerFrame + 1e-4);
    }
    // The copy has to come before the delete, or the tail would be lost, and the time is inserted
    // before the paste, which needs its place in the bar.
    EXPECT_EQ(Rip().calls, (std::vector<std::string>{"Copy", "Delete", "InsertTime", "Paste"}));
}

// Each failure strikes at a different point of the start. The tail may be cut out of the Rip only
// once nothing of the start can fail any more.
TEST_F(RecordingTest, AFailedStartLeavesTheNotesTheClipboardAndTheFlagsAsTheyWere) {
    struct Failure {
        const char* name;
        void (*inject)();
    };
    const Failure failures[] = {
        {"no input device", [] { SetCaptureDevice(MakeNoCaptureDevice()); }},
        {"the input refuses the Rip's rate",
         [] {
             SyntheticCaptureSetup setup;
             // 8000 Hz is the rate of the fixture's track, which an insert has to keep.
             setup.refusedRates = {8000};
             SetCaptureDevice(std::make_unique<SyntheticCaptureDevice>(setup));
         }},
        {"files cannot be made",
         [] {
             Text16 path[kPathCapacity];
             TrackRawAudioFilePath(path, 0, 1);
             // A folder with something in it stands where the raw audio file belongs, so it can
             // neither be opened for writing nor be removed by a plain delete.
             std::filesystem::create_directories(Text16ToUtf8(path) + "/blocked");
         }},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.name);
        SetRipSeconds(4 * kBarSeconds);
        Rip().notes = {1.0f, 3.0f, 5.0f};
        // A note from some earlier copy, which would be gone if the start had copied the tail
        // already.
        Rip().clipboard = {0.25f};
        Rip().calls.clear();
        Rip().recordPosition = 2.5f;
        // Every case starts from a working input, so only its own injection can make it fail.
        UseSource({});
        failure.inject();

        EXPECT_EQ(StartRecording(false), 1);
        EXPECT_EQ(Rip().notes, (std::vector<float>{1.0f, 3.0f, 5.0f}));
        EXPECT_EQ(Rip().clipboard, std::vector<float>{0.25f});
        // The edits must not have been made at all, not even made and then undone.
        EXPECT_TRUE(Rip().calls.empty());
        ExpectIdle();
        EXPECT_FALSE(ActiveCaptureBuffer);
        EXPECT_FALSE(WaveDataTaskActive);
        Text16 path[kPathCapacity];
        TrackRawAudioFilePath(path, 0, 1);
        // Clears the blocking folder and any file of this case, so the next start finds the path
        // free.
        std::filesystem::remove_all(Text16ToUtf8(path));
    }
    // The engine is free: a recording now starts.
    UseSource({});
    EXPECT_EQ(StartRecording(false), 0);
    // The Rip still has its 8 seconds, so this start is an insert. It is left running, and the
    // destructor ends it.
    EXPECT_EQ(InsertRecording, 1);
}

// The sound system's statuses stay on standard error; the user reads, in
// the program's words, that there is no input.
TEST_F(RecordingTest, WithoutAnInputDeviceTheRecordCommandSaysThereIsNone) {
    Text16 noInput[1024];
    LoadLocalizedString(nullptr, "ER_WVnoinputdevice", noInput, 1024);
    // If the text were missing and the identifier came back in its place, the comparison below
    // would pass although the user saw no real words.
    ASSERT_NE(std::u16string(Text16View(noInput)), u"ER_WVnoinputdevice");
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "into an existing Rip" : "a new Rip");
        // Messages add up over both rounds, so each round counts from its own start.
        const size_t shownBefore = Messages().size();
        // A Rip without length makes the command record into a new one; 8 seconds make it an
        // insert.
        SetRipSeconds(existing ? 4 * kBarSeconds : 0.0);
        SetCaptureDevice(MakeNoCaptureDevice());
        // Standard error is caught only around the start, so the line looked for must come from
        // it.
        testing::internal::CaptureStderr();
        EXPECT_EQ(StartRecording(false), 1);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_NE(printed.find("SetSampleRate - failed to get current input device. -1"), std::string::npos);
        const std::vector<std::u16string> shown = Messages();
        ASSERT_EQ(shown.size(), shownBefore + 1) << ShownTexts();
        EXPECT_EQ(shown.back(), std::u16string(Text16View(noInput)));
        ExpectIdle();
    }
}

TEST_F(RecordingTest, ARefusedNewTrackRefusesTheRecording) {
    Rip().refuseNewTrack = true;
    EXPECT_EQ(StartRecording(false), 1);
    ExpectIdle();
    // Only the fixture's own track is there; the refusal added none.
    EXPECT_EQ(trackStore().count, 1);
}

TEST_F(RecordingTest, TheCaptureFormatFollowsTheRipOrTheFirstAvailableChoice) {
    struct Case {
        int32_t ripFrames;
        std::vector<int> available;
        uint32_t rate;  // 0: refused
    };
    // The order of preference shows in the first three cases: 5 wins over 1 and 9, and 9 wins over
    // 1. Choices 0, 2 and 4 are refused although they are marked available. A Rip with 100 frames
    // keeps its 8000 Hz with nothing marked at all.
    const Case cases[] = {
        {0, {1, 5, 9}, 44100}, {0, {1, 9}, 22050}, {0, {1}, 48000}, {0, {0, 2, 4}, 0}, {100, {}, 8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        // Set anew for each case and in stereo, so the single channel checked below must come from
        // this call and not from an earlier case.
        TrackAt(-1)->waveFormat = PcmWaveFormat{1, 2, 8000, 32000, 4, 16, 0, 0};
        TrackAt(-1)->frameCount = c.ripFrames;
        CaptureFormatAvailable.fill(0);
        for (int index : c.available) CaptureFormatAvailable[static_cast<size_t>(index)] = 1;
        const int result = SetCaptureFormat();
        EXPECT_EQ(result, c.rate == 0 ? 1 : 0);
        if (c.rate == 0) {
            EXPECT_TRUE(Alerted("ER_WVsampletypenotpresent"));
            continue;
        }
        EXPECT_EQ(CurrentWaveFormat()->sampleRate, c.rate);
        EXPECT_EQ(CurrentWaveFormat()->channels, 1);
        EXPECT_EQ(CurrentWaveFormat()->bitsPerSample, 16);
        EXPECT_EQ(TrackAt(-1)->waveFormat.sampleRate, c.rate);
        EXPECT_EQ(TrackAt(-1)->waveFormat.channels, 1);
    }
}

TEST_F(RecordingTest, RefusalsLeaveTheEngineIdle) {
    struct Case {
        const char* name;
        void (*arrange)();
        const char* message;  // null: refused silently
    };
    const Case cases[] = {
        {"a file is read", [] { WaveLoadActive = 1; }, "ER_WVopening"},
        {"the disk is nearly full", [] { freeBytes = kRecordingMinimumFreeBytes - 1; }, "ER_WVdiscsp1min"},
        {"the Rip takes no audio", [] { TrackAt(-1)->flags |= kTrackWaveDisabled; }, "MGS_WVwavedisabled"},
        {"a wave-data task exists", [] { WaveDataTaskActive = 1; }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        EXPECT_EQ(StartRecording(false), 1);
        if (c.message != nullptr) {
            EXPECT_TRUE(Alerted(c.message));
        }
        EXPECT_EQ(RecordingActive, 0);
        // The refusal has to come before a Rip is made, or an empty one would be left behind.
        EXPECT_EQ(Rip().newTracks, 0);
        // Each obstacle is cleared again, so that the next case is refused for its own reason
        // only.
        WaveLoadActive = 0;
        WaveDataTaskActive = 0;
        freeBytes = uint64_t{1} << 40;
        // The complement is an int and is cast back to the width of the flags.
        TrackAt(-1)->flags &= static_cast<uint8_t>(~kTrackWaveDisabled);
    }
}

TEST_F(RecordingTest, TheImportCheckRefusesWhileBusyOrLowOnDiskAndOtherwiseCreatesTheRip) {
    static int created;
    // Static, since the hook captures nothing, and set here so that a repeated run of the test
    // starts from 0 again.
    created = 0;
    // The first call answers -1, as if the name had been cancelled, and the second gives a track.
    // Hence the last two cases look the same but end differently.
    audio::panesHooks().CreateRip = [](const Text16*) { return ++created > 1 ? 3 : -1; };
    document::shellHooks().RunRipOptionsDialog = [](document::RipOptions&) { return true; };
    struct Case {
        void (*arrange)();
        const char* message;
        bool goesOn;
    };
    const Case cases[] = {
        {[] { RecordingActive = 1; }, "ER_WVcapturing", false},
        {[] { RecordingFinishing = 1; }, "ER_WVcapturing", false},
        {[] { WaveLoadActive = 1; }, "ER_WVopening", false},
        {[] { freeBytes = kRecordingMinimumFreeBytes - 1; }, "ER_WVdiscsp1min", false},
        {[] {}, nullptr, false},  // the name was cancelled
        {[] {}, nullptr, true},
    };
    for (const Case& c : cases) {
        c.arrange();
        EXPECT_EQ(PrepareRipForImport(u"/tmp/a.mp3"), c.goesOn);
        if (c.message != nullptr) {
            EXPECT_TRUE(Alerted(c.message)) << c.message;
        }
        RecordingActive = 0;
        RecordingFinishing = -1;
        WaveLoadActive = 0;
        freeBytes = uint64_t{1} << 40;
    }
    // Only the last two cases got as far as asking for a Rip; the four refusals before them did
    // not.
    EXPECT_EQ(created, 2);
}

TEST_F(RecordingTest, DeletingTheRecordingStateRemovesTheRawAudioUnlessKept) {
    ASSERT_EQ(WVAddTrack(1, 1, 0, 1, 1, 0), 1);
    // Three numbered files for each of two tracks, six in all; the content does not matter.
    const auto makeFiles = [] {
        for (int32_t track : {0, 1}) {
            for (uint8_t number = 0; number < 3; ++number) {
                Text16 path[kPathCapacity];
                TrackRawAudioFilePath(path, track, number);
                WriteFileBytes(Text16ToUtf8(path), "RIFF");
            }
        }
    };
    const auto filesLeft = [] {
        int left = 0;
        for (int32_t track : {0, 1}) {
            for (uint8_t number = 0; number < 3; ++number) {
                Text16 path[kPathCapacity];
                TrackRawAudioFilePath(path, track, number);
                left += FileExists(path) ? 1 : 0;
            }
        }
        return left;
    };
    struct Case {
        bool allTracks, keepFiles, keepHarmonics;
        int left;
    };
    // Deleting for the current track alone leaves the 3 files of the other one, and deleting for
    // all tracks leaves none. Either of the keep flags saves all 6.
    for (const Case& c : {Case{false, false, false, 3}, Case{true, false, false, 0}, Case{true, true, false, 6},
                          Case{true, false, true, 6}}) {
        // Made again for each case, since the one before may have deleted them.
        makeFiles();
        RecordingFile = std::make_unique<MmWaveFile>();
        // Not the first track, so that a deletion which ignored the current track and took track 0
        // would need no luck to be told apart from an empty current choice.
        trackStore().current = 1;
        DeleteRecordingState(c.allTracks, c.keepFiles, c.keepHarmonics);
        EXPECT_EQ(filesLeft(), c.left);
        // The open recording goes in each case, even when the files on disk are kept.
        EXPECT_FALSE(RecordingFile);
    }
}

TEST_F(RecordingTest, TheDocumentReachesTheRecordingThroughItsHooks) {
    RecordedBytes = 1234;
    EXPECT_EQ(document::audioHooks().LoadedLength(), 1234);
    document::audioHooks().SetLoadedLength(5678);
    EXPECT_EQ(RecordedBytes, 5678u);
    WaveDurationSeconds = 2.0f;
    document::audioHooks().ResetRecordedLength();
    EXPECT_EQ(RecordedBytes, 0u);
    EXPECT_EQ(WaveDurationSeconds, 0.0f);

    // Ending a running recording as the engine's shut-down does.
    SyntheticCaptureSetup setup;
    setup.samples = RampBytes(44100);
    // One second of audio at real-time pace, so the recording is still running when it is toggled.
    setup.realTimePace = true;
    UseSource(setup);
    ASSERT_EQ(StartRecording(false), 0);
    // Ends the capture through the document's hook; no second record command is given.
    document::audioHooks().ToggleRecording(true);
    ASSERT_TRUE(WaitForWaveDataTask());
    ExpectIdle();
}

// A stop or the capture thread wakes the reader just as the task ends and
// deletes its semaphore: the wake-up finds either the semaphore or none,
// never a deleted one.
TEST_F(RecordingTest, WakingTheReaderWhileItsTaskEndsNeverReachesADeletedSemaphore) {
    // Whether the two threads meet at the critical moment is a matter of timing, hence the many
    // rounds.
    for (int round = 0; round < 100; ++round) {
        WaveDataTask = std::make_unique<WorkerTask>();
        WaveDataSemaphore = std::make_unique<TaskSemaphore>();
        // The task clears the same pointer that SignalWaveData looks at, which is what makes the
        // two compete.
        WaveDataTask->semaphoreSlot = &WaveDataSemaphore;
        std::thread waker([] {
            // Several signals in a row, so that they can fall before, during and after the end of
            // the task.
            for (int i = 0; i < 20; ++i) SignalWaveData();
        });
        EndWaveDataTask();
        // The waker has to be done before the next round puts new objects into the same globals.
        waker.join();
        EXPECT_FALSE(WaveDataSemaphore);
    }
}

}  // namespace
