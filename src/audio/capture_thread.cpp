/*
 * Moves captured audio from the capture buffer into the raw wave file while a recording runs.
 * CaptureThreadMain sleeps on a semaphore that the input callback posts, and each pass of
 * WVRecordCapturedDataThread drains the buffer, aligns the bytes, updates the meter, checks the
 * free space and appends to the file. RecordedBytes ties the passes together: it gives the next
 * write position and the sizes in the header. Too little disk space or a failed append stops the
 * recording and queues a message.
 */
#include "audio/capture_thread.h"

#include <semaphore.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "audio/capture_device.h"
#include "audio/little_endian.h"
#include "audio/mm_file.h"
#include "audio/raw_audio_files.h"
#include "audio/engine_activity.h"
#include "audio/reading_state.h"
#include "audio/recording_control.h"
#include "audio/wave_riff_reader.h"
#include "document/shell_hooks.h"
#include "document/view_hooks.h"
#include "os/audio_capture.h"
#include "platform/clocks.h"
#include "platform/engine_locks.h"
#include "platform/file_ops.h"
#include "platform/folders.h"
#include "platform/locks.h"
#include "platform/messages.h"
#include "platform/tasks.h"

std::atomic<uint8_t> CaptureRunning{0};
std::array<int32_t, kInputLevelHistorySize> InputLevelHistory{};
const int32_t InputLevelScale = kInputLevelScale;
int32_t LastLoudInputTime = 0;
int32_t (*CaptureClock)() = &ClockCentiseconds;
std::optional<uint64_t> (*CaptureFreeSpace)(const Text16* path) = &FreeDiskSpace;

namespace {

// A WAVE file's sizes are 32-bit: the RIFF size (file length - 8) must fit.
constexpr uint64_t kLargestWaveFile = 0xFFFFFFFFull;
// A stop that comes without a wake is still seen this soon.
constexpr long kIdleWaitNanoseconds = 100'000'000;

// Dropped audio is told once per recording (the count goes to standard error
// when the thread ends).
bool DroppedAudioTold = false;

// The semaphore is made on first use, whichever thread comes first; static initialization runs
// sem_init once.
sem_t& CaptureWakeup() {
    static sem_t semaphore;
    static const bool made = sem_init(&semaphore, 0, 0) == 0;
    (void)made;
    return semaphore;
}

void WaitForCapturedData() {
    timespec until;
    // sem_timedwait takes an absolute CLOCK_REALTIME deadline, so a wait repeated after a signal
    // still ends at the same time. The nanoseconds must stay below one second: 950,000,000 +
    // 100,000,000 becomes one second more and 50,000,000.
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += kIdleWaitNanoseconds;
    if (until.tv_nsec >= 1'000'000'000) {
        until.tv_sec += 1;
        until.tv_nsec -= 1'000'000'000;
    }
    while (sem_timedwait(&CaptureWakeup(), &until) != 0 && errno == EINTR) {
    }
}

void ShowLocalizedLater(const char* identifier) {
    Text16 text[1024];
    LoadLocalizedString(nullptr, identifier, text, static_cast<int32_t>(std::size(text)));
    document::shellHooks().ShowMessageLater(text);
}

void StopRecordingWith(const char* identifier) {
    StopRecording();
    ShowLocalizedLater(identifier);
}

void TellDroppedAudio(const CaptureBuffer& buffer) {
    if (DroppedAudioTold || buffer.DroppedBytes() == 0) return;
    DroppedAudioTold = true;
    ShowLocalizedLater("ER_WVcapturedropped");
}

bool PatchLE32(CMmFile* file, int64_t offset, uint32_t value) {
    uint8_t bytes[4];
    StoreLE32(bytes, value);
    return MmSeek(file, offset, 0) == offset && MmWrite(file, bytes, 4) == 4;
}

struct WriteOutcome {
    int64_t accepted = 0;   // bytes the writes took
    bool flushed = false;   // and all of them reached the file
};

// A file that cannot be opened gives 0 accepted and not flushed. The close runs even when the
// flush failed, and both must succeed before the accepted bytes count as written.
WriteOutcome WriteAt(const Text16* path, int64_t offset, const std::vector<uint8_t>& bytes) {
    WriteOutcome outcome;
    CMmFile* file = MmOpenPath(path, nullptr, kMmWrite);
    if (file == nullptr) return outcome;
    if (MmSeek(file, offset, 0) == offset)
        outcome.accepted = std::max<int64_t>(0, MmWrite(file, bytes.data(), static_cast<int64_t>(bytes.size())));
    outcome.flushed = MmFlush(file, 0) == 0;
    outcome.flushed = MmClose(file, 0) == 0 && outcome.flushed;
    return outcome;
}

int64_t FileLength(const Text16* path) {
    struct stat status;
    return stat(ToPosixPath(path).c_str(), &status) == 0 ? status.st_size : 0;
}

// Sets the data, "fact" and RIFF sizes from RecordedBytes.
bool PatchHeader(const Text16* path, uint32_t dataOffset, int32_t factOffset, uint32_t bitsPerSample) {
    CMmFile* file = MmOpenPath(path, nullptr, kMmWrite);
    if (file == nullptr) return false;
    // The data size sits just before the data and the RIFF size at offset 4. With data at 44, 960
    // bytes recorded and 16 bits, they become 960 and 996; a fact chunk, when present, gets the
    // sample count, 480 for those bytes.
    bool patched = PatchLE32(file, int64_t{dataOffset} - 4, RecordedBytes) &&
                   (factOffset < 0 || PatchLE32(file, factOffset, RecordedBytes * 8 / std::max(1u, bitsPerSample))) &&
                   PatchLE32(file, 4, dataOffset + RecordedBytes - 8);
    patched = MmFlush(file, 0) == 0 && patched;
    return MmClose(file, 0) == 0 && patched;
}

enum class AppendResult { kAppended, kOpenFailed, kTooLong, kWriteFailed };

// Appends output to "fw" at data offset + RecordedBytes and patches the
// header to the bytes that reached the file. The caller holds AudioFileLock.
AppendResult AppendToRawAudioFile(const std::vector<uint8_t>& output, uint32_t bitsPerSample) {
    Text16 path[kPathCapacity];
    RawAudioFilePath(path, false);
    WaveRiffReader reader;
    if (path[0] == 0 || !BeginWaveFileUse(false) || OpenWaveRiff(&reader, path, 0) != 0) return AppendResult::kOpenFailed;
    const uint32_t dataOffset = reader.dataOffset;
    const int32_t factOffset = reader.factOffset;
    const uint32_t sampleRate = reader.format.sampleRate;
    CloseWaveRiff(&reader);
    // Checked before anything is written, so a chunk that would pass the limit leaves the file and
    // RecordedBytes unchanged.
    if (uint64_t{dataOffset} + RecordedBytes + output.size() > kLargestWaveFile) return AppendResult::kTooLong;

    const int64_t at = int64_t{dataOffset} + RecordedBytes;
    const int64_t wanted = static_cast<int64_t>(output.size());
    const WriteOutcome outcome = WriteAt(path, at, output);
    int64_t reached = outcome.accepted;
    // A buffered write that failed on its way out: the file's length tells.
    if (!outcome.flushed) reached = std::clamp<int64_t>(FileLength(path) - at, 0, reached);
    // Only whole sample frames that reached the disk are counted.
    const int64_t frameBytes = std::max(1u, bitsPerSample / 8);
    // Rounding down keeps the next write on a frame boundary: 501 bytes reached at 2 bytes per
    // frame count as 500.
    RecordedBytes += static_cast<uint32_t>(reached / frameBytes * frameBytes);
    if (bitsPerSample != 0 && sampleRate != 0)
        WaveDurationSeconds = static_cast<float>(static_cast<double>(RecordedBytes) * 8 / bitsPerSample / sampleRate);
    // Patched after a short write too, so the header matches the bytes that are counted.
    const bool patched = PatchHeader(path, dataOffset, factOffset, bitsPerSample);
    return patched && reached == wanted ? AppendResult::kAppended : AppendResult::kWriteFailed;
}

}  // namespace

void WakeCaptureThread() { sem_post(&CaptureWakeup()); }

// One pass: 0 when the chunk was written or is still too short to align, 1 when there was nothing
// to do or the recording has stopped. The static vectors keep their memory between passes, so only
// one thread at a time may run this.
int WVRecordCapturedDataThread() {
    static std::vector<uint8_t> drained;
    static std::vector<uint8_t> output;
    CaptureBuffer* buffer = ActiveCaptureBuffer.get();
    if (buffer == nullptr || CaptureBytesPerFrame == 0) return 1;
    // Whole frames only; a partial frame stays in the buffer for a later pass.
    const int32_t count = buffer->Count() / static_cast<int32_t>(CaptureBytesPerFrame) *
                          static_cast<int32_t>(CaptureBytesPerFrame);
    drained.resize(static_cast<size_t>(count));
    const int32_t moved = buffer->Drain(drained.data(), count);
    TellDroppedAudio(*buffer);
    // Checked after the drain, so bytes arriving while no recording is active are thrown away.
    // Left in the buffer, they would keep CaptureThreadMain looping without a wait.
    if (RecordingActive == 0) return 1;

    output.clear();
    AlignCapturedBytes(CaptureCarry, drained.data(), static_cast<size_t>(moved), output);
    if (output.empty()) return 0;
    const uint32_t bits = CaptureCarry.bitsPerSample;
    RecordInputLevel(InputLevelHistory, LastLoudInputTime, InputLevelOf(output.data(), output.size(), bits),
                     CaptureClock());
    document::viewHooks().RequestRedraw();

    Text16 shared[kPathCapacity];
    SharedFolderPath(shared, u"");
    const std::optional<uint64_t> freeBytes = CaptureFreeSpace(shared);
    // An unknown free space does not stop the recording. Otherwise there must be room for the
    // larger of this chunk and kCaptureMinimumFreeBytes; a chunk refused here is not written.
    if (freeBytes && *freeBytes < std::max<uint64_t>(output.size(), kCaptureMinimumFreeBytes)) {
        StopRecordingWith("ER_WVdiscsplow");
        return 1;
    }

    AppendResult result;
    {
        // Holds the lock for the append alone; the messages and StopRecording come after its
        // release.
        MutexHold hold(&AudioFileLock);
        result = AppendToRawAudioFile(output, bits);
    }
    switch (result) {
        case AppendResult::kAppended:
            break;
        case AppendResult::kOpenFailed:
            document::shellHooks().ShowMessageLater(
                u"Input Wave file could not be opened by WVRecordCapturedDataThread (1)");
            StopRecording();
            return 1;
        case AppendResult::kTooLong:
            StopRecordingWith("ER_WVcapturetoolong");
            return 1;
        case AppendResult::kWriteFailed:
            StopRecordingWith("ER_WVcapturewritefailed");
            return 1;
    }
    SignalWaveData();
    return 0;
}

void CaptureThreadMain() {
    WaitForCapturedData();
    do {
        CaptureBuffer* buffer = ActiveCaptureBuffer.get();
        const int32_t held = buffer == nullptr ? 0 : buffer->Count();
        // Waits only when less than one frame is held, so a backlog is written without pausing.
        // The maximum keeps the threshold at 1 byte while no frame size is set.
        if (held < static_cast<int32_t>(std::max(1u, CaptureBytesPerFrame))) WaitForCapturedData();
        else WVRecordCapturedDataThread();
    } while (CaptureRunning != 0);
    if (ActiveCaptureBuffer && ActiveCaptureBuffer->DroppedBytes() > 0)
        std::fprintf(stderr, "Audio capture: %llu bytes of recorded audio were dropped\n",
                     static_cast<unsigned long long>(ActiveCaptureBuffer->DroppedBytes()));
    ReleaseCaptureBuffer();
}

void ResetCaptureCounters() {
    // Only the bytes go; the format that MatchFrameRateToFreqBlock set stays in force for the
    // recording.
    CaptureCarry.bytes.clear();
    InputLevelHistory.fill(0);
    LastLoudInputTime = 0;
    DroppedAudioTold = false;
}

void ClearRecordingState() {
    // The stream closes first, so no callback can append to a buffer being deleted.
    FreeCaptureBufferList();
    ReleaseCaptureBuffer();
    CaptureRunning = 0;
    ResetCaptureCounters();
}

// Counts what the device layer lists, without the channel and name checks of
// enumerateRecordingDevices; a failed listing counts as 0.
int32_t InputDeviceCount() {
    std::vector<InputDeviceEntry> devices;
    if (CaptureDevice().ListInputDevices(&devices) != 0) return 0;
    return static_cast<int32_t>(std::min<size_t>(devices.size(), kMaxRecordingDevices));
}
