/*
 * Drives the rubber band: each step moves the free corner to the pointer, turns the band into a
 * time span and selects the notes it meets. Both corners are kept in content coordinates, the view
 * position plus the scroll, so the fixed corner stays on its notes while the view scrolls;
 * RubberBandRect converts back for drawing. The selection is rebuilt at every step, starting from
 * the backup if one is held, so notes the band has left drop out again. Document and note image
 * access goes through the lock steps of noteOperationSteps.
 */
#include "interaction/rubber_band.h"

#include <algorithm>
#include <cmath>

#include "document/bar_grid.h"
#include "document/note_accessors.h"
#include "document/note_list.h"
#include "document/note_selection.h"
#include "document/track_store.h"
#include "document/view_hooks.h"
#include "interaction/note_operation.h"
#include "interaction/note_view_press.h"
#include "interaction/selection_backup.h"
#include "interaction/view_cursor.h"
#include "interaction/view_layout.h"
#include "interaction/view_menu_layout.h"
#include "platform/engine_locks.h"
#include "platform/key_state.h"
#include "platform/panel_cursor.h"
#include "view/pitch_axis.h"
#include "view/smooth_scroll_zoom.h"
#include "view/time_axis.h"

namespace {

constexpr int64_t kStepIntervalMicros = 5;
constexpr int32_t kAutoScrollPixels = 32;
constexpr int32_t kRightEdgeZone = 4;
constexpr int32_t kStatusAreaGap = 8;
constexpr float kOverlapTolerance = 0.0001f;
constexpr float kBarSnapDistance = 0.1f;

struct Span {
    float start = -1.0f;
    float end = -1.0f;
};

float TimeOfContentX(int64_t x)
{
    // Inverse of the drawing offset, with the first content column at margin - 1: for a margin of
    // 100 and 50 pixels per second, x = 149 gives (1 - 100 + 149) / 50 = 1 s.
    const int32_t margin = GetMainViewRect().left + TimeAxisLeftMargin();
    return static_cast<float>(1 - margin + x) / PixelsPerSecond();
}

// -32, +32 or 0: the band scrolls the view at the main rectangle's edges.
int32_t AutoScrollBy(const LongPoint& pointer, const LongRect& area)
{
    const TimeAxis axis = GetTimeAxis();
    if (axis.scroll > 0.0f && pointer.x < area.left) return -kAutoScrollPixels;
    // The right zone begins inside the rectangle: with a right edge of 1000, scrolling starts at x
    // = 996. On the left the pointer must be outside. Neither side scrolls once the axis has
    // reached its limit.
    if (pointer.x >= area.right - kRightEdgeZone && axis.scroll < static_cast<float>(axis.maximumScroll)) {
        return kAutoScrollPixels;
    }
    return 0;
}

Span BandSpan(const TrackRecord& track)
{
    const RubberBandState& band = rubberBand();
    const auto duration = static_cast<float>(track.frameCount * track.secondsPerFrame);
    // Both corners are limited to the Rip, so a band wholly beyond its end becomes an empty span
    // at the duration.
    const float t0 = std::clamp(TimeOfContentX(band.fixedX), 0.0f, duration);
    const float t1 = std::clamp(TimeOfContentX(band.movingX), 0.0f, duration);
    Span span{std::min(t0, t1), std::max(t0, t1)};
    // A start within the first frame counts as the beginning of the Rip.
    if (span.start < static_cast<float>(track.secondsPerFrame)) span.start = 0.0f;
    return span;
}

// Step 4: selects (or, over a backup, deselects) the notes whose drawn
// rows the band meets; the found notes' time range, start -1 for none.
Span SelectNotesInBand(TrackRecord& track, const Span& span)
{
    const RubberBandState& band = rubberBand();
    const PitchAxis axis = ComputePitchAxis();
    // The band's rows on the pitch axis, which counts one pixel less.
    const int64_t top = std::min(band.fixedY, band.movingY) - 1;
    const int64_t bottom = std::max(band.fixedY, band.movingY) - 1;
    const bool backup = selectionBackup().held;
    Span found;
    NoteArray& notes = track.noteArrays[0];
    for (int32_t i = 0; i < notes.count; ++i) {
        NoteRecord& note = notes.notes[i];
        // Notes that merely touch the band's ends stay out: for a band from 1 to 2 s, a note
        // ending at 1 s fails against 0.9999 and one starting at 2 s fails against 1.9999. A band
        // without width still meets a note that it lies inside.
        if (!(span.start <= note.end - kOverlapTolerance && note.start < span.end - kOverlapTolerance)) continue;
        if (!IsNoteInstrumentEnabled(note, -1)) continue;
        const PitchBand extent = NoteVerticalExtent(axis, static_cast<uint32_t>(i), -1);
        if (top > extent.lower || bottom < extent.upper) continue;
        // The selection holds the restored backup here, so crossing a note of it takes that note
        // out. Such a note does not count towards the found range.
        if (backup && IsNoteRowSelected(i, 0, nullptr)) {
            DeselectNoteRow(static_cast<uint32_t>(i), 0, true);
            continue;
        }
        if (!SelectNoteRow(static_cast<uint32_t>(i), 0, true, nullptr, nullptr)) continue;
        found.start = found.start < 0.0f ? note.start : std::min(found.start, note.start);
        found.end = std::max(found.end, note.end);
        // StepRubberBand marks the span as a time span beforehand; a selected note withdraws the
        // mark, since the span then belongs to notes.
        if (span.end > span.start) SetTimeSpanValid(false);
    }
    return found;
}

// The bar line (the grid origin included) within 0.1 s of t, else t.
float SnapToBarLine(const TrackRecord& track, float t)
{
    // There is one more line than bars, hence the inclusive limit. The search stops at the first
    // line within reach: 4.07 s becomes 4.0 s when a line lies there.
    for (int32_t line = 0; line <= track.barCount; ++line) {
        const float bar = BarLineOf(track, line);
        if (std::fabs(bar - t) <= kBarSnapDistance) return bar;
    }
    return t;
}

Span CombinedSpan(const TrackRecord& track, Span span, const Span& found)
{
    if (found.start >= 0.0f) {
        // For a band of 1 to 3 s and notes of 1.5 to 4 s, Shift gives the union, 1 to 4 s, and
        // otherwise the overlap, 1.5 to 3 s.
        if (IsKeyDown(kKeyShift)) {
            span = {std::min(span.start, found.start), std::max(span.end, found.end)};
        } else {
            span = {std::max(span.start, found.start), std::min(span.end, found.end)};
        }
        const SelectionBackup& backup = selectionBackup();
        // The earlier span is joined only when there was one; its start of -1 would otherwise pull
        // the combined start below zero.
        if (backup.held && backup.spanStart >= 0.0f) {
            span = {std::min(span.start, backup.spanStart), std::max(span.end, backup.spanEnd)};
        }
    } else if (!IsKeyDown(kKeyOption)) {
        span = {SnapToBarLine(track, span.start), SnapToBarLine(track, span.end)};
    }
    return span;
}

}  // namespace

bool RubberBandRect(LongRect* rect)
{
    const RubberBandState& band = rubberBand();
    if (!band.running) return false;
    if (rect != nullptr) {
        // The scroll is truncated here exactly as in StepRubberBand, so the corner returns to the
        // pointer: x = 300 at scroll 50.7 is stored as 350 and drawn at 350 - 50 = 300.
        const auto scrollX = static_cast<int64_t>(GetTimeAxis().scroll);
        const int64_t scrollY = MainViewScroll.origin.y;
        rect->left = static_cast<int32_t>(std::min(band.fixedX, band.movingX) - scrollX);
        rect->right = static_cast<int32_t>(std::max(band.fixedX, band.movingX) - scrollX);
        rect->top = static_cast<int32_t>(std::min(band.fixedY, band.movingY) - scrollY);
        rect->bottom = static_cast<int32_t>(std::max(band.fixedY, band.movingY) - scrollY);
    }
    return true;
}

void StepRubberBand()
{
    RubberBandState& band = rubberBand();
    const int64_t now = DragStepClock();
    if (now - band.lastStepMicros < kStepIntervalMicros) return;
    band.lastStepMicros = now;

    const LongPoint pointer = GetScrollOriginPacked();
    const LongRect area = GetMainViewRect();
    const int32_t scrollBy = AutoScrollBy(pointer, area);
    // Scrolling comes before the corner is computed, because the content x below must include the
    // offset that these calls have applied.
    if (scrollBy != 0) {
        StepSmoothScroll(true);
        StartSmoothScroll(true, GetTimeAxis().scroll + static_cast<float>(scrollBy));
        StepSmoothScroll(true);
    }
    // Without a laid-out status area the band may reach the rectangle's
    // bottom.
    const LongRect& status = MenuLayout.statusArea;
    const int32_t statusTop = status.bottom > status.top ? status.top : area.bottom + kStatusAreaGap;
    // The max keeps the limits of the clamp below in order when the status area lies above the
    // rectangle's top.
    const int32_t lowest = std::max(area.top, statusTop - kStatusAreaGap);
    const int64_t x = pointer.x + static_cast<int64_t>(GetTimeAxis().scroll);
    const int64_t y = std::clamp(pointer.y, area.top, lowest) + static_cast<int64_t>(MainViewScroll.origin.y);
    if (scrollBy == 0 && x == band.movingX && y == band.movingY) return;

    const NoteOperationSteps& steps = noteOperationSteps();
    steps.Lock(&DocumentLock, kWaitForever);
    TrackRecord* track = TrackAt(-1);
    if (track != nullptr) {
        band.movingX = x;
        band.movingY = y;
        Span span = BandSpan(*track);
        NoteList& selection = NoteSelection();
        // The order matters: clear, set the span, put the backup's notes back, and only then
        // select. SelectNotesInBand needs the restored notes to tell which ones to take out, and
        // the restore leaves the span untouched.
        ClearSelection(false);
        selection.start = span.start;
        selection.end = span.end;
        SelectedBarCount = 0;
        if (ClickSpanFlag != 0) {
            SpanAnchorStart = span.start;
            SpanAnchorEnd = span.end;
        }
        RestoreSelectionBackup();
        SetTimeSpanValid(true);
        // Taken inside DocumentLock and held for the note pass alone; other code that needs both
        // must keep this order.
        steps.Lock(&NoteImageLock, kWaitForever);
        const Span found = SelectNotesInBand(*track, span);
        steps.Unlock(&NoteImageLock);
        span = CombinedSpan(*track, span, found);
        selection.start = span.start;
        selection.end = span.end;
    }
    steps.Unlock(&DocumentLock);
    CursorForPointer();
}

void EndRubberBand()
{
    rubberBand().running = false;
    SetArrowCursor();
    document::viewHooks().RequestRedraw();
}

void NudgeRubberBandCorner()
{
    RubberBandState& band = rubberBand();
    band.movingX += 1;
    // Makes the next step due at once. Half of the minimum is used so that subtracting it from the
    // clock in StepRubberBand does not overflow.
    band.lastStepMicros = INT64_MIN / 2;
}
