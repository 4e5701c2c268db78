#include "audio/channel_reading.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "audio/current_wave_format.h"
#include "audio/engine_activity.h"
#include "audio/engine_hooks.h"
#include "audio/little_endian.h"
#include "audio/mm_file.h"
#include "audio/notes_hooks.h"
#include "audio/reading_state.h"
#include "audio/wave_riff_reader.h"
#include "document/shell_hooks.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "document/view_hooks.h"
#include "platform/clocks.h"
#include "platform/engine_locks.h"
#include "platform/memory.h"
#include "platform/tasks.h"

ChannelSampleBuffersRecord ChannelSampleBuffers;
uint32_t ConsumedBytes = 0;
uint32_t BlockBytesRead = 0;

namespace {

const Text16 kSectionsOpenFailed1[] =
    u"Input Wave file could not be opened by WVOpenFullWaveFileInConcurrentSections (1)";
const Text16 kSectionsOpenFailed2[] =
    u"Input Wave file could not be opened by WVOpenFullWaveFileInConcurrentSections (2)";
const Text16 kGrowingOpenFailed1[] = u"Input Wave file could not be opened by WVOpenWaveFileDataThread (1)";
const Text16 kGrowingOpenFailed2[] = u"Input Wave file could not be opened by WVOpenWaveFileDataThread (2)";
const Text16 kNegativeExcess[] = u"excessBytes is negative in wavoriaWaveformData() - data may be corrupted.";
const Text16 kNegativeSamples[] = u"Negative sample number";

// The note images are dropped this often while a file is read, so that the
// notes found so far are drawn.
constexpr uint32_t kImageRefreshMs = 1999;

// The reading loops run on the wave-data task, where a message box would show
// nothing: the shell shows it on the main thread.
void ShowReadMessage(const Text16* text) { document::shellHooks().ShowMessageLater(text); }

// The layout of the wave's samples, from the current wave format.
struct SampleShape {
    uint32_t channels = 0;
    uint32_t bytesPerSample = 0;
    uint32_t FrameBytes() const { return channels * bytesPerSample; }
};

bool CurrentSampleShape(SampleShape* shape) {
    const PcmWaveFormat& format = *CurrentWaveFormat();
    if (format.channels == 0 || format.channels > kMaxReadChannels) return false;
    if (format.bitsPerSample != 8 && format.bitsPerSample != 16) return false;
    shape->channels = format.channels;
    shape->bytesPerSample = format.bitsPerSample / 8u;
    return true;
}

// The analysis block of the current track in samples per channel: its own
// frames, and one step of margin on each side in the buffers.
struct BlockGeometry {
    int64_t frameLength = 0;
    int64_t stepSamples = 0;
    int64_t blockSamples = 0;
    int64_t BufferSamples() const { return 2 * stepSamples + blockSamples; }
};

bool CurrentBlockGeometry(BlockGeometry* geometry) {
    const TrackRecord* track = TrackAt(-1);
    geometry->frameLength = track != nullptr ? track->frameLength : 0;
    geometry->stepSamples = AnalysisStepSamples();
    geometry->blockSamples = AnalysisBlockSamples();
    return geometry->frameLength > 0 && geometry->stepSamples >= 0 && geometry->blockSamples > 0;
}

void FillSilence(uint8_t* bytes, size_t count, uint32_t bytesPerSample) {
    std::memset(bytes, bytesPerSample == 1 ? 128 : 0, count);
}

uint8_t* SlotBytes(int slot, uint32_t bytesPerSample) {
    if (bytesPerSample == 1) return ChannelSampleBuffers.samples8[slot];
    return reinterpret_cast<uint8_t*>(ChannelSampleBuffers.samples16[slot]);
}

// Grows the slot's buffer of the wave's sample size to at least `bytes`,
// keeping its contents; false when memory ran out (the buffer stays).
bool GrowSlot(int slot, uint32_t bytesPerSample, size_t bytes) {
    void* block = SlotBytes(slot, bytesPerSample);
    if (block != nullptr && MemGetSize(MemGetDefaultZone(), 0, block) >= bytes) return true;
    void* grown = MemResize(MemGetDefaultZone(), 0, block, bytes);
    if (grown == nullptr) return false;
    if (bytesPerSample == 1) {
        ChannelSampleBuffers.samples8[slot] = static_cast<uint8_t*>(grown);
    } else {
        ChannelSampleBuffers.samples16[slot] = static_cast<int16_t*>(grown);
    }
    return true;
}

int SlotsInUse() {
    return static_cast<int>(std::min<uint32_t>(ChannelSampleBuffers.channelBufferCount, kChannelSlots));
}

bool GrowSlotsInUse(uint32_t bytesPerSample, size_t bytes) {
    for (int slot = 0; slot < SlotsInUse(); ++slot) {
        if (!GrowSlot(slot, bytesPerSample, bytes)) return false;
    }
    return true;
}

// The interleaved frames of the last slot-0 read; frames the file did not
// deliver are silence.
std::vector<uint8_t> frameScratch;
uint32_t scratchFrames = 0;

bool ReadFramesIntoScratch(CMmFile* file, uint32_t frames, const SampleShape& shape) {
    const size_t bytes = static_cast<size_t>(frames) * shape.FrameBytes();
    try {
        frameScratch.resize(bytes);
    } catch (const std::bad_alloc&) {
        scratchFrames = 0;
        return false;
    }
    scratchFrames = frames;
    const int64_t got = bytes == 0 ? 0 : MmRead(file, frameScratch.data(), static_cast<int64_t>(bytes));
    const size_t whole = static_cast<size_t>(std::max<int64_t>(got, 0)) / shape.FrameBytes() * shape.FrameBytes();
    FillSilence(frameScratch.data() + whole, bytes - whole, shape.bytesPerSample);
    return true;
}

int32_t ScratchSample(uint32_t frame, uint32_t channel, const SampleShape& shape) {
    const uint8_t* sample = frameScratch.data() + (static_cast<size_t>(frame) * shape.channels + channel) *
                                                      shape.bytesPerSample;
    if (shape.bytesPerSample == 1) return *sample;
    return static_cast<int16_t>(LoadLE16(sample));
}

int32_t MixFrame(uint32_t frame, const SampleShape& shape) {
    int32_t sum = 0;
    for (uint32_t channel = 0; channel < shape.channels; ++channel) sum += ScratchSample(frame, channel, shape);
    // A 16-bit mean of two that ends in one half goes to the integer farther
    // from zero.
    if (shape.bytesPerSample == 2 && shape.channels == 2) sum += sum >= 0 ? 1 : -1;
    return sum / static_cast<int32_t>(shape.channels);
}

void StoreSample(void* destination, uint32_t index, int32_t value, const SampleShape& shape) {
    if (shape.bytesPerSample == 1) {
        static_cast<uint8_t*>(destination)[index] = static_cast<uint8_t>(value);
    } else {
        static_cast<int16_t*>(destination)[index] = static_cast<int16_t>(value);
    }
}

// The first frame of the Rip options' time range, or its end, at a time in
// seconds, limited to the frames held.
int64_t FrameAtSeconds(float seconds, uint32_t rate, uint32_t frameCount) {
    const double frame = std::trunc(static_cast<double>(seconds) * rate + 0.5);
    return frame < frameCount ? static_cast<int64_t>(frame) : frameCount;
}

struct FrameRange {
    int64_t first = 0;
    int64_t end = 0;
};

FrameRange RipOptionsRange(uint32_t frameCount, uint32_t rate) {
    FrameRange range{0, frameCount};
    if (RipRangeStartSeconds > 0.0f) range.first = FrameAtSeconds(RipRangeStartSeconds, rate, frameCount);
    if (RipRangeEndSeconds >= 0.0f) range.end = FrameAtSeconds(RipRangeEndSeconds, rate, frameCount);
    // An end at or before the start would make the frame count negative:
    // such a range reads on to the end of the file.
    if (range.end <= range.first) range.end = frameCount;
    return range;
}

// The frames WaveDataPath holds; false when it cannot be opened.
bool FramesInWaveData(uint32_t* frames) {
    MutexHold hold(&AudioFileLock);
    WaveRiffReader reader;
    if (OpenWaveRiff(&reader, WaveDataPath, 0) != 0) return false;
    *frames = WaveFramesHeld(reader);
    return true;
}

// Loads the samples f .. e of every slot in use into the buffers: the
// frames before the file's start and after the range's end are silence.
bool LoadSectionBlock(CMmFile* file, uint32_t dataOffset, int64_t f, const FrameRange& range,
                      const SampleShape& shape, const BlockGeometry& geometry) {
    const int64_t length = geometry.BufferSamples();
    const int64_t lead = std::clamp<int64_t>(-f, 0, length);
    const int64_t count = std::clamp<int64_t>(std::min(f + length, range.end) - std::max<int64_t>(f, 0), 0,
                                              length - lead);
    for (int slot = 0; slot < SlotsInUse(); ++slot) {
        MmFlush(file, kMmEmptyBuffer);
        MmSeek(file, dataOffset + static_cast<int64_t>(shape.FrameBytes()) * std::max<int64_t>(f, 0), 0);
        uint8_t* buffer = SlotBytes(slot, shape.bytesPerSample);
        FillSilence(buffer, static_cast<size_t>(length) * shape.bytesPerSample, shape.bytesPerSample);
        if (!ReadChannelSamples(file, buffer + lead * shape.bytesPerSample,
                                static_cast<uint32_t>(count * shape.bytesPerSample), slot)) {
            return false;
        }
    }
    return true;
}

enum class BlockRead { Posted, PastEnd, Failed };

BlockRead ReadSectionBlock(uint32_t section, int32_t block, const FrameRange& range, uint32_t frameCount,
                           const SampleShape& shape, const BlockGeometry& geometry) {
    const int64_t f = block * geometry.blockSamples - geometry.stepSamples + range.first;
    {
        MutexHold hold(&AudioFileLock);
        WaveRiffReader reader;
        if (OpenWaveRiff(&reader, WaveDataPath, 0) != 0) {
            ShowReadMessage(kSectionsOpenFailed2);
            return BlockRead::Failed;
        }
        if (f >= frameCount) return BlockRead::PastEnd;
        if (!LoadSectionBlock(reader.file.get(), reader.dataOffset, f, range, shape, geometry)) {
            return BlockRead::Failed;
        }
    }
    audio::engineHooks().PostSectionBlock(section, block);
    return BlockRead::Posted;
}

// Reads and posts the blocks the engine picks until none is left, the end
// of the file is passed or the tick asks to stop; false when a read failed.
// The analysis fills the frame table a whole block at a time, so the frame
// count of a read reaches past the audio's end by up to a block of silence.
// The Rip ends with its audio instead: the read's first frame plus the
// frames that the samples read cover (the last one partly). A read that
// stopped early already ends sooner.
void EndRipWithItsAudio(int64_t samplesRead) {
    TrackRecord* track = TrackAt(-1);
    if (track == nullptr || track->frameLength <= 0) return;
    const int64_t frameLength = track->frameLength;
    const int64_t end = ReadStartPosition / frameLength + (samplesRead + frameLength - 1) / frameLength;
    track->frameCount = static_cast<int32_t>(std::min<int64_t>(track->frameCount, end));
}

bool ReadPickedBlocks(const FrameRange& range, uint32_t frameCount, const SampleShape& shape,
                      const BlockGeometry& geometry) {
    uint32_t lastRefresh = ClockMillisecondsInt();
    int32_t block = 0;
    for (int32_t section; (section = audio::engineHooks().PickNextSection(&block)) >= 0;) {
        const BlockRead read =
            ReadSectionBlock(static_cast<uint32_t>(section), block, range, frameCount, shape, geometry);
        if (read == BlockRead::Failed) return false;
        if (read == BlockRead::PastEnd) break;
        if (ClockMillisecondsInt() - lastRefresh > kImageRefreshMs) {
            document::viewHooks().ClearNoteImageCache(-1);
            lastRefresh = ClockMillisecondsInt();
        }
        if (!WVAnalysisTick(true, 0)) break;
    }
    return true;
}

// Capture is running: the recording grows and its last step is held back.
bool CaptureRunning() { return RecordingActive != 0 && RecordingFinishing <= 0; }

void WaitForRecording() {
    if (WaveDataSemaphore) {
        WaitOnSemaphore(WaveDataSemaphore.get(), kRecordingWaitMs);
    } else {
        SleepMilliseconds(kRecordingWaitMs);
    }
}

// Samples of the track the growing-file reader has passed since it started.
int64_t SamplesPassed() { return static_cast<int64_t>(ReadPosition) - ReadStartPosition; }

// Bytes per channel to read in the next pass of a recording: waits while
// capture runs and less than `wanted` is available. -1 when capture started
// or stopped during the wait (the file's length must be learnt again).
int64_t RecordingPassBytes(int64_t wanted, bool capturing, const SampleShape& shape,
                           const BlockGeometry& geometry) {
    for (;;) {
        if (CaptureRunning() != capturing || RecordingActive == 0) return -1;
        uint32_t recorded = 0;
        {
            MutexHold hold(&AudioFileLock);
            recorded = RecordedBytes;
        }
        // The positions count samples of the track from ReadStartPosition,
        // the recording's bytes count from its first frame.
        const int64_t frames = recorded / shape.FrameBytes() - SamplesPassed() - (capturing ? geometry.stepSamples : 0);
        const int64_t bytes = std::clamp<int64_t>(frames * shape.bytesPerSample, 0, wanted);
        if (bytes == wanted || !capturing) return bytes;
        if (AnalysisStopFlag != 0) return 0;
        WaitForRecording();
    }
}

// Bytes per channel to read in the next pass of a recording that no longer
// grows: what is left of FramesToRead, in whole analysis frames.
int64_t StoppedRecordingPassBytes(int64_t wanted, const SampleShape& shape, const BlockGeometry& geometry) {
    const int64_t left = (static_cast<int64_t>(FramesToRead) - SamplesPassed()) * shape.bytesPerSample;
    const int64_t frameBytes = geometry.frameLength * shape.bytesPerSample;
    return std::clamp<int64_t>(left, 0, wanted) / frameBytes * frameBytes;
}

// The previous pass's buffer length in bytes per channel; 0 before the first.
size_t growingBufferBytes = 0;

// Moves the last `history` bytes of the previous buffer to its front; a
// shorter buffer moves to the end of the history after silence.
void KeepHistory(uint8_t* buffer, size_t history, uint32_t bytesPerSample) {
    if (growingBufferBytes >= history) {
        std::memmove(buffer, buffer + growingBufferBytes - history, history);
    } else {
        std::memmove(buffer + history - growingBufferBytes, buffer, growingBufferBytes);
        FillSilence(buffer, history - growingBufferBytes, bytesPerSample);
    }
}

// Fills every slot in use with its history and the block: `read` bytes per
// channel from the file, silence up to `wanted`.
bool LoadGrowingBlock(CMmFile* file, int64_t read, int64_t wanted, bool firstPass, const SampleShape& shape,
                      const BlockGeometry& geometry) {
    const auto step = static_cast<size_t>(geometry.stepSamples * shape.bytesPerSample);
    const size_t history = firstPass ? step : 2 * step;
    const size_t total = history + static_cast<size_t>(wanted);
    for (int slot = 0; slot < SlotsInUse(); ++slot) {
        if (!GrowSlot(slot, shape.bytesPerSample, total)) return false;
        uint8_t* buffer = SlotBytes(slot, shape.bytesPerSample);
        if (firstPass) {
            FillSilence(buffer, history, shape.bytesPerSample);
        } else {
            KeepHistory(buffer, history, shape.bytesPerSample);
        }
        if (!ReadChannelSamples(file, buffer + history, static_cast<uint32_t>(read), slot)) return false;
        FillSilence(buffer + history + read, total - history - static_cast<size_t>(read), shape.bytesPerSample);
    }
    growingBufferBytes = total;
    ChannelSampleBuffers.validBytes = static_cast<uint32_t>(history + static_cast<size_t>(read));
    ChannelSampleBuffers.validSamples = ChannelSampleBuffers.validBytes / shape.bytesPerSample;
    return true;
}

// Bytes per channel of the n wanted that the file holds beyond ConsumedBytes:
// while recording only what the capture thread has appended.
int64_t BytesHeld(const WaveRiffReader& reader, int64_t n, const SampleShape& shape) {
    const int64_t written = RecordingActive != 0 ? RecordedBytes : reader.dataSize;
    const int64_t frames = std::max<int64_t>(0, written - ConsumedBytes) / shape.FrameBytes();
    return std::min(n, frames * shape.bytesPerSample);
}

enum class PassEnd { Continue, Ended, Failed };

// One pass: reads n bytes per channel of the recording into the buffers
// under the reader lock and posts them.
PassEnd ReadGrowingPass(int64_t n, int64_t wanted, bool firstPass, const SampleShape& shape,
                        const BlockGeometry& geometry) {
    MutexHold readerHold(&WaveReaderLock);
    {
        MutexHold fileHold(&AudioFileLock);
        WaveRiffReader reader;
        if (OpenWaveRiff(&reader, WaveDataPath, 0) != 0) {
            ShowReadMessage(kGrowingOpenFailed2);
            return PassEnd::Failed;
        }
        const int64_t read = BytesHeld(reader, n, shape);
        MmFlush(reader.file.get(), kMmEmptyBuffer);
        MmSeek(reader.file.get(), static_cast<int64_t>(reader.dataOffset) + ConsumedBytes, 0);
        if (!LoadGrowingBlock(reader.file.get(), read, wanted, firstPass, shape, geometry)) return PassEnd::Failed;
        ConsumedBytes += static_cast<uint32_t>(shape.channels * n);
    }
    if (SlotsInUse() == 0) return PassEnd::Continue;
    BlockBytesRead = static_cast<uint32_t>(n);
    return wavoriaWaveformData() ? PassEnd::Ended : PassEnd::Continue;
}

// Follows the recording until it ends, stops or a read fails (false).
bool FollowRecording(const SampleShape& shape, const BlockGeometry& geometry) {
    for (;;) {
        const bool capturing = CaptureRunning();
        if (!capturing) {
            uint32_t frames = 0;
            if (!FramesInWaveData(&frames)) {
                ShowReadMessage(kGrowingOpenFailed1);
                return false;
            }
            FramesToRead = frames;
            if (RecordingActive == 0 && SamplesPassed() >= FramesToRead) return true;
        }
        const bool firstPass = ReadPosition == ReadStartPosition;
        const int64_t wanted = (geometry.blockSamples + (firstPass ? geometry.stepSamples : 0)) * shape.bytesPerSample;
        const int64_t n = RecordingActive != 0 ? RecordingPassBytes(wanted, capturing, shape, geometry)
                                               : StoppedRecordingPassBytes(wanted, shape, geometry);
        if (n < 0) continue;
        if (n == 0) return true;
        const int32_t passStart = ClockCentiseconds();
        const PassEnd pass = ReadGrowingPass(n, wanted, firstPass, shape, geometry);
        if (pass != PassEnd::Continue) return pass == PassEnd::Ended;
        if (!WVAnalysisTick(SlotsInUse() > 0, passStart)) return true;
    }
}

}  // namespace

uint32_t FramesToAnalyse(uint32_t frameCount, uint32_t rate) {
    const FrameRange range = RipOptionsRange(frameCount, rate);
    return static_cast<uint32_t>(range.end - range.first);
}

void ReleaseChannelSlot(int slot) {
    if (slot < 0 || slot >= kChannelSlots16) return;
    if (slot < kChannelSlots) {
        MemFree(MemGetDefaultZone(), 0, ChannelSampleBuffers.samples8[slot]);
        ChannelSampleBuffers.samples8[slot] = nullptr;
    }
    MemFree(MemGetDefaultZone(), 0, ChannelSampleBuffers.samples16[slot]);
    ChannelSampleBuffers.samples16[slot] = nullptr;
}

void ReleaseChannelSampleBuffers() {
    for (int slot = 0; slot < kChannelSlots16; ++slot) ReleaseChannelSlot(slot);
    frameScratch = {};
    scratchFrames = 0;
    growingBufferBytes = 0;
}

bool ReadChannelSamples(CMmFile* file, void* destination, uint32_t byteCount, int slot) {
    SampleShape shape;
    if (!CurrentSampleShape(&shape)) return false;
    if (slot < 0 || slot >= kChannelSlots) return true;
    const uint32_t samples = byteCount / shape.bytesPerSample;
    if (slot == 0) {
        if (!ReadFramesIntoScratch(file, samples, shape)) return false;
        for (uint32_t i = 0; i < samples; ++i) StoreSample(destination, i, MixFrame(i, shape), shape);
        return true;
    }
    const uint32_t channel = slot == 1 ? 0 : std::min(1u, shape.channels - 1);
    const int32_t silence = shape.bytesPerSample == 1 ? 128 : 0;
    for (uint32_t i = 0; i < samples; ++i) {
        StoreSample(destination, i, i < scratchFrames ? ScratchSample(i, channel, shape) : silence, shape);
    }
    return true;
}

bool WVOpenFullWaveFileInConcurrentSections() {
    uint32_t frameCount = 0;
    if (!FramesInWaveData(&frameCount)) {
        ShowReadMessage(kSectionsOpenFailed1);
        return false;
    }
    SampleShape shape;
    BlockGeometry geometry;
    if (frameCount == 0 || !CurrentSampleShape(&shape) || !CurrentBlockGeometry(&geometry)) return false;
    const FrameRange range = RipOptionsRange(frameCount, CurrentWaveFormat()->sampleRate);
    FramesToRead = static_cast<uint32_t>(range.end - range.first);
    if (!GrowSlotsInUse(shape.bytesPerSample, static_cast<size_t>(geometry.BufferSamples()) * shape.bytesPerSample)) {
        return false;
    }
    audio::EngineHooks& engine = audio::engineHooks();
    engine.PlanSections(FramesToRead);
    engine.StartAnalysisWorkers(true, false);
    const bool read = ReadPickedBlocks(range, frameCount, shape, geometry);
    // A failed read still ends the pool, so that the next read can start one.
    if (read) engine.JoinSections();
    engine.WaitAnalysisIdle();
    if (read) EndRipWithItsAudio(range.end - range.first);
    return read;
}

bool WVOpenWaveFileDataThread() {
    SampleShape shape;
    BlockGeometry geometry;
    if (!CurrentSampleShape(&shape) || !CurrentBlockGeometry(&geometry)) return false;
    if (!audio::engineHooks().StartAnalysisWorkers(false, false)) return true;
    ConsumedBytes = 0;
    FramesToRead = 0;
    growingBufferBytes = 0;
    const bool read = FollowRecording(shape, geometry);
    audio::engineHooks().WaitAnalysisIdle();
    return read;
}

bool wavoriaWaveformData() {
    const uint32_t old = ReadPosition;
    ReadPosition = old + static_cast<uint32_t>(AnalysisBlockSamples());
    const int64_t end = static_cast<int64_t>(ReadStartPosition) + FramesToRead;
    const bool endReached = (WaveLoadActive != 0 && ReadPosition >= end) ||
                            (RecordingActive != 0 && FramesToRead != 0 && ReadPosition >= end);
    if (!audio::notesHooks().CountAnalysisPass(AnalysisStopFlag, SampleToFrame(old, -1))) return true;

    const int64_t bits = CurrentWaveFormat()->bitsPerSample;
    if (bits > 0) {
        const int64_t firstStep = old == ReadStartPosition ? AnalysisStepBytes() : 0;
        const int64_t excess = static_cast<int64_t>(ReadPosition) * bits / 8 - static_cast<int64_t>(old) * bits / 8 -
                               BlockBytesRead + firstStep;
        if (excess < 0) ShowReadMessage(kNegativeExcess);
        const int64_t posted = static_cast<int64_t>(BlockBytesRead) - firstStep;
        if (posted * 8 / bits < 0) {
            ShowReadMessage(kNegativeSamples);
        } else {
            ChannelSampleBuffers.samplesPosted += static_cast<uint32_t>(posted * 8 / bits);
            ChannelSampleBuffers.bytesPosted += static_cast<uint32_t>(posted);
        }
    }
    ChannelSampleBuffers.blockCounter = 0;
    return endReached;
}
