/*
 * Decides how often the main view redraws and carries a frame from timer tick to screen.
 * RenderTimerTick asks for a frame through ViewNeedsDisplay, DrawViewContents checks the interval
 * again, and RedrawView holds the drawing mutex around ComposeFrame. RedrawIntervalMs supplies the
 * interval to both checks and to the separate blocking pacer. Requests and drawn frames are
 * stamped apart, so a request whose draw was skipped does not count as a frame.
 */
#include "view/frame_pacing.h"

#include <GL/gl.h>

#include <algorithm>

#include "audio/engine_activity.h"
#include "audio/playback_commands.h"
#include "document/interaction_hooks.h"
#include "document/note_list.h"
#include "document/rip_list.h"
#include "platform/input.h"
#include "platform/locks.h"
#include "platform/system_info.h"
#include "platform/tasks.h"
#include "platform/view_state.h"
#include "view/frame_composition.h"
#include "view/interaction_hooks.h"
#include "view/kept_frame.h"
#include "view/panes_hooks.h"
#include "view/scripting_hooks.h"
#include "view/view_clock.h"

std::atomic<int32_t> LastUserActivityMs{0};
int32_t LastFrameRequestMs = 0;
bool RenderTimerStarted = false;
int32_t LastFrameDrawnMs = 0;
bool FrameInProgress = false;
bool ViewReadyFlag = false;
bool ReducedPacingFlag = false;
// The empty default lets RenderTimerTick call it without a null check before a host installs its
// own.
void (*ViewNeedsDisplay)() = [] {};

namespace {

constexpr int32_t kRecentActivityMs = 2000;
constexpr int32_t kIdleLongMs = 10000;
// Nearly 28 hours, which in effect stops redrawing until activity or another state shortens the
// interval.
constexpr int32_t kIdleLongIntervalMs = 100'000'000;
constexpr int32_t kIdleIntervalMs = 500;
constexpr int32_t kSelectionIntervalMs = 30;
// A progress message draws its first frame only after this long (1/100 s).
constexpr int32_t kProgressSettleCs = 50;
constexpr uint32_t kLongestPacerSleepMs = 50;

// The three machine classes of the busy and playback rows: a single
// processor (or none read), two or three, four or more.
enum class MachineClass { Single, Small, Large };

MachineClass ClassOfMachine()
{
    if (PhysicalProcessorCount >= 4) return MachineClass::Large;
    return PhysicalProcessorCount < 2 ? MachineClass::Single : MachineClass::Small;
}

int32_t ByMachine(int32_t single, int32_t small, int32_t large)
{
    switch (ClassOfMachine()) {
    case MachineClass::Single: return single;
    case MachineClass::Small: return small;
    case MachineClass::Large: return large;
    }
    return single;
}

bool ProgressMessageShown() { return view::interactionHooks().ProgressState().percent >= 0; }

bool SelectionHasNotes() { return NoteSelection().count > 0; }

bool Dragging()
{
    return document::interactionHooks().DragMode() != 0 || MainMouseTracker().State().dragStarted;
}

void ClearToBackground()
{
    glClearColor(ColorRed8(kViewBackgroundColour) / 255.0f, ColorGreen8(kViewBackgroundColour) / 255.0f,
                 ColorBlue8(kViewBackgroundColour) / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFlush();
    ForgetFrameBufferPixels();
}

// A negative percent means no message, so nothing is held back. A message begun at 1000 is too
// young at 1030 and may draw from 1050.
bool ProgressMessageTooYoung()
{
    const view::ViewProgressState progress = view::interactionHooks().ProgressState();
    return progress.percent >= 0 && ClockElapsed(ViewClockCentiseconds(), progress.startCs) < kProgressSettleCs;
}

// Forced frames hand the thread's other holds back and wait; inside a frame
// (a progress update while drawing) they only try, finding the recursive
// mutex already their own. Timer frames keep out while a script holds the
// document access and try once.
bool TakeDrawingMutex(bool force)
{
    if (force) return TryLockRipListState(FrameInProgress ? 0 : kWaitForever) == 0;
    if (view::scriptingHooks().DocumentAccessOwner() != view::kNoAccessOwner) return false;
    return LockMutexTimed(&RipListStateLock, 0) == 0;
}

// Must get the same force value as the matching TakeDrawingMutex, since each path has its own lock
// and unlock pair.
void ReleaseDrawingMutex(bool force)
{
    if (force) {
        UnlockRipListState();
    } else {
        UnlockMutex(&RipListStateLock);
    }
}

}  // namespace

// The first matching state wins, so the order of the tests matters. With reduced pacing and
// nothing else going on, activity 5 s ago gives 500 ms, or 30 ms with notes selected; after 12 s
// both give the long idle interval, unless a progress message is shown.
int32_t RedrawIntervalMs()
{
    const int32_t now = ViewClockMilliseconds();
    const int32_t sinceActivity = ClockElapsed(now, LastUserActivityMs.load());
    const bool recent = !ReducedPacingFlag || sinceActivity < kRecentActivityMs;
    const bool idleLong = sinceActivity > kIdleLongMs && !ProgressMessageShown();

    if (IsEngineBusy()) {
        // Marking now also keeps the view at its recent-activity rate for 2 s after the work ends.
        LastUserActivityMs = now;
        return ByMachine(250, 100, 50);
    }
    if (IsPlayingCurrentTrack()) {
        LastUserActivityMs = now;
        return ByMachine(250, 30, 0);
    }
    if (Dragging()) return 0;
    if (recent) return ByMachine(30, 30, 10);
    if (SelectionHasNotes() && !idleLong) return kSelectionIntervalMs;
    if (idleLong) return kIdleLongIntervalMs;
    return kIdleIntervalMs;
}

void MarkUserActivity(bool pastOnly)
{
    const int32_t now = ViewClockMilliseconds();
    if (!pastOnly) {
        LastUserActivityMs = now;
        return;
    }
    // Compared and exchanged, since the Ripper poll marks from its own task.
    const int32_t past = ClockBefore(now, kRecentActivityMs);
    // A failed exchange reloads last, so the later time is worked out again and a newer mark from
    // another task survives. At 10000, past is 8000: a last of 3000 becomes 8000, while 9500
    // stays. An age of exactly 2000 ms no longer counts as recent.
    int32_t last = LastUserActivityMs.load();
    while (!LastUserActivityMs.compare_exchange_weak(last, LaterClockTime(last, past))) {
    }
}

// From 0.2 to 1.0 at 600 ms, the weight is 0.6 and the value 0.68.
FadeResult FadeValue(int32_t startMs, float from, float to)
{
    const int32_t elapsed = ClockElapsed(ViewClockMilliseconds(), startMs);
    float weight = 0.0f;
    if (elapsed < 500) {
        weight = 1.0f;
    } else if (elapsed < 750) {
        weight = static_cast<float>(elapsed - 500) / -250.0f + 1.0f;
    }
    return {(to - from) * weight + from, weight};
}

void WaitForNextFrame()
{
    static int32_t stamp = 0;
    for (;;) {
        // The interval is asked for again after each sleep, so a drag or new activity ends even a
        // very long wait within about 50 ms.
        const int64_t remaining = int64_t{RedrawIntervalMs()} - ClockElapsed(ViewClockMilliseconds(), stamp);
        if (remaining <= 0) break;
        SleepMilliseconds(static_cast<uint32_t>(std::min<int64_t>(remaining, kLongestPacerSleepMs)));
    }
    stamp = ViewClockMilliseconds();
}

void RunFrameWaitLoop()
{
    for (;;) WaitForNextFrame();
}

bool RedrawView(bool force)
{
    // Clearing takes no mutex and answers true, so the cleared buffer is still presented.
    if (!ViewReadyFlag) {
        ClearToBackground();
        return true;
    }
    if (ProgressMessageTooYoung()) return false;
    if (!TakeDrawingMutex(force)) return false;

    // Read with the mutex held, because that mutex guards the quit flag; the release below runs
    // whether or not a frame was composed.
    const bool composed = !view::panesHooks().QuitFlag();
    if (composed) {
        // A forced frame from inside a frame (a progress update while drawing)
        // must not end the outer frame's mark.
        const bool outerFrame = FrameInProgress;
        FrameInProgress = true;
        ComposeFrame(kMainWindowHandle, ViewBoundsRect);
        FrameInProgress = outerFrame;
    }
    ReleaseDrawingMutex(force);
    return composed;
}

void RenderTimerTick()
{
    view::scriptingHooks().BeginUiCommand();
    const int32_t now = ViewClockMilliseconds();
    if (!RenderTimerStarted) {
        RenderTimerStarted = true;
        // Without this the first tick would measure from the initial 0 and could ask for a frame
        // at once.
        LastFrameRequestMs = now;
    }
    // At an interval of 0 this still needs 1 ms to pass, while the check in DrawViewContents lets
    // a frame through immediately.
    if (ClockElapsed(now, LastFrameRequestMs) > RedrawIntervalMs()) {
        ViewNeedsDisplay();
        LastFrameRequestMs = now;
    }
    view::scriptingHooks().DispatchTimerBindings();
    view::scriptingHooks().EndUiCommand();
}

bool DrawViewContents(bool force, const std::function<void()>& swap)
{
    if (!force && UiHoldsAccessFlag) return false;
    // Applies to forced frames too; force only bypasses the access check above.
    if (ClockElapsed(ViewClockMilliseconds(), LastFrameDrawnMs) < RedrawIntervalMs()) return false;
    if (!RedrawView(force)) return false;
    swap();
    // Stamped after the swap, so the time spent drawing and presenting is not counted towards the
    // next interval.
    LastFrameDrawnMs = ViewClockMilliseconds();
    return true;
}
