/*
 * Plays a fixed block of samples to a capture callback from a thread of its own, chunk by chunk.
 * Open stores the callback, Start launches Run, and Stop or Close ends it through EndThread.
 * control_ puts these calls in order and is held during the join, so neither Run nor the callback
 * may take it: a callback must not call Open, Start, Stop or Close. mutex_ guards only the two
 * flags that Run, EndThread and WaitUntilDelivered share, and it is not held during the callback.
 */
#include "os/synthetic_capture.h"

#include <algorithm>

SyntheticCaptureDevice::SyntheticCaptureDevice(SyntheticCaptureSetup setup)
    : setup_(std::move(setup)), rate_(setup_.defaultRate), frames_(setup_.initialFrames) {}

SyntheticCaptureDevice::~SyntheticCaptureDevice() { Close(); }

int SyntheticCaptureDevice::DefaultInputDevice(int* device) {
    *device = 0;
    return 0;
}

int SyntheticCaptureDevice::SetSampleRate(double rate) {
    if (std::find(setup_.refusedRates.begin(), setup_.refusedRates.end(), rate) != setup_.refusedRates.end())
        return kCaptureRefused;
    rate_ = rate;
    return 0;
}

int SyntheticCaptureDevice::SampleRate(double* rate) {
    *rate = rate_;
    return 0;
}

int SyntheticCaptureDevice::BufferFrameRange(uint32_t* minimum, uint32_t* maximum) {
    *minimum = setup_.minimumFrames;
    *maximum = setup_.maximumFrames;
    return 0;
}

int SyntheticCaptureDevice::SetBufferFrameSize(uint32_t frames) {
    if (frames < setup_.minimumFrames || frames > setup_.maximumFrames) return kCaptureRefused;
    // BufferFrameRange still reports this maximum, so a caller can meet a device that refuses a
    // size from its own range.
    if (setup_.refuseMaximumFrames && frames == setup_.maximumFrames) return kCaptureRefused;
    frames_ = frames;
    return 0;
}

int SyntheticCaptureDevice::BufferFrameSize(uint32_t* frames) {
    *frames = frames_;
    return 0;
}

int SyntheticCaptureDevice::Open(uint32_t channels, uint32_t bitsPerSample, CaptureCallback callback,
                                 void* context) {
    // Close takes control_ itself, so it must run before the lock below. A refused Open therefore
    // leaves the device closed.
    Close();
    if (channels != 1 || (bitsPerSample != 8 && bitsPerSample != 16)) return kCaptureRefused;
    std::lock_guard control(control_);
    bits_ = bitsPerSample;
    callback_ = callback;
    context_ = context;
    open_ = true;
    return 0;
}

int SyntheticCaptureDevice::Start() {
    std::lock_guard control(control_);
    if (!open_) return kCaptureNotOpen;
    // A thread that has delivered everything stays joinable until Stop or Close, so Start does
    // nothing until then.
    if (thread_.joinable()) return 0;
    {
        std::lock_guard lock(mutex_);
        // Reset before the thread exists; a flag left from the last Stop would end the new run
        // after its first chunk.
        stopping_ = false;
        finished_ = false;
    }
    thread_ = std::thread([this] { Run(); });
    return 0;
}

int SyntheticCaptureDevice::Stop() {
    std::lock_guard control(control_);
    if (!open_) return kCaptureNotOpen;
    EndThread();
    return 0;
}

void SyntheticCaptureDevice::Close() {
    std::lock_guard control(control_);
    if (!open_) return;
    EndThread();
    open_ = false;
}

void SyntheticCaptureDevice::EndThread() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that the change cannot fall between a waiter's check and its
        // sleep, where the notification would be lost.
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

int SyntheticCaptureDevice::ListInputDevices(std::vector<InputDeviceEntry>* devices) {
    *devices = setup_.devices;
    return 0;
}

void SyntheticCaptureDevice::WaitUntilDelivered() {
    std::unique_lock lock(mutex_);
    // stopping_ stays set after a stop, so a later wait returns at once until the next Start.
    // Before the first Start the call blocks.
    changed_.wait(lock, [this] { return finished_ || stopping_; });
}

void SyntheticCaptureDevice::Run() {
    const size_t bytesPerFrame = bits_ / 8;
    // Goes on where the last run ended, also after a new Open; delivered_ is never set back.
    size_t offset = delivered_.load();
    for (size_t turn = 0; offset < setup_.samples.size(); ++turn) {
        const uint32_t chunkFrames = setup_.chunkFrames.empty() ? frames_
                                                                : setup_.chunkFrames[turn % setup_.chunkFrames.size()];
        // With 2500 bytes of 16-bit samples and chunks of 512 frames, the turns deliver 1024, 1024
        // and 452 bytes, the last being 226 frames.
        const size_t bytes = std::min(setup_.samples.size() - offset, size_t{chunkFrames} * bytesPerFrame);
        const auto frames = static_cast<uint32_t>(bytes / bytesPerFrame);
        // A chunk size of 0 or a left-over part of a frame ends the delivery as finished;
        // otherwise the loop would never advance.
        if (frames == 0) break;
        const auto began = std::chrono::steady_clock::now();
        callback_(setup_.samples.data() + offset, frames, context_);
        const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began);
        // Only this thread writes the value, so a separate load and store lose no update.
        longest_.store(std::max<int64_t>(longest_.load(), took.count()));
        offset += bytes;
        delivered_.store(offset);
        // At real-time pace 512 frames at 44100 Hz give 11609 microseconds, which come on top of
        // the callback's own time.
        const auto pause = setup_.realTimePace
                               ? std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::duration<double>(frames / rate_))
                               : setup_.pause;
        std::unique_lock lock(mutex_);
        // A stop cuts the pause short and leaves finished_ false; EndThread has already notified
        // the waiters.
        if (changed_.wait_for(lock, pause, [this] { return stopping_; })) return;
    }
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
}
