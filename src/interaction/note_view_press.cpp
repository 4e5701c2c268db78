/*
 * Turns a mouse press in the note view into a selection, a time span, a row mark or the start of a
 * drag. NoteViewMouseDown passes the press through a chain of takers, each of which may end it,
 * then sorts what is left by area and kind and hands it to the click or drag handlers under a
 * PressLock. Those read the pointer's hit record and write the shared selection, the span flags
 * and the drag state. A started drag installs tracking callbacks, which carry it on. A click's
 * PressPoint is kept for the drag that may follow it.
 */
#include "interaction/note_view_press.h"

#include <algorithm>
#include <cmath>

#include "audio/engine_activity.h"
#include "audio/playback_commands.h"
#include "document/bar_grid.h"
#include "document/document_lock_hold.h"
#include "document/interaction_hooks.h"
#include "document/loop_markers.h"
#include "document/note_accessors.h"
#include "document/note_list.h"
#include "document/rip_list.h"
#include "document/track_store.h"
#include "document/undo_modes.h"
#include "document/undo_store.h"
#include "document/view_hooks.h"
#include "editing/interaction_hooks.h"
#include "editing/note_clipboard.h"
#include "interaction/note_drag.h"
#include "interaction/pointer_follow.h"
#include "interaction/pointer_hit.h"
#include "interaction/pointer_readout.h"
#include "interaction/selection_backup.h"
#include "interaction/hover_pass.h"
#include "interaction/panes_hooks.h"
#include "interaction/press_dispatch.h"
#include "interaction/rip_switch.h"
#include "interaction/rows_area.h"
#include "interaction/note_snapshot.h"
#include "interaction/selection_span_queries.h"
#include "interaction/view_cursor.h"
#include "interaction/view_layout.h"
#include "notes/bar_finding.h"
#include "notes/note_split.h"
#include "platform/key_state.h"
#include "platform/locks.h"
#include "platform/settings.h"
#include "view/frame_pacing.h"
#include "view/scripting_hooks.h"
#include "view/pitch_axis.h"
#include "view/time_axis.h"

// Which end of the span stays put when a Shift-click extends it: 0 keeps the start and moves the
// end, 1 keeps the end and moves the start.
uint8_t SpanAnchorFlag = 0;
// Set when a press in the rows area made the span; a click on a bar line clears it.
uint8_t ClickSpanFlag = 0;
float SpanAnchorStart = -1.0f;
float SpanAnchorEnd = -1.0f;
// The first SelectedBarCount entries of SelectedBarIndices are valid; the entries after them may
// be left over from earlier selections.
int32_t SelectedBarCount = 0;
std::array<int32_t, kMaxSelectedBars> SelectedBarIndices{};
// What GetScrollOrigin gave at the last single click; a pointer-follow drag starts from it.
LongPoint PressPoint;
uint8_t PressConsumedFlag = 0;
// Set to 1 by a click on a note that the selection already covers at that time; the click left the
// selection as it was.
uint8_t PendingReselectFlag = 0;

namespace {

constexpr float kSpanTolerance = 0.0001f;

// Overlapping takes a note that touches the span, otherwise the note must lie inside it, both with
// the tolerance. For a span of 1.0 to 2.0 s, a note from 0.5 to 1.5 s passes only as overlapping.
bool NoteInSpan(const NoteRecord& note, float start, float end, bool overlapping)
{
    if (overlapping) return note.end >= start - kSpanTolerance && note.start <= end + kSpanTolerance;
    return note.start >= start - kSpanTolerance && note.end <= end + kSpanTolerance;
}

}  // namespace

SelectionIndexBounds SelectionIndexRange()
{
    const NoteList& selection = NoteSelection();
    if (selection.count <= 0) return {};
    // The selection keeps its indices ascending.
    return {static_cast<int32_t>(selection.items.front()),
            static_cast<int32_t>(selection.items[static_cast<size_t>(selection.count - 1)])};
}

// The range is widened by the note's rounded pitch, 60.4 counting as 60, only when the note is
// selected; otherwise it comes back as constructed.
NoteNumberRange SelectedNoteNumberRange(int32_t note)
{
    NoteNumberRange range;
    NoteArray* notes = CurrentRipNotes();
    if (notes == nullptr || note < 0 || note >= notes->count) return range;
    const NoteList& selection = NoteSelection();
    const auto number = static_cast<int32_t>(std::lround(notes->notes[static_cast<size_t>(note)].pitch));
    for (int32_t i = 0; i < selection.count; ++i) {
        if (selection.items[static_cast<size_t>(i)] != static_cast<uint32_t>(note)) continue;
        range.low = std::min(range.low, number);
        range.high = std::max(range.high, number);
    }
    return range;
}

void SelectNotesInSpan(bool overlapping)
{
    NoteList& selection = NoteSelection();
    // Saved before the clearing and put back at the end, so the span and its flag survive whatever
    // the selection calls do to them.
    const float start = selection.start;
    const float end = selection.end;
    const bool timeSpan = TimeSpanValid();
    ClearSelection(false);
    NoteArray* notes = CurrentRipNotes();
    if (notes != nullptr && start >= 0.0f) {
        for (int32_t i = 0; i < notes->count; ++i) {
            NoteRecord& note = notes->notes[static_cast<size_t>(i)];
            if (!IsNoteInstrumentEnabled(note, -1) || !NoteInSpan(note, start, end, overlapping)) continue;
            SelectNote(static_cast<uint32_t>(i), true, nullptr, nullptr);
        }
    }
    selection.start = start;
    selection.end = end;
    SetTimeSpanValid(timeSpan);
}

// The order of the four bytes is shared with SetSelectionBytes, so the two must change together.
std::array<uint8_t, 4> SelectionBytes()
{
    return {static_cast<uint8_t>(TimeSpanValid() ? 1 : 0), ClickSpanFlag, PendingReselectFlag, SpanAnchorFlag};
}

void SetSelectionBytes(std::array<uint8_t, 4> bytes)
{
    SetTimeSpanValid(bytes[0] != 0);
    ClickSpanFlag = bytes[1];
    PendingReselectFlag = bytes[2];
    SpanAnchorFlag = bytes[3];
}

// Returns how many bars fit the capacity, also when bars is null and nothing is copied; a negative
// capacity counts as 0.
int32_t CopySelectedBars(int32_t* bars, int32_t capacity)
{
    const int32_t count = std::clamp(SelectedBarCount, 0, std::max(capacity, 0));
    if (bars != nullptr) std::copy_n(SelectedBarIndices.begin(), count, bars);
    return count;
}

void SetSelectedBars(const int32_t* bars, int32_t count)
{
    // A null list clears the selection, and the count of 0 keeps the copy below from reading it.
    SelectedBarCount = bars != nullptr ? std::clamp(count, 0, kMaxSelectedBars) : 0;
    std::copy_n(bars, SelectedBarCount, SelectedBarIndices.begin());
}

void ResetTransientEditState()
{
    PressPoint = {};
    PressConsumedFlag = 0;
    PendingReselectFlag = 0;
    ClickSpanFlag = 0;
    SpanAnchorFlag = 0;
    SpanAnchorStart = -1.0f;
    SpanAnchorEnd = -1.0f;
    SelectedBarCount = 0;
    noteDrag() = NoteDragState{};
    rubberBand() = RubberBandState{};
    PointerFollowDragActive = false;
    BackupSelection(false);
    viewLayout().rowsAreaScroll = 0;
    ResetHoverState();
    ClearPointerInfo();
}

namespace {

// The DocumentLock of one press: taken after the guards, released before
// anything that takes it again.
class PressLock {
public:
    PressLock() { LockMutexTimed(&DocumentLock, kWaitForever); }
    ~PressLock() { Release(); }
    PressLock(const PressLock&) = delete;
    PressLock& operator=(const PressLock&) = delete;
    void Release()
    {
        // The flag makes a second release do nothing, so a handler may release early and the
        // destructor still runs.
        if (held_) UnlockMutex(&DocumentLock);
        held_ = false;
    }

private:
    bool held_ = true;
};

struct Press {
    int32_t kind = 0;
    int32_t x = 0;  // view points
    int32_t y = 0;
    int32_t modifiers = 0;
    float time = 0.0f;
    bool inNoteArea = false;
    bool inRowsArea = false;
    int32_t row = -1;  // a valid row of the rows area, else -1
    // The selection as the press found it: Shift- and Command-clicks build
    // on what was selected before this click.
    bool hadSelection = false;
    bool hadTimeSpan = false;

    bool Shift() const { return (modifiers & kModifierShift) != 0; }
    bool Command() const { return (modifiers & kModifierCommand) != 0; }
    bool IsClick() const { return kind == kSingleClickKind || kind == kOptionClickKind; }
    bool IsDoubleClick() const { return kind == kDoubleClickKind || kind == kOptionDoubleClickKind; }
    bool IsDragStart() const { return kind == kDragStartKind || kind == kDragStartWithOptionKind; }
    // A Control-click stands for a right click, and a right click is taken
    // the same way.
    bool IsSecondaryClick() const { return kind == kControlClickKind || kind == kRightClickKind; }
};

// A press that arrives while one of the three gestures runs is dropped, so that the gesture's
// state is not overwritten midway.
bool GestureRunning()
{
    return noteDrag().mode != kDragNone || rubberBand().running || PointerFollowDragActive;
}

bool ValidCurrentRip()
{
    const TrackRecord* track = TrackAt(-1);
    return track != nullptr && track->frameCount > 0;
}

float RipDuration()
{
    const TrackRecord* track = TrackAt(-1);
    return track != nullptr ? static_cast<float>(track->frameCount * track->secondsPerFrame) : 0.0f;
}

bool SelectionEmpty() { return NoteSelection().count <= 0; }

void SetSpan(float start, float end)
{
    NoteList& selection = NoteSelection();
    selection.start = start;
    selection.end = end;
}

// The script bindings' buttons: the left one, and the secondary click.
constexpr int32_t kBindingLeftButton = 1;
constexpr int32_t kBindingSecondaryButton = 3;

// Step 7: the scripts' press bindings, which see plain single and double
// clicks and secondary clicks (not the Option clicks); true when they took
// the press. A double click after a taken press is taken too.
bool OfferedToBindings(const Press& press)
{
    const bool offered =
        press.kind == kSingleClickKind || press.kind == kDoubleClickKind || press.IsSecondaryClick();
    const int32_t button = press.IsSecondaryClick() ? kBindingSecondaryButton : kBindingLeftButton;
    const int32_t clickIndex = press.kind == kDoubleClickKind ? 1 : 0;
    const bool taken =
        (offered && view::scriptingHooks().DispatchMouseBinding(true, button, clickIndex, press.modifiers)) ||
        (press.IsDoubleClick() && PressConsumedFlag != 0);
    if (!taken) {
        PressConsumedFlag = 0;
        return false;
    }
    CancelMouseTracking();
    rubberBand().running = false;
    PressConsumedFlag = 1;
    return true;
}

// Step 9: a press on the cue or the play-cursor marker.
bool TakenByCueMarker(const Press& press)
{
    const PointerHit& hit = pointerHit();
    if (!(press.IsClick() || press.IsDoubleClick()) || HoveredNote() >= 0 || hit.barLine >= 0) return false;
    // Checked first, so where both markers lie under the pointer a double click resets the cue
    // time to -1 rather than moving it.
    if (hit.onCueMarker) {
        SetCurrentRipCueTime(-1.0f);
        return true;
    }
    if (press.IsDoubleClick() && hit.onCursorMarker) {
        SetCurrentRipCueTime(NoteSelection().start);
        return true;
    }
    return false;
}

// Step 12c, Shift: the index range from the selection's anchored end to the
// clicked note.
void SelectIndexRangeTo(int32_t note)
{
    const SelectionIndexBounds bounds = SelectionIndexRange();
    // With notes 3 to 5 selected and the flag 0, a click on 8 selects 3 to 8. A click on 1 then
    // gives 1 to 3 and sets the flag, so note 3 stays the anchor and a click on 6 gives 3 to 6.
    const int32_t anchor = SpanAnchorFlag != 0 ? bounds.highest : bounds.lowest;
    if (bounds.lowest == bounds.highest && bounds.lowest == note) return;
    const int32_t first = std::min(anchor, note);
    const int32_t last = std::max(anchor, note);
    ClearSelection(false);
    NoteArray* notes = CurrentRipNotes();
    for (int32_t i = first; notes != nullptr && i <= last && i < notes->count; ++i) {
        if (IsNoteInstrumentEnabled(notes->notes[static_cast<size_t>(i)], -1))
            SelectNote(static_cast<uint32_t>(i), true, nullptr, nullptr);
    }
    SpanAnchorFlag = note < anchor ? 1 : 0;
}

void ClickOnNote(const Press& press, int32_t note)
{
    const PointerHit& hit = pointerHit();
    if (press.Shift() && !SelectionEmpty() && !press.hadTimeSpan) {
        SelectIndexRangeTo(note);
        return;
    }
    if (press.Command() && !SelectionEmpty()) {
        if (hit.part == kHitPitchedBody) ToggleNoteSelection(static_cast<uint32_t>(note));
        return;
    }
    const bool covered = SelectionCoversTime(note, press.time);
    // A covered note keeps the whole selection, so that a drag following the click can work on all
    // of it. In draw-pitch mode the note is selected alone instead.
    if (covered && ViewMode != kViewModeDrawPitch) {
        PendingReselectFlag = 1;
    } else {
        // The span is this click's to set below, not widened over the note.
        float start = -1.0f;
        float end = -1.0f;
        ClearSelection(false);
        SelectNoteRow(static_cast<uint32_t>(note), 0, true, &start, &end);
    }
    if (!press.Shift() && !covered) {
        SetSpan(-1.0f, -1.0f);
        SpanAnchorStart = SpanAnchorEnd = -1.0f;
        SetTimeSpanValid(false);
    }
    SpanAnchorFlag = 0;
}

void ClickOnBarLine(int32_t bar)
{
    const float time = BarTime(static_cast<uint32_t>(bar));
    SelectedBarCount = 1;
    SelectedBarIndices[0] = bar;
    // A span of no length at the bar's time, with both anchors on it, gives a later Shift-click a
    // place to extend from.
    SetSpan(time, time);
    SpanAnchorStart = SpanAnchorEnd = time;
    SetTimeSpanValid(true);
    ClickSpanFlag = 0;
}

struct MarkedBlock {
    int32_t first = -1;
    int32_t last = -1;
};

// The block runs from the first marked row to the last and may hold unmarked rows: marks on 1 and
// 4 give 1 to 4. Both ends are -1 without marks.
MarkedBlock MarkedRows()
{
    const TrackStore& store = trackStore();
    MarkedBlock block;
    for (int32_t row = 0; row < store.count; ++row) {
        if (store.marks[row] == 0) continue;
        if (block.first < 0) block.first = row;
        block.last = row;
    }
    return block;
}

void MarkRows(int32_t first, int32_t last, uint8_t mark)
{
    // Both ends are included, and a last below first marks nothing. Callers keep last below the
    // row count, which is not checked here.
    for (int32_t row = std::max(first, 0); row <= last; ++row) trackStore().marks[row] = mark;
}

// Step 12f, the selector column.
void ClickInSelectorColumn(const Press& press, int32_t row)
{
    uint8_t* marks = trackStore().marks;
    const MarkedBlock block = MarkedRows();
    if (press.Command()) {
        marks[row] = marks[row] != 0 ? 0 : 1;
    } else if (press.Shift()) {
        if (block.first < 0 || row > block.last) {
            MarkRows(block.last + 1, row, 1);
        } else if (row < block.first) {
            MarkRows(row, block.first - 1, 1);
        } else if (2 * row < block.first + block.last) {
            // A click inside the block cuts off the nearer end and keeps the clicked row. In a
            // block of 2 to 8, row 4 gives 8 < 10 and clears 2 and 3; row 5 gives 10, not below
            // 10, and clears 6 to 8.
            MarkRows(block.first, row - 1, 0);
        } else {
            MarkRows(row + 1, block.last, 0);
        }
    } else {
        // A row marked alone is toggled off by a plain click; with another row marked, the clicked
        // row becomes the only one.
        const bool otherMarked = block.first >= 0 && (block.first != row || block.last != row);
        if (otherMarked) {
            MarkRows(0, trackStore().count - 1, 0);
            marks[row] = 1;
        } else {
            marks[row] = marks[row] != 0 ? 0 : 1;
        }
    }
}

// Step 12g: the time span.
void ClickTimeSpan(const Press& press)
{
    const int32_t note = HoveredNote();
    const int32_t bar = pointerHit().barLine;
    // A Shift- or Command-click on an existing selection works on its notes; going on would select
    // anew by the span.
    if (press.hadSelection && (press.Command() || press.Shift())) return;
    // The flag that HandleClick cleared is set again for empty space or when the press found a
    // span.
    if (note < 0 || press.hadTimeSpan) {
        SetTimeSpanValid(true);
        if (press.inRowsArea) {
            ClickSpanFlag = 1;
            ClearSelection(false);
        }
    }
    NoteList& selection = NoteSelection();
    if (!press.Shift() && note < 0 && bar < 0) SetSpan(press.time, press.time);
    if (press.Shift()) {
        float target = bar >= 0 ? BarTime(static_cast<uint32_t>(bar)) : press.time;
        // Shift on a note reaches to its far edge, taking in the whole of a note beyond the span:
        // its end for a target at or after the span's start, its start for one before that.
        if (NoteRecord* record = note >= 0 ? &CurrentRipNotes()->notes[static_cast<size_t>(note)] : nullptr)
            target = target >= selection.start ? record->end : record->start;
        float& moving = SpanAnchorFlag != 0 ? selection.start : selection.end;
        const float other = SpanAnchorFlag != 0 ? selection.end : selection.start;
        moving = target;
        // Crossing the fixed end swaps the ends. From 2 to 5 s with the flag 0, a Shift-click at 1
        // s makes the end 1, swaps to 1 to 2 and sets the flag, so 2 s stays fixed.
        if ((SpanAnchorFlag != 0 && target > other) || (SpanAnchorFlag == 0 && target < other)) {
            std::swap(selection.start, selection.end);
            SpanAnchorFlag = SpanAnchorFlag != 0 ? 0 : 1;
        }
    }
    if (TimeSpanValid() && selection.start >= 0.0f) {
        SelectNotesInSpan(false);
    } else {
        // Without a valid span the times go back to -1, so no stale span outlives a click on a
        // note.
        SetSpan(-1.0f, -1.0f);
    }
    SpanAnchorStart = SpanAnchorEnd = selection.start;
}

// Split mode: the clicked note alone (not its group) becomes the selection,
// which the split command splits in two at the pointer, storing its undo
// step and marking the Rip modified.
void SplitClickedNote(int32_t note)
{
    ClearSelection(true);
    NoteListAddNote(NoteSelection(), trackStore().current, static_cast<uint32_t>(note), true, nullptr);
    SplitNote(2, -1, true, -1, -1.0f);
}

// Step 12; false when the press ends here.
bool HandleClick(const Press& press, PressLock& lock)
{
    const PointerHit& hit = pointerHit();
    const int32_t note = HoveredNote();
    const bool inSelector = press.row >= 0 && hit.inSelectorColumn;
    if (!inSelector) {
        SetTimeSpanValid(false);
        ClickSpanFlag = 0;
    }
    if (ViewMode == kViewModeSplit) {
        // The lock goes before the split; in this mode the click ends here even with no note under
        // the pointer.
        lock.Release();
        if (note >= 0) SplitClickedNote(note);
        return false;
    }
    // Outside its pitched body a note takes the click only if it is already selected.
    if (press.inNoteArea && note >= 0 && (hit.part == kHitPitchedBody || IsNoteSelected(note, nullptr)))
        ClickOnNote(press, note);
    if (press.inNoteArea && note < 0) {
        const NoteList& selection = NoteSelection();
        if (press.Command()) BackupSpan(selection.start, selection.end);
        else BackupSpan(-1.0f, -1.0f);
        if (!press.Command() && !press.Shift()) ClearSelection(false);
    }
    if (press.inNoteArea) {
        if (hit.barLine >= 0 && !press.Shift()) ClickOnBarLine(hit.barLine);
        else if (hit.barLine < 0) SelectedBarCount = 0;
    }
    if (press.inRowsArea && press.row >= 0) {
        if (inSelector) {
            ClickInSelectorColumn(press, press.row);
        } else if (press.row != trackStore().current) {
            lock.Release();
            SwitchToRip(press.row, true);
            return false;
        } else if (!press.Shift()) {
            const bool inside = press.time <= RipDuration();
            SetSpan(inside ? press.time : -1.0f, inside ? press.time : -1.0f);
            SpanAnchorStart = SpanAnchorEnd = press.time;
            SelectedBarCount = 0;
            ClearSelection(false);
        }
    } else if (press.inRowsArea) {
        // A press in the rows area but on no row clears the marks.
        MarkRows(0, trackStore().count - 1, 0);
    }
    if (press.inNoteArea || (press.inRowsArea && press.row >= 0 && press.time >= 0.0f)) ClickTimeSpan(press);
    document::viewHooks().RequestRedraw();
    return true;
}

}  // namespace

namespace {

// Step 14a: a drag on empty space.
void StartEmptySpaceDrag(const Press& press, PressLock& lock)
{
    lock.Release();
    const PointerHit& hit = pointerHit();
    if (OutputDragMode == 0) {
        // The follow starts from the point of the preceding click, not from this press; y is
        // negated for the {x, -y} form.
        PointerFollowStart({PressPoint.x, -PressPoint.y});
        SetMouseTrackCallbacks(PointerFollowStep, PointerFollowEnd);
        return;
    }
    if (press.row >= 0 && !press.inNoteArea && hit.inSelectorColumn) {
        NoteDragState& drag = noteDrag();
        drag.mode = kDragRipRow;
        // Source and target start equal, so until a step changes the target the drag names no
        // other row.
        drag.sourceRow = drag.targetRow = press.row;
        trackStore().marks[press.row] = 1;
        drag.cancelled = 0;
        NoteDragStarted();
        SetMouseTrackCallbacks(DragTrackCallback, EndNoteDrag);
        return;
    }
    if (!press.inNoteArea && press.row < 0) return;
    BackupSelection(press.Command());
    if (!press.inNoteArea) {
        ClickSpanFlag = 1;
        ClearSelection(false);
    }
    // The fixed corner never lies before the Rip's start: content x M is
    // time 0.
    RubberBandState& band = rubberBand();
    const int64_t margin = GetMainViewRect().left + TimeAxisLeftMargin();
    band.running = true;
    // Scroll is added so that the corner stays on the same content while the view scrolls. With
    // the margin at 40, a press at x 25 gives 40 at scroll 0 and 125 at scroll 100.
    band.fixedX = std::max(press.x + static_cast<int64_t>(GetTimeAxis().scroll), margin);
    band.fixedY = press.y + static_cast<int64_t>(MainViewScroll.origin.y);
    band.movingX = band.fixedX;
    band.movingY = band.fixedY;
    SetMouseTrackCallbacks(StepRubberBand, EndRubberBand);
}

int32_t EdgeDragMode(int32_t bodyMode)
{
    const PointerHit& hit = pointerHit();
    // The start edge wins when a narrow note has the pointer on both edges.
    if (hit.atStartEdge) return kDragStretchStart;
    if (hit.atEndEdge) return kDragStretchEnd;
    return bodyMode;
}

// Step 14b-d; false when no drag started.
bool StartNoteDrag(const Press& press, PressLock& lock)
{
    const PointerHit& hit = pointerHit();
    const int32_t note = HoveredNote();
    NoteDragState& drag = noteDrag();
    const bool selectedOrBody = note >= 0 && (hit.part == kHitPitchedBody || IsNoteSelected(note, nullptr));
    if (ViewMode == kViewModeDrawPitch && note >= 0 && press.inNoteArea) {
        const TrackRecord* track = TrackAt(-1);
        // A press in the Rip's last frame starts nothing: with 100 frames of 0.01 s, that is from
        // 0.99 s on.
        if (press.time >= RipDuration() - static_cast<float>(track->secondsPerFrame)) return false;
        // The snapshot takes the DocumentLock itself, so the press lock goes first; the mode is
        // set after it, since the snapshot refuses while a drag is in progress.
        lock.Release();
        if (!SnapshotSelectedNotes(false)) return false;
        drag.mode = EdgeDragMode(kDragDrawPitch);
        drag.lastDrawnFrame = -1;
    } else if (ViewMode == kViewModeMoveResize && selectedOrBody) {
        lock.Release();
        if (!SnapshotSelectedNotes(false)) return false;
        drag.timeLock = drag.pitchLock = 0;
        drag.mode = EdgeDragMode(kDragMoveNotes);
    } else if (hit.barLine >= 0) {
        TrackRecord* track = TrackAt(-1);
        // The undo step comes before any change, and without it the drag does not start; the bar's
        // time is still read under the press lock.
        if (!StoreEditUndoStep(nullptr, -1, true)) return false;
        drag.mode = kDragBarLine;
        drag.barStartTime = BarTime(static_cast<uint32_t>(hit.barLine));
        const bool regular = (track->flags & 0x1) != 0 && (track->flags & 0x8) == 0;
        // Command forces even spacing on a Rip whose flags do not ask for it.
        drag.regularSpacing = regular || press.Command() ? 1 : 0;
        SetSpan(-1.0f, -1.0f);
        SetTimeSpanValid(false);
        CacheOnsetEnvelope();
        lock.Release();
    } else {
        return false;
    }
    SetMouseTrackCallbacks(DragTrackCallback, EndNoteDrag);
    if (drag.mode != kDragBarLine) interaction::panesHooks().CaptureDraggedNotes(press.kind == kDragStartWithOptionKind);
    drag.cancelled = 0;
    drag.barRebuilt = -1;
    // Called once the mode and the callbacks are in place and the undo step is stored, because it
    // remembers that step.
    NoteDragStarted();
    document::viewHooks().RequestRedraw();
    WVSetTrackSaved(0, trackStore().current);
    return true;
}

void StartDrag(const Press& press, PressLock& lock)
{
    const PointerHit& hit = pointerHit();
    const int32_t note = HoveredNote();
    noteDrag().origin = {press.x - GetMainViewRect().left, press.y - GetMainViewRect().top};
    // An unselected note hit outside its body counts as empty space, unless a bar line lies there,
    // so a rubber band can start over it.
    const bool emptySpace = (note < 0 && hit.barLine < 0) ||
                            (note >= 0 && hit.part != kHitPitchedBody && !IsNoteSelected(note, nullptr) &&
                             hit.barLine < 0);
    if (emptySpace) {
        StartEmptySpaceDrag(press, lock);
        return;
    }
    StartNoteDrag(press, lock);
}

// Step 13: the Control-click and the double clicks.
void HandleOtherClick(const Press& press)
{
    SetTimeSpanValid(false);
    const int32_t note = HoveredNote();
    if (press.Command() && !SelectionEmpty() && note >= 0) ToggleNoteSelection(static_cast<uint32_t>(note));
}

bool IgnoredByGuards(const Press& press)
{
    // The help bubble and the mixes pane hold the pointer as the last hover
    // pass found it.
    if (IsEngineBusy() || hoverRecord().helpBubble || hoverRecord().mixesPane) return true;
    // The loop marker is offered the press only in bar-edit mode and after the other guards, as
    // its answer can end the press.
    return ViewMode == kViewModeBarEdit && LoopMarkerClick(press.kind, press.x, press.y);
}

bool OutsideInsets(int32_t x)
{
    const LongRect main = GetMainViewRect();
    return x < main.left || x >= main.right;
}

}  // namespace

int32_t NoteViewMouseDown(const ViewClickEvent& event)
{
    if (GestureRunning()) return 0;
    MarkUserActivity(false);
    Press press;
    press.kind = event.kind;
    press.x = event.x;
    press.y = -event.negatedY;
    press.modifiers = GetModifierKeys();
    // A new press: the release plays the selection again unless a region
    // of the view takes this one.
    if (!press.IsDragStart()) PressTakenFlag = false;
    if ((press.IsClick() || press.IsDoubleClick()) && ViewMouseDown(press.x, press.y, press.IsDoubleClick()))
        return 0;
    if (IgnoredByGuards(press) || OutsideInsets(press.x)) return 0;
    PointerStatusText(press.x + static_cast<int32_t>(GetTimeAxis().scroll), press.y);
    // Scripts get the press even when the current Rip has no frames.
    if (OfferedToBindings(press) || !ValidCurrentRip()) return 0;
    if (TakenByCueMarker(press)) return 1;

    const PointerHit& hit = pointerHit();
    const int32_t rowsBottom = RowsAreaTop() + ShownRowsAreaHeight();
    if (press.y >= rowsBottom) return 0;
    // A press above the top margin belongs to neither area, and its row stays -1.
    press.inNoteArea = press.y >= PitchAxisTopMargin && press.y < RowsAreaTop();
    press.inRowsArea = press.y >= RowsAreaTop();
    press.row = press.inRowsArea && hit.ripRow >= 0 && hit.ripRow < trackStore().count ? hit.ripRow : -1;
    press.time = hit.time;
    press.hadSelection = !SelectionEmpty();
    press.hadTimeSpan = HasTimeSelection();
    if (press.IsClick()) PressPoint = GetScrollOrigin();

    StopSelectionPlayback(false);
    PressLock lock;
    TransposeClipboardNotes(0);
    if (press.IsClick()) {
        // HandleClick has released the lock wherever it returns false.
        if (!HandleClick(press, lock)) return 0;
    } else if (press.IsSecondaryClick() || press.IsDoubleClick()) {
        HandleOtherClick(press);
        if (press.IsDoubleClick()) return 0;
    } else if (press.IsDragStart()) {
        StartDrag(press, lock);
    }
    lock.Release();
    CursorForPointer();
    return 0;
}
