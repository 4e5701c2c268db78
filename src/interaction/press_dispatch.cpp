#include "interaction/press_dispatch.h"

#include <algorithm>
#include <cmath>

#include "audio/playback_commands.h"
#include "audio/recording.h"
#include "document/bar_grid.h"
#include "document/panes_hooks.h"
#include "document/rip_list.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "editing/pane_drags.h"
#include "interaction/harmonic_level_drag.h"
#include "interaction/hover_pass.h"
#include "interaction/panes_hooks.h"
#include "interaction/popup_menus.h"
#include "interaction/scripting_hooks.h"
#include "interaction/view_layout.h"
#include "interaction/view_menu_input.h"
#include "platform/input.h"
#include "view/panes_hooks.h"
#include "view/smooth_scroll_zoom.h"
#include "view/time_axis.h"
#include "view/view_clock.h"

bool ViewRedrawRequested = false;
bool PressTakenFlag = false;
int32_t InstrumentPaneToggledCs = 0;

namespace {

// The mouse tool of the scroll bar's thumb drag.
constexpr int32_t kThumbDragTool = 2;
// The thumb's travel is the bar less its two 2-point insets.
constexpr int32_t kScrollBarInsets = 4;

// The scroll when the thumb drag began.
float thumbDragStartScroll = 0.0f;
// Set once the instrument pane's button has toggled it for this press;
// cleared by the next pointer movement.
bool instrumentButtonUsed = false;

bool ClickScrollBar()
{
    const int32_t part = hoverRecord().scrollBarPart;
    if (part == view::kScrollBarNone) return false;
    const float scroll = GetTimeAxis().scroll;
    if (part == view::kScrollBarThumb) {
        StepSmoothScroll(true);
        StepSmoothZoom(true);
        thumbDragStartScroll = GetTimeAxis().scroll;
        StartMouseTool(kThumbDragTool);
        return true;
    }
    const LongRect main = GetMainViewRect();
    const auto page = static_cast<float>(std::max(1, main.right - main.left));
    StartSmoothScroll(false, part == view::kScrollBarLeftOfThumb ? scroll - page : scroll + page);
    return true;
}

bool ClickDropArea(int32_t x, int32_t y, bool doublePress)
{
    if (!interaction::panesHooks().DropActive()) return false;
    interaction::panesHooks().DropAreaPress(x, y, doublePress);
    return true;
}

bool ClickStopButton()
{
    if (!hoverRecord().stopButton) return false;
    ToggleRecording(false);
    return true;
}

bool ClickPaneOrOverlay(int32_t x, int32_t y)
{
    const interaction::PanesHooks& panes = interaction::panesHooks();
    const HoverRecord& record = hoverRecord();
    if (record.mixesPane && panes.MixesPaneMouseUp()) return true;
    if (record.helpBubble && panes.HelpBubbleMouseUp()) return true;
    return record.harmonicRows && HarmonicEditMouseDown(x, y);
}

bool SelectedRipNotLoaded()
{
    const RipListEntry* entry = RipListEntryAt(-1);
    return entry != nullptr && !entry->IsLoaded();
}

void StartPlaybackFromCursor()
{
    if (!IsBarGridMode()) document::panesHooks().ClearTimeline();
    const TrackRecord* track = TrackAt(trackStore().current);
    const bool newTrack = track != nullptr && (track->flags & kTrackNew) != 0;
    StartPlayback(false, nullptr, false, true, newTrack, false, -1.0f, -1.0f);
}

bool ClickPlayButton()
{
    if (!hoverRecord().playButton) return false;
    // A paused playback is not "playing": the button starts afresh.
    if (IsWavePlaying(false))
        StopWavePlayback(true);
    else
        StartPlaybackFromCursor();
    return true;
}

bool ClickInstrumentPaneButton()
{
    if (instrumentButtonUsed || !interaction::panesHooks().IsInstrumentPaneButtonHovered()) return false;
    instrumentButtonUsed = true;
    interaction::panesHooks().ToggleInstrumentPane();
    InstrumentPaneToggledCs = ViewClockCentiseconds();
    interaction::scriptingHooks().PlaceAllScriptWindows();
    return true;
}

// Steps from the scroll bar on; each consumed press is marked.
bool OfferToViewRegions(int32_t x, int32_t y, bool doublePress)
{
    if (ClickScrollBar() || ClickDropArea(x, y, doublePress) || ClickStopButton() || ClickPaneOrOverlay(x, y) ||
        SelectedRipNotLoaded())
        return true;
    if (hoverRecord().keyboardStrip) return false;
    return ClickPlayButton() || ClickInstrumentPaneButton() ||
           (hoverRecord().instrumentPane && interaction::panesHooks().InstrumentPaneMouseUp());
}

bool MarkConsumed()
{
    ViewRedrawRequested = true;
    PressTakenFlag = true;
    return true;
}

}  // namespace

void ForgetInstrumentButtonPress() { instrumentButtonUsed = false; }

bool ViewMouseDown(int32_t x, int32_t y, bool doublePress)
{
    if (CreditsOpenedCs >= 0) {
        CreditsOpenedCs = -1;
        return MarkConsumed();
    }
    // A press the menus take is no press of the note view: with the
    // tracking cancelled the hover pass follows the held pointer over the
    // open panel (press, move and release on an item runs it), and no drag
    // of the note view starts from the menu bar.
    if (MenuBarMouseDown(x, y, doublePress, false) || PopupMenuMouseDown(x, y, false)) {
        CancelMouseTracking();
        return true;
    }
    return OfferToViewRegions(x, y, doublePress) && MarkConsumed();
}

void ScrollThumbDragStep(int32_t dx)
{
    const LongRect bar = view::interactionHooks().LayoutRects().scrollBar;
    const int64_t travel = int64_t{bar.right} - bar.left - kScrollBarInsets;
    // A bar this narrow has no room for the thumb to travel.
    if (travel <= 0) return;
    ResetSmoothScroll();
    const TimeAxis axis = GetTimeAxis();
    const double width = RipDurationSeconds(-1) * axis.zoom * axis.base;
    const double moved = std::trunc(dx * width / static_cast<double>(travel) + 0.5) + thumbDragStartScroll;
    const auto scroll = static_cast<float>(std::max(0.0, std::min(moved, std::trunc(width + 0.5))));
    SetTimeAxisScroll(scroll);
    view::panesHooks().SetEntryViewPosition(scroll);
}

void ScrollViewToSelectionStart()
{
    const float position = interaction::panesHooks().SelectedEntrySavedPosition();
    if (position < 0.0f) return;
    StartSmoothScroll(false, interaction::panesHooks().ScaleByViewZoom(position));
}
