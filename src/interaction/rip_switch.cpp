/*
 * Makes another track current while keeping the horizontal scroll and the play cursor. SwitchToRip
 * first checks that the switch is allowed and stops a selection playback, then works under
 * DocumentLock. What must survive, the span anchor and the scroll, is read from the old state
 * before the track index changes and the selection is cleared. It is applied to the new Rip
 * afterwards, limited to that Rip's length and scroll range.
 */
#include "interaction/rip_switch.h"

#include <algorithm>
#include <cmath>

#include "audio/engine_activity.h"
#include "audio/playback_commands.h"
#include "document/note_list.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "editing/track_commands.h"
#include "interaction/note_view_press.h"
#include "interaction/window_services.h"
#include "platform/locks.h"
#include "platform/window_handle.h"
#include "view/note_image_cache.h"
#include "view/time_axis.h"
#include "view/view_window.h"

namespace {

bool MaySwitchTo(int32_t track)
{
    if (IsEngineBusy()) return false;
    bool selectionOnly = false;
    // A playback of the selection alone does not refuse the switch, because SwitchToRip stops it
    // before changing anything.
    if (IsWavePlaybackActive(false, nullptr, &selectionOnly) && !selectionOnly) return false;
    return track >= 0 && track < trackStore().count;
}

// The play cursor of the new Rip at the start anchor, none past its end.
void CarryPlayCursor(int32_t track)
{
    NoteList& selection = NoteSelection();
    if (SpanAnchorStart < 0.0f) {
        selection.start = selection.end = -1.0f;
        SetTimeSpanValid(false);
        return;
    }
    // An anchor of 12 s in a 10 s Rip gives the cursor -1, but the anchor itself keeps 12. The
    // cursor can therefore reappear on switching to a longer Rip.
    const bool inside = SpanAnchorStart < RipDurationSeconds(track);
    selection.start = selection.end = inside ? SpanAnchorStart : -1.0f;
    SetTimeSpanValid(true);
}

}  // namespace

bool SwitchToRip(int32_t track, bool /*atPointer*/)
{
    if (!MaySwitchTo(track)) return false;
    StopSelectionPlayback(false);
    MutexHold hold(&DocumentLock);
    const NoteList& selection = NoteSelection();
    // Without a play cursor the earlier anchor stays in force.
    if (selection.start >= 0.0f) {
        SpanAnchorStart = selection.start;
        SpanAnchorEnd = selection.end;
    }
    ResetTrackFrameCounters();
    const float scroll = std::trunc(GetTimeAxis().scroll);

    trackStore().current = track;
    PrepareTrackSwitch(track);
    ClearNoteImageCache(-1);
    ClearSelection(true);
    SelectedBarCount = 0;
    if (ClickSpanFlag == 0) CarryPlayCursor(track);

    UpdateTimeScrollBar();
    // A scroll of 900 with a new maximum of 600 becomes 600. The inner max keeps the upper bound
    // from falling below 0, which std::clamp requires.
    SetTimeAxisScroll(std::clamp(scroll, 0.0f, static_cast<float>(std::max(0, GetTimeAxis().maximumScroll))));
    UpdateWindowTitle();
    InvalidateViewWindow(kMainWindowHandle);
    return true;
}
