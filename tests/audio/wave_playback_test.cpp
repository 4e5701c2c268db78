/*
 * Drives wave playback from start to end against a sink in memory instead of a sound card, and
 * checks the samples, positions, locks and threads that result. SetUp swaps the output device
 * factory for one that plays into the shared sink and puts recording fakes into the hooks of the
 * upper layers. A test then adds tones, starts a playback, pulls frames from the sink and compares
 * what arrived. The end of a playback is noticed on another thread but handled by posted work, so
 * a test has to pump those posts before it looks at the effects. The playback state is
 * process-wide and outlives a test unless it is put back.
 */
#include "audio/wave_playback.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../support/harmonic_record_builder.h"
#include "../support/note_track_fixture.h"
#include "audio/editing_hooks.h"
#include "audio/engine_activity.h"
#include "audio/install_audio_hooks.h"
#include "audio/interaction_hooks.h"
#include "audio/panes_hooks.h"
#include "audio/playback_commands.h"
#include "audio/playback_format.h"
#include "audio/resynthesis.h"
#include "audio/view_hooks.h"
#include "document/document_lock_hold.h"
#include "document/document_state.h"
#include "document/note_phases.h"
#include "document/note_table.h"
#include "document/shell_hooks.h"
#include "document/sine_table.h"
#include "document/undo_modes.h"
#include "os/audio_output_devices.h"
#include "os/main_thread_posts.h"
#include "os/memory_sink.h"
#include "platform/clocks.h"
#include "platform/engine_locks.h"
#include "platform/messages.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kPlaybackRate = 8000;  // one block a buffer: 512 frames of 2048 bytes
constexpr int32_t kTrackFrames = 250;  // 2 s in analysis frames of 64 samples
constexpr float kToneHz = 440.0f;

// What the fakes of the upper layers saw, and on which thread.
struct UpperLayerCalls {
    // Plain fields are written by fakes expected on the main thread; the thread ids are kept so
    // that a test can prove it.
    std::vector<float> zooms;
    std::vector<std::thread::id> zoomThreads;
    int scrolls = 0;
    std::vector<std::pair<int32_t, bool>> removals;
    bool removalHeldDocumentLock = false;
    std::thread::id removalThread;
    // Atomic because the timeline fake can run on the thread that fills buffers while the test
    // reads the count. The lock argument starts at -1, so that a recorded 0 shows the fake was
    // really called with 0.
    std::atomic<int> timelineRenders{0};
    std::atomic<int> timelineLockArgument{-1};
    // From here down the fields are input: a test sets them and the fakes hand them back to the
    // playback code.
    float visibleStart = 0.0f;
    float visibleEnd = 0.0f;
    bool timelineActive = false;
    float timelineDuration = 0.0f;
    int selectionSpanKind = 0;
};

// Held by pointer because the atomics make the record unassignable: SetUp clears it by putting a
// new one in its place. The fakes capture nothing and reach it through this function.
std::unique_ptr<UpperLayerCalls>& callsSlot() {
    static std::unique_ptr<UpperLayerCalls> record;
    return record;
}

UpperLayerCalls& calls() { return *callsSlot(); }

// True when some other thread can take the DocumentLock at once.
bool DocumentLockFreeForOthers() {
    // Asks from a new thread, since the question is whether a thread other than the caller's would
    // get in. The time-out of 0 makes the try return at once, a lock that was won is given back,
    // and the join makes the result ready before it is read.
    bool free = false;
    std::thread([&] {
        free = LockMutexTimed(&DocumentLock, 0) == 0;
        if (free) UnlockMutex(&DocumentLock);
    }).join();
    return free;
}

class WavePlaybackTest : public NoteTrackTest {
protected:
    // The order matters: the record must exist before a fake can write to it, and the fakes go in
    // after InstallAudioHooks so that they win wherever both set the same hook. Whole-track mode
    // is set because TogglePlayback refuses to start in selection mode.
    void SetUp() override {
        NoteTrackTest::SetUp();
        BuildSineTable();
        callsSlot() = std::make_unique<UpperLayerCalls>();
        InstallAudioHooks();
        InstallFakes();
        SetOutputDeviceFactory([this](const AudioStreamFormat&) { return sink->MakeDevice(); });
        UseRate(kPlaybackRate);
        documentState().view.playbackMode = kPlaybackModeWhole;
    }

    // Ends the playback and runs its last posts while the fakes and their record still stand; only
    // then are the factory and the hooks taken away. Work left in the queue would otherwise run in
    // the next test, against that test's record.
    void TearDown() override {
        DestroyWavePlayback();
        RunPostedWork();
        SetOutputDeviceFactory(nullptr);
        ResetEventHandlers();
        audio::viewHooks() = {};
        audio::interactionHooks() = {};
        audio::editingHooks() = {};
        audio::panesHooks() = {};
        SelectionOnlyPlayback = false;
        PendingPlaybackStart = -1.0f;
        ResumePosition = -1;
        TempPlaybackPosition = -1.0f;
        PlaybackModes = {};
        PlaybackPosition = {};
        // One test stops this clock to lift the render budget; the real one has to be back for the
        // tests that follow.
        RenderBudgetClock = ClockMilliseconds;
        NoteTrackTest::TearDown();
    }

    static void InstallFakes() {
        audio::viewHooks().StartSmoothZoom = [](int32_t, float factor) {
            calls().zooms.push_back(factor);
            calls().zoomThreads.push_back(std::this_thread::get_id());
        };
        audio::interactionHooks().ScrollViewToSelectionStart = [] { ++calls().scrolls; };
        audio::interactionHooks().VisibleTimeRange = [](float& start, float& end) {
            start = calls().visibleStart;
            end = calls().visibleEnd;
        };
        audio::panesHooks().RemoveTrackFromRipList = [](int32_t track, bool deleteFile) {
            calls().removals.emplace_back(track, deleteFile);
            calls().removalThread = std::this_thread::get_id();
            // Also true if a third thread happens to hold the lock at that moment, so it is a
            // meaningful sign only while no other thread is editing the document.
            calls().removalHeldDocumentLock = !DocumentLockFreeForOthers();
        };
        audio::panesHooks().RenderTimelineEffects = [](float* buffer, uint32_t first, uint32_t end,
                                                       uint32_t channels, int32_t lockDocument) {
            calls().timelineLockArgument = lockDocument;
            ++calls().timelineRenders;
            // One float per frame and channel: a block of 512 stereo frames gets 1,024 values. A
            // constant is enough, since the tests that use this fake count fills and do not look
            // at the sound.
            std::fill_n(buffer, static_cast<size_t>(end - first) * channels, 1000.0f);
        };
        document::panesHooks().IsTimelineActive = [] { return calls().timelineActive; };
        document::panesHooks().GetTimelineDuration = [] { return calls().timelineDuration; };
        document::panesHooks().GetTimelineDurationFrames = [](int32_t) {
            // Counts in frames of 8 ms, which is 64 samples at 8,000 Hz, whatever rate the test
            // has chosen; the cast drops a fraction.
            return static_cast<int32_t>(calls().timelineDuration / 0.008f);
        };
        document::interactionHooks().GetSelectionSpan = [](float& start, float& end, const NoteList*) {
            start = NoteSelection().start;
            end = NoteSelection().end;
            return calls().selectionSpanKind;
        };
    }

    // Gives both tracks the rate and 2 s of analysis frames.
    static void UseRate(uint32_t rate) {
        // Has to run before AddTone, which divides by the track's secondsPerFrame: a tone added
        // earlier would keep the frame count of the old rate.
        for (int32_t t = 0; t < 2; ++t) {
            TrackRecord& record = *TrackAt(t);
            record.waveFormat.sampleRate = rate;
            record.waveFormat.channels = 2;
            record.waveFormat.bitsPerSample = 16;
            record.frameCount = kTrackFrames;
            SetAnalysisFrameTiming(t);
        }
    }

    // A steady tone note of the track, with its analysis.
    static uint32_t AddTone(int32_t track, float start, float end, float hz = kToneHz) {
        // The analysis gets as many frames as the note's length holds, rounded to the nearest: at
        // 8,000 Hz, with 8 ms a frame, a note of 1 s gets 125. Pitch and level stay constant over
        // them, so a rendered tone has no silent stretch of its own.
        const uint32_t index = AddNote(track, start, end);
        const auto frames = static_cast<size_t>(std::lround((end - start) / TrackAt(track)->secondsPerFrame));
        NoteRecord& note = Note(track, index);
        note.analysis = BuildHarmonicRecord(RecordCurves(Steady(frames, hz)).Levels(Steady(frames, 3000.0f)));
        note.analysisCount = 1;
        return index;
    }

    // Runs what was posted to the main thread until the condition holds (at
    // most 5 s).
    static bool PumpUntil(const std::function<bool()>& done) {
        // The condition is tested before the posts are run, so posts can still be waiting when
        // this returns true. The posted work runs on the calling thread, which is how a test plays
        // the part of the main thread. The limit turns a lost post into a failure instead of a
        // hang.
        const auto limit = std::chrono::steady_clock::now() + 5s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            RunPostedWork();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // Reads the pointer under PlaybackLock, because other threads are still at work on the
    // playback while the test waits for its end.
    static bool PumpUntilNoObject() {
        return PumpUntil([] {
            MutexHold hold(&PlaybackLock);
            return PlaybackObject == nullptr;
        });
    }

    // Only the first argument separates this from the selection playback that a test below starts:
    // that one passes true and is otherwise the same.
    static bool StartWholeTrack(float start, float end) {
        return StartPlayback(false, nullptr, false, true, false, false, start, end);
    }

    // Shared, and not owned by the playback, so the samples can still be read after the playback
    // object is gone. It takes two channels, which makes a pulled frame two values in Samples().
    std::shared_ptr<MemorySink> sink = std::make_shared<MemorySink>(2);
};

// --- Buffers ---------------------------------------------------------------------

TEST(WavePlaybackBufferTest, BuffersHoldAnEighthOfASecondInWholeBlocks) {
    // An eighth of 44,100 Hz is 5,512 frames, cut down to 10 blocks of 512, so 5,120 frames of 4
    // bytes are 20,480 bytes. At 48,000 Hz the 6,000 frames give 11 blocks, at 8,000 Hz the 1,000
    // frames give one.
    struct Case {
        double rate;
        uint32_t bytes;
    };
    for (const Case& c : {Case{44100, 20480}, Case{48000, 22528}, Case{8000, 2048},
                          // Below about 4,096 Hz an eighth rounds down to no block at all.
                          Case{2000, 512 * 4}}) {
        EXPECT_EQ(PlaybackBufferBytes({c.rate, 2}), c.bytes) << c.rate;
    }
}

// An output device of the sound system as the device choice sees it:
// present or not, taking only its own default rate, playing into a sink.
class OneRateProbe : public OutputDeviceProbe {
public:
    // With present false the probe refuses each format, so the rate passed along with it plays no
    // part in AcceptsFormat.
    OneRateProbe(bool present, double rate, std::shared_ptr<MemorySink> sink)
        : present_(present), rate_(rate), sink_(std::move(sink)) {}
    bool HasOutputDevice() override { return present_; }
    bool AcceptsFormat(const AudioStreamFormat& format) override { return present_ && format.sampleRate == rate_; }
    double DefaultSampleRate() override { return rate_; }
    std::unique_ptr<AudioOutputDevice> Open(const AudioStreamFormat&, std::string*) override {
        return sink_->MakeDevice();
    }

private:
    bool present_;
    double rate_;
    std::shared_ptr<MemorySink> sink_;
};

// Puts the real ChooseOutputDevice between the playback and the sink; the base fixture's factory
// hands out a sink device for whatever format is asked.
class OutputDeviceChoiceTest : public WavePlaybackTest {
protected:
    // The factory takes the format by reference, which lets the choice change the rate the
    // playback then uses. It keeps only a reference to the probe, so no device may be opened after
    // the probe's scope has ended.
    void UseProbe(OneRateProbe& probe) {
        SetOutputDeviceFactory([&probe](AudioStreamFormat& format) { return ChooseOutputDevice(format, probe); });
    }
    // The base goes first, so that the posts it still runs find the message hook in place.
    void TearDown() override {
        WavePlaybackTest::TearDown();
        document::shellHooks() = {};
        SilentPlaybackTold = false;
    }
};

std::vector<std::u16string> shownLater;

// Two playbacks in a row, one message: SilentPlaybackTold starts out cleared and has to hold back
// the second. Both starts succeed, so a missing device makes a playback silent and does not refuse
// it.
TEST_F(OutputDeviceChoiceTest, WithoutADeviceTheUserIsToldOnceThatPlaybackIsSilent) {
    shownLater.clear();
    document::shellHooks().ShowMessageLater = [](const Text16* text) { shownLater.emplace_back(Text16View(text)); };
    SilentPlaybackTold = false;
    OneRateProbe none(false, 0, sink);
    UseProbe(none);
    AddTone(0, 0.0f, 1.0f);
    testing::internal::CaptureStderr();
    for (int playback = 0; playback < 2; ++playback) {
        ASSERT_TRUE(StartWholeTrack(0.0f, 1.0f)) << playback;
        StopWavePlayback(false);
        ASSERT_TRUE(PumpUntilNoObject());
    }
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("there is no audio output device"), std::string::npos);
    Text16 expected[1024];
    LoadLocalizedString(nullptr, "ER_WVnooutputdevice", expected, 1024);
    // If the lookup gave back only the key, the comparison below could pass with the same
    // untranslated key on both sides.
    ASSERT_NE(std::u16string(Text16View(expected)), u"ER_WVnooutputdevice");
    EXPECT_EQ(shownLater, std::vector<std::u16string>{std::u16string(Text16View(expected))});
}

// A card that takes only 44,100 Hz plays a 22,050 Hz Rip at 44,100 Hz: the
// tone keeps its pitch.
TEST_F(OutputDeviceChoiceTest, ADeviceThatRefusesTheRipsRatePlaysItAtItsOwn) {
    OneRateProbe card(true, 44100, sink);
    UseProbe(card);
    UseRate(22050);
    const uint32_t tone = AddTone(0, 0.0f, 1.0f);
    // Phases that run on from frame to frame, so that the pitch can be read.
    RebuildHarmonicPhases(Note(0, tone).analysis.get(), 0, false, TrackAt(0)->secondsPerFrame);
    ASSERT_TRUE(StartWholeTrack(0.0f, 1.0f));
    EXPECT_EQ(PlaybackObject->SampleRate(), 44100u);
    // The format the playback publishes has to follow the device too, not the track's 22,050 Hz.
    EXPECT_EQ(PlaybackFormat.sampleRate, 44100u);
    // The three primed buffers.
    ASSERT_TRUE(sink->Pull(3 * 5120));
    const std::vector<int16_t> samples = sink->Samples();
    std::vector<float> left;
    // The samples are interleaved, left first, so each second value belongs to the left channel.
    for (size_t i = 0; i < samples.size(); i += 2) left.push_back(samples[i]);
    ASSERT_EQ(left.size(), 3u * 5120);
    std::vector<double> crossings;
    for (size_t i = 2000; i < left.size(); ++i) {
        // Finds where the wave rises through zero, between two samples: with -100 at i - 1 and 300
        // at i the crossing lies at i - 1 + 0.25. Whole sample positions would make the measured
        // pitch coarser.
        if (left[i - 1] < 0 && left[i] >= 0) crossings.push_back(i - 1 + left[i - 1] / (left[i - 1] - left[i]));
    }
    ASSERT_GT(crossings.size(), 10u);
    // N crossings enclose N - 1 periods, so the rate times the periods over the distance in
    // samples is the pitch. Had the samples gone out at the wrong rate, the 440 Hz would come out
    // an octave off.
    EXPECT_NEAR(44100.0 * static_cast<double>(crossings.size() - 1) / (crossings.back() - crossings.front()), 440.0,
                1.0);
}

// A nice value belongs to one thread: the playback asks for the feeder's,
// from the feeder, and never for the thread that starts it.
std::atomic<pid_t> priorityAskedFor{0};
std::atomic<pid_t> priorityAskedBy{0};
std::atomic<int> niceValueAsked{0};

// The request is replaced by one that notes its arguments and its own thread. The two thread ids
// must be equal, and must not be that of the test's thread, which made the start.
TEST_F(WavePlaybackTest, StartRaisesTheFeederThreadsPriorityFromTheFeederItself) {
    const auto saved = PlaybackPriorityRequest;
    priorityAskedFor = priorityAskedBy = 0;
    PlaybackPriorityRequest = [](pid_t thread, int niceValue) {
        niceValueAsked = niceValue;
        // Stored before priorityAskedFor, the value the wait below polls: once that is no longer
        // 0, the other two are there to read.
        priorityAskedBy = gettid();
        priorityAskedFor = thread;
        return true;
    };
    AddTone(0, 0.0f, 1.0f);
    ASSERT_TRUE(StartWholeTrack(0.0f, 1.0f));
    const auto limit = std::chrono::steady_clock::now() + 5s;
    while (priorityAskedFor == 0 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
    // Put back before the first assertion, since a failed ASSERT leaves the test at once and the
    // fake would stay installed.
    PlaybackPriorityRequest = saved;
    ASSERT_NE(priorityAskedFor, 0) << "never asked";
    EXPECT_EQ(priorityAskedFor.load(), priorityAskedBy.load());
    EXPECT_NE(priorityAskedFor.load(), gettid());
    EXPECT_EQ(niceValueAsked, -1);
}

// At 2,000 Hz an eighth of a second is 250 frames, less than one block, so the buffer has to be
// raised to 512 frames. The tone of 300 Hz stays well below half the rate.
TEST_F(WavePlaybackTest, AVeryLowRateStillPlays) {
    UseRate(2000);
    AddTone(0, 0.0f, 1.0f, 300.0f);
    ASSERT_TRUE(StartWholeTrack(0.0f, 1.0f));
    ASSERT_TRUE(sink->Pull(512));
    const std::vector<int16_t> samples = sink->Samples();
    EXPECT_TRUE(std::any_of(samples.begin(), samples.end(), [](int16_t s) { return s != 0; }));
}

// --- Starting and the played samples ------------------------------------------------

TEST_F(WavePlaybackTest, AStartEqualToTheEndOpensNothing) {
    AddTone(0, 0.0f, 1.0f);
    EXPECT_FALSE(StartWholeTrack(0.5f, 0.5f));
    EXPECT_EQ(PlaybackObject, nullptr);
    EXPECT_FALSE(sink->IsStarted());
    // Open is also asked directly, because the refusal has to hold for a caller that does not come
    // through StartPlayback.
    CWavePlayback object;
    EXPECT_FALSE(object.Open(0, nullptr, nullptr, 1, 0.5f, 0.5f));
}

TEST_F(WavePlaybackTest, ThePlayedSamplesAreTheFastRenderOfTheRange) {
    // Both renders keep every layer however long the machine takes.
    RenderBudgetClock = [] { return 0; };
    // The second tone begins at 0.1 s, sample 800, inside the compared samples 512 to 1,536: the
    // comparison covers a stretch with one note and a stretch with two.
    AddTone(0, 0.0f, 0.5f);
    AddTone(0, 0.1f, 0.4f, 660.0f);
    // Blocks 1 and 2 (samples 512..1536): two buffers, both primed.
    ASSERT_TRUE(StartWholeTrack(0.07f, 0.2f));
    ASSERT_EQ(BlockOfTime(0.07f), 1);
    ASSERT_EQ(BlockOfTime(0.2f), 3);
    ASSERT_TRUE(sink->Pull(1024));

    // The same blocks, rendered at once with a block of context on each side.
    const int32_t first = 0;
    const int32_t last = 4;
    // The render is planar, all of the left channel and then the right: 4 blocks of 512 make 2,048
    // floats a channel. The sink's samples are interleaved.
    std::vector<float> planes(2 * (last - first) * 512, 0.0f);
    ASSERT_TRUE(RenderNotesToBuffer(PlaybackRenderContext(), planes.data(), first * 512, last * 512, nullptr, true,
                                    false, -1));
    const std::vector<int16_t> played = sink->Samples();
    ASSERT_EQ(played.size(), 2048u);
    int differences = 0;
    for (int32_t k = 0; k < 1024; ++k) {
        for (int32_t c = 0; c < 2; ++c) {
            // Sample k of channel c lies at c * 2048 + 512 + k, where 512 skips the block of
            // context in front. The clamp comes before the cast because converting a float beyond
            // the range of int16_t is undefined.
            const float rendered = std::clamp(planes[c * 2048 + 512 + k], -32768.0f, 32767.0f);
            // A difference of 1 is let through, so the two ways to whole numbers need not round
            // alike.
            if (std::abs(played[k * 2 + c] - static_cast<int16_t>(rendered)) > 1) ++differences;
        }
    }
    EXPECT_EQ(differences, 0);
    EXPECT_TRUE(std::any_of(played.begin(), played.end(), [](int16_t s) { return s != 0; }));
}

// At 44,100 Hz the range of 0.05 s is 2,205 frames, less than half of the 5,120 a buffer holds, so
// the start alone renders everything. The positions are in centiseconds, which makes the end 5.
TEST_F(WavePlaybackTest, ARangeShorterThanABufferFillsOnceAndFinishesOnceOnTheMainThread) {
    // The timeline renderer stands in for the notes, so that fills can be
    // counted.
    calls().timelineActive = true;
    calls().timelineDuration = 2.0f;
    UseRate(44100);
    ASSERT_TRUE(StartWholeTrack(0.0f, 0.05f));
    EXPECT_EQ(calls().timelineRenders, 1);
    EXPECT_EQ(calls().timelineLockArgument, 0);
    EXPECT_EQ(PlaybackPosition.start, 0);
    EXPECT_EQ(PlaybackPosition.end, 5);
    EXPECT_GE(PlaybackPosition.playingStartMark, 0);

    ASSERT_TRUE(sink->Pull(5120));
    // The end is noticed on the queue's thread but handled only here.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(calls().zooms.empty());
    ASSERT_TRUE(PumpUntilNoObject());
    // PumpUntilNoObject can return with posts still queued; a second end notice among them would
    // run here and show up as another zoom or scroll.
    RunPostedWork();
    EXPECT_EQ(calls().timelineRenders, 1);
    EXPECT_EQ(calls().zooms, std::vector<float>{4.0f});
    EXPECT_EQ(calls().zoomThreads.front(), std::this_thread::get_id());
    EXPECT_EQ(calls().scrolls, 1);
    EXPECT_EQ(PlaybackPosition.playingStartMark, -1);
    EXPECT_FALSE(IsWavePlaybackActive(true));
}

// --- Stopping ------------------------------------------------------------------------

TEST_F(WavePlaybackTest, StoppingMovesOnlyAnEmptyTimeSelectionToTheStopPosition) {
    // A stop moves the selection only if it holds no range: none at all (-1) or one whose start
    // equals its end. A real range survives, and with an active timeline the selection is left
    // alone.
    struct Case {
        const char* name;
        float start;
        float end;
        bool timeline;
        float expectedStart;
        float expectedEnd;
    };
    for (const Case& c : {Case{"no selection", -1.0f, -1.0f, false, 1.23f, 1.23f},
                          Case{"empty range", 0.5f, 0.5f, false, 1.23f, 1.23f},
                          Case{"a range", 0.5f, 0.9f, false, 0.5f, 0.9f},
                          Case{"timeline", -1.0f, -1.0f, true, -1.0f, -1.0f}}) {
        calls().timelineActive = c.timeline;
        calls().timelineDuration = 2.0f;
        ASSERT_TRUE(StartWholeTrack(0.0f, 1.8f)) << c.name;
        NoteSelection().start = c.start;
        NoteSelection().end = c.end;
        // Set by hand, so that the result does not depend on how far the sink has played: 123
        // centiseconds must become a selection at 1.23 s.
        PlaybackPosition.current = 123;
        StopWavePlayback(true);
        EXPECT_FLOAT_EQ(NoteSelection().start, c.expectedStart) << c.name;
        EXPECT_FLOAT_EQ(NoteSelection().end, c.expectedEnd) << c.name;
        EXPECT_FALSE(IsWavePlaying(false)) << c.name;
        // The next case may start only when this object is gone, since a start during a playback
        // can stop it instead.
        ASSERT_TRUE(PumpUntilNoObject()) << c.name;
    }
}

TEST_F(WavePlaybackTest, AWholeTrackStartStopsASelectionPlaybackFirst) {
    AddTone(0, 0.0f, 1.0f);
    ASSERT_TRUE(StartPlayback(true, nullptr, false, true, false, false, 0.0f, 1.0f));
    // Playbacks are told apart by serial, not by address: a new object can land on the memory the
    // old one gave up.
    const uint64_t selectionSerial = PlaybackObject->Serial();
    ASSERT_TRUE(IsSelectionPlaying());

    ASSERT_TRUE(StartWholeTrack(0.2f, 1.5f));
    ASSERT_NE(PlaybackObject->Serial(), selectionSerial);
    // The stopped playback's end arrives late and leaves the new one alone.
    std::this_thread::sleep_for(20ms);
    RunPostedWork();
    EXPECT_TRUE(IsWavePlaying(false));
    EXPECT_FALSE(IsSelectionPlaying());
    EXPECT_EQ(PlaybackPosition.start, 20);
}

// The second toggle must not turn into a restart, so the test also waits until the object is gone
// and finds no playback active afterwards.
TEST_F(WavePlaybackTest, TogglingDuringAWholeTrackPlaybackOnlyStops) {
    AddTone(0, 0.0f, 1.0f);
    TogglePlayback(false, 0, -1.0f, -1.0f);
    ASSERT_TRUE(IsWavePlaying(false));
    TogglePlayback(false, 0, -1.0f, -1.0f);
    EXPECT_FALSE(IsWavePlaying(false));
    ASSERT_TRUE(PumpUntilNoObject());
    EXPECT_FALSE(IsWavePlaybackActive(true));
}

TEST_F(WavePlaybackTest, TogglingStartsAtTheCueTheSelectionInViewOrPastATwelfthOfTheView) {
    // The cue time wins over a selection in view, and that wins over the view itself. A selection
    // from 0.4 to 0.6 s plays just that, an empty one at 0.4 s plays on to the track's end at 2 s.
    // For the view from 0.8 to 2.0 s a twelfth of its 1.2 s is 0.1 s, so playback starts at 0.9 s.
    // A view from 0.05 s starts at 0, or at the grid origin if that is later.
    struct Case {
        const char* name;
        float cue;
        float selectionStart;
        float selectionEnd;
        float visibleStart;
        float visibleEnd;
        float gridOrigin;
        int32_t expectedStart;  // centiseconds
        int32_t expectedEnd;
    };
    for (const Case& c : {
             Case{"cue time", 1.5f, 0.4f, 0.6f, 0.0f, 2.0f, 0.0f, 150, 200},
             Case{"selection in view", -1.0f, 0.4f, 0.6f, 0.3f, 2.0f, 0.0f, 40, 60},
             Case{"selection start in view, no range", -1.0f, 0.4f, 0.4f, 0.3f, 2.0f, 0.0f, 40, 200},
             Case{"selection out of view", -1.0f, 0.1f, 0.2f, 0.8f, 2.0f, 0.0f, 90, 200},
             Case{"view near the start", -1.0f, -1.0f, -1.0f, 0.05f, 1.0f, 0.0f, 0, 200},
             Case{"not before the grid origin", -1.0f, -1.0f, -1.0f, 0.05f, 1.0f, 0.7f, 70, 200},
         }) {
        SetRipList({{7, 0, u"a.rip", {}}}, 0);
        SetCurrentRipCueTime(c.cue);
        NoteSelection().start = c.selectionStart;
        NoteSelection().end = c.selectionEnd;
        calls().visibleStart = c.visibleStart;
        calls().visibleEnd = c.visibleEnd;
        TrackAt(0)->gridOrigin = c.gridOrigin;
        TogglePlayback(false, 0, -1.0f, -1.0f);
        ASSERT_TRUE(IsWavePlaying(false)) << c.name;
        EXPECT_EQ(PlaybackPosition.start, c.expectedStart) << c.name;
        EXPECT_EQ(PlaybackPosition.end, c.expectedEnd) << c.name;
        // Without this the next case's toggle would find a playback running and stop it, and no
        // start would take place.
        DestroyWavePlayback();
    }
}

TEST_F(WavePlaybackTest, TogglingStartsOnlyInWholeTrackModeWithAnIdleEngineAndACurrentTrack) {
    // Each entry spoils one condition and leaves the others good, so a refusal can be laid to that
    // condition. The loop then restores all three, whichever was changed.
    const std::vector<std::pair<const char*, std::function<void()>>> refusals{
        {"selection mode", [] { documentState().view.playbackMode = kPlaybackModeSelection; }},
        {"engine busy", [] { WaveLoadActive = 1; }},
        {"no current track", [] { trackStore().current = -1; }},
    };
    for (const auto& [name, refuse] : refusals) {
        refuse();
        TogglePlayback(false, 0, -1.0f, -1.0f);
        EXPECT_FALSE(IsWavePlaying(false)) << name;
        documentState().view.playbackMode = kPlaybackModeWhole;
        WaveLoadActive = 0;
        trackStore().current = 0;
    }
}

// --- Lists and removals ----------------------------------------------------------------

TEST_F(WavePlaybackTest, PlayingANoteListPlaysTheDocumentsCopyOfIt) {
    const uint32_t note = AddTone(0, 0.3f, 0.6f);
    // Built by hand with the one note from 0.3 to 0.6 s; the playback's range of 30 to 60 has to
    // come from the list, as PlayNoteList gets only its key.
    NoteList* list = AppendNewNoteList(0, 0, 0);
    ASSERT_TRUE(NoteListAddNote(*list, 0, note, true, nullptr));
    ASSERT_TRUE(PlayNoteList(static_cast<int32_t>(list->key)));

    const NoteList* played = nullptr;
    bool current = false;
    ASSERT_TRUE(IsWavePlaying(false, &current, &played));
    EXPECT_EQ(played, PlayingNoteList());
    // The playback must not point at the list it was asked to play, but at the one PlayingNoteList
    // returns.
    EXPECT_NE(played, list);
    EXPECT_TRUE(current);
    EXPECT_TRUE(IsSelectionPlaying());
    EXPECT_EQ(PlaybackPosition.start, 30);
    EXPECT_EQ(PlaybackPosition.end, 60);
    EXPECT_EQ(PlayingTrackIndex(), 0);
}

TEST_F(WavePlaybackTest, AScriptsRemovalOfThePlayedTrackWaitsForTheEndOnTheMainThread) {
    const uint32_t note = AddTone(1, 0.0f, 0.1f);
    ASSERT_TRUE(PlayNote(1, note));
    // The call succeeds but removes nothing yet. The request waits in removedTrackStop until the
    // end has been handled, and its track then goes back to -1.
    ASSERT_TRUE(StopPlayingRemovedTrack(1, 1));
    EXPECT_TRUE(calls().removals.empty());

    // 2,048 frames are more than the 800 that a note of 0.1 s has at 8,000 Hz, so the sink surely
    // plays past its end.
    ASSERT_TRUE(sink->Pull(4 * 512));
    ASSERT_TRUE(PumpUntilNoObject());
    ASSERT_EQ(calls().removals, (std::vector<std::pair<int32_t, bool>>{{1, true}}));
    EXPECT_EQ(calls().removalThread, std::this_thread::get_id());
    EXPECT_TRUE(calls().removalHeldDocumentLock);
    EXPECT_EQ(removedTrackStop().track, -1);
}

// --- Edits while playing -------------------------------------------------------------

// Random edits of the played track on the main thread while the sink plays
// it as fast as it can: the fill never reads notes an edit is freeing
// (checked by the address sanitizer).
TEST_F(WavePlaybackTest, EditsThatFreeAndMoveNotesWhilePlayingReadNothingFreed) {
    // Each note lasts 0.3 s and the next begins 0.15 s later, so neighbours overlap and a fill
    // usually has more than one note to read.
    for (int i = 0; i < 12; ++i) AddTone(0, 0.15f * static_cast<float>(i), 0.15f * static_cast<float>(i) + 0.3f);
    ASSERT_TRUE(StartWholeTrack(0.0f, -1.0f));
    sink->PullContinuously(512, 1);
    // The fixed seed repeats the same series of edits; only their timing against the fill differs
    // from run to run.
    std::mt19937 random(7);
    const auto until = std::chrono::steady_clock::now() + 400ms;
    while (std::chrono::steady_clock::now() < until) {
        // Taken anew for each edit and released at the end of the pass, so other threads get a
        // chance at the document between two edits.
        DocumentLockHold hold;
        const int32_t count = TrackAt(0)->noteArrays[0].count;
        switch (random() % 4) {
        case 0:
            // The guard keeps two notes in the list, and also keeps the modulo from dividing by
            // zero.
            if (count > 2) DeleteNote(random() % count, 0, kNoRipKey, true);
            break;
        case 1:
            AddTone(0, 0.1f * static_cast<float>(random() % 15), 1.9f);
            break;
        case 2:
            if (count > 0) {
                // As an edit reshapes a note: a shorter record is cut before
                // its arrays shrink, a longer one grows before it is extended.
                HarmonicRecord* analysis = Note(0, random() % count).analysis.get();
                // A note can be without an analysis; there is nothing to reshape then, and the
                // break leaves the switch.
                if (analysis == nullptr) break;
                HarmonicRecord& record = *analysis;
                const int32_t frames = 1 + static_cast<int32_t>(random() % 40);
                const bool shorter = frames < HarmonicFrameCount(record);
                if (shorter) record.endFrame = record.firstFrame + frames;
                ASSERT_TRUE(ResizeNote(record, frames, 255, nullptr, 0.0));
                if (!shorter) record.endFrame = record.firstFrame + frames;
            }
            break;
        default:
            // Drops the last note, but never goes below three: 10 become 9, while 2 become 3,
            // which grows the list instead.
            ASSERT_TRUE(WVSetNumNotes(0, 0, static_cast<uint32_t>(std::max(3, count - 1))));
            break;
        }
    }
    EXPECT_GT(sink->Samples().size(), 0u);
}

using WavePlaybackThreadTest = WavePlaybackTest;

// The three primed buffers are rendered during the start, before the locks are taken, and have to
// sound. The other four find the render lock busy and must come out as zeros at once; a fill that
// waited would keep the playback from ending while this thread holds the lock.
TEST_F(WavePlaybackThreadTest, ABusyRenderLockGivesSilenceAndNeverHoldsTheFill) {
    AddTone(0, 0.0f, 2.0f);
    ASSERT_TRUE(StartWholeTrack(0.0f, 0.5f));  // blocks 0..6: 7 buffers, 3 primed
    {
        // An edit holds the render lock (after the DocumentLock) until
        // playback has ended.
        DocumentLockHold document;
        MutexHold edit(&PlaybackRenderLock);
        sink->PullContinuously(512, 1);
        ASSERT_TRUE(PumpUntilNoObject());
    }
    const std::vector<int16_t> samples = sink->Samples();
    // Seven buffers of 512 frames are 1,024 values each; the sink may have gone on pulling after
    // them, hence at least.
    ASSERT_GE(samples.size(), 7u * 1024);
    EXPECT_TRUE(std::any_of(samples.begin(), samples.begin() + 3 * 1024, [](int16_t s) { return s != 0; }));
    EXPECT_TRUE(std::all_of(samples.begin() + 3 * 1024, samples.end(), [](int16_t s) { return s == 0; }));
}

// With a timeline, the fill holds the render lock while it renders the
// timeline, which reads the document; an edit holds the DocumentLock while
// it waits for the render lock. The fill only tries the DocumentLock, so
// the edit always completes.
TEST_F(WavePlaybackThreadTest, AnEditHoldingTheDocumentLockNeverDeadlocksWithTheTimelineFill) {
    calls().timelineActive = true;
    calls().timelineDuration = 60.0f;
    // Replaces the fixture's fake with one that would really wait for the DocumentLock. If the
    // fill asked for that while holding the render lock, it and an edit could wait for each other
    // for good.
    audio::panesHooks().RenderTimelineEffects = [](float*, uint32_t, uint32_t, uint32_t, int32_t lockDocument) {
        // A renderer that would take the lock without time-out if asked to.
        if (lockDocument != 0) LockMutexTimed(&DocumentLock, kWaitForever);
        ++calls().timelineRenders;
        // Makes each render last longer, which gives an edit more chances to arrive in the middle
        // of one.
        std::this_thread::sleep_for(100us);
        if (lockDocument != 0) UnlockMutex(&DocumentLock);
    };
    std::atomic<bool> done{false};
    // A deadlocked test thread cannot report its own failure, so another thread ends the process
    // after 200 waits of 100 ms, about 20 s. _Exit runs no destructors, which might block on the
    // same locks.
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(100ms);
        if (!done) {
            std::fprintf(stderr, "deadlock between an edit and the playback fill\n");
            std::_Exit(1);
        }
    });
    ASSERT_TRUE(StartWholeTrack(0.0f, -1.0f));
    sink->PullContinuously(512, 1);
    for (int i = 0; i < 300; ++i) {
        DocumentLockHold hold;
        std::this_thread::sleep_for(50us);
        ASSERT_TRUE(WVAddNote(0, 0));
    }
    // The fill goes on beyond its primed buffers once the edits let the
    // document go, however late a loaded machine schedules it.
    const auto limit = std::chrono::steady_clock::now() + 10s;
    // The start renders three buffers itself, so only a fourth shows that the feeding goes on
    // alongside the edits.
    while (calls().timelineRenders <= 3 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(1ms);
    done = true;
    // The watchdog sees the flag after at most one more wait; it has to be joined before its
    // std::thread object is destroyed.
    watchdog.join();
    EXPECT_GT(calls().timelineRenders, 3);
}

// --- Mode changes ---------------------------------------------------------------------

TEST_F(WavePlaybackTest, AHeldStartFollowsThePlaybackModeAndTheNextStartBeginsThere) {
    // Leaving whole-track mode parks the held start of 1.25 s in TempPlaybackPosition and the
    // current position of 50 in ResumePosition. Coming back restores the held start, and the
    // toggle uses it up: playback begins at 125 and the value returns to -1, which stands for
    // none.
    AddTone(0, 0.0f, 2.0f);
    PlaybackPosition.current = 50;
    PlaybackPosition.end = 200;
    PendingPlaybackStart = 1.25f;
    SetPlaybackMode(kPlaybackModeSelection, false);
    EXPECT_EQ(PendingPlaybackStart, -1.0f);
    EXPECT_EQ(TempPlaybackPosition, 1.25f);
    EXPECT_EQ(ResumePosition, 50);

    SetPlaybackMode(kPlaybackModeWhole, false);
    EXPECT_EQ(PendingPlaybackStart, 1.25f);
    EXPECT_EQ(TempPlaybackPosition, -1.0f);
    TogglePlayback(false, 0, -1.0f, -1.0f);
    ASSERT_TRUE(IsWavePlaying(false));
    EXPECT_EQ(PlaybackPosition.start, 125);
    EXPECT_EQ(PendingPlaybackStart, -1.0f);
}

// --- Threads ----------------------------------------------------------------------------

TEST_F(WavePlaybackThreadTest, StartsAndStopsWhileTheSinkPlays) {
    AddTone(0, 0.0f, 2.0f);
    sink->PullContinuously(256, 1);
    int started = 0;
    for (int i = 0; i < 25; ++i) {
        // A start while the last one still plays stops it instead.
        started += StartWholeTrack(0.05f * static_cast<float>(i % 5), -1.0f) ? 1 : 0;
        // Waits of 0 to 3 ms let the stop, the abort or the next start meet the playback at
        // different stages.
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 4));
        if (i % 3 == 0) {
            StopWavePlayback(true);
        } else if (i % 3 == 1) {
            AbortWavePlayback();
        }
        RunPostedWork();
    }
    StopWavePlayback(false);
    EXPECT_TRUE(PumpUntilNoObject());
    // Of the 25 passes, the 8 with i % 3 == 2 leave their playback running, and the start after
    // each of them may only stop it. That leaves 25 - 8 = 17 starts that have to succeed.
    EXPECT_GE(started, 17);
}

}  // namespace
