/*
 * Prepares the input device and links its real-time callback to the capture buffer.
 * CreateCaptureBuffer drives the set-up: it sets the rate, matches the device buffer to the
 * analysis frame, replaces the capture buffer and has ConfigureAU open the stream;
 * SetCaptureRunning then starts it. From there CaptureInputCallback appends each chunk and wakes
 * the capture thread, which drains the same buffer. The stream must be closed or stopped before
 * the buffer is released, because the callback holds no ownership of it.
 */
#include "audio/capture_device.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iterator>

#include "audio/capture_thread.h"
#include "audio/wave_format.h"
#include "document/shell_hooks.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "os/audio_capture.h"
#include "platform/messages.h"
#include "platform/text16.h"

AudioCaptureDevice* CaptureUnit = nullptr;
uint32_t CaptureBytesPerFrame = 0;
CaptureCarryRecord CaptureCarry;
std::atomic<uint8_t> CaptureStarted{0};
std::array<uint8_t, kCaptureFormatCount> CaptureFormatAvailable{};
std::unique_ptr<CaptureBuffer> ActiveCaptureBuffer;

namespace {

// Capacity of the capture buffer, in analysis blocks.
constexpr int32_t kCaptureBufferBlocks = 32;

// The callback's own view of ActiveCaptureBuffer, which keeps the ownership; being atomic, it can
// be read on the real-time thread without a mutex.
std::atomic<CaptureBuffer*> CallbackBuffer{nullptr};

}  // namespace

void ShowCaptureMessage(const char* identifier) {
    Text16 text[kText16Large];
    LoadMessageText(identifier, text, kText16Large);
    document::shellHooks().ShowMessageLater(text);
}

int BuildCaptureFormatTable() {
    for (int index = 0; index < kCaptureFormatCount; ++index) {
        PcmWaveFormat format;
        format.formatTag = 1;
        FillPcmWaveFormat(index, &format);
        // The table follows the numbering of FillPcmWaveFormat; a stereo entry or one at 48000 Hz
        // is marked 0.
        CaptureFormatAvailable[static_cast<size_t>(index)] = format.sampleRate != 48000 && format.channels < 2;
    }
    return 0;
}

int CurrentInputDevice(int* device) { return CaptureDevice().DefaultInputDevice(device); }

// Looks for an input device first, so a missing device gives that status instead of one from the
// rate change. The status is returned with or without report.
int SetSampleRate(double rate, bool report) {
    int device = 0;
    int status = CurrentInputDevice(&device);
    if (status != 0) {
        if (report) std::fprintf(stderr, "SetSampleRate - failed to get current input device. %i\n", status);
        return status;
    }
    status = CaptureDevice().SetSampleRate(rate);
    if (status != 0 && report) {
        if (status == kCaptureRefused)
            std::fprintf(stderr, "SetSampleRate - could not set sample rate - Unsupported format. %i\n", status);
        else
            std::fprintf(stderr, "SetSampleRate - could not set sample rate. %i\n", status);
    }
    return status;
}

int MatchFrameRateToFreqBlock(uint32_t bytesPerFrame) {
    const uint32_t bits = bytesPerFrame * 8;  // capture is mono
    const TrackRecord* track = TrackAt(-1);
    const auto frameLength = static_cast<uint32_t>(track != nullptr ? std::max(0, track->frameLength) : 0);
    // Done before the device is asked anything, so the carry fits the format even when a later
    // query fails. Without a track the frame length is 0: the alignment then passes bytes straight
    // through and no matching buffer size is computed.
    ResetCaptureCarry(CaptureCarry, bits, frameLength);
    AudioCaptureDevice& device = CaptureDevice();
    int index = 0;
    int status = device.DefaultInputDevice(&index);
    if (status != 0) {
        std::fprintf(stderr, "MatchFrameRateToFreqBlock - failed to get current input device %i\n", status);
        return status;
    }
    BufferFrameRange range;
    status = device.BufferFrameRange(&range.minimum, &range.maximum);
    if (status != 0) {
        std::fprintf(stderr,
                     "MatchFrameRateToFreqBlock - failed to get kAudioDevicePropertyBufferFrameSizeRange %i\n",
                     status);
        return status;
    }
    // Starts from the largest buffer. A refusal is only logged, because the size really in force
    // is read back next and the match works from that.
    status = device.SetBufferFrameSize(range.maximum);
    if (status != 0)
        std::fprintf(stderr, "MatchFrameRateToFreqBlock - failed to set kAudioDevicePropertyBufferFrameSize %i\n",
                     status);
    uint32_t inForce = 0;
    status = device.BufferFrameSize(&inForce);
    if (status != 0) return status;
    const auto matched = MatchedBufferFrameSize(bytesPerFrame, bits, frameLength, inForce, range);
    // No value is not a failure here: the device simply keeps the size in force.
    if (!matched) return 0;
    status = device.SetBufferFrameSize(*matched);
    if (status != 0)
        std::fprintf(stderr, "MatchFrameRateToFreqBlock - failed to set kAudioDevicePropertyBufferFrameSize %i\n",
                     status);
    return status;
}

int ConfigureAU(const PcmWaveFormat& format) {
    AudioCaptureDevice& device = CaptureDevice();
    int index = 0;
    int status = device.DefaultInputDevice(&index);
    if (status != 0) {
        std::fprintf(stderr, "ConfigureAU - failed to get current input device %i\n", status);
        return status;
    }
    // Recordings are mono: one interleaved channel, whatever the format asks.
    if (format.channels != 1) return kCaptureRefused;
    // Set before the stream opens, since the callback multiplies by it to turn frames into bytes.
    CaptureBytesPerFrame = format.bitsPerSample / 8u;
    CaptureStarted = 0;
    status = device.Open(1, format.bitsPerSample, &CaptureInputCallback, nullptr);
    if (status != 0) {
        std::fprintf(stderr, "ConfigureAU - Could not set current input device %i\n", status);
        return status;
    }
    // Set only after a successful open, so a non-null CaptureUnit means there is a stream to
    // start, stop or close.
    CaptureUnit = &device;
    return 0;
}

// Only the rate is asked of the device; the sample size is what ConfigureAU stored, so the stream
// must have been opened. At 44100 Hz and 2 bytes per frame the block is 2 bytes and the byte rate
// 88200. On failure format is left untouched.
bool GetCurrentCaptureFormat(PcmWaveFormat* format) {
    AudioCaptureDevice& device = CaptureDevice();
    if (CaptureUnit == nullptr) {
        std::fprintf(stderr, "GetCurrentCaptureFormat - failed to get hardware device format %i\n",
                     kCaptureNotOpen);
        ShowCaptureMessage("ER_WVcaptureformat");
        return false;
    }
    int index = 0;
    int status = device.DefaultInputDevice(&index);
    if (status != 0) {
        std::fprintf(stderr, "GetCurrentCaptureFormat - failed to get current input device %i\n", status);
        ShowCaptureMessage("ER_WVcapturedevice");
        return false;
    }
    double rate = 0;
    status = device.SampleRate(&rate);
    if (status != 0) {
        std::fprintf(stderr, "GetCurrentCaptureFormat - failed to get kAudioDevicePropertyNominalSampleRate %i\n",
                     status);
        ShowCaptureMessage("ER_WVcapturerate");
        return false;
    }
    format->formatTag = 1;
    format->channels = 1;
    format->bitsPerSample = static_cast<uint16_t>(CaptureBytesPerFrame * 8);
    format->sampleRate = static_cast<uint32_t>(rate);
    format->blockAlign = static_cast<uint16_t>(CaptureBytesPerFrame);
    format->byteRate = format->sampleRate * format->blockAlign;
    format->extraSize = 0;
    return true;
}

// A failing step ends the set-up with its status. Until the new buffer has been allocated, an
// earlier stream and its buffer stay in place.
int CreateCaptureBuffer(const PcmWaveFormat& format) {
    int status = SetSampleRate(format.sampleRate, true);
    if (status != 0) {
        std::fprintf(stderr, "CreateCaptureBuffer - failed to set sample rate %i\n", status);
        return status;
    }
    status = MatchFrameRateToFreqBlock(format.bitsPerSample / 8u * format.channels);
    if (status != 0) {
        std::fprintf(stderr, "CreateCaptureBuffer - failed to match frame rate to frequency block %i\n", status);
        return status;
    }
    // The stream is opened after the buffer exists, so its callback always
    // finds one.
    auto buffer = std::make_unique<CaptureBuffer>();
    // Analysis blocks of the recording's own format: the wave being read may
    // not be the recording yet.
    const int64_t capacity = int64_t{kCaptureBufferBlocks} * AnalysisBlockSamples() * (format.bitsPerSample / 8);
    // The size is checked before it is narrowed to 32 bits. Blocks of 1024 samples at 16 bits, for
    // example, need 32 x 1024 x 2 = 65536 bytes.
    if (capacity > INT32_MAX || !buffer->Init(static_cast<int32_t>(capacity))) {
        std::fprintf(stderr, "CreateCaptureBuffer - could not allocate audio buffer list %i\n", 1);
        return 1;
    }
    // Closes any earlier stream before the next line deletes the buffer its callback appends to.
    FreeCaptureBufferList();
    ActiveCaptureBuffer = std::move(buffer);
    CallbackBuffer = ActiveCaptureBuffer.get();
    status = ConfigureAU(format);
    if (status != 0) {
        std::fprintf(stderr, "CreateCaptureBuffer - failed to initialise AudioUnit %i\n", status);
        return status;
    }
    uint32_t frames = 0;
    status = CaptureDevice().BufferFrameSize(&frames);
    if (status != 0) {
        std::fprintf(stderr, "CreateCaptureBuffer - failed to get audio sample size %i\n", status);
        return status;
    }
    ResetCaptureCounters();
    return 0;
}

int SetCaptureRunning(bool on) {
    if (CaptureUnit == nullptr) return kCaptureNotOpen;
    const int status = on ? CaptureUnit->Start() : CaptureUnit->Stop();
    if (status != 0)
        std::fprintf(stderr, on ? "AudioOutputUnitStart() failed with error %i\n"
                                : "AudioOutputUnitStop() failed with error %i\n",
                     status);
    return status;
}

void FreeCaptureBufferList() {
    if (CaptureUnit == nullptr) return;
    CaptureUnit->Close();
    CaptureUnit = nullptr;
}

void ReleaseCaptureBuffer() {
    // Cleared before the buffer is deleted, so a callback that starts afterwards finds null and
    // returns.
    CallbackBuffer = nullptr;
    ActiveCaptureBuffer.reset();
}

void CaptureInputCallback(const uint8_t* samples, uint32_t frames, void*) {
    // Marked even when there is no buffer to append to: it tells that the device delivers, not
    // that bytes were kept.
    CaptureStarted.store(1, std::memory_order_relaxed);
    CaptureBuffer* buffer = CallbackBuffer.load(std::memory_order_acquire);
    if (buffer == nullptr) return;
    buffer->Append(samples, static_cast<int32_t>(frames * CaptureBytesPerFrame));
    WakeCaptureThread();
}

int enumerateRecordingDevices(RecordingDeviceList* list) {
    list->uids.clear();
    list->names.clear();
    std::vector<InputDeviceEntry> devices;
    const int status = CaptureDevice().ListInputDevices(&devices);
    if (status != 0) {
        std::fprintf(stderr, "enumerateRecordingDevices - failed to get kAudioHardwarePropertyDevices info %i",
                     status);
        return status;
    }
    for (const InputDeviceEntry& device : devices) {
        // The limit counts accepted devices; those without an input channel or a name are skipped
        // and take no place.
        if (list->uids.size() == kMaxRecordingDevices) break;
        if (device.inputChannels < 1) continue;
        if (device.name.empty()) {
            std::fprintf(stderr, "enumerateRecordingDevices - device name is broken");
            continue;
        }
        Text16 name[256];
        Text16FromUtf8(name, std::size(name), device.name);
        list->uids.push_back(device.hostApi + ":" + device.name);
        list->names.emplace_back(name);
    }
    return 0;
}
