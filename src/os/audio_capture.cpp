/*
 * Owns the single installed capture device and creates the PortAudio one on first request. It also
 * supplies a device that stands for having no input hardware.
 */
#include "os/audio_capture.h"

namespace {

class NoCaptureDevice final : public AudioCaptureDevice {
public:
    // Output parameters stay unwritten, so the status must be tested before they are read.
    int DefaultInputDevice(int*) override { return kCaptureNoDevice; }
    int SetSampleRate(double) override { return kCaptureNoDevice; }
    int SampleRate(double*) override { return kCaptureNoDevice; }
    int BufferFrameRange(uint32_t*, uint32_t*) override { return kCaptureNoDevice; }
    int SetBufferFrameSize(uint32_t) override { return kCaptureNoDevice; }
    int BufferFrameSize(uint32_t*) override { return kCaptureNoDevice; }
    int Open(uint32_t, uint32_t, CaptureCallback, void*) override { return kCaptureNoDevice; }
    int Start() override { return kCaptureNoDevice; }
    int Stop() override { return kCaptureNoDevice; }
    void Close() override {}
    // An empty list counts as success; clearing removes entries left from an earlier call.
    int ListInputDevices(std::vector<InputDeviceEntry>* devices) override {
        devices->clear();
        return 0;
    }
};

std::unique_ptr<AudioCaptureDevice>& InstalledDevice() {
    static std::unique_ptr<AudioCaptureDevice> device;
    return device;
}

}  // namespace

std::unique_ptr<AudioCaptureDevice> MakeNoCaptureDevice() { return std::make_unique<NoCaptureDevice>(); }

AudioCaptureDevice& CaptureDevice() {
    auto& device = InstalledDevice();
    if (!device) device = MakePortAudioCaptureDevice();
    return *device;
}

// The previous device is destroyed here, so references obtained from CaptureDevice before must no
// longer be used.
void SetCaptureDevice(std::unique_ptr<AudioCaptureDevice> device) { InstalledDevice() = std::move(device); }
