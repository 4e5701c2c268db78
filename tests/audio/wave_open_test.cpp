/*
 * Drives wave file opens from the main thread, through the wave-data task, to the steps posted
 * back to the main loop, with the surrounding program replaced by hooks that write to one shared
 * log. An open is either refused, leaving the track's format as it was, or starts a task that the
 * test waits for before it compares the log, the engine state at the logged calls and the globals.
 * WaitForWaveDataTaskEnd leaves the posted steps pending, while after WaitForWaveDataTask the
 * tests expect them done. Hooks, track store and engine flags are process-wide, so the fixture
 * sets them up and resets them around each test.
 */
#include "audio/wave_open.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "audio/codec_import.h"
#include "audio/editing_hooks.h"
#include "audio/engine_hooks.h"
#include "audio/install_audio_hooks.h"
#include "audio/interaction_hooks.h"
#include "audio/notes_hooks.h"
#include "audio/theory_hooks.h"
#include "audio/view_hooks.h"
#include "audio/wave_data_task.h"
#include "codec_test_support.h"
#include "document/audio_hooks.h"
#include "document/interaction_hooks.h"
#include "document/rip_list.h"
#include "document/ripper_queue.h"
#include "document/shell_hooks.h"
#include "document/undo_ring.h"
#include "document/undo_store.h"
#include "document/view_hooks.h"
#include "platform/rip_name_texts.h"
#include "platform/settings.h"
#include "platform/timers.h"
#include "rip_waves_folder.h"

namespace {

// What the hooks were asked, in order, with the engine state at each call.
class HookLog {
public:
    // Hooks are called on the main thread and on the task, hence the lock. The engine state is
    // read here because it will have moved on by the time a test looks at the log.
    void Add(const std::string& name) {
        std::lock_guard lock(mutex_);
        calls_.push_back({name, EngineState.load()});
    }

    // Returns a copy, so a test can search the names while the task is still adding to the log.
    std::vector<std::string> Names() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> names;
        for (const Call& call : calls_) names.push_back(call.name);
        return names;
    }

    bool Has(const std::string& name) const {
        // Names() takes the lock itself. Taking it here as well would deadlock, since std::mutex
        // is not recursive.
        const std::vector<std::string> names = Names();
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    // The engine state at the first call of that name; -1 when never called.
    int32_t StateAt(const std::string& name) const {
        std::lock_guard lock(mutex_);
        // The first match wins: for a name logged several times, such as UpdateWindowTitle, the
        // states of later calls cannot be had from here.
        for (const Call& call : calls_) {
            if (call.name == name) return call.engineState;
        }
        return -1;
    }

    void Clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

private:
    struct Call {
        std::string name;
        int32_t engineState;
    };
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

// One log for the whole process, built on first use, which lets hook lambdas without captures
// reach it. It outlives each test, so the fixture clears it at the start.
HookLog& Log() {
    static HookLog log;
    return log;
}

// The answers of the fakes that the tests choose.
std::atomic<bool> ripHasNotes{true};
// What the Ripper's routine and the drag end saw of the current track.
struct SeenTrack {
    // Stays -1 when there was no current track to look at.
    int32_t index = -1;
    std::string name;
    uint8_t flags = 0;
    PcmWaveFormat format;
};
// Plain globals without a lock: CancelDrag fills the first during the open, RipRoutine the second
// on the task. Tests must wait for the task to end before reading them.
SeenTrack trackAtOpenStart;
SeenTrack trackInRipRoutine;

SeenTrack SeeCurrentTrack() {
    // Index -1 asks for the current track. Its fields are copied out, because the open goes on to
    // change the record and takes the track away again when it is refused.
    const TrackRecord* track = TrackAt(-1);
    if (track == nullptr) return {};
    return {trackStore().current, Text16ToUtf8(track->name), track->flags, track->waveFormat};
}

// Stands in for the system's sleep inhibitor and also notes, inside Release, how the engine's
// flags stood at that moment, which a test could not catch from outside.
class LoggingInhibitor : public PowerInhibitor {
public:
    int Inhibit(const char*, const char*, const char*, const char*) override {
        Log().Add("Inhibit");
        // Release succeeds for this handle alone, so the caller has to keep it and hand it back.
        return 5;
    }
    bool Release(int handle) override {
        Log().Add("Release");
        busyAtRelease = IsEngineBusy();
        loadActiveAtRelease = WaveLoadActive != 0;
        return handle == 5;
    }

    // Both start as the opposite of what the busy test expects, so a Release that never came fails
    // that test.
    std::atomic<bool> busyAtRelease{false};
    std::atomic<bool> loadActiveAtRelease{true};
};

void InstallLoggingHooks() {
    audio::NotesHooks& notes = audio::notesHooks();
    notes.CheckpointLiveNoteBuild = [](bool force, bool reset) {
        // Calls with both flags false stay out of the log, so the expected order does not depend
        // on how many of them occur. When both are set, force decides the name.
        if (force || reset) Log().Add(force ? "FlushNoteBuild" : "ResetNoteBuildGate");
        return false;
    };
    notes.ResetNoteBuildCounters = [] { Log().Add("ResetNoteBuildCounters"); };
    notes.SetNoteBuildFrameCounter = [](int32_t frame) {
        Log().Add("SetNoteBuildFrameCounter " + std::to_string(frame));
    };
    notes.ResetPostLoadProgress = [] { Log().Add("ResetPostLoadProgress"); };
    notes.AllocatePartialFrames = [] { Log().Add("AllocatePartialFrames"); };
    notes.FreePartialFrames = [] { Log().Add("FreePartialFrames"); };
    notes.RefreshAllNotes = [] {
        Log().Add("RefreshAllNotes");
        // False sends the load down the path of a Rip without notes, where matching and rhythm
        // detection are skipped.
        return ripHasNotes.load();
    };
    notes.ClearTrackInstrumentCandidates = [] { Log().Add("ClearTrackInstrumentCandidates"); };
    notes.MatchTrackInstruments = [](bool addBuiltins, bool revise) {
        // Other flags get another name, so a call with the wrong ones does not pass for the plain
        // entry the tests look for.
        Log().Add(addBuiltins && revise ? "MatchTrackInstruments" : "MatchTrackInstruments (other flags)");
    };
    audio::editingHooks().DetectRhythm = [](bool showProgress) {
        Log().Add(showProgress ? "DetectRhythm with progress" : "DetectRhythm");
    };
    audio::theoryHooks().RebuildScoreFromBars = [] {
        Log().Add("RebuildScoreFromBars");
        return 0;
    };
    audio::viewHooks().StartSmoothZoom = [](int32_t anchor, float factor) {
        // The factor is cut to a whole number, so 8.0 is logged as "8"; a fraction would not show
        // in the log.
        Log().Add("StartSmoothZoom " + std::to_string(anchor) + " " + std::to_string(static_cast<int>(factor)));
    };
    audio::viewHooks().RenderNoteImages = [](bool takeLock) { Log().Add(takeLock ? "RenderNoteImages" : "?"); };
    audio::interactionHooks().RipViewResetHook = [] { Log().Add("RipViewResetHook"); };
    audio::interactionHooks().ClearStaleViewFlag = [] { Log().Add("ClearStaleViewFlag"); };
    audio::interactionHooks().ShowStatusHint = [](const char* identifier) {
        Log().Add(std::string("ShowStatusHint ") + identifier);
    };
    document::InteractionHooks& interaction = document::interactionHooks();
    interaction.CancelDrag = [] {
        Log().Add("CancelDrag");
        // CancelDrag is the first call an open logs, so this shows the current track before the
        // file's format has been stored in it.
        trackAtOpenStart = SeeCurrentTrack();
    };
    interaction.RestoreCursor = [] { Log().Add("RestoreCursor"); };
    interaction.UpdateWindowTitle = [] { Log().Add("UpdateWindowTitle"); };
    document::ViewHooks& view = document::viewHooks();
    view.UpdateTimeScrollBar = [] { Log().Add("UpdateTimeScrollBar"); };
    view.GetTimeAxis = [] { return document::TimeAxisState{4.0f, 250.0f, {}}; };
    view.SetTimeAxis = [](const document::TimeAxisState& axis) {
        Log().Add("SetTimeAxis scroll " + std::to_string(static_cast<int>(axis.horizontalScroll)));
    };
    document::viewHooks().RequestRedraw = [] { Log().Add("RequestRedraw"); };
}

// The Ripper's routine in place of the wave-data task's.
void RipRoutine(void*) {
    // The routine waits for its signal before it looks at the track; reading earlier could race
    // with the open, which is still storing the file's format.
    WaitOnSemaphore(WaveDataSemaphore.get(), kWaitForever);
    Log().Add("RipRoutine");
    trackInRipRoutine = SeeCurrentTrack();
    WaveLoadActive = 0;
    EngineState = kEngineIdle;
    // Comes last, because the engine counts as busy until the task has ended, even with the load
    // flag down and the state idle.
    EndWaveDataTask();
}

constexpr uint32_t kWaveRate = 8000;
// At 8000 Hz this is 1000 / 8000 = 0.125 seconds of sound, short enough to keep the loads quick.
constexpr uint32_t kFrames = 1000;

std::string Silence(const FormatFields& format, uint32_t frames = kFrames) {
    // The width is rounded up to whole bytes: 24 bits give (24 + 7) / 8 = 3, so 1000 stereo frames
    // take 1000 * 2 * 3 = 6000 bytes.
    return std::string(static_cast<size_t>(frames) * format.channels * ((format.bits + 7) / 8), '\0');
}

// A current track 0 in a real track store, every hook of the load recorded,
// a power inhibitor that logs, and a timer loop the test runs.
class WaveOpenTest : public CodecTest {
protected:
    WaveOpenTest() {
        MakeRipWavesFolder();
        InstallEventLoopTimers(&timers_);
        InstallPowerInhibitor(&inhibitor_);
        InstallAudioHooks();
        // Runs after InstallAudioHooks so that the logging fakes win wherever both set the same
        // hook.
        InstallLoggingHooks();
        Log().Clear();
        ripHasNotes = true;
        trackAtOpenStart = {};
        trackInRipRoutine = {};
        trackStore().records[0] = TrackRecord{};
        trackStore().count = 0;
        // The track must land in slot 0, because the tests address it by that index and set it as
        // current.
        EXPECT_EQ(WVAddTrack(0, 1, 0, 1, 1, 0), 0);
        trackStore().current = 0;
    }

    ~WaveOpenTest() override {
        // The reading state, lists and tracks are cleared first, while the hooks are still in
        // place; the hooks are emptied afterwards so that none of the fakes reaches the next test.
        ResetWaveReadingState();
        ClearRipList();
        WVRemoveAllTracks(1, 0);
        for (TrackRecord& record : trackStore().records) record = TrackRecord{};
        audio::engineHooks() = {};
        audio::notesHooks() = {};
        audio::editingHooks() = {};
        audio::theoryHooks() = {};
        audio::viewHooks() = {};
        audio::interactionHooks() = {};
        document::audioHooks() = {};
        document::viewHooks() = {};
        document::shellHooks() = {};
        RipperDownmixToMono = false;
        MetronomeState = 1;
        // timers_ is destroyed after this body, so the event loop must not go on pointing at it.
        InstallEventLoopTimers(nullptr);
    }

    std::filesystem::path Write(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = Path(name);
        WriteFileBytes(path, bytes);
        return path;
    }

    std::filesystem::path WriteSilentWave(const std::string& name, const FormatFields& format) {
        return Write(name, Wave44(format, Silence(format)));
    }

    // An empty name gives the folder itself, which the open test checks for leftovers and empties.
    std::filesystem::path RipWaves(const std::string& name) const {
        Text16 folder[kPathCapacity];
        return std::filesystem::path(Text16ToUtf8(RipWavesFolderPath(folder, nullptr))) / name;
    }

    // Entry 0 of the RipList holds track 0 and is the current one.
    static void HoldTrackInRipList() {
        ripList().entries.emplace_back();
        InitRipListEntry(0);
        ripList().entries[0].track = 0;
        ripList().current = 0;
    }

    // Gives an empty string when nothing was shown, so a missing message fails a comparison
    // instead of calling back() on an empty list.
    std::string LastMessage() const { return Messages().empty() ? std::string() : U16ToUtf8(Messages().back()); }

    static std::string Message(const char* identifier) { return U16ToUtf8(MessageOf(identifier)); }

    ManualTimerLoop timers_;
    LoggingInhibitor inhibitor_;
};

// Runs accepted and refused files through one fixture in turn. Each pass therefore starts from a
// known track format and compares message counts rather than totals, and an accepted file's copy
// is removed before the next pass.
TEST_F(WaveOpenTest, OpensAreAcceptedOrRefusedBeforeAnythingChanges) {
    struct Case {
        const char* name;
        std::string bytes;  // empty: no file
        bool downmixSetting = false;
        const char* refusal = nullptr;
        // Of the accepted files, mono needs one buffer and stereo three, or one when it is
        // downmixed.
        uint32_t channelBuffers = 0;
        const char* copyName = nullptr;  // the RipWaves copy the task reads
        uint16_t channels = 0;
    };
    const FormatFields mono = Fmt().Rate(kWaveRate);
    const FormatFields stereo = Fmt().Rate(kWaveRate).Channels(2);
    const FormatFields extensible = Fmt().Rate(kWaveRate).Channels(2);
    // Plain 16-bit PCM is read in place, while 24-bit and extensible files are read from a copy in
    // RipWaves. 192000 Hz is accepted and 192001 refused. "slow24" has a width that calls for a
    // copy and a rate that is refused, so it shows that no copy stays behind.
    const Case cases[] = {
        {"mono16", Wave44(mono, Silence(mono)), false, nullptr, 1, nullptr, 1},
        {"stereo16", Wave44(stereo, Silence(stereo)), false, nullptr, 3, nullptr, 2},
        {"downmixed", Wave44(stereo, Silence(stereo)), true, nullptr, 1, nullptr, 2},
        {"stereo24", Wave44(Fmt().Rate(kWaveRate).Channels(2).Bits(24), Silence(Fmt().Channels(2).Bits(24))), false,
         nullptr, 3, "stereo24.0.wav", 2},
        {"extensible16",
         WaveForm(Chunk("fmt ", ExtensibleFormatBody(extensible, 1)) + Chunk("data", Silence(extensible))), false,
         nullptr, 3, "extensible16.0.wav", 2},
        {"fastest", Wave44(Fmt().Rate(192000), Silence(mono)), false, nullptr, 1, nullptr, 1},
        {"channels17", Wave44(Fmt().Rate(kWaveRate).Channels(17), Silence(Fmt().Channels(17))), false, "ER_WVchannelerror"},
        {"mulaw",
         WaveForm(Chunk("fmt ", FormatBody(Fmt().Rate(kWaveRate).Tag(7).Bits(8))) + Chunk("fact", LE32(4)) +
                  Chunk("data", "abcd")),
         false, "ER_WVformaterror"},
        {"rate0", Wave44(Fmt().Rate(0), Silence(mono)), false, "ER_WVwaveunsupported"},
        {"rate7000", Wave44(Fmt().Rate(7000), Silence(mono)), false, "ER_WVwaveunsupported"},
        {"rate192001", Wave44(Fmt().Rate(192001), Silence(mono)), false, "ER_WVwaveunsupported"},
        {"slow24", Wave44(Fmt().Rate(7000).Bits(24), Silence(Fmt().Bits(24))), false, "ER_WVwaveunsupported"},
        {"missing", "", false, "ER_WVwaveunsupported"},
    };
    // No case uses 11025 Hz, so a refused open that had touched the track's format would be
    // noticed.
    const PcmWaveFormat before{kWaveFormatPcm, 1, 11025, 22050, 2, 16, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = Path(std::string(c.name) + ".wav");
        if (!c.bytes.empty()) WriteFileBytes(path, c.bytes);
        RipperDownmixToMono = c.downmixSetting;
        TrackAt(0)->waveFormat = before;
        const size_t messagesBefore = Messages().size();

        const bool started = WVOpenWaveFile(TestPath(path));

        if (c.refusal != nullptr) {
            EXPECT_FALSE(started);
            // Exactly one message per refusal: neither silence nor a second message from a later
            // step.
            EXPECT_EQ(Messages().size(), messagesBefore + 1);
            EXPECT_EQ(LastMessage(), Message(c.refusal));
            EXPECT_EQ(WaveDataTaskActive, 0);
            EXPECT_FALSE(WaveDataTask);
            EXPECT_EQ(WaveLoadActive, 0);
            EXPECT_EQ(std::memcmp(&TrackAt(0)->waveFormat, &before, sizeof before), 0);
            EXPECT_TRUE(std::filesystem::is_empty(RipWaves(""))) << "no copy is left of a refused file";
            continue;
        }
        ASSERT_TRUE(started);
        ASSERT_TRUE(WaitForWaveDataTask());
        EXPECT_EQ(Messages().size(), messagesBefore);
        EXPECT_EQ(ChannelSampleBuffers.channelBufferCount, c.channelBuffers);
        EXPECT_EQ(Text16ToUtf8(LastOpenedWavePath), path.string());
        EXPECT_EQ(Text16ToUtf8(WaveDataPath), c.copyName ? RipWaves(c.copyName).string() : path.string());
        const PcmWaveFormat& stored = TrackAt(0)->waveFormat;
        EXPECT_EQ(stored.formatTag, kWaveFormatPcm);
        // The channel count stays the file's own even when downmixing leaves one buffer, whereas
        // the width is 16 bits for all accepted files, the 24-bit one included.
        EXPECT_EQ(stored.channels, c.channels);
        EXPECT_EQ(stored.bitsPerSample, 16);
        EXPECT_EQ(stored.blockAlign, 2);
        // For example 1000 / 8000 = 0.125 seconds, and about 0.0052 seconds for the file at 192000
        // Hz.
        EXPECT_FLOAT_EQ(WaveDurationSeconds, static_cast<float>(kFrames) / stored.sampleRate);
        EXPECT_EQ(Text16ToUtf8(NewRipNameTexts[11]), c.name) << "a Rip without frames is named after the file";
        // A refused case expects this folder to be empty, so the copies of accepted files must go
        // before the next pass.
        for (const auto& copy : std::filesystem::directory_iterator(RipWaves(""))) std::filesystem::remove(copy);
    }
}

TEST_F(WaveOpenTest, TheLoadRunsItsStepsInOrderAndHandsTheViewBackOnTheMainLoop) {
    const std::filesystem::path path = WriteSilentWave("song.wav", Fmt().Rate(kWaveRate));
    ASSERT_TRUE(WVOpenWaveFile(TestPath(path)));
    // The open itself starts the redraw timer, before the task has finished anything.
    EXPECT_EQ(timers_.TimerCount(), 1u);
    // This wait leaves the posted steps pending. WaitForWaveDataTask would not do here, as the
    // checks below need the moment before those steps run.
    ASSERT_TRUE(WaitForWaveDataTaskEnd());

    // The redraw timer runs until the posted steps stop it.
    timers_.RunFor(1000);
    EXPECT_TRUE(Log().Has("RequestRedraw"));
    EXPECT_FALSE(Log().Has("RipViewResetHook")) << "interface steps wait for the main loop";
    EXPECT_EQ(EngineState, kEngineIdle);
    EXPECT_EQ(WaveLoadActive, 0);
    // Runs the posted steps on this thread, and they stop the redraw timer as well as restoring
    // the view.
    RunPostedWork();
    EXPECT_EQ(timers_.TimerCount(), 0u);

    // Clearing the instrument marks marks the track modified, which refreshes
    // the window title too.
    const std::vector<std::string> expected = {
        // the open, on the main thread
        "CancelDrag", "UpdateWindowTitle", "ResetNoteBuildGate", "ResetNoteBuildCounters", "AllocatePartialFrames",
        "SetNoteBuildFrameCounter 0", "ResetPostLoadProgress", "RestoreCursor",
        "ShowStatusHint MGS_WVescapetostoploading", "StartSmoothZoom 0 8", "UpdateWindowTitle",
        // the task
        "Inhibit", "FlushNoteBuild", "FreePartialFrames", "RefreshAllNotes", "ClearTrackInstrumentCandidates",
        "MatchTrackInstruments", "DetectRhythm", "RebuildScoreFromBars", "UpdateWindowTitle",
        "UpdateWindowTitle",  // the finalising step marks the Rip modified
        "Release",
        // the redraw timer's tick, run by the test, and the steps posted to
        // the main loop
        "RequestRedraw", "RipViewResetHook", "UpdateTimeScrollBar", "ClearStaleViewFlag", "RestoreCursor",
        "ShowStatusHint MGS_WVblank", "SetTimeAxis scroll 0", "RenderNoteImages", "StartSmoothZoom 0 4"};
    // The whole sequence is compared, so a step that is added, dropped or moved in the load fails
    // here and the list has to change with it.
    EXPECT_EQ(Log().Names(), expected);

    // The states mark the phases: the open works on an idle engine, sleep is inhibited while
    // reading, notes are flushed and instruments matched once the read is finished, and rhythm
    // detection finds the matching done. The engine is idle again before the inhibitor is
    // released.
    EXPECT_EQ(Log().StateAt("ResetNoteBuildGate"), kEngineIdle);
    EXPECT_EQ(Log().StateAt("Inhibit"), kEngineReading);
    EXPECT_EQ(Log().StateAt("FlushNoteBuild"), kEngineReadFinished);
    EXPECT_EQ(Log().StateAt("MatchTrackInstruments"), kEngineReadFinished);
    EXPECT_EQ(Log().StateAt("DetectRhythm"), kEngineMatchingDone);
    EXPECT_EQ(Log().StateAt("Release"), kEngineIdle);
    EXPECT_EQ(IdleSleepAssertion.held, 0);
}

TEST_F(WaveOpenTest, ARipWithoutNotesLeavesTheRipListAndTheLoadStillEnds) {
    // Gives the load a list entry to take away; without it the count below would be 0 from the
    // start.
    HoldTrackInRipList();
    ripHasNotes = false;
    ASSERT_TRUE(WVOpenWaveFile(TestPath(WriteSilentWave("empty.wav", Fmt().Rate(kWaveRate)))));
    ASSERT_TRUE(WaitForWaveDataTask());

    EXPECT_EQ(ripList().Count(), 0);
    for (const char* skipped : {"ClearTrackInstrumentCandidates", "MatchTrackInstruments", "DetectRhythm"}) {
        EXPECT_FALSE(Log().Has(skipped)) << skipped;
    }
    // These steps are shared with a load that found notes. Skipping them would leave the sleep
    // lock held and the view at the zoom of 8 set by the open.
    for (const char* closing : {"Release", "RipViewResetHook", "StartSmoothZoom 0 4"}) {
        EXPECT_TRUE(Log().Has(closing)) << closing;
    }
    EXPECT_EQ(timers_.TimerCount(), 0u);
    EXPECT_EQ(EngineState, kEngineIdle);
}

// The fake engine of the read tests: blocks of section 0 handed out in turn.
std::atomic<int> blocksPicked{0};
// Both counters are at namespace scope because lambdas without captures use them on the task's
// thread, and atomic because the tests also use them from the main thread. Each test zeroes the
// ones it uses before it opens a file.
std::atomic<int> blocksPosted{0};

TEST_F(WaveOpenTest, AFailedReadEndsTheTaskWithoutThePostLoadSteps) {
    document::shellHooks().ShowMessageLater = [](const Text16*) { Log().Add("ShowMessageLater"); };
    blocksPicked = 0;
    audio::engineHooks().PickNextSection = [](int32_t* block) -> int32_t {
        // The counter is 0 on the first call, which goes on to hand out block 0; later calls get
        // -1, meaning that nothing is left to read.
        if (blocksPicked++ > 0) return -1;
        // The file goes between the open and the read of its first block.
        std::filesystem::remove(Text16ToUtf8(WaveDataPath));
        *block = 0;
        return 0;
    };
    ASSERT_TRUE(WVOpenWaveFile(TestPath(WriteSilentWave("gone.wav", Fmt().Rate(kWaveRate)))));
    ASSERT_TRUE(WaitForWaveDataTask());

    EXPECT_EQ(Log().StateAt("Inhibit"), kEngineReading);
    EXPECT_TRUE(Log().Has("ShowMessageLater")) << "the reader says why";
    // The failure path has to release the sleep lock too, and with the engine already idle.
    EXPECT_EQ(Log().StateAt("Release"), kEngineIdle);
    // RipViewResetHook stands for the steps posted to the main loop, which must be left out
    // together with those of the task.
    for (const char* postLoad : {"FlushNoteBuild", "FreePartialFrames", "RefreshAllNotes", "RipViewResetHook"}) {
        EXPECT_FALSE(Log().Has(postLoad)) << postLoad;
    }
    EXPECT_EQ(WaveLoadActive, 0);
    EXPECT_EQ(EngineState, kEngineIdle);
    EXPECT_EQ(IdleSleepAssertion.held, 0);
    EXPECT_EQ(timers_.TimerCount(), 0u) << "no redraws for a load that ended";
}

TEST_F(WaveOpenTest, AStoppedReadRunsThePostLoadStepsOnWhatWasRead) {
    blocksPicked = 0;
    blocksPosted = 0;
    audio::EngineHooks& engine = audio::engineHooks();
    engine.PickNextSection = [](int32_t* block) -> int32_t {
        *block = blocksPicked++;
        // Blocks 0, 1 and 2 are on offer, so two are still unread when the stop flag goes up.
        return *block < 3 ? 0 : -1;
    };
    engine.PostSectionBlock = [](uint32_t, int32_t) {
        ++blocksPosted;
        AnalysisStopFlag = 1;  // Escape pressed while the first block is analysed
        return true;
    };
    ASSERT_TRUE(WVOpenWaveFile(TestPath(WriteSilentWave("stopped.wav", Fmt().Rate(kWaveRate)))));
    ASSERT_TRUE(WaitForWaveDataTask());

    // One block out of three shows that the flag is obeyed before the next block is posted. A
    // stopped read, unlike a failed one, still reaches kEngineReadFinished, so flushing, matching
    // and the closing zoom follow.
    EXPECT_EQ(blocksPosted, 1);
    EXPECT_EQ(Log().StateAt("FlushNoteBuild"), kEngineReadFinished);
    EXPECT_TRUE(Log().Has("MatchTrackInstruments"));
    EXPECT_TRUE(Log().Has("StartSmoothZoom 0 4"));
    EXPECT_EQ(EngineState, kEngineIdle);
}

TEST_F(WaveOpenTest, ALoadCannotBeUndone) {
    HoldTrackInRipList();
    // Puts one step into the ring of track 0, so that the load has something to discard.
    ASSERT_TRUE(StoreUndoStep(nullptr, false, 0, false, false));
    ASSERT_EQ(FindTrackUndoRing(0)->stepCount, 1);

    ASSERT_TRUE(WVOpenWaveFile(TestPath(WriteSilentWave("song.wav", Fmt().Rate(kWaveRate)))));
    ASSERT_TRUE(WaitForWaveDataTask());

    const UndoRing* ring = FindTrackUndoRing(0);
    ASSERT_NE(ring, nullptr);
    // The ring is still there for the track but holds no steps, so nothing stored before the load
    // can be brought back over the new Rip.
    EXPECT_EQ(ring->stepCount, 0);
    EXPECT_FALSE(RingHasUndoStep(*ring));
}

TEST_F(WaveOpenTest, AnOpenedFileAlwaysGetsItsRhythmARecordingAsTheMetronomeSays) {
    struct Case {
        bool recording;
        int32_t metronome;
        int32_t track;
        bool detects;
    };
    // A second track is needed because, with the metronome at 1, the answer depends on which track
    // is current.
    ASSERT_EQ(WVAddTrack(1, 1, 0, 1, 1, 0), 1);
    for (const int32_t track : {0, 1}) {
        TrackAt(track)->waveFormat.sampleRate = kWaveRate;
        // The recording cases do not pass through WVOpenWaveFile, so the rate and the frame timing
        // are set here for both tracks.
        SetAnalysisFrameTiming(track);
    }
    const std::filesystem::path path = WriteSilentWave("take.wav", Fmt().Rate(kWaveRate));
    // The cases spell out the rule: an opened file gets its rhythm even at metronome 2. A
    // recording gets it at 0, at 1 on track 0 but not on track 1, and not at 2.
    for (const Case c : {Case{false, 2, 1, true}, Case{true, 0, 1, true}, Case{true, 1, 0, true},
                         Case{true, 1, 1, false}, Case{true, 2, 0, false}}) {
        SCOPED_TRACE(testing::Message() << "recording " << c.recording << ", metronome " << c.metronome << ", track "
                                        << c.track);
        // The recording branch waits for "Inhibit" to appear; an entry left from the previous case
        // would end that wait before the task had woken.
        Log().Clear();
        MetronomeState = c.metronome;
        trackStore().current = c.track;
        if (c.recording) {
            // As a recording start does: the task reads the growing file and
            // waits for the capture thread's first signal.
            RecordingActive = 1;
            // Mono 16-bit at 8000 Hz: 2 bytes per frame and 2 * 8000 = 16000 bytes per second,
            // matching the file written above.
            HoldCurrentWaveFormatCopy(PcmWaveFormat{kWaveFormatPcm, 1, kWaveRate, 2 * kWaveRate, 2, 16, 0, 0});
            Text16FromUtf8(WaveDataPath, kPathCapacity, path.string());
            ASSERT_TRUE(StartWaveDataTask(WaveDataTaskMain));
            TaskSemaphore* wakeUp = WaveDataSemaphore.get();
            // "Inhibit" is the first thing the task logs, so it proves that the task has woken.
            // Until then the signal is repeated every millisecond.
            while (!Log().Has("Inhibit")) {
                wakeUp->Signal();
                SleepMilliseconds(1);
            }
        } else {
            ASSERT_TRUE(WVOpenWaveFile(TestPath(path)));
        }
        ASSERT_TRUE(WaitForWaveDataTask());
        // Lowered after the task has ended; left set, it would make the engine count as busy for
        // whatever comes next.
        RecordingActive = 0;
        EXPECT_EQ(Log().Has("DetectRhythm"), c.detects);
        EXPECT_EQ(Log().Has("RebuildScoreFromBars"), c.detects);
        // Instrument matching does not depend on the metronome and runs in all five cases.
        EXPECT_TRUE(Log().Has("MatchTrackInstruments"));
    }
}

TEST_F(WaveOpenTest, TheRipperOpensIntoANewAudioTrackAndTakesItBackWhenRefused) {
    const std::filesystem::path stereo = WriteSilentWave("stereo.wav", Fmt().Rate(kWaveRate).Channels(2));
    // The second argument asks for the downmix for this open alone; the RipperDownmixToMono
    // setting is not touched, yet the stereo file ends up in one buffer.
    ASSERT_TRUE(WVOpenWaveFileInNewTrack(TestPath(stereo), true, RipRoutine));
    ASSERT_TRUE(WaitForWaveDataTask());

    EXPECT_EQ(trackStore().count, 2);
    // The snapshot dates from the start of the open, so the new track was already current by then,
    // next to track 0 of the fixture.
    EXPECT_EQ(trackAtOpenStart.index, 1);
    EXPECT_EQ(trackAtOpenStart.name, "Audio");
    EXPECT_NE(trackAtOpenStart.flags & kTrackNew, 0);
    // A new track starts as 16-bit stereo at 44100 Hz, 4 * 44100 = 176400 bytes per second, and
    // takes the file's rate only after the file is accepted.
    const PcmWaveFormat ripperDefault{kWaveFormatPcm, 2, 44100, 176400, 4, 16, 0, 0};
    EXPECT_EQ(std::memcmp(&trackAtOpenStart.format, &ripperDefault, sizeof ripperDefault), 0);
    EXPECT_TRUE(Log().Has("RipRoutine"));
    EXPECT_FALSE(Log().Has("RefreshAllNotes")) << "the Ripper's routine runs in place of the task's";
    EXPECT_EQ(trackInRipRoutine.index, 1);
    EXPECT_EQ(trackInRipRoutine.format.sampleRate, kWaveRate) << "the file's format once it was accepted";
    EXPECT_EQ(ChannelSampleBuffers.channelBufferCount, 1u) << "the caller's downmix switch";

    // A refused open takes its track back: appended at the end, or in a
    // free slot of the store.
    for (const bool freeSlot : {false, true}) {
        SCOPED_TRACE(freeSlot ? "into a free slot" : "appended");
        // Emptying slot 0 while track 1 stays makes the next open reuse a slot in the middle of
        // the store instead of adding one at the end.
        if (freeSlot) WVRemoveTrack(0, 0);
        trackStore().current = 1;
        const int32_t countBefore = trackStore().count;
        EXPECT_FALSE(WVOpenWaveFileInNewTrack(TestPath(Path("missing.wav")), false, RipRoutine));
        EXPECT_EQ(LastMessage(), Message("ER_WVwaveunsupported"));
        EXPECT_EQ(trackStore().count, countBefore);
        // The refused open had made its own track current, so it must also put the earlier choice
        // back.
        EXPECT_EQ(trackStore().current, 1);
        // When appended, tracks 0 and 1 are in use and slot 2 must be free again; in the second
        // pass it is slot 0.
        EXPECT_EQ(FirstFreeTrackSlot(), freeSlot ? 0 : countBefore);
    }
}

TEST_F(WaveOpenTest, TheEngineIsBusyWhileAnyFlagIsSetOrTheTaskHasNotEnded) {
    struct Case {
        uint8_t load, recording;
        int32_t finishing;
        uint8_t insert;
        bool busy;
    };
    // Each flag is raised alone to show that it suffices. For the finishing value, 1 means busy
    // while both 0 and -1 do not.
    for (const Case c : {Case{0, 0, -1, 0, false}, Case{1, 0, -1, 0, true}, Case{0, 1, -1, 0, true},
                         Case{0, 0, 1, 0, true}, Case{0, 0, 0, 0, false}, Case{0, 0, -1, 1, true}}) {
        WaveLoadActive = c.load;
        RecordingActive = c.recording;
        RecordingFinishing = c.finishing;
        InsertRecording = c.insert;
        // The unary plus turns the uint8_t flags into int, so that a failure prints numbers rather
        // than characters.
        EXPECT_EQ(IsEngineBusy(), c.busy) << +c.load << +c.recording << c.finishing << +c.insert;
        // Asks again through the installed hook, which is how the document side learns it; both
        // answers must agree.
        EXPECT_EQ(document::audioHooks().IsEngineBusy(), c.busy);
    }
    // The last case left InsertRecording set, and an open is refused while the engine is busy.
    WaveLoadActive = RecordingActive = InsertRecording = 0;
    RecordingFinishing = -1;

    // The load flag falls before the task's last steps: until they are done
    // a second task must not start.
    ASSERT_TRUE(WVOpenWaveFile(TestPath(WriteSilentWave("song.wav", Fmt().Rate(kWaveRate)))));
    ASSERT_TRUE(WaitForWaveDataTask());
    // Both values were captured on the task, inside Release, when the load flag was already down
    // but the task had not ended.
    EXPECT_FALSE(inhibitor_.loadActiveAtRelease);
    EXPECT_TRUE(inhibitor_.busyAtRelease);
    EXPECT_FALSE(IsEngineBusy());
}

// Keeps the fake engine waiting in PickNextSection, and with it the first load in its reading
// phase, until the test lets go.
std::atomic<bool> readMayEnd{false};

TEST_F(WaveOpenTest, ASecondOpenWhileOneIsReadIsRefused) {
    readMayEnd = false;
    audio::engineHooks().PickNextSection = [](int32_t*) -> int32_t {
        while (!readMayEnd) SleepMilliseconds(1);
        return -1;
    };
    const std::filesystem::path first = WriteSilentWave("first.wav", Fmt().Rate(kWaveRate));
    ASSERT_TRUE(WVOpenWaveFile(TestPath(first)));

    // The second file is valid in itself, so the open already under way is the reason for the
    // refusal.
    EXPECT_FALSE(WVOpenWaveFile(TestPath(WriteSilentWave("second.wav", Fmt().Rate(kWaveRate)))));
    EXPECT_EQ(LastMessage(), Message("ER_WVopening"));
    // The refused open must not overwrite the paths of the load that is still running.
    EXPECT_EQ(Text16ToUtf8(LastOpenedWavePath), first.string());
    // Has to come before the wait, because the task cannot end while its engine is held.
    readMayEnd = true;
    ASSERT_TRUE(WaitForWaveDataTask());
    EXPECT_EQ(Text16ToUtf8(WaveDataPath), first.string());
}

TEST_F(WaveOpenTest, IdleSleepIsPreventedOnceAndReleasedOnce) {
    // Takes the place of the fixture's logging inhibitor, as this test needs counts of locks taken
    // and released.
    CountingPowerInhibitor counting;
    InstallPowerInhibitor(&counting);
    SetIdleSleepPrevention(true);
    SetIdleSleepPrevention(true);
    EXPECT_EQ(counting.taken, 1) << "a second lock would never be released";
    EXPECT_EQ(IdleSleepAssertion.held, 1);
    EXPECT_EQ(IdleSleepAssertion.id, 100u);
    SetIdleSleepPrevention(false);
    // The second call finds nothing held and must not release again.
    SetIdleSleepPrevention(false);
    EXPECT_EQ(counting.released, 1);
    EXPECT_EQ(IdleSleepAssertion.held, 0);

    // Without a system bus nothing is held and nothing is said.
    InstallPowerInhibitor(nullptr);
    // With no inhibitor installed the request goes to the system bus. The address names a socket
    // that does not exist, so the outcome does not depend on the machine running the test.
    home_.SetVariable("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/sonabelle-test/system_bus_socket");
    testing::internal::CaptureStderr();
    SetIdleSleepPrevention(true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(IdleSleepAssertion.held, 0);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(WaveOpenTest, CompressedFilesAreOpenedAndQueuedThroughTheInstalledImports) {
    const std::vector<int32_t> samples = Tone(kWaveRate, 2, kFrames, 440.0, 16);
    WriteFlac(Path("song.flac"), samples, 2, kWaveRate, 16);

    // Dropped for the application: decoded into "TDir" and read.
    document::audioHooks().DecodeToTempWave(TestPath(Path("song.flac")), kAudioTypeFlac, -1.0f, -1.0f);
    ASSERT_TRUE(WaitForWaveDataTask());
    EXPECT_EQ(Text16ToUtf8(WaveDataPath), Shared("TDir/song.wav").string());
    EXPECT_TRUE(Log().Has("MatchTrackInstruments"));

    // Queued for the Ripper: its WAVE copy, and nothing opened.
    Log().Clear();
    Text16 copy[kPathCapacity];
    ASSERT_TRUE(MakeWavCopy(TestPath(Path("song.flac")), u".flac", copy));
    // FLAC is lossless, so the decoded copy must hold the same PCM bytes as the samples that were
    // written.
    EXPECT_TRUE(ReadDecodedWave(Text16ToUtf8(copy)).data == PcmBytes(samples, 16));
    EXPECT_FALSE(Log().Has("Inhibit"));
    // The given extension decides: ".wav" needs no conversion and is turned down, although the
    // file itself is FLAC, and no message is shown.
    EXPECT_FALSE(document::audioHooks().ConvertToWave(TestPath(Path("song.flac")), u".wav", copy));
    EXPECT_TRUE(Messages().empty());
}

}  // namespace
