/*
 * Drives an audio output queue by hand and checks what it plays, when it asks for more samples and
 * when it reports a stop. Most tests build a CountingQueue, prime it, start it and pull frames out
 * of a MemorySink, so the test itself decides how much the device consumes. Fills and stop notices
 * arrive on another thread, so counters are waited for with a time limit rather than read straight
 * after a pull. The last group checks which device is chosen for a format, first with a probe that
 * gives set answers, then with the real sound system, and ends with the pace of the null device.
 */
#include "os/audio_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "os/audio_output_devices.h"
#include "os/memory_sink.h"
#include "os/portaudio_output.h"

namespace {

using namespace std::chrono_literals;

constexpr AudioStreamFormat kStereo8k{8000, 2};
constexpr uint32_t kBufferFrames = 64;
// A frame is two 16-bit samples, four bytes, so 64 frames make 256 bytes, or 8 ms at 8000 Hz.
constexpr uint32_t kBufferBytes = kBufferFrames * 4;

// A queue on a memory sink (made through the device factory, as playback
// makes its queues) whose fill writes a running count into every frame, the
// same on both channels, starting at 1 so that silence stands out. It counts
// fills on the feeder thread and stops told to the listener.
class CountingQueue {
public:
    // The factory captures this object, so it is installed only around Create and taken away at
    // once; otherwise a queue made later could call into a fixture that is gone. If Create fails,
    // queue stays null and no buffers are allocated, which a test must check before it uses them.
    explicit CountingQueue(uint32_t buffers = 3) {
        SetOutputDeviceFactory([this](const AudioStreamFormat&) { return sink->MakeDevice(); });
        // The refill comes before the count, so whoever sees fills reach n knows that the nth
        // buffer is already queued again. Fill and Signal each take mutex_ on their own and must
        // not be nested, because std::mutex cannot be locked twice by one thread.
        queue = AudioOutputQueue::Create(kStereo8k, [this](AudioOutputQueue*, AudioOutputBuffer* buffer) {
            if (refill) Fill(buffer);
            Signal([&] { ++fills; });
        });
        SetOutputDeviceFactory(nullptr);
        if (queue == nullptr) return;
        queue->SetRunningListener([this](AudioOutputQueue*) { Signal([&] { ++stops; }); });
        for (uint32_t i = 0; i < buffers; ++i) this->buffers.push_back(queue->AllocateBuffer(kBufferBytes));
    }

    // Disposing in the destructor's body means the members that the callbacks use still exist at
    // that point. A test whose queue was disposed elsewhere sets queue to null first, so that it
    // is not disposed twice.
    ~CountingQueue() {
        if (queue != nullptr) queue->Dispose();
    }

    // Fills and queues every buffer, as playback primes its queue.
    void Prime() {
        for (AudioOutputBuffer* buffer : buffers) Fill(buffer);
    }

    // Writing and queueing happen under one lock, so the order of the counts is the order in the
    // queue even when the test and the feeder both fill. The first buffer holds 1 to 64, the
    // second 65 to 128. The result of EnqueueBuffer is not looked at: a refused buffer still uses
    // up its 64 counts.
    void Fill(AudioOutputBuffer* buffer) {
        std::lock_guard lock(mutex_);
        for (uint32_t frame = 0; frame < kBufferFrames; ++frame) {
            buffer->samples[frame * 2] = buffer->samples[frame * 2 + 1] = next++;
        }
        queue->EnqueueBuffer(buffer, kBufferBytes);
    }

    // The condition runs with mutex_ held, so it must read fills and stops directly; calling
    // Fills() or Stops() inside it would lock the mutex a second time. Returns false if the
    // condition still does not hold after five seconds.
    bool WaitFor(const std::function<bool()>& done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, done);
    }

    int Fills() {
        std::lock_guard lock(mutex_);
        return fills;
    }
    int Stops() {
        std::lock_guard lock(mutex_);
        return stops;
    }
    // The count that the next Fill will write into its first frame.
    int16_t Next() {
        std::lock_guard lock(mutex_);
        return next;
    }

    std::shared_ptr<MemorySink> sink = std::make_shared<MemorySink>(2);
    AudioOutputQueue* queue = nullptr;
    std::vector<AudioOutputBuffer*> buffers;
    int fills = 0;  // guarded by mutex_, as is everything the fill writes
    int stops = 0;
    // Off, a played buffer is not queued again: the feeder's periodic poll
    // could otherwise refill it within the very pull that plays it.
    std::atomic<bool> refill = true;

private:
    // The change is made under the lock so that a waiter cannot miss it between testing its
    // condition and going to sleep. The notice goes out after the lock is released, so the woken
    // thread need not wait for it.
    void Signal(const std::function<void()>& change) {
        {
            std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int16_t next = 1;
};

// The left channel of the samples from frame `first` on, `count` frames.
std::vector<int16_t> LeftChannel(const std::vector<int16_t>& samples, size_t first, size_t count) {
    std::vector<int16_t> left;
    // The second condition ends the loop where the recording ends. A recording that is too short
    // gives a shorter vector, and the comparison fails instead of reading out of range.
    for (size_t frame = first; frame < first + count && frame * 2 < samples.size(); ++frame) {
        left.push_back(samples[frame * 2]);
    }
    return left;
}

// Polls until done() or 5 s have passed.
bool Eventually(const std::function<bool()>& done) {
    // For conditions that no Signal announces, such as an expired pointer or a local atomic. The
    // steady clock keeps the limit at five seconds even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The expected left channel of counted buffers: Counting(65, 3) gives 65, 66, 67.
std::vector<int16_t> Counting(int16_t from, size_t count) {
    std::vector<int16_t> values(count);
    for (size_t i = 0; i < count; ++i) values[i] = static_cast<int16_t>(from + static_cast<int16_t>(i));
    return values;
}

TEST(AudioOutputQueueTest, FillRunsOncePerPlayedBufferAndSamplesComeOutInOrder) {
    CountingQueue q;
    ASSERT_NE(q.queue, nullptr);
    q.Prime();
    ASSERT_TRUE(q.queue->Start());
    // Device periods of one and a half buffers, so buffers are split across them.
    constexpr uint32_t kPeriod = kBufferFrames * 3 / 2;
    // Six periods of 96 frames are 576 frames, exactly nine buffers, so the test ends on a buffer
    // boundary after crossing several in mid-period.
    for (int period = 1; period <= 6; ++period) {
        ASSERT_TRUE(q.sink->Pull(kPeriod));
        // The division rounds down to the buffers played to their end: the periods give 1, 3, 4,
        // 6, 7 and 9. A buffer that is only half played must not have been handed back yet.
        const int played = period * static_cast<int>(kPeriod) / static_cast<int>(kBufferFrames);
        // The wait also keeps the queue from running dry. Without it the next pull could overtake
        // the feeder, and the underrun check below would fail by chance.
        ASSERT_TRUE(q.WaitFor([&] { return q.fills == played; })) << "period " << period;
    }
    const std::vector<int16_t> samples = q.sink->Samples();
    ASSERT_EQ(samples.size(), 6 * kPeriod * 2);
    EXPECT_EQ(LeftChannel(samples, 0, 6 * kPeriod), Counting(1, 6 * kPeriod));
    // Both samples of a frame were written alike, so a slip by a single sample would show up as an
    // unequal pair.
    for (size_t i = 0; i < samples.size(); i += 2) ASSERT_EQ(samples[i], samples[i + 1]);
    EXPECT_EQ(q.queue->UnderrunCount(), 0u);
    EXPECT_EQ(q.Stops(), 0);
}

TEST(AudioOutputQueueTest, UnderrunPlaysSilenceAndIsCounted) {
    CountingQueue q(1);
    q.refill = false;
    q.Prime();
    ASSERT_TRUE(q.queue->Start());
    // Asks for 100 frames where 64 are queued, which leaves 36 frames that must come out as zeros.
    ASSERT_TRUE(q.sink->Pull(kBufferFrames + 36));
    const std::vector<int16_t> samples = q.sink->Samples();
    EXPECT_EQ(LeftChannel(samples, 0, kBufferFrames), Counting(1, kBufferFrames));
    EXPECT_EQ(LeftChannel(samples, kBufferFrames, 36), std::vector<int16_t>(36, 0));
    // The gap counts as one underrun, however many frames it lacks.
    EXPECT_EQ(q.queue->UnderrunCount(), 1u);
}

TEST(AudioOutputQueueTest, StopWhenDrainedPlaysWhatIsQueuedThenReportsOnce) {
    CountingQueue q(4);
    // The test calls Fill itself, so these three buffers do not raise the fill count, which must
    // still be zero at the end. The fourth stays unqueued, so that its refusal below can only come
    // from the drain request.
    for (int i = 0; i < 3; ++i) q.Fill(q.buffers[static_cast<size_t>(i)]);
    // Asked for before Start, the drain must still be in force once playback begins.
    ASSERT_TRUE(q.queue->StopWhenDrained());
    EXPECT_FALSE(q.queue->EnqueueBuffer(q.buffers[3], kBufferBytes)) << "nothing is queued after the request";
    ASSERT_TRUE(q.queue->Start());
    // The 202 frames go ten past the last queued sample, so the device meets the end of the queue
    // within this pull.
    ASSERT_TRUE(q.sink->Pull(3 * kBufferFrames + 10));

    ASSERT_TRUE(q.WaitFor([&] { return q.stops == 1; }));
    EXPECT_FALSE(q.queue->IsRunning());
    EXPECT_FALSE(q.sink->IsStarted());
    const std::vector<int16_t> samples = q.sink->Samples();
    EXPECT_EQ(LeftChannel(samples, 0, 3 * kBufferFrames), Counting(1, 3 * kBufferFrames));
    EXPECT_EQ(LeftChannel(samples, 3 * kBufferFrames, 10), std::vector<int16_t>(10, 0));
    EXPECT_EQ(q.queue->UnderrunCount(), 0u) << "the silence after a drained stop is no underrun";
    std::this_thread::sleep_for(300ms);  // longer than the feeder's own wake-up period
    EXPECT_EQ(q.Stops(), 1);
    EXPECT_EQ(q.Fills(), 0) << "no buffer is filled after the request";
}

TEST(AudioOutputQueueTest, StopDropsTheQueuedBuffersAndReportsOnce) {
    CountingQueue q;
    q.Prime();
    ASSERT_TRUE(q.queue->Start());
    ASSERT_TRUE(q.sink->Pull(kBufferFrames));
    ASSERT_TRUE(q.WaitFor([&] { return q.fills == 1; }));  // the played buffer is queued again
    ASSERT_TRUE(q.queue->Stop());
    EXPECT_FALSE(q.queue->IsRunning());
    // The stopped sink refuses the pull and records nothing, so the samples after the restart
    // follow directly on the first 64.
    EXPECT_FALSE(q.sink->Pull(kBufferFrames));
    ASSERT_TRUE(q.WaitFor([&] { return q.stops == 1; }));

    // The dropped buffers are the caller's again: a new priming plays its own
    // samples, not the dropped ones.
    const int16_t firstAfterRestart = q.Next();
    q.Prime();
    ASSERT_TRUE(q.queue->Start());
    ASSERT_TRUE(q.sink->Pull(kBufferFrames));
    const std::vector<int16_t> samples = q.sink->Samples();
    EXPECT_EQ(LeftChannel(samples, 0, kBufferFrames), Counting(1, kBufferFrames));
    EXPECT_EQ(LeftChannel(samples, kBufferFrames, kBufferFrames), Counting(firstAfterRestart, kBufferFrames));
    EXPECT_EQ(q.Stops(), 1);
}

TEST(AudioOutputQueueTest, PauseHoldsThePlaceAndStartContinuesThere) {
    CountingQueue q(2);
    q.Prime();
    ASSERT_TRUE(q.queue->Start());
    // Fifty frames end inside the first buffer, so the pause has to keep the position within a
    // buffer and not just which buffer is next.
    ASSERT_TRUE(q.sink->Pull(50));
    ASSERT_TRUE(q.queue->Pause());
    // A paused queue still counts as running, and the pause sends no stop notice; only the sink
    // refuses to be pulled.
    EXPECT_TRUE(q.queue->IsRunning());
    EXPECT_FALSE(q.sink->Pull(10));
    ASSERT_TRUE(q.queue->Start());
    // The other 78 frames are the last 14 of the first buffer and all 64 of the second, so the
    // result does not depend on any refill.
    ASSERT_TRUE(q.sink->Pull(2 * kBufferFrames - 50));
    EXPECT_EQ(LeftChannel(q.sink->Samples(), 0, 2 * kBufferFrames), Counting(1, 2 * kBufferFrames));
    EXPECT_EQ(q.Stops(), 0);
}

TEST(AudioOutputQueueTest, DisposeFromInsideACallbackFreesTheQueueAfterItReturns) {
    enum class From { kFill, kListener };
    for (From from : {From::kFill, From::kListener}) {
        SCOPED_TRACE(from == From::kFill ? "from the fill" : "from the listener");
        auto sink = std::make_shared<MemorySink>(2);
        auto token = std::make_shared<int>(0);  // freed with the queue's callbacks
        std::weak_ptr<int> freed = token;
        std::atomic<bool> returned{false};
        auto disposeHere = [&returned](AudioOutputQueue* queue) {
            // The reference to returned is stored in the closure that the queue owns. If Dispose
            // destroyed the callbacks at once, the next statement would read it from freed memory,
            // so the queue has to outlive the running callback.
            queue->Dispose();
            returned = true;  // still inside the callback, after Dispose
        };
        AudioOutputQueue* queue = AudioOutputQueue::Create(
            kStereo8k,
            [token, from, disposeHere](AudioOutputQueue* queue, AudioOutputBuffer*) {
                if (from == From::kFill) disposeHere(queue);
            },
            sink->MakeDevice());
        ASSERT_NE(queue, nullptr);
        queue->SetRunningListener([token, from, disposeHere](AudioOutputQueue* queue) {
            if (from == From::kListener) disposeHere(queue);
        });
        // From here on only the two callbacks hold the token, so freed expires when both have been
        // destroyed.
        token.reset();
        AudioOutputBuffer* buffer = queue->AllocateBuffer(kBufferBytes);
        ASSERT_TRUE(queue->EnqueueBuffer(buffer, kBufferBytes));
        // The listener needs a stop to be called at all, and the drain brings one once the single
        // buffer has played. In the other case playing the buffer is enough to call the fill.
        if (from == From::kListener) queue->StopWhenDrained();
        ASSERT_TRUE(queue->Start());
        ASSERT_TRUE(sink->Pull(kBufferFrames));

        EXPECT_TRUE(Eventually([&] { return freed.expired(); }));
        // The callbacks may go only after the running one has returned, so the flag must already
        // be set when the token has expired.
        EXPECT_TRUE(returned);
        EXPECT_FALSE(sink->IsStarted());
        EXPECT_EQ(sink.use_count(), 1) << "the device went with the queue";
    }
}

TEST(AudioOutputQueueTest, StartStopAndDisposeFromTwoThreadsAreClean) {
    for (int round = 0; round < 12; ++round) {
        CountingQueue q;
        // Here the sink takes frames by itself, half a buffer at a time, so pulls overlap with the
        // calls of both threads.
        q.sink->PullContinuously(kBufferFrames / 2, 1);
        q.Prime();
        // The steps ignore what the calls return, since success depends on how the two threads
        // happen to interleave.
        auto hammer = [&q](const std::function<void()>& step) {
            for (int i = 0; i < 60; ++i) step();
        };
        // The buffers go back in on the feeder thread: a buffer that a stop
        // freed may be in its fill there, and only the filler may queue it.
        std::thread starter([&] {
            hammer([&] {
                q.queue->Start();
                q.queue->Stop();
                // The closure runs later on the feeder, so it takes copies of the queue pointer
                // and of the buffer list.
                q.queue->RunOnFeeder([queue = q.queue, buffers = q.buffers] {
                    for (AudioOutputBuffer* buffer : buffers) queue->EnqueueBuffer(buffer, kBufferBytes);
                });
            });
        });
        std::thread pauser([&] {
            hammer([&] {
                q.queue->Pause();
                q.queue->Start();
                if (q.queue->IsRunning()) q.queue->StopWhenDrained();
                q.queue->UnderrunCount();
            });
        });
        starter.join();
        pauser.join();

        if (round % 2 == 0) continue;  // the fixture disposes from this thread
        // Otherwise the listener disposes, on the feeder thread, once the
        // queue has stopped for good. Stops of the loops above may still be
        // on their way to the listener, so the queue runs (and cannot stop by
        // itself, no drain being asked for) until the last Stop, and a notice
        // that finds it running is an old one.
        q.queue->Stop();
        ASSERT_TRUE(q.queue->Start());
        std::atomic<bool> disposed{false};
        q.queue->SetRunningListener([&disposed](AudioOutputQueue* queue) {
            // The exchange lets only the first notice that finds the queue stopped dispose it,
            // even if another one follows.
            if (!queue->IsRunning() && !disposed.exchange(true)) queue->Dispose();
        });
        q.queue->Stop();
        ASSERT_TRUE(Eventually([&] { return disposed.load(); }));
        // The listener has taken over the disposal, so the fixture's destructor must not dispose
        // again.
        q.queue = nullptr;
    }
}

TEST(AudioOutputQueueTest, ALostDeviceEndsPlayback) {
    CountingQueue q;
    q.Prime();
    ASSERT_TRUE(q.queue->Start());
    // Nobody calls Stop here: the loss of the device alone has to end the run and reach the
    // listener as one stop.
    q.sink->Disconnect();
    ASSERT_TRUE(q.WaitFor([&] { return q.stops == 1; }));
    EXPECT_FALSE(q.queue->IsRunning());
    EXPECT_FALSE(q.queue->Start()) << "an unplugged device does not start again";
}

TEST(AudioOutputQueueTest, RefusesFormatsAndSizesItCannotPlay) {
    // Each entry breaks a single limit. NaN has its own entry because every ordered comparison
    // with it is false, so a check such as "rate > maximum" would let it through.
    const AudioStreamFormat badFormats[] = {
        {0, 2}, {std::numeric_limits<double>::quiet_NaN(), 2}, {kMaxOutputSampleRate * 2, 2}, {44100, 0},
        {44100, kMaxOutputChannels + 1}};
    for (const AudioStreamFormat& format : badFormats) {
        auto sink = std::make_shared<MemorySink>(2);
        EXPECT_EQ(AudioOutputQueue::Create(format, nullptr, sink->MakeDevice()), nullptr)
            << format.sampleRate << " Hz, " << format.channels << " channels";
    }

    CountingQueue q(2);
    AudioOutputBuffer foreign;
    AudioOutputBuffer* buffer = q.buffers[0];
    // With four-byte frames, 254 bytes end in the middle of a frame and 260 exceed the 256
    // allocated. The foreign buffer comes with a valid size, so that only its origin can be the
    // reason for the refusal.
    struct Case {
        const char* what;
        AudioOutputBuffer* buffer;
        uint32_t bytes;
    } cases[] = {{"no bytes", buffer, 0},
                 {"part of a frame", buffer, kBufferBytes - 2},
                 {"beyond the capacity", buffer, kBufferBytes + 4},
                 {"another queue's buffer", &foreign, 4}};
    for (const Case& c : cases) EXPECT_FALSE(q.queue->EnqueueBuffer(c.buffer, c.bytes)) << c.what;
    // A single frame is accepted, which also shows that the refusals above did not leave this
    // buffer marked as queued.
    EXPECT_TRUE(q.queue->EnqueueBuffer(buffer, 4));
    EXPECT_FALSE(q.queue->EnqueueBuffer(buffer, 4)) << "a buffer already queued";

    // Starts at two because the fixture has already allocated two buffers. After the loop the
    // queue holds kMaxBuffers, and one more must be refused.
    for (uint32_t i = 2; i < AudioOutputQueue::kMaxBuffers; ++i) ASSERT_NE(q.queue->AllocateBuffer(4), nullptr);
    EXPECT_EQ(q.queue->AllocateBuffer(4), nullptr);
}

// A sound system whose answers the test sets: the one rate its device
// accepts (0: none) and its default rate.
class FakeProbe : public OutputDeviceProbe {
public:
    FakeProbe(bool hasDevice, double accepted, double defaultRate, bool opens)
        : hasDevice_(hasDevice), accepted_(accepted), defaultRate_(defaultRate), opens_(opens) {}
    bool HasOutputDevice() override { return hasDevice_; }
    // Comparing doubles exactly is fine here, since the rates are whole numbers that are passed on
    // without arithmetic.
    bool AcceptsFormat(const AudioStreamFormat& format) override { return format.sampleRate == accepted_; }
    double DefaultSampleRate() override { return defaultRate_; }
    std::unique_ptr<AudioOutputDevice> Open(const AudioStreamFormat&, std::string* error) override {
        if (opens_) return sink_->MakeDevice();
        *error = "device busy";
        return nullptr;
    }

private:
    bool hasDevice_;
    double accepted_, defaultRate_;
    bool opens_;
    std::shared_ptr<MemorySink> sink_ = std::make_shared<MemorySink>(2);
};

TEST(AudioOutputDeviceChoiceTest, FallsBackToTheNullDeviceAndSaysWhyOnOneLine) {
    struct Case {
        bool hasDevice;
        double accepted, defaultRate;
        bool opens;
        const char* line;  // null: the sound card, and nothing printed
        // The rate left in the format after the choice. It differs from the requested 8000 only
        // where the card refuses that rate but accepts its own default; a card that accepts
        // neither, like the one taking 44100 with a default of 48000, is not used.
        double playedRate;
    } cases[] = {
        {false, 8000, 8000, true, "Audio output: there is no audio output device; playing to the null device.\n",
         8000},
        {true, 0, 0, true,
         "Audio output: the audio output device refuses 8000 Hz with 2 channels; playing to the null device.\n",
         8000},
        {true, 44100, 48000, true,
         "Audio output: the audio output device refuses 8000 Hz with 2 channels; playing to the null device.\n",
         8000},
        {true, 8000, 8000, false,
         "Audio output: the audio output device could not be opened (device busy); playing to the null device.\n",
         8000},
        {true, 8000, 48000, true, nullptr, 8000},
        // A card that takes only its own rate plays at it.
        {true, 48000, 48000, true, nullptr, 48000},
    };
    for (const Case& c : cases) {
        FakeProbe probe(c.hasDevice, c.accepted, c.defaultRate, c.opens);
        // A fresh copy for each case, because ChooseOutputDevice changes the format it is given:
        // in the last case 8000 comes back as 48000.
        AudioStreamFormat format = kStereo8k;
        testing::internal::CaptureStderr();
        std::unique_ptr<AudioOutputDevice> device = ChooseOutputDevice(format, probe);
        const std::string printed = testing::internal::GetCapturedStderr();
        const bool isNull = dynamic_cast<NullOutputDevice*>(device.get()) != nullptr;
        EXPECT_EQ(isNull, c.line != nullptr);
        EXPECT_EQ(device->IsSilent(), isNull);
        EXPECT_EQ(printed, c.line != nullptr ? c.line : "");
        EXPECT_EQ(format.sampleRate, c.playedRate);
        EXPECT_EQ(format.channels, 2u);
    }
}

TEST(AudioOutputDeviceChoiceTest, ProbingTheSoundSystemPrintsAtMostTheOneLine) {
    testing::internal::CaptureStderr();
    AudioStreamFormat format = kStereo8k;
    // Whether this finds a sound card depends on the machine, so both outcomes are accepted. The
    // sound libraries below PortAudio may write to the error stream themselves, and any such text
    // would fail the checks.
    std::unique_ptr<AudioOutputDevice> device = ChooseOutputDevice(format, PortAudioOutputProbe());
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_NE(device, nullptr);
    if (dynamic_cast<NullOutputDevice*>(device.get()) != nullptr) {
        EXPECT_EQ(printed.rfind("Audio output: ", 0), 0u) << printed;
        // The first line break must be the last character, which makes it exactly one line. For an
        // empty text both sides would be the largest size_t and agree, but the check above has
        // already failed then.
        EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
    } else {
        EXPECT_EQ(printed, "");
    }
}

TEST(AudioOutputDeviceChoiceTest, TheNullDevicePlaysAtRealTimePaceAndReportsItsEnd) {
    constexpr AudioStreamFormat kMono8k{8000, 1};
    std::atomic<int> fills{0};
    std::atomic<int> stops{0};
    AudioOutputQueue* queue = AudioOutputQueue::Create(
        kMono8k, [&fills](AudioOutputQueue*, AudioOutputBuffer*) { ++fills; },
        std::make_unique<NullOutputDevice>(kMono8k));
    ASSERT_NE(queue, nullptr);
    queue->SetRunningListener([&stops](AudioOutputQueue*) { ++stops; });
    // At two bytes a frame in mono, 800 bytes are 400 frames, which last 50 ms at 8000 Hz.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(queue->EnqueueBuffer(queue->AllocateBuffer(800), 800));  // 50 ms each
    queue->StopWhenDrained();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(queue->Start());
    ASSERT_TRUE(Eventually([&] { return stops > 0; }));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(stops, 1);
    // The limit lies 10 ms below the full length, so small differences in timing do not fail the
    // test, while a device that swallowed the samples at once would.
    EXPECT_GE(took, 90ms) << "100 ms of samples take their time";
    EXPECT_FALSE(queue->IsRunning());
    // The drain was requested before the start, so the played buffers are not handed out for
    // filling.
    EXPECT_EQ(fills, 0);
    queue->Dispose();
}

}  // namespace
