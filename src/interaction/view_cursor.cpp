/*
 * Chooses one cursor from an ordered list of tests and sets it. ChooseCursor gathers the drag
 * mode, the splitter state, the pointer hit, the hover record and the tool mode; the first test
 * that matches wins, so the order of the tests is the priority. An empty result leaves the cursor
 * unchanged, which is not the same as choosing the arrow.
 */
#include "interaction/view_cursor.h"

#include <algorithm>
#include <array>
#include <optional>

#include "audio/engine_activity.h"
#include "document/bar_grid.h"
#include "document/interaction_hooks.h"
#include "document/undo_modes.h"
#include "interaction/hover_pass.h"
#include "interaction/panes_hooks.h"
#include "interaction/view_layout.h"
#include "interaction/view_menu_input.h"
#include "platform/panel_cursor.h"
#include "view/interaction_hooks.h"
#include "view/scripting_hooks.h"
#include "view/view_cursors.h"

int32_t PendingPasteKind = 0;

namespace {

// Drag modes of the splitters, of moving a bar line, and of the drags that
// show the arrow (scroll bar, panes, markers).
constexpr int32_t kDragVerticalSplitter = 17;
constexpr int32_t kDragHorizontalSplitter = 18;
constexpr int32_t kDragBarLine = 4;
constexpr std::array kArrowDragModes{12, 13, 15, 16, 19, 20, 22};

// The arrow stands for itself; every other choice names a cursor slot.
constexpr int32_t kArrow = -1;

bool OverViewControlOrArrowDrag(int32_t dragMode)
{
    const HoverRecord& hover = hoverRecord();
    const bool overControl = hover.scrollBarPart != view::kScrollBarNone || hover.playButton ||
                             hover.keyboardStrip || hover.mixesPane || hover.instrumentPane ||
                             interaction::panesHooks().IsInstrumentPaneButtonHovered() || hover.helpBubble ||
                             hover.dropArea;
    return overControl || std::ranges::find(kArrowDragModes, dragMode) != kArrowDragModes.end();
}

bool ViewInactive()
{
    return hoverRecord().bottomStrip || WholeRipPlaying() || IsEngineBusy() || IsAnyMenuOpen(true);
}

std::optional<int32_t> CursorForMode()
{
    switch (ViewMode) {
    case kViewModeMoveResize:
    case kViewModeBarEdit:
        return kArrow;
    case kViewModeDrawPitch:
        return kDetailCursorSlot;
    case kViewModeSplit:
        return kSplitCursorSlot;
    default:
        return std::nullopt;
    }
}

// The cursor of the first row that matches, or none to leave it unchanged.
std::optional<int32_t> ChooseCursor()
{
    const int32_t dragMode = document::interactionHooks().DragMode();
    const interaction::PanesHooks& panes = interaction::panesHooks();
    // The drag mode alone is enough, so a splitter drag keeps its cursor even when the pointer
    // runs off the splitter.
    if (dragMode == kDragVerticalSplitter || panes.IsPointerOverSplitter(kDragVerticalSplitter))
        return kNorthSouthCursorSlot;
    if (dragMode == kDragHorizontalSplitter || panes.IsPointerOverSplitter(kDragHorizontalSplitter))
        return kWestEastCursorSlot;
    const view::ViewPointerHit hit = view::interactionHooks().PointerHit();
    const bool barLineHovered = hit.barLine >= 0;
    // This stands before the arrow test, so in bar grid mode a bar line keeps the I-beam even
    // under a view control. The later west-east test therefore sees a hovered bar line outside
    // grid mode only.
    if (IsBarGridMode() && barLineHovered) return kIBeamCursorSlot;
    // While the engine is busy or a menu is open, the arrow also hides script control, a pending
    // paste and the tool's cursor.
    if (OverViewControlOrArrowDrag(dragMode) || ViewInactive()) return kArrow;
    if (view::scriptingHooks().ViewControlScript() >= 0) return kRipScriptCursorSlot;
    if (PendingPasteKind != 0) return kAdjustCursorSlot;
    if (barLineHovered || dragMode == kDragBarLine) return kWestEastCursorSlot;
    if (ViewMode == kViewModeMoveResize && (hit.atStartEdge || hit.atEndEdge)) return kWestEastCursorSlot;
    return CursorForMode();
}

}  // namespace

void CursorForPointer()
{
    // The choice is an index into ViewCursors or -1 for the arrow; -1 has to be tested before the
    // array is read.
    const std::optional<int32_t> choice = ChooseCursor();
    if (!choice) return;
    // A cursor whose image could not be made shows as the arrow.
    if (*choice == kArrow || ViewCursors[*choice] == kNoCursor)
        SetArrowCursor();
    else
        SetStandardCursor(ViewCursors[*choice]);
}

void RestoreCursor() { SetArrowCursor(); }
