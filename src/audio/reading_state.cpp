/*
 * Holds the wave reader's shared state and carries it between a reading pass, the threads that
 * wake or stop it, and a saved Rip. The default tick times each pass, updates the view and notes,
 * then reports whether to go on. Capture and restore are a pair that must agree on the order of
 * the reader values.
 */
#include "audio/reading_state.h"

#include <algorithm>
#include <mutex>

#include "audio/channel_reading.h"
#include "audio/current_wave_format.h"
#include "audio/engine_activity.h"
#include "audio/notes_hooks.h"
#include "audio/recording_view.h"
#include "document/document_state.h"
#include "platform/clocks.h"

Text16 LastOpenedWavePath[kPathCapacity] = {};
Text16 RipNameSourcePath[kPathCapacity] = {};
Text16 WaveDataPath[kPathCapacity] = {};
float WaveDurationSeconds = 0.0f;
uint32_t ReadStartPosition = 0;
uint32_t ReadPosition = 0;
uint32_t FramesToRead = 0;
std::atomic<uint8_t> AnalysisStopFlag{0};
std::atomic<uint8_t> AnalysisStopCompanionFlag{0};
std::atomic<int32_t> EngineState{kEngineIdle};
std::unique_ptr<WorkerTask> WaveDataTask;
SemaphoreSlot WaveDataSemaphore;
std::atomic<float> AnalysisProgressRatio{0.0f};
int32_t AnalysisTickTimeMark = -1;
int32_t AnalysisTickPassStartMark = -1;
IdleSleepAssertionState IdleSleepAssertion;
float RipRangeStartSeconds = -1.0f;
float RipRangeEndSeconds = -1.0f;
uint32_t RecordedBytes = 0;
AnalysisTickFunction WVAnalysisTick = DefaultAnalysisTick;

namespace {

// The sixth reader value of a Rip file, which nothing here uses: kept so
// that a saved Rip writes back what it was opened with.
int32_t readerValueOnlyFilesKeep = 0;

std::mutex WaveDataSemaphoreLock;

void MeasureRecordingPass(int32_t now, int32_t passStart) {
    // A negative mark means no earlier tick to measure from, so a recording's first tick only sets
    // the marks.
    if (RecordingActive == 0 || AnalysisTickTimeMark < 0 || AnalysisTickPassStartMark < 0) return;
    const int32_t sinceLastTick = now - AnalysisTickTimeMark;
    if (sinceLastTick <= 0) return;
    // With the last tick at 1000, the pass start at 1030 and now 1040, the share is 10 / 40 =
    // 0.25. The check above keeps two ticks in one centisecond from dividing by zero.
    const float share = static_cast<float>(now - passStart) / static_cast<float>(sinceLastTick);
    AnalysisProgressRatio = std::clamp(share, 0.0f, 1.0f);
}

}  // namespace

void SignalWaveData() {
    std::lock_guard hold(WaveDataSemaphoreLock);
    // The test and the signal share one hold of the lock, so a deletion cannot fall between them.
    // Without a semaphore the wake-up is dropped, not remembered.
    if (WaveDataSemaphore) WaveDataSemaphore->Signal();
}

void DeleteWaveDataSemaphore(WorkerTask* task) {
    std::lock_guard hold(WaveDataSemaphoreLock);
    DeleteTaskSemaphore(task);
}

bool DefaultAnalysisTick(bool readHappened, int32_t passStartCentiseconds) {
    const int32_t now = ClockCentiseconds();
    // Must run before the marks move: afterwards the time since the last tick would be zero and
    // nothing would be measured.
    MeasureRecordingPass(now, passStartCentiseconds);
    AnalysisTickPassStartMark = passStartCentiseconds;
    AnalysisTickTimeMark = now;
    if (readHappened) {
        FollowRecordingView();
        audio::notesHooks().CheckpointLiveNoteBuild(false, false);
    }
    // Read last, so a pass that brought data still reaches the view and the notes when a stop is
    // already requested.
    return AnalysisStopFlag == 0;
}

void CaptureDocumentState(DocumentState& state) {
    DocumentFileValues& values = state.fileValues;
    const ChannelSampleBuffersRecord& buffers = ChannelSampleBuffers;
    // The position in this array is the saved meaning of each value; RestoreDocumentState reads
    // the same indices, so change both together.
    const uint32_t reader[kWaveReaderStateValues] = {
        ReadStartPosition,     ReadPosition,         buffers.samplesPosted,
        buffers.bytesPosted,   buffers.blockCounter, static_cast<uint32_t>(readerValueOnlyFilesKeep)};
    std::transform(std::begin(reader), std::end(reader), values.waveReaderState,
                   [](uint32_t value) { return static_cast<int32_t>(value); });
    values.hasWaveFormat = true;
    values.waveFormat = *CurrentWaveFormat();
}

void RestoreDocumentState(const DocumentState& state) {
    const DocumentFileValues& values = state.fileValues;
    const auto value = [&](int index) { return static_cast<uint32_t>(values.waveReaderState[index]); };
    ReadStartPosition = value(0);
    ReadPosition = value(1);
    ChannelSampleBuffers.samplesPosted = value(2);
    ChannelSampleBuffers.bytesPosted = value(3);
    ChannelSampleBuffers.blockCounter = value(4);
    readerValueOnlyFilesKeep = values.waveReaderState[5];
    if (values.hasWaveFormat) {
        HoldCurrentWaveFormatCopy(values.waveFormat);
    } else {
        ResetCurrentWaveFormat();
    }
}
