/*
 * Keeps one progress record that an operation opens with ProgressBegin, advances with
 * ProgressUpdate and closes with ProgressEnd. The percentage doubles as the state: at -1 new
 * percentages and a further end are ignored. On the main task an accepted change is painted at
 * once through ForceProgressFrame, after ProgressLock is released; on another task the values are
 * only stored. ProgressState gives the drawing side a copy, so it need not hold the lock while it
 * paints.
 */
#include "interaction/progress_message.h"

#include <algorithm>

#include "document/rip_list.h"
#include "platform/engine_locks.h"
#include "platform/input.h"
#include "platform/messages.h"
#include "platform/tasks.h"
#include "view/frame_composition.h"
#include "view/frame_pacing.h"
#include "view/main_view.h"
#include "view/view_clock.h"

void (*ForceProgressFrame)(bool force) = SBOpenGLView::RedrawManually;

namespace {

constexpr int32_t kEllipsisCapacity = 8;

// The caller's text followed by the localized ellipsis; empty for none.
void ComposeProgressText(const Text16* text, std::array<Text16, kProgressTextCapacity>& out)
{
    out[0] = 0;
    if (Text16Length(text) == 0) return;
    std::array<Text16, kEllipsisCapacity> ellipsis{};
    LoadLocalizedString(nullptr, "MGS_ellipsis", ellipsis.data(), kEllipsisCapacity);
    Text16Copy(out.data(), out.size(), text);
    Text16Append(out.data(), out.size(), ellipsis.data());
}

void StoreText(const std::array<Text16, kProgressTextCapacity>& text)
{
    MutexHold hold(&ProgressLock);
    progressOverlay().text = text;
}

// The frame's redraw flag: asked for, or an interface command is running.
bool RedrawFlag(bool force)
{
    return force || !UiHoldsAccessFlag.load();
}

void StartMessage(const std::array<Text16, kProgressTextCapacity>& text)
{
    MutexHold hold(&ProgressLock);
    ProgressOverlay& overlay = progressOverlay();
    overlay.percent = 0;
    overlay.text = text;
    overlay.startCs = ViewClockCentiseconds();
    overlay.seeThrough = false;
    // A restarted message must not inherit the time at which the previous one passed the half.
    ProgressPassedHalfCs = -1;
}

}  // namespace

ProgressOverlay& progressOverlay()
{
    static ProgressOverlay overlay;
    return overlay;
}

void ProgressBegin(const Text16* text, bool force)
{
    std::array<Text16, kProgressTextCapacity> composed{};
    ComposeProgressText(text, composed);
    if (!IsMainTask()) {
        // The frame keeps the time of passing 49 % under the drawing lock.
        TryLockRipListState(kWaitForever);
        StartMessage(composed);
        UnlockRipListState();
        return;
    }
    StartMessage(composed);
    ForceProgressFrame(RedrawFlag(force));
}

void ProgressUpdate(int32_t percent, const Text16* text, bool force)
{
    // The text is stored before the percentage is tested, so it is kept even when the call returns
    // early below. A new text alone forces no frame.
    if (text != nullptr) {
        std::array<Text16, kProgressTextCapacity> composed{};
        ComposeProgressText(text, composed);
        StoreText(composed);
    }
    percent = std::clamp(percent, 0, 100);
    ProgressOverlay& overlay = progressOverlay();
    {
        MutexHold hold(&ProgressLock);
        if (overlay.percent < 0 || percent == overlay.percent) return;
        if (!IsMainTask()) {
            overlay.percent = percent;
            return;
        }
        // A percentage that comes too early is dropped, not stored. With 10 stored and 11 arriving
        // 5/100 s after the last frame, 10 stays, so a later call with 11 still counts as a change
        // and can paint.
        if (ClockElapsed(ViewClockCentiseconds(), overlay.lastRedrawCs) < kProgressRedrawGapCs) return;
        overlay.percent = percent;
    }
    ForceProgressFrame(RedrawFlag(force));
    // Stamped after the frame, so the time spent painting does not count towards the gap.
    overlay.lastRedrawCs = ViewClockCentiseconds();
}

void ProgressEnd()
{
    ProgressOverlay& overlay = progressOverlay();
    {
        MutexHold hold(&ProgressLock);
        // Tested before the drawing lock is requested, so ending without a shown message does not
        // wait for that lock. ProgressLock is released first because the two are taken below in
        // the order drawing lock, then ProgressLock.
        if (overlay.percent < 0) return;
    }
    TryLockRipListState(kWaitForever);
    LockMutexTimed(&ProgressLock, kWaitForever);
    overlay.percent = -1;
    MarkUserActivity(true);
    UnlockMutex(&ProgressLock);
    UnlockRipListState();
}

view::ViewProgressState ProgressState()
{
    MutexHold hold(&ProgressLock);
    const ProgressOverlay& overlay = progressOverlay();
    view::ViewProgressState state;
    state.percent = overlay.percent;
    state.startCs = overlay.startCs;
    state.seeThrough = overlay.seeThrough;
    state.text = overlay.text;
    return state;
}
