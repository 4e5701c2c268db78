#include "audio/recording.h"

#include <algorithm>
#include <mutex>

#include "audio/capture_device.h"
#include "audio/capture_thread.h"
#include "audio/channel_reading.h"
#include "audio/current_wave_format.h"
#include "audio/editing_hooks.h"
#include "audio/engine_activity.h"
#include "audio/engine_hooks.h"
#include "audio/interaction_hooks.h"
#include "audio/notes_hooks.h"
#include "audio/panes_hooks.h"
#include "audio/playback_commands.h"
#include "audio/raw_audio_files.h"
#include "audio/reading_state.h"
#include "audio/recording_control.h"
#include "audio/render_files.h"
#include "audio/wave_data_task.h"
#include "audio/wave_format.h"
#include "audio/wave_load_progress.h"
#include "document/audio_hooks.h"
#include "document/document_lock_hold.h"
#include "document/interaction_hooks.h"
#include "document/note_id_set.h"
#include "document/ripper_queue.h"
#include "document/shell_hooks.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "document/undo_store.h"
#include "document/view_hooks.h"
#include "os/audio_capture.h"
#include "os/main_thread_posts.h"
#include "platform/alerts.h"
#include "platform/clocks.h"
#include "platform/engine_locks.h"
#include "platform/file_ops.h"
#include "platform/folders.h"
#include "platform/locks.h"
#include "platform/messages.h"
#include "platform/rip_name_texts.h"
#include "platform/settings.h"
#include "platform/tasks.h"

float InsertTailSeconds = 0.0f;
float InsertBarPosition = 0.0f;
int32_t LastRecordPress = 0;
std::atomic<uint8_t> RecordingSetUpMark{0};
std::atomic<uint8_t> CaptureSetUpMark{0};

namespace {

// Capture formats tried for a Rip without frames: 44100, 22050, then
// 48000 Hz, each mono 16-bit.
constexpr int kRecordingFormatChoices[] = {5, 9, 1};
constexpr uint32_t kCancelSettleMs = 500;

// The capture thread, joined by whoever stops the recording (unless the
// thread stops it itself, then by the next one) and before the next
// recording sets up its buffer. The reader's task and the main thread may
// both stop a recording: the join is theirs in turn.
JoinableTask CaptureThread;
std::mutex CaptureThreadJoin;
thread_local bool OnCaptureThread = false;
std::mutex StopRecordingLock;

int Refuse(const char* identifier) {
    ShowMessageById(0, identifier);
    return 1;
}


bool LowOnDisk(uint64_t minimum) {
    Text16 shared[kPathCapacity];
    SharedFolderPath(shared, u"");
    const std::optional<uint64_t> freeBytes = CaptureFreeSpace(shared);
    return freeBytes && *freeBytes < minimum;
}

void ShowLocalizedStatus(const char* identifier) {
    Text16 text[kText16Large];
    LoadMessageText(identifier, text, kText16Large);
    audio::interactionHooks().ShowStatusText(text);
}

// Stops the stream, ends the capture thread and frees what it used.
void EndCapture() {
    SetCaptureRunning(false);
    CaptureRunning = 0;
    WakeCaptureThread();
    JoinCaptureThread();
    FreeCaptureBufferList();
    ReleaseCaptureBuffer();
}

// The capture thread cannot wait for itself: it stops the stream and ends,
// and the reader reads what reached the file, then stops the recording.
void StopFromCaptureThread() {
    if (CaptureUnit != nullptr && SetCaptureRunning(false) != 0)
        ShowCaptureMessage("ER_WVcapturestop");
    RecordingFinishing = 1;
    CaptureRunning = 0;
    SignalWaveData();
}

void CaptureThreadEntry(void*) {
    OnCaptureThread = true;
    CaptureThreadMain();
}

// What a start has changed so far, to be undone when a later step fails.
struct StartProgress {
    bool addedTrack = false;
    int32_t previousCurrent = -1;
    int32_t countBefore = 0;
    bool captureStarted = false;
    bool flagsSet = false;
    float recordPosition = 0.0f;
};

void RemoveAddedTrack(const StartProgress& progress) {
    TrackStore& store = trackStore();
    DocumentLockHold hold;
    // A slot added at the end goes with the count; a reused slot is freed.
    WVRemoveTrack(static_cast<uint32_t>(store.current), store.count > progress.countBefore ? 1 : 0);
    store.current = progress.previousCurrent;
}

// Puts everything a failed start changed back and answers 1.
int AbandonStart(const StartProgress& progress) {
    if (progress.flagsSet) {
        RecordingActive = 0;
        EngineState = kEngineIdle;
        RecordingFinishing = -1;
        AnalysisStopFlag = 0;
        StopLoadRedrawTimer(LoadRedrawTimerToken());
        audio::notesHooks().FreePartialFrames();
    }
    if (InsertRecording != 0) {
        // The recording is empty: the tail goes back where it was taken.
        audio::editingHooks().PasteFromClipboard(progress.recordPosition);
        InsertRecording = 0;
    }
    if (progress.captureStarted) EndCapture();
    else {
        FreeCaptureBufferList();
        ReleaseCaptureBuffer();
    }
    if (progress.addedTrack) RemoveAddedTrack(progress);
    ResetCurrentWaveFormat();
    return 1;
}

// The recording's track: for a new Rip a new track after the current one.
// False when it could not be added.
bool ChooseRecordingTrack(bool force, bool insert, StartProgress& progress) {
    TrackStore& store = trackStore();
    progress.previousCurrent = store.current;
    progress.countBefore = store.count;
    if (!insert && !(force && store.count > 0)) {
        const int32_t index = store.count > 0 ? store.current + 1 : 0;
        if (!audio::editingHooks().NewTrack(index, false)) return false;
        progress.addedTrack = true;
    }
    TrackRecord* track = TrackAt(-1);
    if (track == nullptr) return false;
    track->flags |= kTrackNew;
    return true;
}

// The capture format, the capture set-up and the empty files. False, having
// said why, when one of them failed.
bool SetUpCapture() {
    CaptureSetUpMark = 1;
    bool ready = SetCaptureFormat() == 0;
    if (ready) {
        audio::engineHooks().SetNoteCountMode(1);
        SetAnalysisFrameTiming(-1);
        const int status = CreateCaptureBuffer(*CurrentWaveFormat());
        ready = status == 0;
        if (!ready) ShowCaptureMessage(status == kCaptureNoDevice ? "ER_WVnoinputdevice" : "ER_WVcapturesetup");
    }
    CaptureSetUpMark = 0;
    return ready && CreateRecordingFiles(trackStore().current, false, 1, nullptr) == 0;
}

// The notes of the current Rip that end after a time.
NoteIdSet NotesEndingAfter(float time) {
    NoteIdSet set = InitNoteIdSet(-1);
    const TrackRecord* track = TrackAt(-1);
    if (track == nullptr) return set;
    const NoteArray& notes = track->noteArrays[0];
    for (int32_t note = 0; note < notes.count; ++note)
        if (notes.notes[note].end > time) NoteIdSetAdd(set, -1, note);
    return set;
}

// An insert recording: the record position p, the Rip extended to it, the
// notes after it copied to the clipboard and deleted (with a time selection,
// from the selection's start). Answers p, where the take begins.
float SetAsideTail() {
    ShowLocalizedStatus("MGS_WVrecprep");
    audio::EditingHooks& editing = audio::editingHooks();
    DocumentLockHold hold;
    float position = audio::interactionHooks().RecordPosition();
    const float duration = static_cast<float>(RipDurationSeconds(-1));
    if (position > duration) editing.InsertTime(duration, position - duration);
    InsertBarPosition = editing.BarPositionAtTime(false, position);
    const float end = static_cast<float>(RipDurationSeconds(-1));
    const float tail = end - position;
    const bool keepsTail = tail > static_cast<float>(TrackAt(-1)->secondsPerFrame / 2);
    float selectionStart = 0.0f;
    float selectionEnd = 0.0f;
    const bool timeSelection =
        document::interactionHooks().GetSelectionSpan(selectionStart, selectionEnd, nullptr) == 1 &&
        selectionEnd > selectionStart;

    // The step holds every note the deletes below remove.
    const NoteIdSet removed = NotesEndingAfter(timeSelection ? selectionStart : position);
    StoreUndoStep(timeSelection || keepsTail ? &removed : nullptr, false, -1, false, false);
    if (keepsTail) {
        editing.CopyRangeToClipboard(position, tail);
        InsertTailSeconds = tail;
        InsertRecording = 1;
    }
    if (timeSelection) {
        editing.DeleteNotesInRange(selectionStart, end - selectionStart);
        position -= selectionEnd - selectionStart;
        audio::interactionHooks().ClearTimeSelection();
    } else if (keepsTail) {
        editing.DeleteNotesInRange(position, tail);
    }
    return position;
}

void SetRecordingFlags() {
    RecordingActive = 1;
    WaveLoadActive = 0;
    EngineState = kEngineReading;
    audio::notesHooks().ResetPostLoadProgress();
    AnalysisTickPassStartMark = ClockCentiseconds();
    AnalysisTickTimeMark = -1;
    AnalysisProgressRatio = 0.0f;
    RecordingFinishing = -1;
    AnalysisStopFlag = 0;
    FramesToRead = 0;
    audio::notesHooks().CheckpointLiveNoteBuild(false, true);
}

// The reader and note building start at the take's first frame.
void PrepareTakePositions(float position) {
    audio::NotesHooks& notes = audio::notesHooks();
    notes.ResetNoteBuildCounters();
    ResetRecordedLength();
    ConsumedBytes = RecordedBytes;
    notes.AllocatePartialFrames();
    const int32_t frame = position > 0.0f ? SecondsToFrame(-1, position) : 0;
    TrackRecord* track = TrackAt(-1);
    track->frameTableBase = frame;
    track->frameTableOffset = frame;
    notes.SetNoteBuildFrameCounter(frame);
    ReadStartPosition = ReadPosition = static_cast<uint32_t>(FrameToSampleIndex(static_cast<uint32_t>(frame), -1));
}

void NameNewRipRecordedAudio() {
    Text16 name[kText16Large];
    LoadMessageText("MGS_recordedaudio", name, kText16Large);
    for (Text16* text : NewRipNameTexts) Text16Copy(text, kText16Large, name);
}

// Starts the reader and the stream. False when the reader's task could not
// be started.
bool BeginCapture(bool ripHadFrames) {
    CaptureRunning = 1;
    SetCaptureStartReference();
    RawAudioFilePath(WaveDataPath, false);
    StartLoadRedrawTimer();
    if (!StartWaveDataTask(WaveDataTaskMain)) return false;
    if (SetCaptureRunning(true) != 0)
        ShowCaptureMessage("ER_WVcapturestart");
    if (!ripHadFrames) NameNewRipRecordedAudio();
    return true;
}

int SetUpRecording(bool force) {
    // A finished recording's capture thread may still be on its way out,
    // about to free the capture buffer: it ends before a new one is made.
    JoinCaptureThread();
    StartProgress progress;
    const bool ripHadFrames = RipFrameCount(-1) > 0;
    const bool insert = !force && RipFrameCount(-1) >= 2;
    if (!ChooseRecordingTrack(force, insert, progress) || !SetUpCapture()) return AbandonStart(progress);

    // The capture thread only drops what comes before RecordingActive is set.
    CaptureRunning = 1;
    if (!StartJoinableTask(&CaptureThread, CaptureThreadEntry, nullptr, kDefaultTaskWeight)) {
        CaptureRunning = 0;
        return AbandonStart(progress);
    }
    progress.captureStarted = true;

    // Nothing can fail from here on but the reader's task.
    if (insert) progress.recordPosition = SetAsideTail();
    else StoreUndoStep(nullptr, false, -1, false, false);
    SetRecordingFlags();
    progress.flagsSet = true;
    PrepareTakePositions(progress.recordPosition);
    audio::interactionHooks().ShowStatusHint("MGS_WVescapetostoprecording");
    if (!BeginCapture(ripHadFrames)) {
        ShowMessageById(0, "ER_WVreadingtask");
        return AbandonStart(progress);
    }
    return 0;
}

}  // namespace

void JoinCaptureThread() {
    if (OnCaptureThread) return;
    std::lock_guard hold(CaptureThreadJoin);
    JoinTask(&CaptureThread);
}

bool IsRecordingSetUpMarked() { return RecordingSetUpMark != 0 || CaptureSetUpMark != 0; }

int SetCaptureFormat() {
    ReleaseChannelSlot(kChannelSlots16 - 1);
    ResetCurrentWaveFormat();
    PcmWaveFormat& format = DefaultWaveFormat;
    const TrackRecord* track = TrackAt(-1);
    if (track != nullptr && track->frameCount > 0) {
        format.sampleRate = track->waveFormat.sampleRate;
        // The stored record is 16-bit once analysed; 8-bit is kept.
        format.bitsPerSample = track->waveFormat.bitsPerSample == 8 ? 8 : 16;
        format.channels = 1;
        format.blockAlign = static_cast<uint16_t>(format.bitsPerSample / 8);
        format.byteRate = format.sampleRate * format.blockAlign;
    } else {
        int chosen = -1;
        for (int index : kRecordingFormatChoices) {
            if (CaptureFormatAvailable[static_cast<size_t>(index)] != 0) {
                chosen = index;
                break;
            }
        }
        if (chosen < 0) return Refuse("ER_WVsampletypenotpresent");
        FillPcmWaveFormat(chosen, &format);
    }
    ReleaseChannelSampleBuffers();
    ChannelSampleBuffers.channelBufferCount = 1;
    if (!StoreTrackWaveFormat()) return Refuse("ER_WVbadsampletype");
    return 0;
}

int StartRecording(bool force) {
    document::interactionHooks().CancelDrag();
    if (WaveLoadActive != 0) return Refuse("ER_WVopening");
    const int32_t now = ClockCentiseconds();
    if (RecordingFinishing == 1) {
        if (now - LastRecordPress >= kRecordPressInterval) {
            AnalysisStopFlag = 1;
            SignalWaveData();
        }
        return 0;
    }
    LastRecordPress = now;
    if (RecordingActive != 0) return FinishRecording();
    if (WaveDataTaskActive != 0) return 1;
    const TrackRecord* current = TrackAt(-1);
    if (!force && !UseMidiRecordingDevice && current != nullptr && (current->flags & kTrackWaveDisabled) != 0)
        return Refuse("MGS_WVwavedisabled");
    if (LowOnDisk(kRecordingMinimumFreeBytes)) return Refuse("ER_WVdiscsp1min");
    if (IsWavePlaybackActive(false)) return 1;
    InsertRecording = 0;
    RecordingSetUpMark = 1;
    const int result = SetUpRecording(force);
    RecordingSetUpMark = 0;
    return result;
}

bool ToggleRecording(bool cancel) {
    if (!cancel) {
        if (WaveLoadActive != 0) RecordButtonWhileBusy();
        else StartRecording(false);
        document::viewHooks().RequestRedraw();
        return true;
    }
    DeleteTempPlaybackFiles();
    AnalysisStopFlag = 1;
    WakeCaptureThread();
    SignalWaveData();
    SleepMilliseconds(kCancelSettleMs);
    return true;
}

void RecordButtonWhileBusy() {
    if (!IsEngineBusy()) return;
    if (RecordingActive == 0 && WaveLoadActive == 0) {
        StartRecording(false);
        return;
    }
    DeleteTempPlaybackFiles();
    AnalysisStopFlag = 1;
    WakeCaptureThread();
}

int FinishRecording() {
    DeleteTempPlaybackFiles();
    if (RecordingFinishing == 1) {
        StopRecording();
        return 0;
    }
    {
        // The reader may end the recording as soon as it sees it finishing:
        // its stop waits until the stream is stopped here, then neither
        // stops nor closes it under this thread.
        std::lock_guard hold(StopRecordingLock);
        if (RecordingActive == 0) return 0;  // the reader ended it already
        RecordingFinishing = 1;
        // The stream stops before the capture thread is told to end: the
        // thread frees the capture buffer on its way out.
        if (CaptureUnit != nullptr && SetCaptureRunning(false) != 0)
            ShowCaptureMessage("ER_WVcapturefinish");
        CaptureRunning = 0;
    }
    WakeCaptureThread();
    SignalWaveData();
    audio::interactionHooks().ShowStatusHint("MGS_WVescapetostopfinishing");
    return 0;
}

void StopRecording() {
    if (OnCaptureThread) {
        StopFromCaptureThread();
        return;
    }
    // The main thread and the reader's task may both stop a recording.
    std::lock_guard hold(StopRecordingLock);
    DeleteTempPlaybackFiles();
    if (CaptureRunning != 0 && CaptureUnit != nullptr && SetCaptureRunning(false) != 0)
        ShowCaptureMessage("ER_WVcapturestop");
    CaptureRunning = 0;
    AnalysisStopFlag = 1;
    WakeCaptureThread();
    SignalWaveData();
    // The capture thread ends before the reader's task may delete what it
    // signals.
    JoinCaptureThread();
    {
        // A running reading pass or append finishes first.
        MutexHold reader(&WaveReaderLock);
    }
    {
        MutexHold file(&AudioFileLock);
    }
    RecordingActive = 0;
    EngineState = kEngineIdle;
    RecordingFinishing = -1;
    FreeCaptureBufferList();
    AnalysisStopFlag = 0;
}

void FinaliseRecording() {
    if (InsertRecording != 0) {
        ShowLocalizedStatus("MGS_WVrecfinalise");
        audio::EditingHooks& editing = audio::editingHooks();
        {
            DocumentLockHold hold;
            const float end = static_cast<float>(RipDurationSeconds(-1));
            float offset = InsertBarPosition - editing.BarPositionAtTime(false, end);
            while (offset < 0.0f) offset += 1.0f;
            float barStart = 0.0f;
            float barEnd = 0.0f;
            audio::interactionHooks().FindBarAtTime(end, barStart, barEnd);
            // The tail keeps its place within the bar.
            editing.InsertTime(end, offset * (barEnd - barStart));
        }
        editing.PasteFromClipboard(static_cast<float>(RipDurationSeconds(-1)));
        InsertRecording = 0;
    }
    PostToMainThread([] {
        audio::interactionHooks().RefreshPointerStatus();
        document::viewHooks().ZoomToFitRip();
        document::interactionHooks().RestoreCursor();
        audio::interactionHooks().ShowStatusHint("MGS_WVblank");
    });
    WVSetTrackSaved(0, -1);
}

void DeleteRecordingState(bool allTracks, bool keepWorkingFiles, bool keepHarmonics) {
    ResetCurrentWaveFormat();
    ReleaseChannelSampleBuffers();
    ChannelSampleBuffers.bytesPosted = 0;
    ChannelSampleBuffers.samplesPosted = 0;
    RecordingFile.reset();
    if (keepWorkingFiles || keepHarmonics) return;
    const TrackStore& store = trackStore();
    const int32_t first = allTracks ? 0 : store.current;
    const int32_t last = allTracks ? store.count - 1 : store.current;
    MutexHold hold(&AudioFileLock);
    for (int32_t track = std::max(first, 0); track <= last; ++track) {
        for (uint8_t number = 0; number < 3; ++number) {
            Text16 path[kPathCapacity];
            TrackRawAudioFilePath(path, track, number);
            if (FileExists(path)) DeleteFile(path);
        }
    }
}

bool PrepareRipForImport(const Text16* path) {
    if (RecordingActive != 0 || RecordingFinishing == 1) return Refuse("ER_WVcapturing") == 0;
    if (WaveLoadActive != 0) return Refuse("ER_WVopening") == 0;
    if (LowOnDisk(kRecordingMinimumFreeBytes)) return Refuse("ER_WVdiscsp1min") == 0;
    if (!ShowRipOptionsOnce()) return false;
    return audio::panesHooks().CreateRip(path) >= 0;
}

void ResetRecordedLength() {
    RecordedBytes = 0;
    WaveDurationSeconds = 0.0f;
}

int32_t LoadedLength() { return static_cast<int32_t>(RecordedBytes); }

void SetLoadedLength(int32_t length) { RecordedBytes = static_cast<uint32_t>(length); }

void InstallRecordingHooks() {
    document::AudioHooks& hooks = document::audioHooks();
    hooks.DeleteRecordingState = DeleteRecordingState;
    hooks.ToggleRecording = [](bool cancel) { ToggleRecording(cancel); };
    hooks.PrepareRipForImport = PrepareRipForImport;
    hooks.ResetRecordedLength = ResetRecordedLength;
    hooks.LoadedLength = LoadedLength;
    hooks.SetLoadedLength = SetLoadedLength;
}
