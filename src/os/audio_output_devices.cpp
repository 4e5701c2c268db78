/*
 * Decides where a new queue's samples go: to the default sound card if it takes the stream,
 * otherwise to a device that pulls samples at playing speed and discards them. OpenOutputDevice
 * asks the installed factory, or ChooseOutputDevice when there is none, and either may change the
 * caller's format to the rate the device plays. The null device has its own thread, which renders
 * the difference between the frames due by the clock and those already taken, until Stop signals
 * and joins it.
 */
#include "os/audio_output_devices.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "os/portaudio_output.h"

namespace {

constexpr auto kNullDeviceTick = std::chrono::milliseconds(10);
constexpr double kNullDeviceChunkSeconds = 0.02;
// A null device that fell further behind than this (a stalled machine)
// skips the backlog instead of taking it in one burst.
constexpr double kNullDeviceMaxLagSeconds = 1.0;

std::mutex factoryMutex;
OutputDeviceFactory deviceFactory;  // guarded by factoryMutex; empty: the default

}  // namespace

// Holds one chunk: 44100 Hz in stereo gives 882 frames, or 1764 samples. The minimum of one frame
// matters because Run's inner loop would never end with an empty chunk.
NullOutputDevice::NullOutputDevice(const AudioStreamFormat& format)
    : format_(format),
      scratch_(static_cast<size_t>(std::max(1.0, std::ceil(format.sampleRate * kNullDeviceChunkSeconds))) *
               format.channels) {}

NullOutputDevice::~NullOutputDevice() { Stop(false); }

bool NullOutputDevice::Start(AudioRenderSource* source) {
    // Assigning to a std::thread that is still joinable ends the program, so an earlier run is
    // joined first. After that no other thread reads stopping_, and it can be reset without the
    // lock.
    Stop(false);
    stopping_ = false;
    try {
        thread_ = std::thread(&NullOutputDevice::Run, this, source);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void NullOutputDevice::Stop(bool) {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that Run cannot miss the signal between testing the flag and
        // going to sleep.
        stopping_ = true;
    }
    stopSignal_.notify_all();
    // The queue calls Stop with its own mutex held, so this join depends on Render taking no lock.
    if (thread_.joinable()) thread_.join();
}

void NullOutputDevice::Run(AudioRenderSource* source) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const auto chunkFrames = static_cast<uint32_t>(scratch_.size() / format_.channels);
    const auto maxLagFrames = static_cast<uint64_t>(format_.sampleRate * kNullDeviceMaxLagSeconds);
    uint64_t taken = 0;
    std::unique_lock lock(mutex_);
    // The wait releases the mutex, but rendering holds it, so Stop takes effect between bursts. A
    // timeout with the flag unset is the normal tick.
    while (!stopSignal_.wait_for(lock, kNullDeviceTick, [this] { return stopping_; })) {
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        // Counted from the start time rather than per tick, so late wake-ups do not add up. At
        // 48000 Hz, 480 frames are due after 10 ms; if the next wake comes at 25 ms, 1200 are due
        // and 720 get rendered.
        const auto due = static_cast<uint64_t>(elapsed.count() * format_.sampleRate);
        // After a 3 s stall from the start at 48000 Hz, 144000 frames are due; taken jumps to
        // 96000 and only the last 48000 are rendered.
        if (due > taken + maxLagFrames) taken = due - maxLagFrames;
        while (taken < due) {
            const auto frames = static_cast<uint32_t>(std::min<uint64_t>(chunkFrames, due - taken));
            source->Render(scratch_.data(), frames);
            taken += frames;
        }
    }
}

std::unique_ptr<AudioOutputDevice> ChooseOutputDevice(AudioStreamFormat& format, OutputDeviceProbe& probe) {
    std::string reason;
    AudioStreamFormat played = format;
    if (!probe.HasOutputDevice()) {
        reason = "there is no audio output device";
    } else {
        if (!probe.AcceptsFormat(played)) {
            // Many cards take only their own rates: the renderer can
            // synthesise at any of them.
            played.sampleRate = probe.DefaultSampleRate();
        }
        // Only a changed rate is checked again. The range test is negated as a whole so that NaN
        // fails it too, as does 0 for an unknown rate.
        if (played.sampleRate != format.sampleRate &&
            (!(played.sampleRate >= 1 && played.sampleRate <= kMaxOutputSampleRate) || !probe.AcceptsFormat(played))) {
            char text[128];
            std::snprintf(text, sizeof text, "the audio output device refuses %g Hz with %u channels",
                          format.sampleRate, format.channels);
            reason = text;
        } else {
            std::string error;
            if (auto device = probe.Open(played, &error)) {
                // Written back only once the device is open, so after a failure the null device
                // still gets the rate asked for.
                format = played;
                return device;
            }
            reason = "the audio output device could not be opened (" + error + ")";
        }
    }
    std::fprintf(stderr, "Audio output: %s; playing to the null device.\n", reason.c_str());
    return std::make_unique<NullOutputDevice>(format);
}

void SetOutputDeviceFactory(OutputDeviceFactory factory) {
    std::lock_guard lock(factoryMutex);
    deviceFactory = std::move(factory);
}

std::unique_ptr<AudioOutputDevice> OpenOutputDevice(AudioStreamFormat& format) {
    OutputDeviceFactory factory;
    {
        std::lock_guard lock(factoryMutex);
        // Copied so that the factory runs without the lock and may itself call
        // SetOutputDeviceFactory.
        factory = deviceFactory;
    }
    if (factory) return factory(format);
    return ChooseOutputDevice(format, PortAudioOutputProbe());
}
