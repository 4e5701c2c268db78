#pragma once
// An output device for tests, so that playback is tested without a sound
// card: it plays when the test asks (Pull) or on a thread of its own at a
// pace the test sets, keeps every sample it played, and can go away like an
// unplugged sound card. Make it with std::make_shared.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "os/audio_output.h"

class MemorySink : public std::enable_shared_from_this<MemorySink> {
public:
    explicit MemorySink(uint32_t channels);
    ~MemorySink();
    MemorySink(const MemorySink&) = delete;
    MemorySink& operator=(const MemorySink&) = delete;

    // A device that plays into this sink, for a queue to take over.
    std::unique_ptr<AudioOutputDevice> MakeDevice();

    // Plays `frames` frames now, as a device period would. False, and nothing
    // played, unless a queue has the sink's device started.
    bool Pull(uint32_t frames);

    // From now on a thread of the sink pulls framesPerPull frames every
    // pauseMs milliseconds (at least 1) while the device is started. A pace
    // faster than the fill provokes underruns.
    void PullContinuously(uint32_t framesPerPull, uint32_t pauseMs);

    // Every sample played so far, interleaved.
    std::vector<int16_t> Samples() const;
    bool IsStarted() const;

    // Stops playing as an unplugged sound card does: the device then reports
    // that it failed, and does not start again.
    void Disconnect();

private:
    friend class MemorySinkDevice;
    bool Attach(AudioRenderSource* source);
    void Detach();
    bool HasFailed() const;
    void PullLoop(uint32_t framesPerPull, uint32_t pauseMs);

    const uint32_t channels_;
    mutable std::mutex mutex_;  // held while the source renders
    AudioRenderSource* source_ = nullptr;
    std::vector<int16_t> samples_;
    bool disconnected_ = false;
    bool ending_ = false;
    std::condition_variable endSignal_;
    std::thread puller_;
};
