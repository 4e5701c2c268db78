/*
 * Plays 16-bit samples by cycling the caller's buffers through two lock-free rings. EnqueueBuffer
 * pushes a buffer onto queued_, Render copies it out on the device's thread and pushes it onto
 * played_, and the feeder thread pops it there and passes it to the fill callback, which may
 * enqueue it again. Queue state lives under mutex_; Render sees only the rings, some atomics and
 * the current_ cursor, which other threads touch only once the device is stopped. A semaphore
 * wakes the feeder, which also runs tasks, ends drained stops, notices failed devices and tells
 * the listener. Dispose must be the last call on a queue.
 */
#include "os/audio_output.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

#include "os/audio_output_devices.h"

namespace {

// The feeder also wakes this often without a signal, to notice a device that
// stopped by itself.
constexpr long kFeederPollNanoseconds = 250'000'000;

// NaN and infinite rates fail here, and the channel limit keeps a frame between 2 and 64 bytes, so
// BytesPerFrame is never a zero divisor.
bool IsPlayableFormat(const AudioStreamFormat& format) {
    return std::isfinite(format.sampleRate) && format.sampleRate >= 1 &&
           format.sampleRate <= kMaxOutputSampleRate && format.channels >= 1 &&
           format.channels <= kMaxOutputChannels;
}

}  // namespace

// The caller holds only a pointer to the buffer member, and FindBuffer maps it back to this
// record. Each record is allocated on its own, so that pointer stays valid while the buffers_
// vector grows.
struct AudioOutputQueue::OwnedBuffer {
    AudioOutputBuffer buffer;
    std::unique_ptr<int16_t[]> storage;
    // The real-time side reads these, which a caller cannot change.
    uint32_t capacityBytes = 0;
    // A positive multiple of the frame size, set before the buffer enters the ring, so that
    // Render's offset lands exactly on it.
    uint32_t playBytes = 0;
    bool queued = false;  // queued, playing or handed back and not yet taken
};

AudioOutputQueue* AudioOutputQueue::Create(const AudioStreamFormat& format, FillCallback fill) {
    if (!IsPlayableFormat(format)) return nullptr;
    // OpenOutputDevice may change the rate in this copy, and the queue is built with the result.
    // The other overload then checks the changed format again and turns away a null device.
    AudioStreamFormat played = format;
    std::unique_ptr<AudioOutputDevice> device = OpenOutputDevice(played);
    return Create(played, std::move(fill), std::move(device));
}

AudioOutputQueue* AudioOutputQueue::Create(const AudioStreamFormat& format, FillCallback fill,
                                           std::unique_ptr<AudioOutputDevice> device) {
    if (!IsPlayableFormat(format) || !device) return nullptr;
    auto* queue = new AudioOutputQueue(format, std::move(fill), std::move(device));
    try {
        // Started only after construction, because the feeder uses the semaphore and the mutex at
        // once.
        queue->feeder_ = std::thread(FeederMain, queue);
    } catch (const std::system_error&) {
        // No feeder runs yet, so the queue is deleted directly; Dispose would try to join a thread
        // that never started.
        delete queue;
        return nullptr;
    }
    return queue;
}

AudioOutputQueue::AudioOutputQueue(const AudioStreamFormat& format, FillCallback fill,
                                   std::unique_ptr<AudioOutputDevice> device)
    : format_(format), fill_(std::move(fill)), device_(std::move(device)) {
    sem_init(&wake_, 0, 0);
}

AudioOutputQueue::~AudioOutputQueue() {
    // Render posts wake_, so the device has to be gone before the semaphore is destroyed.
    device_.reset();
    sem_destroy(&wake_);
}

AudioOutputBuffer* AudioOutputQueue::AllocateBuffer(uint32_t capacityBytes) {
    std::lock_guard lock(mutex_);
    if (disposed_ || buffers_.size() >= kMaxBuffers) return nullptr;
    // Halving drops an odd byte, and the lower bound guarantees one frame. With 2 channels, 7
    // bytes give 3 samples (6 bytes), and 1 byte gives 2 samples (4 bytes).
    const uint32_t samples = std::max(capacityBytes / 2, format_.channels);
    auto owned = std::make_unique<OwnedBuffer>();
    owned->storage.reset(new (std::nothrow) int16_t[samples]());
    if (!owned->storage) return nullptr;
    owned->buffer.samples = owned->storage.get();
    owned->capacityBytes = samples * 2;
    owned->buffer.capacityBytes = owned->capacityBytes;
    buffers_.push_back(std::move(owned));
    return &buffers_.back()->buffer;
}

// Compares addresses without reading through the pointer, so null or another queue's buffer just
// yields null.
AudioOutputQueue::OwnedBuffer* AudioOutputQueue::FindBuffer(const AudioOutputBuffer* buffer) const {
    for (const auto& owned : buffers_) {
        if (&owned->buffer == buffer) return owned.get();
    }
    return nullptr;
}

bool AudioOutputQueue::EnqueueBuffer(AudioOutputBuffer* buffer, uint32_t byteSize) {
    std::lock_guard lock(mutex_);
    OwnedBuffer* owned = FindBuffer(buffer);
    // Refusing a buffer that is already queued keeps each one in a single place (queued_, current_
    // or played_), so neither ring is asked to hold more than kMaxBuffers references.
    if (disposed_ || drainRequested_ || owned == nullptr || owned->queued) return false;
    if (byteSize == 0 || byteSize > owned->capacityBytes || byteSize % format_.BytesPerFrame() != 0) {
        return false;
    }
    buffer->byteSize = byteSize;
    owned->playBytes = byteSize;
    owned->queued = true;
    // Raised before the push, because Render may play the buffer and count it down as soon as it
    // sees it; in the other order the unsigned count could wrap below zero.
    pending_.fetch_add(1, std::memory_order_relaxed);
    queued_.Push(owned);  // cannot fail: the ring holds every buffer there is
    return true;
}

bool AudioOutputQueue::Start() {
    std::lock_guard lock(mutex_);
    if (disposed_) return false;
    // A paused queue passes this check and restarts the device, and Render goes on from the
    // current_ and currentOffset_ it left behind.
    if (running_ && !paused_) return true;
    if (!device_->Start(this)) return false;
    deviceStarted_ = true;
    running_ = true;
    paused_ = false;
    Wake();  // a drained stop asked for with nothing queued ends at once
    return true;
}

bool AudioOutputQueue::Stop() {
    std::lock_guard lock(mutex_);
    if (disposed_) return false;
    StopAndDropQueued(false);
    return true;
}

bool AudioOutputQueue::StopWhenDrained() {
    std::lock_guard lock(mutex_);
    if (disposed_) return false;
    drainRequested_ = true;
    // Render takes no lock, so it reads this atomic copy of the request, while the feeder decides
    // from drainRequested_ under mutex_.
    drainRequestedRt_.store(true, std::memory_order_relaxed);
    Wake();
    return true;
}

bool AudioOutputQueue::Pause() {
    std::lock_guard lock(mutex_);
    if (disposed_ || !running_) return false;
    // The rings, current_ and pending_ stay untouched and running_ stays true, so no stop notice
    // arises.
    StopDevice(false);
    paused_ = true;
    return true;
}

void AudioOutputQueue::Dispose() {
    std::unique_lock lock(mutex_);
    if (disposed_) return;
    disposed_ = true;
    StopDevice(false);
    // The feeder cannot join itself. A call from a callback therefore leaves a mark that RunFeeder
    // finds at the end of its turn, and FeederMain frees the queue.
    if (std::this_thread::get_id() == feederId_) {
        disposeDeferred_ = true;
        return;
    }
    quit_ = true;
    // The feeder needs mutex_ to see quit_, so joining with the lock held would deadlock.
    lock.unlock();
    Wake();
    feeder_.join();
    delete this;
}

void AudioOutputQueue::SetRunningListener(RunningListener listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

bool AudioOutputQueue::IsRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

bool AudioOutputQueue::RunOnFeeder(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (disposed_) return false;
    feederTasks_.push_back(std::move(task));
    Wake();
    return true;
}

void AudioOutputQueue::StopDevice(bool letOutputFinish) {
    // After a Pause the device is already stopped, and a following Stop or Dispose does not stop
    // it again.
    if (!deviceStarted_) return;
    device_->Stop(letOutputFinish);
    deviceStarted_ = false;
}

void AudioOutputQueue::StopAndDropQueued(bool letOutputFinish) {
    StopDevice(letOutputFinish);
    // The device is stopped, so this thread may take the real-time side.
    OwnedBuffer* buffer = nullptr;
    while (queued_.Pop(buffer) || played_.Pop(buffer)) buffer->queued = false;
    // A partly played buffer is in neither ring, so its mark is cleared separately; otherwise it
    // could not be queued again.
    if (current_ != nullptr) current_->queued = false;
    current_ = nullptr;
    currentOffset_ = 0;
    pending_.store(0, std::memory_order_relaxed);

    // Tested before running_ is cleared: only a queue that was running owes a notice, and dropping
    // primed buffers from a stopped one is silent.
    if (running_) {
        ++stopNotices_;
        Wake();
    }
    running_ = false;
    paused_ = false;
    drainRequested_ = false;
    drainRequestedRt_.store(false, std::memory_order_relaxed);
}

// Real-time thread: copies, hands buffers back, posts the feeder; no locks.
void AudioOutputQueue::Render(int16_t* samples, uint32_t frames) {
    const uint32_t bytesPerFrame = format_.BytesPerFrame();
    auto* out = reinterpret_cast<unsigned char*>(samples);
    uint32_t written = 0;
    bool wakeFeeder = false;
    while (written < frames) {
        if (current_ == nullptr) {
            if (!queued_.Pop(current_)) break;
            currentOffset_ = 0;
        }
        const uint32_t available = (current_->playBytes - currentOffset_) / bytesPerFrame;
        // One call may span several buffers. With 4-byte frames, 400-byte buffers and 256 frames
        // asked for, it copies 100, 100 and 56 frames and leaves currentOffset_ at 224 in the
        // third.
        const uint32_t count = std::min(available, frames - written);
        std::memcpy(out + size_t{written} * bytesPerFrame,
                    reinterpret_cast<const unsigned char*>(current_->storage.get()) + currentOffset_,
                    size_t{count} * bytesPerFrame);
        written += count;
        currentOffset_ += count * bytesPerFrame;
        if (currentOffset_ == current_->playBytes) {
            played_.Push(current_);  // cannot fail: the ring holds every buffer there is
            current_ = nullptr;
            // Lowered after the push, with release order, so a feeder that reads zero with acquire
            // also sees the last buffer handed back.
            pending_.fetch_sub(1, std::memory_order_release);
            wakeFeeder = true;
        }
    }
    if (written < frames) {
        // The device gets a full period either way: if 100 of 256 frames were written, the other
        // 156 become silence and count as one underrun unless a drain was requested.
        std::memset(out + size_t{written} * bytesPerFrame, 0, size_t{frames - written} * bytesPerFrame);
        if (drainRequestedRt_.load(std::memory_order_relaxed)) {
            wakeFeeder = true;  // drained: the feeder stops the device
        } else {
            underruns_.fetch_add(1, std::memory_order_relaxed);
        }
    }
    if (wakeFeeder) sem_post(&wake_);
}

void AudioOutputQueue::Wake() { sem_post(&wake_); }

void AudioOutputQueue::WaitForWake() {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_nsec += kFeederPollNanoseconds;
    // sem_clockwait rejects a nanosecond field of a full second or more, so the excess is carried:
    // 0.90 s plus 0.25 s becomes the next second and 0.15 s.
    if (deadline.tv_nsec >= 1'000'000'000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000;
    }
    // The result is not needed, since a post, a timeout and an interruption all lead to the same
    // turn, which checks all state afresh.
    sem_clockwait(&wake_, CLOCK_MONOTONIC, &deadline);
}

void AudioOutputQueue::FeederMain(AudioOutputQueue* queue) {
    if (queue->RunFeeder() == FeederEnd::kFreeQueue) {
        // Destroying a joinable std::thread ends the program, so the feeder detaches itself before
        // deleting the queue that holds feeder_.
        queue->feeder_.detach();
        delete queue;
    }
}

AudioOutputQueue::FeederEnd AudioOutputQueue::RunFeeder() {
    {
        // Recorded before the first callback can run, so that Dispose recognises a call from the
        // feeder.
        std::lock_guard lock(mutex_);
        feederId_ = std::this_thread::get_id();
    }
    for (;;) {
        WaitForWake();
        RunFeederTasks();
        FillPlayedBuffers();
        StopWhenDrainedOrFailed();
        // Comes last so that a stop made earlier in this turn is told in the same turn.
        NotifyStops();
        std::lock_guard lock(mutex_);
        if (disposeDeferred_) return FeederEnd::kFreeQueue;
        if (quit_) return FeederEnd::kQuit;
    }
}

void AudioOutputQueue::RunFeederTasks() {
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard lock(mutex_);
        if (disposed_) return;
        // Taking the whole list lets tasks run without mutex_; a task added by a running task
        // waits for the next turn.
        tasks.swap(feederTasks_);
    }
    for (const auto& task : tasks) task();
}

void AudioOutputQueue::FillPlayedBuffers() {
    for (;;) {
        OwnedBuffer* buffer = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (disposed_ || !played_.Pop(buffer)) return;
            // Cleared before the fill, or the callback's EnqueueBuffer would refuse the buffer.
            buffer->queued = false;
            if (!running_ || drainRequested_) continue;
        }
        fill_(this, &buffer->buffer);
    }
}

void AudioOutputQueue::StopWhenDrainedOrFailed() {
    std::lock_guard lock(mutex_);
    if (disposed_ || !running_) return;
    // Zero means that Render has copied out the last buffer, not that it has been heard, so the
    // device is told to let its output finish.
    if (drainRequested_ && pending_.load(std::memory_order_acquire) == 0) {
        StopAndDropQueued(true);
    } else if (deviceStarted_ && device_->HasFailed()) {
        StopAndDropQueued(false);
    }
}

void AudioOutputQueue::NotifyStops() {
    for (;;) {
        RunningListener listener;
        {
            std::lock_guard lock(mutex_);
            if (disposed_ || stopNotices_ == 0) return;
            --stopNotices_;
            // A copy is called outside the lock, so a listener can replace itself through
            // SetRunningListener while it runs.
            listener = listener_;
        }
        if (listener) listener(this);
    }
}
