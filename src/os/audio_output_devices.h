#pragma once
// Which device an output queue plays to: the default sound card through
// PortAudio, or the null device when there is none or it refuses the stream.
// Tests choose a memory sink (os/memory_sink.h) through the device factory.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/audio_output.h"

// Plays nothing, but takes samples at real-time pace on a timer thread, so
// that playback, its cursor and its end behave as with a sound card.
class NullOutputDevice final : public AudioOutputDevice {
public:
    explicit NullOutputDevice(const AudioStreamFormat& format);
    ~NullOutputDevice() override;

    bool Start(AudioRenderSource* source) override;
    void Stop(bool letOutputFinish) override;
    bool IsSilent() const override { return true; }

private:
    void Run(AudioRenderSource* source);

    const AudioStreamFormat format_;
    std::vector<int16_t> scratch_;
    std::mutex mutex_;
    std::condition_variable stopSignal_;
    bool stopping_ = false;  // guarded by mutex_
    std::thread thread_;
};

// What the device choice asks of the sound system; tests pass fakes.
class OutputDeviceProbe {
public:
    virtual ~OutputDeviceProbe() = default;
    virtual bool HasOutputDevice() = 0;
    virtual bool AcceptsFormat(const AudioStreamFormat& format) = 0;
    // The rate the default output device plays at by default (0: unknown).
    virtual double DefaultSampleRate() = 0;
    // The default output device opened for the format, or null with the
    // reason in *error.
    virtual std::unique_ptr<AudioOutputDevice> Open(const AudioStreamFormat& format,
                                                    std::string* error) = 0;
};

// The probe's default device for the format. A device that refuses the
// format's rate but takes its own default rate is opened at that rate, and
// format's rate becomes it: the caller renders at the rate the device plays.
// Otherwise the null device (format unchanged), and one line on standard
// error that says why.
std::unique_ptr<AudioOutputDevice> ChooseOutputDevice(AudioStreamFormat& format, OutputDeviceProbe& probe);

// Makes the device of each new queue; it may change the format's rate to
// the one the device plays at.
using OutputDeviceFactory = std::function<std::unique_ptr<AudioOutputDevice>(AudioStreamFormat& format)>;

// Replaces the factory for queues created from now on; an empty function
// restores the default (ChooseOutputDevice over PortAudio).
void SetOutputDeviceFactory(OutputDeviceFactory factory);

// A device for a new queue, from the factory (format as there).
std::unique_ptr<AudioOutputDevice> OpenOutputDevice(AudioStreamFormat& format);
