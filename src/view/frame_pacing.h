// Frame pacing and the redraw gate of the main view.
//
// The view is not redrawn on demand: a 1 ms render timer asks the host for a
// frame only when RedrawIntervalMs has passed since its last request, the
// draw entry applies the interval again, and RedrawView draws only when the
// drawing mutex can be had (timer frames try it once and are skipped, not
// queued, when it is busy). Long operations force frames.
//
// The drawing mutex is RipListStateLock (platform/locks.h), no lock of its
// own: the same recursive mutex is the RipList's state lock, the side panes'
// layout lock and the guard of the quit flag, so holding it for any of those
// keeps frames out, and a frame holds it for its whole composition.
//
// Main thread only, except LastUserActivityMs, which the Ripper progress poll
// also marks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

// Milliseconds of ViewClockMilliseconds. Written by MarkUserActivity, by
// RedrawIntervalMs while the engine is busy or the current Rip plays, and by
// the in-view menus.
extern std::atomic<int32_t> LastUserActivityMs;

// When the render timer last asked for a frame, and whether it has ticked
// at all; when DrawViewContents last drew a frame.
extern int32_t LastFrameRequestMs;
extern bool RenderTimerStarted;
extern int32_t LastFrameDrawnMs;

// Set while RedrawView composes a frame.
extern bool FrameInProgress;
// Set by the shell once the program has finished starting; until then a
// frame only clears the view to its background.
extern bool ViewReadyFlag;
// Cleared when the view's GL resources are (re-)created and set at the end
// of every completed frame; while clear, activity counts as recent, so the
// first frame after a re-creation comes quickly.
extern bool ReducedPacingFlag;

// Installed by the window host: marks the view as needing display, so that
// the host calls DrawViewContents. Does nothing by default.
extern void (*ViewNeedsDisplay)();

// The current pacing interval in ms, from what the program is doing (busy
// engine, playback, drag, recent activity, a selection, long idleness).
// While the engine is busy or the current Rip plays it also marks activity
// now, so the view never falls idle then.
int32_t RedrawIntervalMs();

// With pastOnly false, activity now; with true, activity 2 s ago unless a
// later one is recorded (the view falls back to its idle rate).
void MarkUserActivity(bool pastOnly);

struct FadeResult {
    float value = 0.0f;
    float weight = 0.0f;
};

// A highlight that started at startMs and fades out between 500 and 750 ms:
// weight 1 before 500 ms, falling linearly to 0 at 750 ms; value goes from
// `to` back to `from` with it.
FadeResult FadeValue(int32_t startMs, float from, float to);

// A blocking pacer with its own stamp: sleeps (in steps of at most 50 ms)
// until RedrawIntervalMs has passed since the stamp, then stamps now.
// RunFrameWaitLoop calls it forever. The view itself is paced by the render
// timer instead.
void WaitForNextFrame();
[[noreturn]] void RunFrameWaitLoop();

// The gate and the frame. Before the view is ready: clears it to the
// background and flushes. Otherwise nothing while a progress message is
// younger than 0.5 s; then takes the drawing mutex (forced: handing the
// thread's other holds back first and waiting, unless a frame is already
// being composed; timer frames: only while no script holds the document
// access, one try) and composes the frame unless the program is quitting.
// Answers whether the view was drawn (cleared or composed).
bool RedrawView(bool force);

// One tick of the 1 ms render timer, inside the interface's command frame:
// asks the host for a frame once the interval has passed since the last
// request (the first tick only starts counting), then runs the scripts'
// timer bindings.
void RenderTimerTick();

// The host's paced draw entry, after it has set the backing scale and
// ViewBoundsRect. Not forced, it does nothing while the interface holds the
// document between commands; nothing either before the interval has passed
// since the last frame drawn. Otherwise RedrawView, and when that drew,
// `swap` presents the frame. Answers whether it drew, so that an undrawn
// buffer is never presented.
bool DrawViewContents(bool force, const std::function<void()>& swap);
