/*
 * Prepares the interface for a wave load and keeps one repeating redraw timer running meanwhile.
 * The timer's token is the shared state: the load's end passes back the token it saw, and a stop
 * takes effect only if that timer is still the current one.
 */
#include "audio/wave_load_progress.h"

#include "audio/capture_thread.h"
#include "audio/engine_activity.h"
#include "audio/interaction_hooks.h"
#include "audio/reading_state.h"
#include "audio/recording_control.h"
#include "audio/view_hooks.h"
#include "document/interaction_hooks.h"
#include "document/track_store.h"
#include "document/undo_store.h"
#include "document/view_hooks.h"
#include "platform/rip_name_texts.h"
#include "platform/text_paths.h"

namespace {

constexpr uint32_t kRedrawIntervalMs = 1000;
constexpr float kLoadZoom = 8.0f;

EventLoopTimers::TimerToken redrawTimer = 0;

void AskForRedraw() { document::viewHooks().RequestRedraw(); }

void NameNewRipAfter(const Text16* path) {
    for (Text16* name : NewRipNameTexts) Str_LeafNameNoExtension(name, path, kText16Large);
}

}  // namespace

void BeginWaveLoadProgress() {
    ResetCaptureCounters();
    SetCaptureStartReference();
    InsertRecording = 0;
    StoreUndoStep(nullptr, false, -1, false, false);
    document::interactionHooks().RestoreCursor();
    audio::interactionHooks().ShowStatusHint("MGS_WVescapetostoploading");
    audio::viewHooks().StartSmoothZoom(0, kLoadZoom);
    StartLoadRedrawTimer();
    const TrackRecord* track = TrackAt(-1);
    // A Rip that already has frames keeps its names. RipNameSourcePath must be set before this
    // call.
    if (track == nullptr || track->frameCount == 0) NameNewRipAfter(RipNameSourcePath);
    document::interactionHooks().UpdateWindowTitle();
}

EventLoopTimers::TimerToken StartLoadRedrawTimer() {
    EventLoopTimers& timers = CurrentEventLoopTimers();
    // Without this the old timer would go on firing with its token lost.
    if (redrawTimer != 0) timers.RemoveTimer(redrawTimer);
    redrawTimer = timers.InstallRepeatingTimer(kRedrawIntervalMs, AskForRedraw);
    return redrawTimer;
}

EventLoopTimers::TimerToken LoadRedrawTimerToken() { return redrawTimer; }

void StopLoadRedrawTimer(EventLoopTimers::TimerToken token) {
    // The zero test matters when no timer runs, since 0 would then equal redrawTimer.
    if (token == 0 || token != redrawTimer) return;
    CurrentEventLoopTimers().RemoveTimer(redrawTimer);
    // Makes a second stop with the same token do nothing.
    redrawTimer = 0;
}
