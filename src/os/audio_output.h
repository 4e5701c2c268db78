#pragma once
// The audio output queue that playback renders into: a few buffers of 16-bit
// signed interleaved samples that a fill callback renders on the queue's own
// feeder thread and enqueues, while an output device plays them.
//
// Threads. The device's real-time thread only copies samples out of the
// queued buffers (a lock-free ring of buffer references) and hands each
// played buffer back; it allocates nothing, logs nothing and takes no lock.
// The fill callback and the running-state listener run on the feeder thread,
// never on the real-time thread and never while the queue holds a lock of its
// own, so they may call any operation of the queue, Dispose included.

#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "os/spsc_ring.h"

// The stream a queue plays: 16-bit signed samples, interleaved by channel.
struct AudioStreamFormat {
    double sampleRate = 0;
    uint32_t channels = 0;

    uint32_t BytesPerFrame() const { return channels * 2; }
};

// Sample rates and channel counts a queue accepts.
inline constexpr double kMaxOutputSampleRate = 768000;
inline constexpr uint32_t kMaxOutputChannels = 32;

// A buffer of a queue; the queue owns it from AllocateBuffer to Dispose. The
// caller writes samples while the buffer is not queued; the queue keeps its
// own copy of the sizes, so the fields are for reading.
struct AudioOutputBuffer {
    int16_t* samples = nullptr;  // capacityBytes / 2 samples
    uint32_t capacityBytes = 0;
    uint32_t byteSize = 0;  // the bytes last queued, set by EnqueueBuffer
};

// The real-time side of a queue, as an output device sees it.
class AudioRenderSource {
public:
    // Writes `frames` frames into `samples`. Called on the device's real-time
    // thread between the device's Start and Stop, one call at a time.
    virtual void Render(int16_t* samples, uint32_t frames) = 0;

protected:
    ~AudioRenderSource() = default;
};

// Where a queue's samples go: a sound card, the null device or a memory sink.
// Start and Stop come from one thread at a time (the queue serialises them).
class AudioOutputDevice {
public:
    virtual ~AudioOutputDevice() = default;
    // Starts pulling frames from the source; false when the device cannot.
    virtual bool Start(AudioRenderSource* source) = 0;
    // Stops pulling. When it returns, no Render call is in progress and none
    // follows before the next Start. With letOutputFinish, samples that the
    // device has already taken still sound before it stops.
    virtual void Stop(bool letOutputFinish) = 0;
    // True when the device stopped by itself while started (a sound card that
    // went away). Not called on the real-time thread.
    virtual bool HasFailed() const { return false; }
    // True for a device that plays to nowhere (the null device).
    virtual bool IsSilent() const { return false; }
};

class AudioOutputQueue final : private AudioRenderSource {
public:
    // Renders into a played buffer (or does nothing) and enqueues it again.
    using FillCallback = std::function<void(AudioOutputQueue* queue, AudioOutputBuffer* buffer)>;
    // Told that the queue stopped running (IsRunning reads false then,
    // unless something started it again in the meantime).
    using RunningListener = std::function<void(AudioOutputQueue* queue)>;

    // Buffers a queue can allocate.
    static constexpr size_t kMaxBuffers = 32;

    // A stopped queue on the program's output device (os/audio_output_devices.h),
    // or null when the format is out of range or the feeder cannot start.
    // The device may play the stream at another rate than the one asked for
    // (one it accepts): Format() says which.
    static AudioOutputQueue* Create(const AudioStreamFormat& format, FillCallback fill);
    // The same on the given device, which the queue takes over.
    static AudioOutputQueue* Create(const AudioStreamFormat& format, FillCallback fill,
                                    std::unique_ptr<AudioOutputDevice> device);

    AudioOutputQueue(const AudioOutputQueue&) = delete;
    AudioOutputQueue& operator=(const AudioOutputQueue&) = delete;

    const AudioStreamFormat& Format() const { return format_; }
    // The samples go nowhere: no output device could be opened.
    bool PlaysSilently() const { return device_->IsSilent(); }

    // A buffer of capacityBytes (rounded down to whole samples, at least one
    // frame); null when the queue holds kMaxBuffers already or was disposed.
    AudioOutputBuffer* AllocateBuffer(uint32_t capacityBytes);

    // Queues the buffer's first byteSize bytes, whole frames and at least one,
    // behind the buffers queued before. False when the size does not fit,
    // the buffer is not this queue's or is queued already, a drained stop was
    // asked for, or the queue was disposed. A buffer queued while the queue is
    // stopped plays after the next Start (that is how a queue is primed).
    bool EnqueueBuffer(AudioOutputBuffer* buffer, uint32_t byteSize);

    // Starts (or, when paused, resumes) playing the queued buffers. While
    // running with nothing queued the device plays silence and each short
    // device period counts as an underrun. False when the device cannot start
    // or the queue was disposed.
    bool Start();

    // Stops at once: the device stops and queued buffers are dropped (they
    // stay the caller's, to queue again). When the queue was running, the
    // listener is told once, on the feeder thread, after this returns.
    bool Stop();

    // Lets the queued buffers play, then stops and tells the listener once.
    // No buffer is filled or queued after the request. Asked of a queue that
    // is not running, it takes effect from the next Start.
    bool StopWhenDrained();

    // Holds playing where it is (the queue keeps running and its buffers);
    // Start continues from there. False when the queue is not running.
    bool Pause();

    // Stops the device and frees the queue, its buffers and its device; the
    // listener is not told. Safe from any thread, once per queue. From
    // another thread it returns after any callback in progress has finished,
    // and no callback starts afterwards, so the caller must not hold a lock
    // that such a callback waits for without a time bound. From inside a
    // callback it stops the device at once and frees the queue after the
    // callback returns.
    void Dispose();

    // Installs (or with an empty function removes) the running-state listener.
    // A stop that happened before and is not told yet goes to the listener
    // installed when it is told.
    void SetRunningListener(RunningListener listener);

    bool IsRunning() const;

    // Runs the task on the feeder thread at its next turn (not inside a fill
    // or a listener call), so that what belongs to that thread (its
    // scheduling priority) is set from the thread itself. False when the
    // queue was disposed.
    bool RunOnFeeder(std::function<void()> task);

    // Device periods that found fewer queued frames than they asked for
    // while the queue was running and no drained stop was asked for.
    uint32_t UnderrunCount() const { return underruns_.load(std::memory_order_relaxed); }

private:
    struct OwnedBuffer;
    enum class FeederEnd { kQuit, kFreeQueue };

    AudioOutputQueue(const AudioStreamFormat& format, FillCallback fill,
                     std::unique_ptr<AudioOutputDevice> device);
    ~AudioOutputQueue();

    void Render(int16_t* samples, uint32_t frames) override;

    static void FeederMain(AudioOutputQueue* queue);
    FeederEnd RunFeeder();
    void FillPlayedBuffers();
    void StopWhenDrainedOrFailed();
    void NotifyStops();
    void RunFeederTasks();
    void WaitForWake();
    void Wake();

    // These three run with mutex_ held.
    void StopDevice(bool letOutputFinish);
    void StopAndDropQueued(bool letOutputFinish);
    OwnedBuffer* FindBuffer(const AudioOutputBuffer* buffer) const;

    const AudioStreamFormat format_;
    const FillCallback fill_;
    std::unique_ptr<AudioOutputDevice> device_;

    mutable std::mutex mutex_;  // guards everything below up to the real-time part
    RunningListener listener_;
    std::vector<std::unique_ptr<OwnedBuffer>> buffers_;
    bool running_ = false;
    bool paused_ = false;
    bool deviceStarted_ = false;
    bool drainRequested_ = false;
    bool disposed_ = false;
    bool disposeDeferred_ = false;  // Dispose came from a callback: the feeder frees
    bool quit_ = false;             // Dispose from another thread waits for the feeder
    int stopNotices_ = 0;           // stops the listener has not been told of yet
    std::vector<std::function<void()>> feederTasks_;

    // Producer: EnqueueBuffer under mutex_. Consumer: the real-time thread,
    // or under mutex_ a thread that stopped the device.
    SpscRing<OwnedBuffer*, kMaxBuffers> queued_;
    // Producer: the real-time thread. Consumer: any thread under mutex_.
    SpscRing<OwnedBuffer*, kMaxBuffers> played_;
    std::atomic<uint32_t> pending_{0};  // queued and not yet handed back
    std::atomic<bool> drainRequestedRt_{false};
    std::atomic<uint32_t> underruns_{0};
    // Touched only by the real-time thread, or by a thread that stopped the
    // device (the device's Stop orders the two).
    OwnedBuffer* current_ = nullptr;
    uint32_t currentOffset_ = 0;  // bytes of current_ already played

    sem_t wake_;
    std::thread feeder_;
    std::thread::id feederId_;
};
