#pragma once
// The input side of the sound system: the default input device, its sample
// rate and buffer size, and a mono interleaved capture stream whose buffers
// reach a real-time callback. Backends: PortAudio, a synthetic source for
// tests (os/synthetic_capture.h), and none when there is no input device.
// Every call answers a status: 0 on success, otherwise the backend's error
// number (PortAudio's) or one of the negative statuses below.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr int kCaptureNoDevice = -1;        // no input device is present
constexpr int kCaptureRefused = -2;         // the device refuses the rate, size or format
constexpr int kCaptureNotOpen = -3;         // start or stop without an open stream

// Buffer sizes our layer offers, in frames, whatever the device.
constexpr uint32_t kCaptureMinBufferFrames = 256;
constexpr uint32_t kCaptureMaxBufferFrames = 8192;

// Runs on the device's real-time thread with every captured buffer: frames
// frames of interleaved samples (16-bit signed or 8-bit unsigned). It must not
// wait, allocate or log.
using CaptureCallback = void (*)(const uint8_t* samples, uint32_t frames, void* context);

struct InputDeviceEntry {
    std::string hostApi;  // the sound system the device belongs to
    std::string name;
    int inputChannels = 0;
};

class AudioCaptureDevice {
public:
    virtual ~AudioCaptureDevice() = default;

    // The default input device's number.
    virtual int DefaultInputDevice(int* device) = 0;
    // The rate the next stream captures at; refused when the device cannot.
    virtual int SetSampleRate(double rate) = 0;
    virtual int SampleRate(double* rate) = 0;
    // The buffer sizes the device allows (frames).
    virtual int BufferFrameRange(uint32_t* minimum, uint32_t* maximum) = 0;
    virtual int SetBufferFrameSize(uint32_t frames) = 0;
    virtual int BufferFrameSize(uint32_t* frames) = 0;
    // Opens the capture stream at the rate and buffer size in force; only
    // mono is accepted, in 8 or 16 bits. A stream already open is closed.
    virtual int Open(uint32_t channels, uint32_t bitsPerSample, CaptureCallback callback, void* context) = 0;
    virtual int Start() = 0;
    virtual int Stop() = 0;
    virtual void Close() = 0;
    // Every device with at least one input channel.
    virtual int ListInputDevices(std::vector<InputDeviceEntry>* devices) = 0;
};

// The device that answers kCaptureNoDevice to everything.
std::unique_ptr<AudioCaptureDevice> MakeNoCaptureDevice();

// The default device over PortAudio.
std::unique_ptr<AudioCaptureDevice> MakePortAudioCaptureDevice();

// The device recordings capture from: PortAudio's unless replaced. Main
// thread only; a replaced device must outlive its use.
AudioCaptureDevice& CaptureDevice();
// Replaces it (tests pass the synthetic source); null restores PortAudio's.
void SetCaptureDevice(std::unique_ptr<AudioCaptureDevice> device);
