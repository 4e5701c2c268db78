#include "interaction/escape_chain.h"

#include <cstdint>

#include "audio/engine_activity.h"
#include "audio/playback_commands.h"
#include "audio/recording.h"
#include "document/document_lock_hold.h"
#include "document/note_list.h"
#include "document/note_selection.h"
#include "document/track_store.h"
#include "document/undo_modes.h"
#include "document/undo_restore.h"
#include "document/undo_ring.h"
#include "document/view_hooks.h"
#include "editing/harmonic_transfer.h"
#include "interaction/note_drag.h"
#include "interaction/note_view_press.h"
#include "interaction/popup_menus.h"
#include "interaction/scripting_hooks.h"
#include "interaction/view_cursor.h"
#include "interaction/view_key_commands.h"
#include "interaction/view_layout.h"
#include "interaction/view_menus.h"
#include "platform/input.h"
#include "platform/key_state.h"
#include "platform/tasks.h"

namespace {

constexpr uint32_t kReleasePollMs = 20;

bool CloseOpenMenus()
{
    if (CloseAllMenus(false)) return true;
    if (!IsPopupMenuOpen()) return false;
    ClosePopupMenus();
    return true;
}

// A recording stops once Escape is up, so that the key's release does not
// reach whatever comes next; other busy states ignore Escape.
void StopRecordingOnRelease()
{
    if (RecordingActive == 0) return;
    while (IsKeyDown(kKeyEscape)) SleepMilliseconds(kReleasePollMs);
    ToggleRecording(false);
}

// The step a drag stored at its start is taken back only while it is still
// the last one: drags that store none (the panes' splitters and sliders)
// must not undo an earlier, unrelated edit, nor a drag whose step has been
// followed by another.
bool DragStepIsLast(const NoteDragState& drag)
{
    if (drag.mode == kDragRipRow || !drag.storedUndoStep) return false;
    const UndoRing* ring = FindTrackUndoRing(trackStore().current);
    return ring != nullptr && ring->current == drag.undoSlotAfterStore;
}

void CancelRunningDrag()
{
    NoteDragState& drag = noteDrag();
    const bool undoDrag = DragStepIsLast(drag);
    drag.cancelled = 1;
    EndNoteDrag();
    CancelMouseTracking();
    if (undoDrag && CanUndo()) Undo(true);
}

// The selection, its bars, its span and the span's flags and anchors.
void ClearWholeSelection()
{
    const DocumentLockHold hold;
    ClearSelection(true);
    SelectedBarCount = 0;
    ClickSpanFlag = 0;
    SpanAnchorFlag = 0;
    SpanAnchorStart = -1.0f;
    SpanAnchorEnd = -1.0f;
}

void CancelRubberBand()
{
    rubberBand().running = false;
    CancelMouseTracking();
    ClearWholeSelection();
}

bool NothingSelected()
{
    const NoteList& selection = NoteSelection();
    return selection.count == 0 && SelectedBarCount == 0 && selection.start < 0.0f && !TimeSpanValid() &&
           ClickSpanFlag == 0;
}

void ClearRowMarks()
{
    for (uint8_t& mark : trackStore().marks) mark = 0;
    document::viewHooks().RequestRedraw();
}

// Steps 5 to 8: the pending paste, playback, script control and the tools.
bool EndedModalState()
{
    if (PendingPasteKind != 0) {
        PendingPasteKind = 0;
        CursorForPointer();
        return true;
    }
    if (IsWavePlaybackActive(true)) {
        StopSelectionPlayback(true);
        return true;
    }
    if (interaction::scriptingHooks().EndScriptControl()) return true;
    if (ViewMode == kViewModeDrawPitch || ViewMode == kViewModeSplit) {
        SetViewMode(kViewModeMoveResize);
        CursorForPointer();
        return true;
    }
    if (IsHarmonicTransferMode() || IsPercussionTransferMode()) {
        LeaveTransferMode(true);
        return true;
    }
    return false;
}

}  // namespace

void HandleEscapeKey()
{
    if (CloseOpenMenus()) return;
    if (KeyEngineBusy()) {
        StopRecordingOnRelease();
        return;
    }
    if (noteDrag().mode != kDragNone) {
        CancelRunningDrag();
        return;
    }
    if (rubberBand().running) {
        CancelRubberBand();
        return;
    }
    if (EndedModalState()) return;
    if (NothingSelected()) {
        ClearRowMarks();
        return;
    }
    ClearWholeSelection();
}
