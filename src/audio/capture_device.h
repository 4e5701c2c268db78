#pragma once
// Sets up the input device for a recording: the sample rate, a buffer size
// that holds whole analysis frames, the mono capture stream whose buffers go
// into the capture buffer, and the table of capture formats that can be
// recorded. Statuses are the input layer's (os/audio_capture.h): 0 on success.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/capture_alignment.h"
#include "audio/capture_buffer.h"
#include "document/pcm_wave_format.h"

class AudioCaptureDevice;

constexpr int kCaptureFormatCount = 20;

// The device whose stream was opened for the current recording; null before.
extern AudioCaptureDevice* CaptureUnit;
extern uint32_t CaptureBytesPerFrame;
extern CaptureCarryRecord CaptureCarry;
// Set by the first captured buffer after each set-up.
extern std::atomic<uint8_t> CaptureStarted;
// 1 for each format index of FillPcmWaveFormat that can be recorded.
extern std::array<uint8_t, kCaptureFormatCount> CaptureFormatAvailable;
// What the input callback appends to and the capture thread drains. The
// pointer changes only while no stream runs.
extern std::unique_ptr<CaptureBuffer> ActiveCaptureBuffer;

// Shows the localized message about the input device on the main thread at
// its next turn; any thread may call it. The sound system's own report
// goes to standard error beside it.
void ShowCaptureMessage(const char* identifier);

// Mono formats at rates other than 48000 Hz can be recorded. Returns 0.
int BuildCaptureFormatTable();

int CurrentInputDevice(int* device);
// With report, failures are printed to standard error.
int SetSampleRate(double rate, bool report);
// Sizes the carry and asks the device for a buffer of whole analysis frames.
int MatchFrameRateToFreqBlock(uint32_t bytesPerFrame);
// Opens the capture stream in the format (mono only).
int ConfigureAU(const PcmWaveFormat& format);
// The format the device captures in; false (after telling the user) when the
// device cannot say.
bool GetCurrentCaptureFormat(PcmWaveFormat* format);
// The whole set-up for one recording: 0, or a failing status.
int CreateCaptureBuffer(const PcmWaveFormat& format);
// Starts (on) or stops the capture stream.
int SetCaptureRunning(bool on);
// Closes the capture stream.
void FreeCaptureBufferList();
// Deletes the capture buffer; the stream must be closed or stopped.
void ReleaseCaptureBuffer();

// Real-time thread: appends the buffer to the capture buffer and wakes the
// capture thread. Never waits, allocates or logs.
void CaptureInputCallback(const uint8_t* samples, uint32_t frames, void* context);

struct RecordingDeviceList {
    std::vector<std::string> uids;   // host API name + device name
    std::vector<std::u16string> names;
};
constexpr size_t kMaxRecordingDevices = 256;
// Every input device with a channel, at most 256; nothing calls it yet.
int enumerateRecordingDevices(RecordingDeviceList* list);
