#include "os/portaudio_output.h"

#include <portaudio.h>

#include "os/portaudio_session.h"

namespace {

// The default output device, or paNoDevice when there is none or PortAudio
// cannot start. The caller holds LockPortAudio.
PaDeviceIndex DefaultOutputDevice() {
    std::string error;
    if (!StartPortAudio(&error)) return paNoDevice;
    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    return device != paNoDevice && Pa_GetDeviceInfo(device) != nullptr ? device : paNoDevice;
}

// The default output device's parameters for a 16-bit interleaved stream;
// false when there is no such device. The caller holds LockPortAudio.
bool DefaultOutputParameters(const AudioStreamFormat& format, PaStreamParameters* parameters) {
    const PaDeviceIndex device = DefaultOutputDevice();
    if (device == paNoDevice) return false;
    *parameters = PaStreamParameters{};
    parameters->device = device;
    parameters->channelCount = static_cast<int>(format.channels);
    parameters->sampleFormat = paInt16;
    // The queue keeps about an eighth of a second queued anyway, so the
    // safer of the device's two latencies costs nothing.
    parameters->suggestedLatency = Pa_GetDeviceInfo(device)->defaultHighOutputLatency;
    return true;
}

class PortAudioOutputDevice final : public AudioOutputDevice {
public:
    // The stream opened on the device; null with the reason in *error. The
    // caller holds LockPortAudio.
    static std::unique_ptr<AudioOutputDevice> Open(const PaStreamParameters& parameters,
                                                   double sampleRate, std::string* error) {
        std::unique_ptr<PortAudioOutputDevice> device(new PortAudioOutputDevice);
        QuietSoundLibraries quiet;
        const PaError status =
            Pa_OpenStream(&device->stream_, nullptr, &parameters, sampleRate, paFramesPerBufferUnspecified,
                          paNoFlag, &PortAudioOutputDevice::Callback, device.get());
        if (status != paNoError) {
            device->stream_ = nullptr;
            *error = Pa_GetErrorText(status);
            return nullptr;
        }
        return device;
    }

    ~PortAudioOutputDevice() override {
        if (stream_ == nullptr) return;
        auto lock = LockPortAudio();
        Pa_CloseStream(stream_);
    }

    bool Start(AudioRenderSource* source) override {
        auto lock = LockPortAudio();
        source_ = source;  // the stream's thread starts after this
        started_ = Pa_StartStream(stream_) == paNoError;
        return started_;
    }

    void Stop(bool letOutputFinish) override {
        auto lock = LockPortAudio();
        if (letOutputFinish) Pa_StopStream(stream_);
        else Pa_AbortStream(stream_);
        started_ = false;
    }

    bool HasFailed() const override {
        auto lock = LockPortAudio();
        return started_ && Pa_IsStreamActive(stream_) != 1;
    }

private:
    PortAudioOutputDevice() = default;

    // Real-time thread: hands the device's period to the queue.
    static int Callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* device) {
        static_cast<PortAudioOutputDevice*>(device)->source_->Render(static_cast<int16_t*>(output),
                                                                     static_cast<uint32_t>(frames));
        return paContinue;
    }

    PaStream* stream_ = nullptr;
    AudioRenderSource* source_ = nullptr;
    bool started_ = false;  // guarded by LockPortAudio
};

class PortAudioProbe final : public OutputDeviceProbe {
public:
    bool HasOutputDevice() override {
        auto lock = LockPortAudio();
        return DefaultOutputDevice() != paNoDevice;
    }

    bool AcceptsFormat(const AudioStreamFormat& format) override {
        auto lock = LockPortAudio();
        PaStreamParameters parameters;
        if (!DefaultOutputParameters(format, &parameters)) return false;
        QuietSoundLibraries quiet;
        return Pa_IsFormatSupported(nullptr, &parameters, format.sampleRate) == paFormatIsSupported;
    }

    double DefaultSampleRate() override {
        auto lock = LockPortAudio();
        const PaDeviceIndex device = DefaultOutputDevice();
        return device != paNoDevice ? Pa_GetDeviceInfo(device)->defaultSampleRate : 0.0;
    }

    std::unique_ptr<AudioOutputDevice> Open(const AudioStreamFormat& format, std::string* error) override {
        auto lock = LockPortAudio();
        PaStreamParameters parameters;
        if (!DefaultOutputParameters(format, &parameters)) {
            *error = "no default output device";
            return nullptr;
        }
        return PortAudioOutputDevice::Open(parameters, format.sampleRate, error);
    }
};

}  // namespace

OutputDeviceProbe& PortAudioOutputProbe() {
    static PortAudioProbe probe;
    return probe;
}
