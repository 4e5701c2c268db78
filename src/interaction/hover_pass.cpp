/*
 * Finds which part of the view lies under the pointer and records it for drawing and for presses.
 * ViewMouseMoved clears the previous result, then tries the areas in a fixed order, and the first
 * that takes the pointer ends the pass. The outcome is in the shared HoverRecord, apart from the
 * harmonic row and the loop marker hit, which are kept elsewhere and reset here too.
 * ViewHoverStateOf turns the record into what the view needs.
 */
#include "interaction/hover_pass.h"

#include "audio/engine_activity.h"
#include "audio/playback_commands.h"
#include "document/interaction_hooks.h"
#include "document/loop_markers.h"
#include "document/panes_hooks.h"
#include "document/rip_list.h"
#include "document/track_store.h"
#include "interaction/harmonic_edit_mode.h"
#include "interaction/panes_hooks.h"
#include "interaction/popup_menus.h"
#include "interaction/press_dispatch.h"
#include "interaction/view_layout.h"
#include "interaction/view_menu_input.h"
#include "interaction/view_menu_layout.h"
#include "platform/input.h"
#include "platform/view_state.h"
#include "view/frame_layout.h"
#include "view/keyboard_strip.h"
#include "view/view_clock.h"

namespace {

constexpr int32_t kBottomStripHeight = 32;
constexpr int32_t kStopButtonWidening = 150;
// The keyboard strip's right edge belongs to the note area.
constexpr int32_t kKeyboardStripRightInset = 16;

// A pass during a press would clear the record and the hovered row that the press is still working
// with.
bool PressOrDragInProgress()
{
    return document::interactionHooks().DragMode() != 0 || MainMouseTracker().State().armed;
}

bool LayoutMissingOrCreditsShown() { return viewLayout().windowFrameMode == 0 || CreditsOpenedCs >= 0; }

bool CurrentTrackValid() { return TrackAt(trackStore().current) != nullptr; }

int32_t ScrollBarPartAt(int32_t x)
{
    // The right edge is exclusive: a thumb from 100 to 140 is hit at 100 to 139, and 140 already
    // counts as right of it.
    if (x < ScrollThumbRect.left) return view::kScrollBarLeftOfThumb;
    if (x < ScrollThumbRect.right) return view::kScrollBarThumb;
    return view::kScrollBarRightOfThumb;
}

// Steps of the pass from the menu bar down; each answers whether it took
// the pointer.
bool HoverMenusAndDropArea(int32_t x, int32_t y, int32_t menu)
{
    // While the whole Rip plays or the engine is busy, neither the menu bar nor the drop area
    // reacts.
    if (WholeRipPlaying() || IsEngineBusy()) return false;
    if (MenuBarHover(x, y, menu)) return true;
    if (!SelectedRipLoaded() || !CurrentTrackValid()) return false;
    hoverRecord().dropArea = interaction::panesHooks().UpdateCopyToBarsCount(x, y);
    return hoverRecord().dropArea;
}

bool HoverScrollBar(int32_t x, int32_t y)
{
    if (!SelectedRipLoaded()) return false;
    if (IsWavePlaybackActive(true) && document::panesHooks().IsTimelineActive()) return false;
    if (!PointInRect(view::interactionHooks().LayoutRects().scrollBar, x, y)) return false;
    hoverRecord().scrollBarPart = ScrollBarPartAt(x);
    return true;
}

bool HoverBottomStrip(int32_t y)
{
    // No x is tested: the strip takes the pointer across its full width.
    hoverRecord().bottomStrip = y >= ViewBoundsRect.bottom - kBottomStripHeight;
    return hoverRecord().bottomStrip;
}

bool HoverBusyPanelOrMixesPane(int32_t x, int32_t y)
{
    const bool busy = IsEngineBusy();
    if (busy && PointInRect(BusyPanelRect, x, y)) {
        // The busy panel takes the pointer in either case; the stop button within it counts only
        // during a recording.
        hoverRecord().stopButton = RecordingActive.load() != 0 && PointInRect(WidenedStopButtonRect(), x, y);
        return true;
    }
    hoverRecord().mixesPane = interaction::panesHooks().MixesPaneMouseDown(x, y, busy || WholeRipPlaying());
    return hoverRecord().mixesPane;
}

bool HoverHelpAndHarmonicRows(int32_t x, int32_t y, int32_t modifiers)
{
    const interaction::PanesHooks& panes = interaction::panesHooks();
    HoverRecord& record = hoverRecord();
    // The bubble is asked before the harmonic rows because it can lie over them.
    if (panes.IsHelpOn() && panes.HelpBubbleMouseDown(x, y, modifiers)) {
        record.helpBubble = true;
        return true;
    }
    // HoverHarmonicRow comes last in the condition because it stores the hovered row, which must
    // not happen when the other tests fail. It looks at y alone, so x does not limit the rows.
    if (document::interactionHooks().HarmonicEditHasNote() && !document::panesHooks().IsTimelineActive() &&
        HoverHarmonicRow(y)) {
        record.harmonicRows = true;
        return true;
    }
    return false;
}

bool HoverKeyboardStrip(int32_t x, int32_t y)
{
    if (!document::interactionHooks().GetViewToggles().keyboard) return false;
    LongRect strip = KeyboardStripRect;
    // Changes the local copy, not the shared rectangle.
    strip.right -= kKeyboardStripRightInset;
    hoverRecord().keyboardStrip = PointInRect(strip, x, y);
    return hoverRecord().keyboardStrip;
}

bool HoverPlayButtonOrBarEdit(int32_t x, int32_t y)
{
    if (!SelectedRipLoaded()) return false;
    if (document::interactionHooks().GetViewToggles().playButton && PointInRect(PlayButtonRect, x, y)) {
        hoverRecord().playButton = true;
        return true;
    }
    // The hit test keeps its own result, which is why the pass calls ResetLoopMarkerHit and the
    // record has no field for it.
    return LoopMarkerHitTest(x, y, WholeRipPlaying());
}

}  // namespace

HoverRecord& hoverRecord()
{
    static HoverRecord record;
    return record;
}

view::ViewHoverState ViewHoverStateOf()
{
    const HoverRecord& record = hoverRecord();
    view::ViewHoverState state;
    state.scrollBarPart = record.scrollBarPart;
    state.overBottomStrip = record.bottomStrip;
    state.overPlayButton = record.playButton;
    state.overStopButton = record.stopButton;
    state.overKeyboard = record.keyboardStrip;
    // True for any area in the record, including panes that have no flag of their own in the
    // view's state. A loop marker hit does not count.
    state.overViewControl = record.scrollBarPart != view::kScrollBarNone || record.bottomStrip || record.playButton ||
                            record.stopButton || record.keyboardStrip || record.mixesPane || record.instrumentPane ||
                            record.helpBubble || record.dropArea || record.harmonicRows;
    return state;
}

bool WholeRipPlaying()
{
    bool selectionOnly = false;
    // Playback of just the selection does not count, so the controls stay usable during a preview.
    return IsWavePlaybackActive(true, nullptr, &selectionOnly) && !selectionOnly;
}

bool SelectedRipLoaded()
{
    const RipListEntry* entry = RipListEntryAt(-1);
    return entry != nullptr && entry->IsLoaded();
}

LongRect WidenedStopButtonRect()
{
    LongRect rect = BusyStopButtonRect;
    // Moves only the left edge: a button from 400 to 460 reacts from 250 on.
    rect.left -= kStopButtonWidening;
    return rect;
}

bool ViewMouseMoved(int32_t x, int32_t y, int32_t modifiers)
{
    if (PressOrDragInProgress()) return false;
    ForgetInstrumentButtonPress();
    // An open popup menu that takes the pointer ends the pass before the record is cleared, so the
    // earlier result stays.
    if (PopupMenuMouseMoved(x, y)) return true;
    // Taken before the reset below and handed on to the menu bar's test.
    const int32_t menu = DropMenuHovers();

    // The time has to survive the clearing: it tells when the pointer was last over the note area
    // or what follows it in the order, and steps that return earlier leave it unchanged.
    const int32_t hoverTimeCs = hoverRecord().hoverTimeCs;
    hoverRecord() = {};
    hoverRecord().hoverTimeCs = hoverTimeCs;
    interaction::panesHooks().ResetPanePointerState();
    ResetLoopMarkerHit();

    ClearHoveredHarmonicRow();
    // Checked after the resets, so no old hover result remains while the view has no layout or
    // shows the credits.
    if (LayoutMissingOrCreditsShown()) return false;
    // Above the note area only the menu bar may take the pointer; the rest
    // of that strip takes it without effect.
    const bool aboveNoteArea = y < viewLayout().main.top;
    if (aboveNoteArea && y >= MenuLayout.menuBar.bottom) return true;
    // Above the note area the pass ends here even if nothing reacted, so the tests below see only
    // points from the note area's top down.
    if (HoverMenusAndDropArea(x, y, menu) || aboveNoteArea) return true;
    if (HoverScrollBar(x, y)) return true;
    if (HoverBottomStrip(y)) return true;
    if (HoverBusyPanelOrMixesPane(x, y)) return true;

    // Asked after the busy panel and the mixes pane, which therefore win where the areas overlap.
    hoverRecord().instrumentPane = interaction::panesHooks().InstrumentPaneMouseDown(x, y, IsEngineBusy());
    if (hoverRecord().instrumentPane) return true;
    if (HoverHelpAndHarmonicRows(x, y, modifiers)) return true;
    // Reached when no control above has taken the pointer; the keyboard strip, play button and
    // loop markers still count as part of the note area for this time.
    hoverRecord().hoverTimeCs = ViewClockCentiseconds();
    if (HoverKeyboardStrip(x, y)) return true;
    return HoverPlayButtonOrBarEdit(x, y);
}
