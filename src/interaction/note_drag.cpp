/*
 * Carries a mouse drag from press to release for notes, bar lines, the pitch curve, the rows area
 * and the panes. SetDragState stores the mode and origin, NoteDragStarted the hovered note and
 * reference values; DragTrackCallback then runs the steps and EndNoteDrag the closing work. They
 * share NoteDragState and a snapshot whose slots run parallel to the selection. Move and stretch
 * steps restore each note from the snapshot and apply the whole offset from the press, so errors
 * do not pile up. Steps that change notes hold DocumentLock, and images are rendered after its
 * release.
 */
#include "interaction/note_drag.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "audio/resynthesis.h"
#include "document/bar_grid.h"
#include "document/bar_lines.h"
#include "document/document_state.h"
#include "document/interaction_hooks.h"
#include "document/note_accessors.h"
#include "document/note_phases.h"
#include "document/note_list.h"
#include "document/note_record.h"
#include "document/note_selection.h"
#include "document/note_table.h"
#include "document/panes_hooks.h"
#include "document/pitch_conversions.h"
#include "document/rip_list.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "document/undo_ring.h"
#include "document/view_hooks.h"
#include "editing/phase_continuity.h"
#include "interaction/drag_note_pitch.h"
#include "interaction/harmonic_level_drag.h"
#include "interaction/neighbour_glide.h"
#include "interaction/note_operation.h"
#include "interaction/note_snapshot.h"
#include "interaction/panes_hooks.h"
#include "interaction/pointer_hit.h"
#include "interaction/press_dispatch.h"
#include "interaction/rows_area.h"
#include "interaction/view_cursor.h"
#include "interaction/view_layout.h"
#include "notes/bar_finding.h"
#include "notes/note_measures.h"
#include "notes/note_rows.h"
#include "platform/engine_locks.h"
#include "platform/input.h"
#include "platform/key_state.h"
#include "platform/panel_cursor.h"
#include "theory/bar_grid_rebuild.h"
#include "view/note_image_cache.h"
#include "view/panes_hooks.h"
#include "view/pitch_axis.h"
#include "view/smooth_scroll_zoom.h"
#include "view/time_axis.h"

// A replaceable pointer, so the throttle in TakeStep can run on another clock. The default is
// monotonic: setting the system time does not disturb the intervals.
int64_t (*DragStepClock)() = [] {
    using namespace std::chrono;
    return static_cast<int64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
};

// The live bar step and the final pass both call through this pointer, so replacing it covers
// both.
int32_t (*RebuildBarsFrom)(int32_t bar, uint32_t flags, const void* startTime, int32_t option) = WVRebuildBarsFrom;

namespace {

// Steps closer together than this (the processor clock's units) are
// skipped.
constexpr int64_t kStepIntervalMicros = 5;
// Half the smallest value, so that the clock minus this fits in int64_t and still exceeds the step
// interval. INT64_MIN itself would overflow with a clock of zero or more.
constexpr int64_t kNoStepYet = INT64_MIN / 2;
// Pixels the pointer moves before a note drag locks its direction.
constexpr int32_t kLockDistance = 12;
// One semitone on the natural-log frequency scale.
constexpr double kLnSemitone = 0.0577622652;
constexpr float kSmallestStretch = 0.05f;
constexpr float kShortestStretchBase = 0.0001f;
constexpr float kJoinTolerance = 0.001f;
constexpr float kBarMoveTolerance = 0.0001f;
constexpr float kClosestBarSpacing = 0.3f + 0.0001f;
constexpr float kEarliestBarTime = 0.05f;
constexpr float kEarliestBarReplacement = 0.0501f;
constexpr uint32_t kRebuildKeepSpacing = kRebuildNothing;
constexpr uint32_t kRebuildLiveSearch = 0x240000;
constexpr uint32_t kRebuildFinalSearch = 0x40000;
constexpr int32_t kAutoScrollPixels = 32;
// The rows area's drag target is found below the pointer by one padding
// and half a lane of the first row.
constexpr int32_t kRowTargetOffset = 60 + 30;

// The answer decides whether a live bar drag keeps the spacing or searches, and whether the
// release runs the final search.
bool RegularBars(const TrackRecord& track) { return (track.flags & 0x1) != 0 && (track.flags & 0x8) == 0; }

bool MovesNotes(int32_t mode)
{
    return mode == kDragMoveNotes || mode == kDragStretchStart || mode == kDragStretchEnd || mode == kDragDrawPitch;
}

// Modes whose steps run under DocumentLock. The rip row drag is not among them: its steps set a
// scroll offset and a target row, and EndRipRowDrag takes the lock for the move itself.
bool HoldsDocument(int32_t mode) { return MovesNotes(mode) || mode == kDragBarLine || mode == 20; }

// The pointer and the values one step works with.
struct Step {
    LongPoint pointer;  // view points
    LongRect area;      // the main view rectangle
    int32_t dx = 0;     // from the press, x to the right, y down
    int32_t dy = 0;
    PitchAxis axis;
    float pointerFrequency = 0.0f;  // clamped into the axis
    float dt = 0.0f;                // seconds of dx
    // Stays -1 when the hovered note is not selected, and stretching then does nothing.
    int32_t anchorIndex = -1;       // the hovered note's place in the selection
    // A negative value means that no note has been seen yet.
    float earliestStart = -1.0f;    // of the snapshot
    float latestEnd = -1.0f;
};

float FrequencyAtY(const PitchAxis& axis, int32_t y)
{
    const float frequency = AxisYToFrequency(axis, y + MainViewScroll.origin.y - 1);
    // A pointer above or below the axis still gives a frequency on it.
    return std::clamp(frequency, axis.lowFrequency, axis.highFrequency);
}

int32_t AnchorNote() { return documentState().view.anchorNote; }

void FindSelectionValues(Step& step)
{
    // The times come from the snapshot, not from the live notes, so the pivot of a stretch stays
    // put while the steps change the notes.
    const NoteSnapshot& snapshot = noteSnapshot();
    const NoteList& selection = NoteSelection();
    const int32_t anchor = AnchorNote();
    const int32_t count = std::min<int32_t>(selection.count, static_cast<int32_t>(snapshot.first.size()));
    for (int32_t i = 0; i < count; ++i) {
        const NoteRecord& note = snapshot.first[static_cast<size_t>(i)];
        if (std::cmp_equal(selection.items[static_cast<size_t>(i)], anchor)) step.anchorIndex = i;
        // The first note has to replace the -1, which would otherwise win every minimum.
        step.earliestStart = step.earliestStart < 0.0f ? note.start : std::min(step.earliestStart, note.start);
        step.latestEnd = std::max(step.latestEnd, note.end);
    }
}

// The selected notes with their snapshot slots, for the steps that
// restore and change them.
struct SelectedNote {
    NoteRecord& note;
    size_t slot;
};

// Calls visit with each live note and the slot that pairs it with the snapshot; visit returns
// false to stop the walk. A selection entry beyond the note array is skipped, but the slots of
// later notes stay right. The visitor must not sort the notes, since the selection holds positions
// in the array and the visitor a reference into it; the steps sort after the walk.
template <typename Visit>
void ForEachSelectedNote(Visit visit)
{
    TrackRecord* track = TrackAt(-1);
    const NoteList& selection = NoteSelection();
    const NoteSnapshot& snapshot = noteSnapshot();
    if (track == nullptr) return;
    const int32_t count = std::min<int32_t>(selection.count, static_cast<int32_t>(snapshot.harmonics.size()));
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t index = selection.items[static_cast<size_t>(i)];
        if (std::cmp_greater_equal(index, track->noteArrays[0].count)) continue;
        if (!visit(SelectedNote{track->noteArrays[0].notes[index], static_cast<size_t>(i)})) return;
    }
}

// The snapshot's frames back into the note's own record, frames counted
// from the note's start.
void RestoreFrames(HarmonicRecord& live, const HarmonicRecord& copy)
{
    // The copies below write as many values as the snapshot has, so the sizes must agree.
    // Otherwise the live frames are left as they are.
    if (live.fundamental.size() != copy.fundamental.size() ||
        live.frequencyBlock.size() != copy.frequencyBlock.size() ||
        live.amplitudeBlock.size() != copy.amplitudeBlock.size()) {
        return;
    }
    std::ranges::copy(copy.fundamental, live.fundamental.begin());
    std::ranges::copy(copy.frequencyBlock, live.frequencyBlock.begin());
    std::ranges::copy(copy.amplitudeBlock, live.amplitudeBlock.begin());
}

// Puts fields and frames back before a step applies its offset. Without this, steps at 0.1 s and
// then 0.2 s from the press would leave the note 0.3 s away.
void RestoreFromSnapshot(const SelectedNote& selected)
{
    const NoteSnapshot& snapshot = noteSnapshot();
    CopyNoteFields(snapshot.first[selected.slot], selected.note);
    const HarmonicRecord* copy = snapshot.harmonics[selected.slot].get();
    if (HarmonicRecord* live = NoteAnalysis(selected.note); live != nullptr && copy != nullptr) {
        RestoreFrames(*live, *copy);
    }
}

void RefreshNoteLevel(NoteRecord& note)
{
    if (note.analysisCount > 0 && note.analysis) {
        // The lower limit of 0 is needed because converting a negative float to an unsigned
        // integer is undefined.
        note.renderWord = static_cast<uint32_t>(std::max(0.0f, NoteLevel(note, -1, -1, nullptr)));
    }
}

// Call after the note's frames have changed: the frequency is derived from them, and the pitch
// from the frequency.
void RefreshNotePitch(NoteRecord& note, uint32_t index)
{
    note.frequency = NotePitch(note, -1, -1);
    note.pitch = FrequencyToMidi(note.frequency, kReferencePitch);
    RecheckNotesTuning(0, static_cast<int32_t>(index));
}

// The result goes to the second list. The first keeps the state before the drag and stays the base
// of later steps.
void KeepResult(const SelectedNote& selected) { CopyNoteFields(selected.note, noteSnapshot().second[selected.slot]); }

uint32_t IndexOf(const SelectedNote& selected) { return NoteSelection().items[selected.slot]; }

// --- Mode 1: move ----------------------------------------------------------

// Moves every voiced frame of the snapshot's row by d (natural-log units);
// false, leaving the note half moved, when a frequency leaves the axis.
bool MovePitch(const SelectedNote& selected, const HarmonicRecord& copy, double d, const PitchAxis& axis)
{
    for (int32_t frame = copy.firstFrame; frame < copy.endFrame; ++frame) {
        // The copy counts frames absolutely but stores them from element 0: with a first frame of
        // 100, frame 105 is element 5.
        const float f = copy.fundamental[static_cast<size_t>(frame - copy.firstFrame)];
        // Unvoiced frames have no logarithm and stay as they were restored.
        if (f <= 0.0f) continue;
        // Adding to the logarithm moves all frames by the same musical interval: one semitone
        // takes 440 Hz to about 466.2 Hz.
        const auto moved = static_cast<float>(std::exp(std::log(static_cast<double>(f)) + d));
        if (moved < axis.lowFrequency || moved > axis.highFrequency) return false;
        SetNoteRowPitchAtFrame(selected.note, 0, frame, true, moved);
    }
    return true;
}

// One pass over the selection at the pointer frequency and time offset;
// false when a note would leave the pitch axis.
bool MoveSelection(const Step& step, float pointerFrequency, float dt)
{
    const NoteDragState& drag = noteDrag();
    const NoteSnapshot& snapshot = noteSnapshot();
    const bool option = IsKeyDown(kKeyOption);
    // The distance between pointer and press on the log scale, applied alike to the selected
    // notes, keeps the intervals between them.
    double d = std::log(static_cast<double>(pointerFrequency)) - std::log(static_cast<double>(drag.pressFrequency));
    // Without Option the move snaps to whole semitones. A distance of 0.1 is 1.73 semitones,
    // becomes 2, and gives 0.1155.
    if (!option) d = std::copysign(std::round(std::fabs(d) / kLnSemitone) * kLnSemitone, d);
    bool valid = true;
    ForEachSelectedNote([&](const SelectedNote& selected) {
        const NoteRecord& before = snapshot.first[selected.slot];
        // Passed over before anything is restored. Returning true lets the walk go on to the notes
        // behind it.
        if (drag.pitchLock && IsDragFixedNote(before)) return true;
        RestoreFromSnapshot(selected);
        // timeLock means that the drag is locked to the time direction, so this is where times
        // move.
        if (drag.timeLock) {
            selected.note.start += dt;
            selected.note.end += dt;
            RefreshNoteLevel(selected.note);
        }
        const HarmonicRecord* copy = snapshot.harmonics[selected.slot].get();
        if (drag.pitchLock && copy != nullptr && NoteAnalysis(selected.note) != nullptr) {
            if (!MovePitch(selected, *copy, d, step.axis)) {
                // Notes visited before this one are already moved, so the caller has to run
                // another pass to bring the selection back together.
                valid = false;
                return false;
            }
            if (option) {
                GlideOptions glide;
                // Notes within 0.001 s of the selection's outer edges glide there, and towards
                // unselected notes. Joins inside the selection need no bend, since both sides move
                // by the same interval.
                glide.atStart = std::fabs(before.start - step.earliestStart) <= kJoinTolerance;
                glide.atEnd = std::fabs(before.end - step.latestEnd) <= kJoinTolerance;
                glide.unselectedOnly = true;
                glide.force = true;
                GlideNeighbourJoins(-1, IndexOf(selected), before, *copy, glide);
            }
            // Must follow the glide, which changes frames that the note's pitch is taken from.
            RefreshNotePitch(selected.note, IndexOf(selected));
        }
        KeepResult(selected);
        return true;
    });
    return valid;
}

void StepMove(const Step& step)
{
    NoteDragState& drag = noteDrag();
    if (MoveSelection(step, step.pointerFrequency, step.dt)) {
        drag.lastValidFrequency = step.pointerFrequency;
        drag.lastValidDt = step.dt;
    } else {
        // Repeats the pass with the values of the last one that succeeded, or with the press
        // values if none has. As each note is restored first, nothing of the failed pass remains
        // in the notes visited.
        MoveSelection(step, drag.lastValidFrequency, drag.lastValidDt);
    }
    if (drag.timeLock) {
        const NoteSnapshot& snapshot = noteSnapshot();
        NoteList& selection = NoteSelection();
        const float dt = drag.lastValidDt;
        // The selection's own time range moves along. A negative snapshot value means that this
        // edge was not set.
        if (snapshot.spanStart >= 0.0f) selection.start = snapshot.spanStart + dt;
        if (snapshot.spanEnd >= 0.0f) selection.end = snapshot.spanEnd + dt;
        // Start times have changed, so the notes are sorted again, after the walk that relied on
        // their positions.
        SortTrackNotes(-1, 0, true);
    }
    ExtendCurrentBarLines();
    CursorForPointer();
}

// --- Modes 2 and 3: stretch ------------------------------------------------

// Sets each note's times from the snapshot's through place (start and end
// in, new ones out).
template <typename Place>
void StretchSelection(bool fillUnvoiced, Place place)
{
    const NoteSnapshot& snapshot = noteSnapshot();
    ForEachSelectedNote([&](const SelectedNote& selected) {
        RestoreFromSnapshot(selected);
        const NoteRecord& before = snapshot.first[selected.slot];
        // Both edges go through the same mapping, so the gaps between notes stretch in proportion
        // with the notes.
        selected.note.start = place(before.start);
        selected.note.end = place(before.end);
        if (fillUnvoiced) FillUnvoicedFrames(selected.note);
        RefreshNoteLevel(selected.note);
        KeepResult(selected);
        return true;
    });
}

// Stretches the selection about its latest end (by the start) or its
// earliest start (by the end) so that the hovered note's moved edge follows
// the pointer.
void StepStretch(const Step& step, bool byStart)
{
    if (step.anchorIndex < 0) return;
    const NoteSnapshot& snapshot = noteSnapshot();
    const NoteRecord& anchor = snapshot.first[static_cast<size_t>(step.anchorIndex)];
    // The side away from the drag stays fixed.
    const float pivot = byStart ? step.latestEnd : step.earliestStart;
    const float base = byStart ? pivot - anchor.start : anchor.end - pivot;
    // Guards the division when the hovered note's edge lies on the pivot or beyond it.
    if (base <= kShortestStretchBase) return;
    // Dragging the end by 1 s with the pivot at 2 and the hovered note ending at 4 gives (2 + 1) /
    // 2 = 1.5. That end lands at 5, and a note starting at 3 moves to 3.5.
    const float factor = (byStart ? base - step.dt : base + step.dt) / base;
    // Below 0.05 the selection would collapse or turn round, so the notes keep the last accepted
    // step. The negated form rejects NaN too.
    if (!(factor >= kSmallestStretch)) return;
    const auto stretched = [pivot, factor](float t) { return pivot + (t - pivot) * factor; };
    StretchSelection(!byStart, stretched);
    NoteList& selection = NoteSelection();
    // The range's edge on the dragged side is the one that follows.
    const float spanEdge = byStart ? snapshot.spanStart : snapshot.spanEnd;
    if (spanEdge >= 0.0f) (byStart ? selection.start : selection.end) = stretched(spanEdge);
    SortTrackNotes(-1, 0, true);
    ExtendCurrentBarLines();
}

// --- Mode 4: bar line --------------------------------------------------------

void StepBarLine(const Step& step)
{
    NoteDragState& drag = noteDrag();
    TrackRecord* track = TrackAt(-1);
    if (track == nullptr || drag.barLine < 0 || drag.barLine >= track->barCount) return;
    float& barEnd = track->barEnds[static_cast<size_t>(drag.barLine)];
    // The time left by the previous step, not the one at the press.
    const float before = barEnd;
    barEnd = drag.barStartTime + step.dt;
    // ClampBarTime also writes the limited time back into the bar, so barEnd already holds it
    // here.
    const float moved = ClampBarTime(drag.barLine);
    SortTrackNotes(-1, 0, true);
    // Bars are rebuilt when this step moved the line by more than 0.0001 s, which spares the work
    // while the line rests against its limit.
    if (std::fabs(moved - before) > kBarMoveTolerance) {
        const uint32_t flags = RegularBars(*track) || drag.regularSpacing ? kRebuildKeepSpacing : kRebuildLiveSearch;
        drag.barRebuilt = RebuildBarsFrom(drag.barLine, flags, &drag.barStartTime, 1);
    }
    UpdateTimeScrollBar();
    CursorForPointer();
}

// --- Mode 6: draw the pitch curve --------------------------------------------

void StepDrawPitch(const Step& step)
{
    NoteDragState& drag = noteDrag();
    TrackRecord* track = TrackAt(-1);
    const int32_t index = AnchorNote();
    if (track == nullptr || index < 0 || index >= track->noteArrays[0].count) return;
    NoteRecord& note = track->noteArrays[0].notes[index];
    int32_t first = 0;
    int32_t end = 0;
    NoteRowFrameRange(note, 0, first, end, false);
    if (NoteAnalysis(note) == nullptr || end <= first) return;

    const int32_t margin = step.area.left + TimeAxisLeftMargin();
    const float contentX = static_cast<float>(step.pointer.x) + GetTimeAxis().scroll;
    // Turns the pointer's x into seconds: with a margin of 50, a content x of 249 and 100 pixels
    // per second, (1 - 50 + 249) / 100 is 2 s. A pointer left of the note draws at its start.
    float time = std::max(note.start, (1.0f - static_cast<float>(margin) + contentX) / PixelsPerSecond());
    // The note's end is exclusive, so a pointer at or past it draws one frame earlier.
    if (time >= note.end) time = note.end - static_cast<float>(track->secondsPerFrame);
    const int32_t startFrame = SecondsToFrame(-1, note.start);
    // The limits keep the frame inside the row however the two conversions round.
    const int32_t frame = std::clamp(startFrame + SecondsToFrame(-1, time - note.start), first, end - 1);
    SetNoteRowPitchAtFrame(note, 0, frame, true, step.pointerFrequency);

    const int32_t last = drag.lastDrawnFrame;
    // A fast pointer jumps over frames, and the ones between are filled here. A last frame outside
    // the row leaves nothing to fill.
    if (last >= first && last < end && std::abs(frame - last) > 1) {
        const int32_t fromY = AxisY(step.axis, NoteRowPitchAtFrame(note, 0, last));
        const int32_t toY = AxisY(step.axis, step.pointerFrequency);
        const int32_t direction = frame > last ? 1 : -1;
        const auto span = static_cast<float>(frame - last);
        for (int32_t between = last + direction; between != frame; between += direction) {
            const float part = static_cast<float>(between - last) / span;
            // The line is straight on the screen rather than in frequency. From frame 10 at y 100
            // to frame 14 at y 140, frames 11 to 13 get 110, 120 and 130.
            const auto y = static_cast<int32_t>(std::lround(static_cast<float>(fromY) + part * static_cast<float>(toY - fromY)));
            SetNoteRowPitchAtFrame(note, 0, between, true, AxisYToFrequency(step.axis, y));
        }
    }
    RefreshNotePitch(note, static_cast<uint32_t>(index));
    drag.lastDrawnFrame = frame;
    CursorForPointer();
}

// --- Mode 9: Rip row ---------------------------------------------------------

void StepRipRow(const Step& step)
{
    ViewLayout& layout = viewLayout();
    const int32_t top = RowsAreaTop();
    const int32_t bottom = top + ShownRowsAreaHeight();
    // The area scrolls by as many pixels as the pointer is outside it: 15 above the top takes 15
    // off.
    if (step.pointer.y < top) layout.rowsAreaScroll -= top - step.pointer.y;
    if (step.pointer.y > bottom) layout.rowsAreaScroll += step.pointer.y - bottom;
    const int32_t offset = step.pointer.y - top + layout.rowsAreaScroll;
    // The target is a gap between rows, not a row: 0 lies before the first and the track count
    // behind the last.
    noteDrag().targetRow = std::min<int32_t>(trackStore().count, std::max(0, RowAtOffset(offset + kRowTargetOffset)));
}

// --- Modes 12 to 24: the pane drags ------------------------------------------

// The window-move drag has no step of its own.
void MoveWindowBy(int32_t, int32_t) {}

void StepPaneDrag(int32_t mode, const Step& step)
{
    // The panes take their vertical offsets upwards, as the press code's
    // {x, -y} form gives them.
    const int32_t up = -step.dy;
    interaction::PanesHooks& panes = interaction::panesHooks();
    // Most cases take the distance from the press, but 13 and 20 take the pointer's position
    // itself.
    switch (mode) {
        case 12: ScrollThumbDragStep(step.dx); break;
        case 13: panes.DragInstrumentLevelSlider(step.pointer.x, true); break;
        case 14: MoveWindowBy(step.dx, up); break;
        case 15: panes.DragDropStrip(step.dx); break;
        case 16: document::panesHooks().ScrollMixesPane(up, false, false); break;
        case 17: panes.DragInstrumentPaneSplitter(up); break;
        case 18:
        case 24: panes.SetSidePaneWidth(step.dx); break;
        case 19: MoveRipListEntry(up, -1, -1, true); break;
        case 20: DragHarmonicLevels(step.pointer.x, -step.pointer.y, true); break;
        case 21: view::panesHooks().ScrollInstrumentPane(up, false, false); break;
        case 22: panes.MoveInstrumentRow(up, -1, -1, true); break;
        case 23: panes.SetInstrumentPaneHeight(up); break;
        default: break;
    }
}

// --- The step ----------------------------------------------------------------

// Steps 2: the throttle and the unchanged pointer; false skips the step.
bool TakeStep(Step& step)
{
    NoteDragState& drag = noteDrag();
    // The origin is kept relative to the view rectangle, so the rectangle's corner is taken off
    // here too.
    step.dx = step.pointer.x - step.area.left - drag.origin.x;
    step.dy = step.pointer.y - step.area.top - drag.origin.y;
    const int64_t now = DragStepClock();
    // Leaves before the offsets are recorded, so a movement skipped as too early still counts as
    // new at the next call.
    if (now - drag.lastStepMicros < kStepIntervalMicros) return false;
    if (step.dx == drag.lastDx && step.dy == drag.lastDy) return false;
    drag.lastStepMicros = now;
    drag.lastDx = step.dx;
    drag.lastDy = step.dy;
    return true;
}

void LockDirection(const Step& step)
{
    NoteDragState& drag = noteDrag();
    if (drag.mode < kDragMoveNotes || drag.mode > kDragStretchEnd) return;
    const int32_t ax = std::abs(step.dx);
    const int32_t ay = std::abs(step.dy);
    // More than 12 pixels sideways, and at least as far as up or down, picks time. Offsets of 13
    // and 13 pick time, 13 and 20 pick pitch.
    if (!drag.timeLock && !drag.pitchLock && ax > kLockDistance && ax >= ay) drag.timeLock = 1;
    // Tests the locks again, since the line above may just have set one. Option picks pitch
    // without waiting for the distance, but a hovered note is needed.
    if (!drag.timeLock && !drag.pitchLock && AnchorNote() >= 0 && (ay > kLockDistance || IsKeyDown(kKeyOption))) {
        drag.pitchLock = 1;
    }
}

void AutoScroll(const Step& step)
{
    const float scroll = GetTimeAxis().scroll;
    int32_t by = 0;
    if (step.pointer.x < step.area.left) by = -kAutoScrollPixels;
    if (step.pointer.x > step.area.right) by = kAutoScrollPixels;
    if (by == 0) return;
    StepSmoothScroll(true);
    // The target lies 32 pixels from where the axis stood on entry, however far outside the
    // pointer is.
    StartSmoothScroll(true, scroll + static_cast<float>(by));
}

void RenderMovedImages()
{
    const NoteOperationSteps& steps = noteOperationSteps();
    // DragTrackCallback calls this after it has released DocumentLock, so its steps do not hold
    // both locks at once.
    steps.Lock(&NoteImageLock, kWaitForever);
    RenderSelectedNoteImages(false);
    steps.Unlock(&NoteImageLock);
}

void ShiftFrames(HarmonicRecord* record, int32_t by)
{
    if (record == nullptr) return;
    record->firstFrame += by;
    record->endFrame += by;
}

// The rephasing of the notes a drag changed, from the note that ends where
// each starts; withRecord hands the snapshot's note too.
void RephaseDraggedNotes(bool withRecord)
{
    NoteSnapshot& snapshot = noteSnapshot();
    ForEachSelectedNote([&](const SelectedNote& selected) {
        const NoteRecord& before = snapshot.first[selected.slot];
        HarmonicRecord* copy = snapshot.harmonics[selected.slot].get();
        // The copy keeps absolute frames; the rephasing counts them from
        // the note's start, as the note's own record does.
        const int32_t startFrame = SecondsToFrame(-1, before.start);
        ShiftFrames(copy, -startFrame);
        RephaseFromPreviousNote(IndexOf(selected), false, copy, withRecord ? &before : nullptr, false, -1, false,
                                nullptr, -1);
        // Returns the snapshot's copy to absolute frames, as the walk found it.
        ShiftFrames(copy, startFrame);
        return true;
    });
}

void EndRipRowDrag()
{
    const NoteDragState& drag = noteDrag();
    // The gaps right before and right after the source row are where it already is, so nothing
    // moves.
    if (drag.targetRow == drag.sourceRow || drag.targetRow == drag.sourceRow + 1 || drag.sourceRow < 0) return;
    const NoteOperationSteps& steps = noteOperationSteps();
    steps.Lock(&DocumentLock, kWaitForever);
    // Taking the row out shifts the later ones up by one place. Row 1 dropped in gap 4 goes to
    // slot 3, while row 4 dropped in gap 1 goes to slot 1.
    MoveTrackSlot(drag.sourceRow, drag.sourceRow < drag.targetRow ? drag.targetRow - 1 : drag.targetRow);
    WVSetTrackSaved(0, -1);
    steps.Unlock(&DocumentLock);
}

void RunEndActions(int32_t mode)
{
    const NoteOperationSteps& steps = noteOperationSteps();
    interaction::PanesHooks& panes = interaction::panesHooks();
    switch (mode) {
        case kDragMoveNotes:
            if (panes.DropActive() && panes.ApplyCopyToBars()) panes.ResetDropArea();
            // Moved notes need the same rephasing as drawn ones.
            [[fallthrough]];
        case kDragDrawPitch:
            steps.Lock(&DocumentLock, kWaitForever);
            RephaseDraggedNotes(false);
            steps.Unlock(&DocumentLock);
            break;
        case kDragStretchStart:
        case kDragStretchEnd:
            steps.Lock(&DocumentLock, kWaitForever);
            // Rephasing and resampling share one hold of the lock, so no other holder of it sees
            // the notes between the two.
            RephaseDraggedNotes(true);
            ResampleStretchedNotes();
            steps.Unlock(&DocumentLock);
            break;
        case 20: EndHarmonicLevelDrag(); break;
        case 22: ClearNoteImageCache(-1); break;
        case kDragRipRow: EndRipRowDrag(); break;
        default: break;
    }
}

void FinishBarLineDrag()
{
    NoteDragState& drag = noteDrag();
    const TrackRecord* track = TrackAt(-1);
    if (track == nullptr || drag.regularSpacing || RegularBars(*track)) return;
    document::InteractionHooks& view = document::interactionHooks();
    const NoteOperationSteps& steps = noteOperationSteps();
    view.BeginBusy();
    steps.Lock(&DocumentLock, kWaitForever);
    // A bar line of -1 means none, so the search then starts at bar 0.
    RebuildBarsFrom(std::max(0, drag.barLine), kRebuildFinalSearch, &drag.barStartTime, 1);
    steps.Unlock(&DocumentLock);
    FreeOnsetEnvelopeCache();
    view.EndBusy();
    // Discards the result that the live steps stored.
    drag.barRebuilt = -1;
}

}  // namespace

NoteDragState& noteDrag()
{
    static NoteDragState state;
    return state;
}

RubberBandState& rubberBand()
{
    static RubberBandState state;
    return state;
}

// Clears the mode as well as setting the cancelled flag, so a following EndNoteDrag runs neither
// the end actions nor the final bar search. Nothing is put back from the snapshot here.
void CancelDrag()
{
    NoteDragState& drag = noteDrag();
    drag.mode = kDragNone;
    drag.cancelled = 1;
    rubberBand().running = false;
    CancelMouseTracking();
}

void ResetDragMode() { noteDrag().mode = kDragNone; }

void SetDragState(int32_t dragMode, int32_t x, int32_t negatedY, bool recordX, bool recordY)
{
    NoteDragState& drag = noteDrag();
    drag.mode = dragMode;
    drag.cancelled = 0;
    drag.storedUndoStep = false;
    drag.lastDx = drag.lastDy = -1;
    // Lets the first step pass the throttle at once.
    drag.lastStepMicros = kNoStepYet;
    // The origin is kept against the main view rectangle, as the press
    // records it, so that the steps take their offsets the same way.
    const LongRect area = GetMainViewRect();
    if (recordX) drag.origin.x = x - area.left;
    // The y comes in counted upwards: -120 with the view's top at 20 gives an origin of 100. A
    // coordinate that is not recorded keeps its earlier origin.
    if (recordY) drag.origin.y = -negatedY - area.top;
}

// The origin must be recorded before this call, since the press frequency is read from it.
void NoteDragStarted()
{
    NoteDragState& drag = noteDrag();
    drag.lastDx = drag.lastDy = -1;
    drag.lastStepMicros = kNoStepYet;
    drag.barLine = pointerHit().barLine;
    documentState().view.anchorNote = HoveredNote();
    const LongRect area = GetMainViewRect();
    const PitchAxis axis = ComputePitchAxis();
    drag.pressFrequency = FrequencyAtY(axis, drag.origin.y + area.top);
    // Gives StepMove something to fall back on if the very first step leaves the axis.
    drag.lastValidFrequency = drag.pressFrequency;
    drag.lastValidDt = 0.0f;
    const UndoRing* ring = FindTrackUndoRing(trackStore().current);
    drag.storedUndoStep = ring != nullptr;
    // The undo slot current at the press, or -1 for a track without a ring.
    drag.undoSlotAfterStore = ring != nullptr ? ring->current : -1;
}

bool DragDirectionLockEngaged()
{
    const NoteDragState& drag = noteDrag();
    // EndNoteDrag clears the mode but not the two locks, so they count only while a mode is set.
    return drag.mode != kDragNone && (drag.timeLock != 0 || drag.pitchLock != 0);
}

void DragTrackCallback()
{
    NoteDragState& drag = noteDrag();
    // Read once, so that locking, the step and unlocking agree on the mode even if it changes
    // meanwhile.
    const int32_t mode = drag.mode;
    Step step;
    step.pointer = GetScrollOriginPacked();
    // While this answers true the notes are not moved.
    if (mode == kDragMoveNotes && interaction::panesHooks().UpdateCopyToBarsCount(step.pointer.x, -step.pointer.y)) {
        return;
    }
    step.area = GetMainViewRect();
    if (!TakeStep(step)) return;
    LockDirection(step);
    step.axis = ComputePitchAxis();
    step.pointerFrequency = FrequencyAtY(step.axis, step.pointer.y);
    // Computed again at each step because the axis may have changed since the press. Both ends of
    // the pitch distance are then measured on the same axis.
    drag.pressFrequency = FrequencyAtY(step.axis, drag.origin.y + step.area.top);
    FindSelectionValues(step);
    step.dt = static_cast<float>(step.dx) / PixelsPerSecond();

    const NoteOperationSteps& steps = noteOperationSteps();
    const bool locked = HoldsDocument(mode);
    if (locked) steps.Lock(&DocumentLock, kWaitForever);
    switch (mode) {
        case kDragMoveNotes: StepMove(step); break;
        case kDragStretchStart: StepStretch(step, true); break;
        case kDragStretchEnd: StepStretch(step, false); break;
        case kDragBarLine: StepBarLine(step); break;
        case kDragDrawPitch: StepDrawPitch(step); break;
        case kDragRipRow: StepRipRow(step); break;
        default: StepPaneDrag(mode, step); break;
    }
    if (locked) steps.Unlock(&DocumentLock);
    if (MovesNotes(mode)) RenderMovedImages();
    if (MovesNotes(mode) || mode == kDragBarLine) AutoScroll(step);
}

void EndNoteDrag()
{
    NoteDragState& drag = noteDrag();
    const int32_t mode = drag.mode;
    // Runs without DocumentLock held, because the actions that need it take it themselves.
    if (drag.cancelled == 0) RunEndActions(mode);
    if (mode == kDragBarLine) FinishBarLineDrag();
    document::viewHooks().RequestRedraw();
    SetArrowCursor();
    drag.mode = kDragNone;
    const NoteOperationSteps& steps = noteOperationSteps();
    steps.Lock(&DocumentLock, kWaitForever);
    ExtendCurrentBarLines();
    steps.Unlock(&DocumentLock);
}

void NoteSetTimeSpan(float& start, float& end, bool includeEchoTails, const NoteList* list)
{
    // Stays -1 for both when the list has no track or no valid note.
    start = end = -1.0f;
    const NoteList& notes = list != nullptr ? *list : NoteSelection();
    const int32_t trackIndex = NoteListTrack(notes);
    TrackRecord* track = NoteListTrackRecord(notes);
    if (track == nullptr) return;
    const RenderContext context = includeEchoTails ? PlaybackRenderContext() : RenderContext{};
    for (int32_t i = 0; i < notes.count; ++i) {
        const uint32_t index = notes.items[static_cast<size_t>(i)];
        if (std::cmp_greater_equal(index, track->noteArrays[0].count)) continue;
        const NoteRecord& note = track->noteArrays[0].notes[index];
        float noteEnd = note.end;
        // The tail lengthens the span before the list's range is applied, so that range can cut it
        // off again.
        if (includeEchoTails) noteEnd += static_cast<float>(WVNoteEchoTail(context, note, trackIndex));
        start = start < 0.0f ? note.start : std::min(start, note.start);
        end = std::max(end, noteEnd);
    }
    // A negative end means that the list has no range of its own, and the notes alone decide.
    if (start < 0.0f || notes.end < 0.0f) return;
    // Limits the span to the range: notes from 1 to 5 s with a range of 2 to 4 s give 2 to 4.
    start = std::max(start, notes.start);
    end = std::min(end, notes.end);
}

// Pushes the bar's time later where needed, stores it in the track and returns it; an index
// outside the bars gives 0. The following bar is not looked at.
float ClampBarTime(int32_t bar)
{
    TrackRecord* track = TrackAt(-1);
    if (track == nullptr || bar < 0 || bar >= track->barCount) return 0.0f;
    float& time = track->barEnds[static_cast<size_t>(bar)];
    time = std::max(time, track->gridOrigin + kClosestBarSpacing);
    // With the previous bar at 2.0 s, a line dragged to 2.1 s lands at 2.3001 s.
    if (bar > 0) time = std::max(time, track->barEnds[static_cast<size_t>(bar - 1)] + kClosestBarSpacing);
    // Matters when the grid origin lies below about -0.25 s. The replacement is slightly above the
    // limit, so a second call leaves it alone.
    if (time < kEarliestBarTime) time = kEarliestBarReplacement;
    return time;
}
