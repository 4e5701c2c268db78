/*
 * Plays the part of a sound card by collecting samples in memory. Starting the device attaches a
 * render source to the sink, and Pull, called directly or by the puller thread, has that source
 * append its samples. One mutex guards the source, the samples and both flags and stays held
 * during a render, so once Detach returns the sink no longer calls the source.
 */
#include "os/memory_sink.h"

#include <algorithm>
#include <chrono>

class MemorySinkDevice final : public AudioOutputDevice {
public:
    explicit MemorySinkDevice(std::shared_ptr<MemorySink> sink) : sink_(std::move(sink)) {}
    ~MemorySinkDevice() override { sink_->Detach(); }

    bool Start(AudioRenderSource* source) override { return sink_->Attach(source); }
    void Stop(bool) override { sink_->Detach(); }
    bool HasFailed() const override { return sink_->HasFailed(); }

private:
    std::shared_ptr<MemorySink> sink_;
};

MemorySink::MemorySink(uint32_t channels) : channels_(channels) {}

MemorySink::~MemorySink() {
    {
        // Set under the mutex, so the puller cannot test the flag, miss the change and then sleep
        // through the notification.
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    endSignal_.notify_all();
    if (puller_.joinable()) puller_.join();
}

std::unique_ptr<AudioOutputDevice> MemorySink::MakeDevice() {
    return std::make_unique<MemorySinkDevice>(shared_from_this());
}

bool MemorySink::Pull(uint32_t frames) {
    std::lock_guard lock(mutex_);
    if (source_ == nullptr || disconnected_) return false;
    const size_t start = samples_.size();
    // 480 frames of 2 channels add 960 samples. Growing may move the buffer, so the write position
    // is computed afterwards.
    samples_.resize(start + size_t{frames} * channels_);
    source_->Render(samples_.data() + start, frames);
    return true;
}

void MemorySink::PullContinuously(uint32_t framesPerPull, uint32_t pauseMs) {
    if (puller_.joinable()) return;
    puller_ = std::thread(&MemorySink::PullLoop, this, framesPerPull, std::max(pauseMs, 1u));
}

void MemorySink::PullLoop(uint32_t framesPerPull, uint32_t pauseMs) {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (endSignal_.wait_for(lock, std::chrono::milliseconds(pauseMs), [this] { return ending_; })) {
                return;
            }
        }
        // The wait's lock is released by now, because Pull takes the same non-recursive mutex.
        Pull(framesPerPull);
    }
}

std::vector<int16_t> MemorySink::Samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
}

bool MemorySink::IsStarted() const {
    std::lock_guard lock(mutex_);
    return source_ != nullptr;
}

void MemorySink::Disconnect() {
    std::lock_guard lock(mutex_);
    disconnected_ = true;
}

bool MemorySink::Attach(AudioRenderSource* source) {
    std::lock_guard lock(mutex_);
    if (disconnected_) return false;
    source_ = source;
    return true;
}

void MemorySink::Detach() {
    std::lock_guard lock(mutex_);
    source_ = nullptr;
}

bool MemorySink::HasFailed() const {
    std::lock_guard lock(mutex_);
    // Disconnect leaves source_ set, so a started device reports failure until it is detached.
    return disconnected_ && source_ != nullptr;
}
