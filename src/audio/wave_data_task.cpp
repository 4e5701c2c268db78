#include "audio/wave_data_task.h"

#include "audio/channel_reading.h"
#include "audio/editing_hooks.h"
#include "audio/engine_activity.h"
#include "audio/interaction_hooks.h"
#include "audio/notes_hooks.h"
#include "audio/raw_audio_files.h"
#include "audio/reading_state.h"
#include "audio/recording_control.h"
#include "audio/theory_hooks.h"
#include "audio/view_hooks.h"
#include "audio/wave_load_progress.h"
#include "document/document_lock_hold.h"
#include "document/note_harmonics.h"
#include "document/rip_list.h"
#include "document/rip_saving.h"
#include "document/shell_hooks.h"
#include "document/track_store.h"
#include "document/undo_ring.h"
#include "document/view_hooks.h"
#include "os/main_thread_posts.h"
#include "os/power_inhibitor.h"
#include "platform/locks.h"
#include "platform/settings.h"

namespace {

constexpr float kLoadedZoom = 4.0f;

// A recording's reader starts only after the capture thread's first signal.
// False when the task cannot wait for it (its semaphore is gone): the
// recording is stopped and the task ended.
bool WaitForFirstCapture() {
    if (RecordingActive == 0 || !WaveDataTask) return true;
    if (!WaveDataSemaphore) {
        document::shellHooks().ShowMessageLater(u"WVOpenWaveFileDataThread cannot be suspended");
        StopRecording();
        EndWaveDataTask();
        return false;
    }
    // The semaphore holds one signal: a stop that comes while the task's own
    // start signal is still pending is lost, so the wait looks again now and
    // then whether the recording still runs.
    while (RecordingActive != 0 && !WaitOnSemaphore(WaveDataSemaphore.get(), kRecordingWaitMs)) {
    }
    return true;
}

void StopRedrawTimerLater() {
    const EventLoopTimers::TimerToken redrawTimer = LoadRedrawTimerToken();
    PostToMainThread([redrawTimer] { StopLoadRedrawTimer(redrawTimer); });
}

// Nothing of the post-load steps runs; the view is no longer redrawn for
// the load.
void EndFailedRead() {
    StopRedrawTimerLater();
    WaveLoadActive = 0;
    EngineState = kEngineIdle;
    SetIdleSleepPrevention(false);
    EndWaveDataTask();
}

// An opened file always has its rhythm found; a recording only with the
// metronome off (state 0), or on (1) for the first track.
bool FindsRhythm(bool openedFile) {
    return openedFile || MetronomeState == 0 || (MetronomeState == 1 && trackStore().current <= 0);
}

void RunPostLoadSteps() {
    audio::NotesHooks& notes = audio::notesHooks();
    EngineState = kEngineReadFinished;
    notes.CheckpointLiveNoteBuild(true, false);
    notes.FreePartialFrames();
    if (RecordingActive != 0 || RecordingFinishing == 1) {
        StopRecording();
    } else {
        MutexHold hold(&AudioFileLock);
        EndWaveFileUse(false);
    }
    if (!notes.RefreshAllNotes()) {
        RemoveRipListEntry(-1, true, true);
        return;
    }
    notes.ClearTrackInstrumentCandidates();
    notes.MatchTrackInstruments(true, true);
    EngineState = kEngineMatchingDone;
    if (FindsRhythm(WaveLoadActive != 0)) {
        audio::editingHooks().DetectRhythm(false);
        audio::theoryHooks().RebuildScoreFromBars();
    }
    WVClearInstrumentMarks(-1);
    SetTrackModified(-1, 1);
}

void ScrollViewToStart() {
    document::ViewHooks& view = document::viewHooks();
    document::TimeAxisState axis = view.GetTimeAxis();
    axis.horizontalScroll = 0.0f;
    view.SetTimeAxis(axis);
}

// The steps after every successful read, with or without notes.
void HandBackTheView() {
    StopRedrawTimerLater();
    WaveLoadActive = 0;
    EngineState = kEngineIdle;
    PostToMainThread([] {
        audio::interactionHooks().RipViewResetHook();
        document::viewHooks().UpdateTimeScrollBar();
        audio::interactionHooks().ClearStaleViewFlag();
    });
    FinaliseRecording();
    SetTrackModified(-1, 1);
    DeferAutoSaveAfterLoad();
    PostToMainThread([] {
        ScrollViewToStart();
        audio::viewHooks().RenderNoteImages(true);
        audio::viewHooks().StartSmoothZoom(0, kLoadedZoom);
    });
    SetIdleSleepPrevention(false);
    {
        // The load itself cannot be undone.
        DocumentLockHold hold;
        if (UndoRing* ring = FindTrackUndoRing(-1)) ring->stepCount = 0;
    }
    EndWaveDataTask();
}

}  // namespace

void WaveDataTaskMain(void*) {
    if (WaveDataSemaphore) WaitOnSemaphore(WaveDataSemaphore.get(), kWaitForever);
    if (!WaitForFirstCapture()) return;
    SetIdleSleepPrevention(true);
    const bool read = RecordingActive != 0 ? WVOpenWaveFileDataThread() : WVOpenFullWaveFileInConcurrentSections();
    if (!read) {
        EndFailedRead();
        return;
    }
    RunPostLoadSteps();
    HandBackTheView();
}

bool StartWaveDataTask(TaskEntry entry) {
    WaveDataTask = std::make_unique<WorkerTask>();
    WaveDataTaskActive = 1;
    if (StartTask(WaveDataTask.get(), entry, nullptr, &WaveDataSemaphore, 0, kDefaultTaskWeight)) return true;
    EndWaveDataTask();
    return false;
}

void EndWaveDataTask() {
    if (WaveDataTask) DeleteWaveDataSemaphore(WaveDataTask.get());
    WaveDataTask.reset();
    WaveDataTaskActive = 0;
}

void SetIdleSleepPrevention(bool on) {
    PowerInhibitor& inhibitor = CurrentPowerInhibitor();
    if (on) {
        // A second lock would leave the first held for good.
        if (IdleSleepAssertion.held != 0) return;
        const int handle = inhibitor.Inhibit("idle", "Sonabelle", "Sonabelle Ripping", "block");
        if (handle < 0) return;
        IdleSleepAssertion.id = static_cast<uint32_t>(handle);
        IdleSleepAssertion.held = 1;
    } else if (IdleSleepAssertion.held != 0 && inhibitor.Release(static_cast<int>(IdleSleepAssertion.id))) {
        IdleSleepAssertion.held = 0;
    }
}
