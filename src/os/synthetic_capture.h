#pragma once
// An input device for tests: it delivers the samples it was given, in the
// chunk sizes it was given, from its own thread, as a sound card's real-time
// thread would, and measures how long each callback took. Like a sound
// system, it takes start, stop and close from several threads one at a time.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "os/audio_capture.h"

struct SyntheticCaptureSetup {
    std::vector<uint8_t> samples;                // delivered once, in order (whole frames)
    std::vector<uint32_t> chunkFrames{512};      // chunk sizes, used in turn
    bool realTimePace = false;                   // each chunk takes its own duration
    std::chrono::microseconds pause{0};          // otherwise this pause after each chunk
    double defaultRate = 44100;
    std::vector<double> refusedRates;
    uint32_t minimumFrames = kCaptureMinBufferFrames;
    uint32_t maximumFrames = kCaptureMaxBufferFrames;
    bool refuseMaximumFrames = false;            // SetBufferFrameSize(maximum) fails
    uint32_t initialFrames = 1000;
    std::vector<InputDeviceEntry> devices{{"Synthetic", "Test input", 1}};
};

class SyntheticCaptureDevice final : public AudioCaptureDevice {
public:
    explicit SyntheticCaptureDevice(SyntheticCaptureSetup setup);
    ~SyntheticCaptureDevice() override;

    int DefaultInputDevice(int* device) override;
    int SetSampleRate(double rate) override;
    int SampleRate(double* rate) override;
    int BufferFrameRange(uint32_t* minimum, uint32_t* maximum) override;
    int SetBufferFrameSize(uint32_t frames) override;
    int BufferFrameSize(uint32_t* frames) override;
    int Open(uint32_t channels, uint32_t bitsPerSample, CaptureCallback callback, void* context) override;
    int Start() override;
    int Stop() override;
    void Close() override;
    int ListInputDevices(std::vector<InputDeviceEntry>* devices) override;

    // Blocks until every sample was delivered (or the stream stopped).
    void WaitUntilDelivered();
    size_t DeliveredBytes() const { return delivered_.load(); }
    std::chrono::nanoseconds LongestCallback() const { return std::chrono::nanoseconds(longest_.load()); }
    uint32_t OpenedBitsPerSample() const { return bits_; }

private:
    void Run();
    // Stops the delivering thread and waits for it; control_ is held.
    void EndThread();

    const SyntheticCaptureSetup setup_;
    double rate_;
    uint32_t frames_;
    uint32_t bits_ = 16;
    bool open_ = false;
    CaptureCallback callback_ = nullptr;
    void* context_ = nullptr;
    std::mutex control_;      // held by Open, Start, Stop and Close
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;   // guarded by mutex_
    bool finished_ = false;   // guarded by mutex_
    std::atomic<size_t> delivered_{0};
    std::atomic<int64_t> longest_{0};
};
