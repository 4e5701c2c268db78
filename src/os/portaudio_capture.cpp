// The default input device through a PortAudio callback stream. PortAudio has
// no device-wide rate or buffer size: the chosen ones are kept here, checked
// against the device, and used when the stream is opened.

#include <portaudio.h>

#include "os/audio_capture.h"
#include "os/portaudio_session.h"

namespace {

constexpr uint32_t kDefaultBufferFrames = 1024;

// The mutex behind LockPortAudio is not recursive, so a method that holds it must not call another
// that takes it; the private helpers expect it held instead. The default device is looked up
// afresh by each call that needs it, while an open stream stays on the device it was opened with.
class PortAudioCaptureDevice final : public AudioCaptureDevice {
public:
    // The stream holds a pointer to this object for its callback, so it must be closed before the
    // fields go away.
    ~PortAudioCaptureDevice() override { Close(); }

    int DefaultInputDevice(int* device) override {
        auto lock = LockPortAudio();
        PaDeviceIndex index = paNoDevice;
        const int status = DefaultInput(&index);
        if (status == 0) *device = index;
        return status;
    }

    int SetSampleRate(double rate) override {
        auto lock = LockPortAudio();
        PaStreamParameters input;
        // The rate is probed with one 16-bit channel, whatever sample size Open is given later.
        int status = InputParameters(1, paInt16, &input);
        if (status != 0) return status;
        QuietSoundLibraries quiet;
        const PaError answer = Pa_IsFormatSupported(&input, nullptr, rate);
        // A negative answer is PortAudio's own error code and is passed on. A refused rate leaves
        // the earlier rate_ in force.
        if (answer != paFormatIsSupported) return answer < 0 ? answer : kCaptureRefused;
        rate_ = rate;
        return 0;
    }

    int SampleRate(double* rate) override {
        auto lock = LockPortAudio();
        PaDeviceIndex index = paNoDevice;
        // The device is looked up even when a rate was chosen, so without an input device this
        // fails and leaves *rate alone.
        const int status = DefaultInput(&index);
        if (status != 0) return status;
        *rate = rate_ > 0 ? rate_ : Pa_GetDeviceInfo(index)->defaultSampleRate;
        return 0;
    }

    int BufferFrameRange(uint32_t* minimum, uint32_t* maximum) override {
        int device = 0;
        // Only the status matters here: the range is fixed but is given out only when an input
        // device exists. DefaultInputDevice takes the lock itself, so it must not be held yet.
        const int status = DefaultInputDevice(&device);
        if (status != 0) return status;
        *minimum = kCaptureMinBufferFrames;
        *maximum = kCaptureMaxBufferFrames;
        return 0;
    }

    int SetBufferFrameSize(uint32_t frames) override {
        if (frames < kCaptureMinBufferFrames || frames > kCaptureMaxBufferFrames) return kCaptureRefused;
        // Read at the next Open; a stream already open keeps its size.
        frames_ = frames;
        return 0;
    }

    int BufferFrameSize(uint32_t* frames) override {
        *frames = frames_;
        return 0;
    }

    int Open(uint32_t channels, uint32_t bitsPerSample, CaptureCallback callback, void* context) override {
        // Runs before the lock is taken, since Close takes it too. It also comes before the format
        // check, so a refused format still ends the earlier stream.
        Close();
        if (channels != 1 || (bitsPerSample != 8 && bitsPerSample != 16)) return kCaptureRefused;
        auto lock = LockPortAudio();
        PaStreamParameters input;
        const int status = InputParameters(1, bitsPerSample == 8 ? paUInt8 : paInt16, &input);
        if (status != 0) return status;
        const double rate = rate_ > 0 ? rate_ : Pa_GetDeviceInfo(input.device)->defaultSampleRate;
        // Stored while no stream exists, because the stream's thread reads both fields without a
        // lock.
        callback_ = callback;
        context_ = context;
        QuietSoundLibraries quiet;
        const PaError answer = Pa_OpenStream(&stream_, &input, nullptr, rate, frames_, paNoFlag,
                                             &PortAudioCaptureDevice::Callback, this);
        if (answer != paNoError) {
            // Start, Stop and Close take a null stream_ to mean that nothing is open.
            stream_ = nullptr;
            return answer;
        }
        return 0;
    }

    int Start() override {
        auto lock = LockPortAudio();
        if (stream_ == nullptr) return kCaptureNotOpen;
        return Pa_StartStream(stream_);
    }

    int Stop() override {
        auto lock = LockPortAudio();
        if (stream_ == nullptr) return kCaptureNotOpen;
        // Waits for pending buffers to finish. The stream stays open, so Start can run it again.
        return Pa_StopStream(stream_);
    }

    void Close() override {
        auto lock = LockPortAudio();
        // Closing twice does nothing, so Open and the destructor need not check first.
        if (stream_ == nullptr) return;
        Pa_CloseStream(stream_);
        stream_ = nullptr;
    }

    int ListInputDevices(std::vector<InputDeviceEntry>* devices) override {
        // Cleared before anything can fail, so an error never leaves old entries behind.
        devices->clear();
        auto lock = LockPortAudio();
        std::string error;
        if (!StartPortAudio(&error)) return kCaptureNoDevice;
        const PaDeviceIndex count = Pa_GetDeviceCount();
        // A negative count is a PortAudio error code.
        if (count < 0) return count;
        for (PaDeviceIndex index = 0; index < count; ++index) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
            // Output-only devices are skipped, so a place in the list is not a PortAudio index:
            // with 0, 2 and 1 input channels, devices 1 and 2 become entries 0 and 1.
            if (info == nullptr || info->maxInputChannels < 1) continue;
            const PaHostApiInfo* host = Pa_GetHostApiInfo(info->hostApi);
            devices->push_back({host != nullptr && host->name != nullptr ? host->name : "",
                                info->name != nullptr ? info->name : "", info->maxInputChannels});
        }
        return 0;
    }

private:
    // The caller holds LockPortAudio.
    static int DefaultInput(PaDeviceIndex* index) {
        std::string error;
        if (!StartPortAudio(&error)) return kCaptureNoDevice;
        *index = Pa_GetDefaultInputDevice();
        // Checking the device info here lets the callers use Pa_GetDeviceInfo's result without a
        // null test, as long as they still hold the lock.
        if (*index == paNoDevice || Pa_GetDeviceInfo(*index) == nullptr) return kCaptureNoDevice;
        return 0;
    }

    // The caller holds LockPortAudio.
    static int InputParameters(int channels, PaSampleFormat sampleFormat, PaStreamParameters* input) {
        PaDeviceIndex index = paNoDevice;
        const int status = DefaultInput(&index);
        if (status != 0) return status;
        *input = PaStreamParameters{};
        // The struct was zeroed first, which leaves the host-specific pointer null, as PortAudio
        // requires when it is unused.
        input->device = index;
        input->channelCount = channels;
        input->sampleFormat = sampleFormat;
        // Capture is written to disk by its own thread behind a large ring:
        // the safer latency costs nothing.
        input->suggestedLatency = Pa_GetDeviceInfo(index)->defaultHighInputLatency;
        return 0;
    }

    // Real-time thread: hands the buffer on.
    static int Callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* device) {
        // The client's callback must not call this device's stream methods: Stop holds the lock
        // while it waits for this thread.
        auto* self = static_cast<PortAudioCaptureDevice*>(device);
        if (input != nullptr && self->callback_ != nullptr)
            self->callback_(static_cast<const uint8_t*>(input), static_cast<uint32_t>(frames), self->context_);
        return paContinue;
    }

    PaStream* stream_ = nullptr;
    double rate_ = 0;  // 0: the device's default
    uint32_t frames_ = kDefaultBufferFrames;
    CaptureCallback callback_ = nullptr;
    void* context_ = nullptr;
};

}  // namespace

std::unique_ptr<AudioCaptureDevice> MakePortAudioCaptureDevice() {
    return std::make_unique<PortAudioCaptureDevice>();
}
