#include "audio/wave_open.h"

#include "audio/analysis_rates.h"
#include "audio/channel_reading.h"
#include "audio/current_wave_format.h"
#include "audio/engine_activity.h"
#include "audio/engine_hooks.h"
#include "audio/notes_hooks.h"
#include "audio/raw_audio_files.h"
#include "audio/reading_state.h"
#include "audio/wave16_copy.h"
#include "audio/wave_data_task.h"
#include "audio/wave_load_progress.h"
#include "document/document_lock_hold.h"
#include "document/interaction_hooks.h"
#include "document/note_harmonics.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "document/undo_ring.h"
#include "platform/alerts.h"
#include "platform/clocks.h"
#include "platform/file_ops.h"
#include "platform/locks.h"
#include "platform/settings.h"

namespace {

struct OpenChoices {
    bool downmixToMono = false;
    TaskEntry taskMain = WaveDataTaskMain;
};

// What the checks accepted: the reader's format, its frames, and the 16-bit
// copy the task reads instead (empty when the file is read as it is).
struct AcceptedWave {
    PcmWaveFormat format;
    uint32_t frames = 0;
    Text16 copyPath[kWaveCopyPathCapacity] = {};
};

bool Refuse(const char* identifier) {
    ShowMessageById(0, identifier);
    return false;
}

bool CurrentRipHasFrames() {
    const TrackRecord* track = TrackAt(-1);
    return track != nullptr && track->frameCount > 0;
}

// The file's checks: null when it can be analysed (accepted filled in), else
// the identifier of the refusal. A rate the analysis does not take is
// refused as unreadable, its copy (if one was made) deleted again.
const char* CheckWave(const Text16* path, AcceptedWave& accepted) {
    WaveRiffReader reader;
    if (const char* refusal = OpenWaveForAnalysis(&reader, path, accepted.copyPath)) return refusal;
    accepted.format = reader.format;
    accepted.frames = WaveFramesHeld(reader);
    CloseWaveRiff(&reader);
    if (IsAnalysableSampleRate(accepted.format.sampleRate)) return nullptr;
    if (accepted.copyPath[0] != 0) DeleteFile(accepted.copyPath);
    return "ER_WVwaveunsupported";
}

// The memory check for the audio's length, before anything is read (the
// engine shows its own message); a copy made for the read goes again.
bool MemoryHoldsTheRead(const AcceptedWave& accepted) {
    const uint32_t rate = accepted.format.sampleRate;
    const double seconds = static_cast<double>(FramesToAnalyse(accepted.frames, rate)) / rate;
    if (audio::engineHooks().AnalysisMemoryHolds(seconds, rate)) return true;
    if (accepted.copyPath[0] != 0) DeleteFile(accepted.copyPath);
    return false;
}

void ChooseChannelBuffers(const PcmWaveFormat& format, bool downmixToMono) {
    const uint32_t count = format.channels <= 1 || downmixToMono ? 1 : 3;
    ChannelSampleBuffers.channelBufferCount = count;
    for (uint32_t slot = 0; slot < count; ++slot) ReleaseChannelSlot(static_cast<int>(slot));
}

void ResetReadingState() {
    StoreTrackWaveFormat();
    SetAnalysisFrameTiming(-1);
    RecordingActive = 0;
    EngineState = kEngineIdle;
    AnalysisTickPassStartMark = ClockCentiseconds();
    AnalysisTickTimeMark = -1;
    AnalysisProgressRatio = 0.0f;
    RecordingFinishing = -1;
    AnalysisStopFlag = 0;
    AnalysisStopCompanionFlag = 0;
    audio::notesHooks().CheckpointLiveNoteBuild(false, true);
}

// A read into a Rip that holds frames continues after its last frame.
void PrepareReadPositions() {
    audio::NotesHooks& notes = audio::notesHooks();
    if (CurrentRipHasFrames()) {
        MutexHold hold(&AudioFileLock);
        BeginWaveFileUse(false);
    } else {
        notes.ResetNoteBuildCounters();
    }
    notes.AllocatePartialFrames();
    if (TrackRecord* track = TrackAt(-1)) {
        track->frameTableBase = 0;
        track->frameTableOffset = 0;
    }
    notes.SetNoteBuildFrameCounter(0);
    const int64_t start = FrameToSampleIndex(static_cast<uint32_t>(RipFrameCount(-1)), -1);
    ReadStartPosition = ReadPosition = static_cast<uint32_t>(start);
}

// A task that could not be started leaves the engine idle.
bool UndoStartedLoad() {
    WaveLoadActive = 0;
    EngineState = kEngineIdle;
    StopLoadRedrawTimer(LoadRedrawTimerToken());
    audio::notesHooks().FreePartialFrames();
    return Refuse("ER_WVreadingtask");
}

bool OpenForAnalysis(const Text16* path, const OpenChoices& choices) {
    if (IsEngineBusy()) return Refuse("ER_WVopening");
    document::interactionHooks().CancelDrag();
    ClearScaleChangeFlag();
    WVClearInstrumentMarks(-1);
    if (path != nullptr && path != LastOpenedWavePath) Text16Copy(LastOpenedWavePath, kPathCapacity, path);
    ReleaseChannelSlot(kChannelSlots16 - 1);
    ResetCurrentWaveFormat();
    Text16Copy(RipNameSourcePath, kPathCapacity, LastOpenedWavePath);

    AcceptedWave accepted;
    if (const char* refusal = CheckWave(LastOpenedWavePath, accepted)) return Refuse(refusal);
    if (!MemoryHoldsTheRead(accepted)) return false;
    ChooseChannelBuffers(accepted.format, choices.downmixToMono);
    HoldCurrentWaveFormatCopy(accepted.format);
    WaveDurationSeconds = static_cast<float>(static_cast<double>(accepted.frames) / accepted.format.sampleRate);
    ResetReadingState();
    PrepareReadPositions();

    Text16Copy(WaveDataPath, kPathCapacity, accepted.copyPath[0] != 0 ? accepted.copyPath : LastOpenedWavePath);
    ConsumedBytes = 0;
    WaveLoadActive = 1;
    EngineState = kEngineReading;
    audio::notesHooks().ResetPostLoadProgress();
    BeginWaveLoadProgress();
    return StartWaveDataTask(choices.taskMain) || UndoStartedLoad();
}

// The Ripper's track: the new current track, or -1 when none can be added.
int32_t AddAudioTrack() {
    TrackStore& store = trackStore();
    const int32_t slot = FirstFreeTrackSlot();
    const int32_t track = WVAddTrack(static_cast<uint32_t>(slot), 1, 0, 0, 0, 0);
    if (track < 0) return -1;
    TrackRecord& record = store.records[track];
    record.waveFormat = PcmWaveFormat{kWaveFormatPcm, 2, 44100, 176400, 4, 16, 0, 0};
    Text16Copy(record.name, kTrackNameCapacity, u"Audio");
    record.flags |= kTrackNew;
    store.current = track;
    return track;
}

}  // namespace

bool WVOpenWaveFile(const Text16* path) { return OpenForAnalysis(path, {RipperDownmixToMono, WaveDataTaskMain}); }

bool WVOpenWaveFileInNewTrack(const Text16* path, bool downmixToMono, TaskEntry ripTask) {
    TrackStore& store = trackStore();
    const int32_t previousCurrent = store.current;
    const int32_t countBefore = store.count;
    int32_t track;
    {
        DocumentLockHold hold;
        track = AddAudioTrack();
    }
    if (track < 0) return false;
    if (OpenForAnalysis(path, {downmixToMono, ripTask})) return true;
    DocumentLockHold hold;
    // A slot added at the end goes with the count; a reused slot is freed.
    WVRemoveTrack(static_cast<uint32_t>(track), store.count > countBefore ? 1 : 0);
    store.current = previousCurrent;
    return false;
}
