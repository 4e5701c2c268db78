/*
 * Works out what lies under the pointer in the main view and keeps it in one shared PointerHit,
 * with the hovered note's index held in the document's view state. PointerStatusText runs a pass:
 * it offers the movement to ViewMouseMoved first, then sets the time, tests the rows area and goes
 * on either to leave the note area or to search it for markers, notes and bar lines. Later steps
 * rely on the time set earlier in the pass. While a gesture runs, the note search and the rows
 * test are skipped, so their last results stay.
 */
#include "interaction/pointer_hit.h"

#include <algorithm>

#include "audio/engine_activity.h"
#include "audio/playback_commands.h"
#include "document/document_lock_hold.h"
#include "document/document_state.h"
#include "document/interaction_hooks.h"
#include "document/note_accessors.h"
#include "document/note_list.h"
#include "document/note_record.h"
#include "document/pitch_conversions.h"
#include "document/rip_list.h"
#include "document/bar_lines.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "document/undo_modes.h"
#include "editing/note_edit_scope.h"
#include "interaction/hover_pass.h"
#include "interaction/pointer_readout.h"
#include "interaction/rows_area.h"
#include "interaction/scripting_hooks.h"
#include "interaction/selection_span_queries.h"
#include "interaction/view_layout.h"
#include "platform/engine_locks.h"
#include "platform/input.h"
#include "platform/key_state.h"
#include "platform/locks.h"
#include "platform/view_state.h"
#include "view/frame_pacing.h"
#include "view/pitch_axis.h"
#include "view/time_axis.h"

bool PointerFollowDragActive = false;

namespace {

// In seconds: it widens the time comparisons with notes and spans, so that rounding doesn't lose a
// pointer lying exactly on an edge.
constexpr float kNoteTolerance = 0.0001f;
constexpr float kHighPercussionFrom = 3000.0f;
constexpr float kEdgeZonePixels = 7.0f;
constexpr float kMarkerPixels = 7.0f;
constexpr float kAfterBarPixels = 6.0f;
constexpr float kScoreEndPixels = 5.0f;
constexpr int32_t kBarZoneHeight = 12;

// What one pass works with.
struct PassContext {
    int32_t viewX = 0;
    int32_t y = 0;
    int32_t yAxis = 0;  // y on the pitch axis: the vertical scroll added, less 1
    float pixelsPerSecond = 1.0f;
    PitchAxis axis;
    LongRect main;
};

// A script binding runs with a note edit scope open: the hovered note stays
// what the binding is editing.
bool BindingHoldsScope() { return interaction::scriptingHooks().IsBindingRunning() && IsNoteEditScopeActive(); }

bool RubberBandRunning() { return view::interactionHooks().RubberBand(nullptr); }

// True only without a drag, a rubber band or a binding's open edit scope. The passes overwrite the
// row and note fields only then, so a gesture keeps the target it began with.
bool NoGestureRunning()
{
    return document::interactionHooks().DragMode() == 0 && !RubberBandRunning() && !BindingHoldsScope();
}

// Turns a screen distance into seconds at the current zoom, so hit zones keep their width on
// screen: 7 pixels at 100 pixels per second are 0.07 s.
float Pixels(const PassContext& pass, float pixels) { return pixels / pass.pixelsPerSecond; }

void ClearNoteFields()
{
    PointerHit& hit = pointerHit();
    SetHoveredNote(-1);
    hit.part = kHitNone;
    hit.atStartEdge = hit.atEndEdge = false;
}

void ClearRowFields()
{
    PointerHit& hit = pointerHit();
    hit.ripRow = hit.rowBar = -1;
    hit.inSelectorColumn = false;
}

int32_t RowsAreaWindowTop() { return RowsAreaTop() + viewLayout().rowsAreaScroll; }

// The bar of the longest Rip under the time: the first whose shown time
// lies after it, the line before it lying at or before it.
int32_t RowBarAt(float time)
{
    const int32_t track = LongestTrack();
    const TrackRecord* record = TrackAt(track);
    if (record == nullptr) return -1;
    float previous = record->gridOrigin;
    for (int32_t bar = 0; bar < record->barCount; ++bar) {
        const float shown = DisplayedBarTime(track, record->barEnds[bar]);
        // With a grid origin of 0.5 and bars shown ending at 2.5 and 4.5, a time of 3.0 gives bar
        // 1. A time of 0.2 lies before the origin and gives -1, as does a time at or past the last
        // line.
        if (shown > time) return previous <= time ? bar : -1;
        previous = shown;
    }
    return -1;
}

// Must run after the pass has set hit.time, which picks the bar within the row. The row fields are
// cleared first, so a pointer outside the area leaves none behind.
void HitRowsArea(const PassContext& pass)
{
    PointerHit& hit = pointerHit();
    ClearRowFields();
    const int32_t top = RowsAreaWindowTop();
    if (pass.y < top || pass.y >= top + ShownRowsAreaHeight()) return;
    hit.ripRow = RowAtOffset(pass.y - RowsAreaTop());
    if (pass.viewX >= pass.main.left && pass.viewX < pass.main.left + viewLayout().rowSelectorWidth) {
        hit.inSelectorColumn = true;
    } else if (ViewMode == kViewModeMoveResize) {
        hit.rowBar = RowBarAt(hit.time);
    }
}

// The pointer is off the note area: over a row the read-out describes the
// row, otherwise it empties unless something plays or the engine works.
void LeaveNoteArea(const PassContext& pass)
{
    PointerHit& hit = pointerHit();
    ClearNoteFields();
    hit.barLine = -1;
    hit.onCueMarker = hit.onCursorMarker = false;
    // The rows test doesn't run during a gesture, so a row found before it is dropped here once
    // the pointer is above the rows.
    if (pass.y < RowsAreaWindowTop()) ClearRowFields();
    if (hit.ripRow >= 0) {
        FillRowsReadout();
    } else if (!IsWavePlaybackActive(true) && !IsEngineBusy()) {
        ClearPointerInfo();
    }
}

void HitMarkers(const PassContext& pass)
{
    PointerHit& hit = pointerHit();
    const float w7 = Pixels(pass, kMarkerPixels);
    const auto near = [&](float time) { return time >= hit.time - w7 && time < hit.time + w7; };
    const float cue = CurrentRipCueTime();
    hit.onCueMarker = cue >= 0.0f && near(cue);
    const NoteList& selection = NoteSelection();
    // The cursor marker exists only for a span of no length: start and end equal and not negative.
    // A longer span has edge zones instead.
    hit.onCursorMarker = selection.start >= 0.0f && selection.start == selection.end && near(selection.start);
}

// The note search runs only while nothing holds on to a note: no drag, no
// rubber band, no tracked press, no binding's edit scope, not in bar edit.
bool NoteSearchAllowed(const TrackRecord& record)
{
    // When this is false HitNotes isn't called at all, not even its clearing, so the hovered note
    // and its part stay as the last search left them.
    return NoGestureRunning() && !MainMouseTracker().State().armed && ViewMode != kViewModeBarEdit &&
           record.noteArrays[0].count > 0;
}

uint16_t NoteInstrument(const NoteRecord& note)
{
    const HarmonicRecord* analysis = NoteAnalysis(note);
    // A note without an analysis or a first candidate counts as instrument 0, so the search finds
    // it only under a list entry for instrument 0.
    if (analysis == nullptr || analysis->candidates[0].instrument == kNoInstrument) return 0;
    return analysis->candidates[0].instrument;
}

int32_t HitPartOf(const NoteRecord& note)
{
    if (!IsPercussionNote(note)) return kHitPitchedBody;
    const HarmonicRecord& analysis = *NoteAnalysis(note);
    // A percussion note without fundamental values counts as 0 and so as low percussion; exactly
    // 3000 already counts as high.
    const float first = analysis.fundamental.empty() ? 0.0f : analysis.fundamental[0];
    return first >= kHighPercussionFrom ? kHitHighPercussion : kHitLowPercussion;
}

// The selection's span as the edge zones read it.
struct SpanZone {
    float start = -1.0f;
    float end = -1.0f;
    bool hasLength = false;
    bool hovered = false;
};

SpanZone SpanZoneAt(float time)
{
    const NoteList& selection = NoteSelection();
    SpanZone span{selection.start, selection.end};
    span.hasLength = span.start >= 0.0f && span.end > span.start;
    // A hovered span must be longer than the tolerance. While the pointer is in it, HitEdges
    // ignores the note's own ends and offers just the span's.
    span.hovered = span.start >= 0.0f && span.end - span.start > kNoteTolerance &&
                   time > span.start - kNoteTolerance && time < span.end + kNoteTolerance;
    return span;
}

// The start and end zones of the hovered note, the span's own ends first.
void HitEdges(const PassContext& pass, int32_t index, const NoteRecord& note, const SpanZone& span)
{
    PointerHit& hit = pointerHit();
    const float t = hit.time;
    // A percussion note offers edges only where the selection covers it at the pointer's time; the
    // pitch drawing mode offers none.
    if ((IsPercussionNote(note) && !SelectionCoversTime(index, t)) || ViewMode == kViewModeDrawPitch) {
        hit.atStartEdge = hit.atEndEdge = false;
        return;
    }
    // The zone is a third of the note, at least 1 and at most 7 pixels. At 100 pixels per second a
    // note of 0.12 s gets 0.04 s, one of 0.02 s gets 0.01 s and one of 1 s gets 0.07 s. The same
    // width serves the span's ends.
    const float e = std::min(Pixels(pass, kEdgeZonePixels), std::max(Pixels(pass, 1.0f), (note.end - note.start) / 3.0f));
    const bool spanStart = span.hasLength && t >= span.start - kNoteTolerance && t < span.start + e;
    const bool noteStart = !span.hovered && t >= note.start - kNoteTolerance && t < note.start + e;
    hit.atStartEdge = spanStart || noteStart;
    // End zones reach inwards and stop short of the end itself, so a pointer exactly on the end
    // time is not in them.
    const bool spanEnd = span.hasLength && span.end >= 0.0f && t < span.end && t > span.end - kNoteTolerance - e;
    const bool noteEnd = !span.hovered && t < note.end && t > note.end - kNoteTolerance - e;
    hit.atEndEdge = spanEnd || noteEnd;
}

// The pointer lies on the note's drawn line. The extent's insets can cross
// its two ends over for a note of one pitch, so the band runs between them
// in either order.
bool OverNoteLine(const PassContext& pass, int32_t note)
{
    const PitchBand extent = NoteVerticalExtent(pass.axis, static_cast<uint32_t>(note), -1);
    const int32_t top = std::min(extent.upper, extent.lower);
    const int32_t bottom = std::max(extent.upper, extent.lower);
    return pass.yAxis >= top && pass.yAxis < bottom;
}

// The notes under the pointer, by instrument entry in list order: the first
// entry that has one ends the search, a later note of an entry wins over an
// earlier one.
void HitNotes(const PassContext& pass, TrackRecord& record)
{
    PointerHit& hit = pointerHit();
    // The clearing is also what lets the search start: the entry loop below runs only while no
    // note is hovered.
    ClearNoteFields();
    const float t = hit.time;
    const SpanZone span = SpanZoneAt(t);
    MutexHold images(&NoteImageLock);
    NoteArray& notes = record.noteArrays[0];
    // Skips the leading notes that ended before the pointer, once for all entries. The inner loop
    // stops at the first note starting after the pointer, which relies on the list being in order
    // of start time.
    int32_t first = 0;
    while (first < notes.count && notes.notes[first].end < t - kNoteTolerance) ++first;
    for (uint16_t entry = 0; entry < record.instrumentCount && HoveredNote() < 0; ++entry) {
        const uint16_t instrument = record.instruments[entry].instrument;
        for (int32_t i = first; i < notes.count && notes.notes[i].start <= t + kNoteTolerance; ++i) {
            NoteRecord& note = notes.notes[i];
            // A note that ended before the pointer lies elsewhere, whatever its pitch.
            if (note.end < t - kNoteTolerance || NoteInstrument(note) != instrument) continue;
            // Notes of disabled or flagged instruments can't be hovered, so they don't hide a note
            // of a later entry.
            if (!IsNoteInstrumentEnabled(note, -1) || NoteInstrumentFlagged(note, -1)) continue;
            if (!OverNoteLine(pass, i)) continue;
            SetHoveredNote(i);
            hit.part = HitPartOf(note);
            // Runs again for a later match in the same entry, so the part and edges belong to the
            // note that finally wins.
            HitEdges(pass, i, note, span);
        }
    }
}

// The bar lines, the score end and the recording end in the strip along
// the top of a logarithmic pitch area.
void HitBarZone(const PassContext& pass, const TrackRecord& record, NoteAreaFindings& found)
{
    PointerHit& hit = pointerHit();
    hit.barLine = -1;
    const bool inZone = (ScaleMode() & kLogarithmicAxisMode) != 0 && pass.yAxis - PitchAxisTopMargin < kBarZoneHeight;
    if (!inZone) return;
    const float t = hit.time;
    const float w7 = Pixels(pass, kMarkerPixels);
    const float w6 = Pixels(pass, kAfterBarPixels);
    const int32_t track = ResolveTrack(-1);
    for (int32_t bar = 0; bar < record.barCount; ++bar) {
        const float line = DisplayedBarTime(track, record.barEnds[bar]);
        // Each line takes 7 pixels before it and 6 after: at 100 pixels per second a line at 2.0 s
        // takes 1.93 up to 2.06. Where zones overlap, the earlier bar wins.
        if (line - w7 <= t && t < line + w6) {
            hit.barLine = bar;
            // A bar line takes precedence over a note found earlier in the same pass.
            SetHoveredNote(-1);
            hit.part = kHitNone;
            return;
        }
    }
    if (record.barCount > 0) {
        // The last bar line is tested first and covers up to 6 pixels after itself. The score
        // end's zone runs from 2 pixels before that line to 11 after, so in effect it gets the
        // pixels from 6 to 11.
        const float end = DisplayedBarTime(track, record.barEnds[record.barCount - 1]) + Pixels(pass, kScoreEndPixels);
        found.scoreEnd = t >= end - w7 && t < end + w6;
    }
    // Has no upper limit: everything from 7 pixels before the recording's end onwards counts,
    // unless the score end took the pointer.
    if (!found.scoreEnd) found.recordingEnd = t >= RipDurationSeconds(-1) - w7;
}

void HitNoteArea(const PassContext& pass, TrackRecord& record)
{
    PointerHit& hit = pointerHit();
    DocumentLockHold hold;
    hit.inNoteArea = true;
    NoteAreaFindings found;
    found.lowestFrequency = pass.axis.lowFrequency;
    // Outside the axis, margins included, the pitch stays at the 0 that PointerStatusText set.
    if (pass.yAxis > PitchAxisTopMargin && pass.yAxis < PitchAxisTopMargin + pass.axis.span) {
        found.pointerFrequency = AxisYToFrequency(pass.axis, pass.yAxis);
        hit.pitch = FrequencyToMidi(found.pointerFrequency, kReferencePitch);
    }
    HitMarkers(pass);
    if (NoteSearchAllowed(record)) HitNotes(pass, record);
    // With nothing selected, harmonic editing follows the hovered note. This comes before the bar
    // zone test, which may drop that note.
    if (ViewMode == kViewModeHarmonicEdit && NoteSelection().count == 0) {
        document::interactionHooks().LoadHarmonicEditNote(HoveredNote(), true);
    }
    if (document::interactionHooks().GetViewToggles().barlines && found.pointerFrequency > 0.0f) {
        HitBarZone(pass, record, found);
    }
    found.rubberBand = RubberBandRunning();
    FillNoteAreaReadout(found);
}

}  // namespace

PointerHit& pointerHit()
{
    static PointerHit hit;
    return hit;
}

int32_t HoveredNote() { return documentState().view.pointerNote; }

void SetHoveredNote(int32_t note) { documentState().view.pointerNote = note; }

// Resets the whole hit. With keepNote the hovered note's index, part and edge flags survive, so a
// running binding doesn't lose the note it edits.
void ClearPointerHit(bool keepNote)
{
    PointerHit& hit = pointerHit();
    const PointerHit kept = hit;
    hit = {};
    if (!keepNote) {
        SetHoveredNote(-1);
        return;
    }
    hit.part = kept.part;
    hit.atStartEdge = kept.atStartEdge;
    hit.atEndEdge = kept.atEndEdge;
}

// Drops the note, bar line and row, but leaves the pointer's time, pitch and marker flags.
void ResetHoverState()
{
    ClearNoteFields();
    pointerHit().barLine = -1;
    ClearRowFields();
}

void RefreshPointerStatus()
{
    if (!PointerPositionKnown()) return;
    const LongPoint pointer = GetScrollOriginPacked();
    // PointerStatusText takes x with the horizontal scroll added but y relative to the view, so
    // only x is converted.
    PointerStatusText(pointer.x + static_cast<int32_t>(GetTimeAxis().scroll), pointer.y);
}

void PointerStatusText(int32_t x, int32_t y)
{
    if (PointerFollowDragActive) return;
    MarkUserActivity(false);
    PassContext pass;
    pass.viewX = x - static_cast<int32_t>(GetTimeAxis().scroll);
    pass.y = y;
    // When the movement is taken here, the hit is emptied so that nothing in the view stays
    // hovered beneath.
    if (ViewMouseMoved(pass.viewX, y, GetModifierKeys())) {
        ClearPointerHit(BindingHoldsScope());
        return;
    }
    // Comes after ViewMouseMoved, which therefore still gets movements during playback or engine
    // work; the view's own hit stays unchanged.
    if (WholeRipPlaying() || IsEngineBusy()) return;

    pass.main = view::interactionHooks().GetMainViewRect();
    pass.axis = ComputePitchAxis();
    pass.pixelsPerSecond = PixelsPerSecond();
    pass.yAxis = y + MainViewScroll.origin.y - 1;
    const int32_t margin = pass.main.left + TimeAxisLeftMargin();
    const bool gestureFree = NoGestureRunning();
    // During a gesture the pass goes on beyond the side edges, so a drag there still gets a time.
    if (gestureFree && (pass.viewX < pass.main.left || pass.viewX >= pass.main.right)) {
        ClearPointerInfo();
        ClearPointerHit(false);
        return;
    }

    PointerHit& hit = pointerHit();
    // With a margin of 60 and 100 pixels per second, x = 259 gives (1 - 60 + 259) / 100 = 2.0 s.
    // Left of the margin the time is held at 0.
    hit.time = std::max(0.0f, static_cast<float>(1 - margin + x) / pass.pixelsPerSecond);
    hit.inNoteArea = false;
    hit.pitch = 0.0f;
    if (gestureFree) HitRowsArea(pass);
    if (pass.viewX < margin || y < PitchAxisTopMargin || y >= RowsAreaTop()) {
        LeaveNoteArea(pass);
        return;
    }
    if (TrackRecord* record = TrackAt(-1)) HitNoteArea(pass, *record);
}

// For callers whose lists may have shrunk: an index at or past the new count is dropped, and -1
// passes through unchanged.
void ClampPointerHit(int32_t noteCount, int32_t barCount)
{
    PointerHit& hit = pointerHit();
    if (HoveredNote() >= noteCount) {
        SetHoveredNote(-1);
        hit.part = kHitNone;
    }
    if (hit.barLine >= barCount) hit.barLine = -1;
}

view::ViewPointerHit ViewPointerHitOf()
{
    const PointerHit& hit = pointerHit();
    view::ViewPointerHit shown;
    shown.note = HoveredNote();
    shown.part = hit.part;
    shown.barLine = hit.barLine;
    shown.overCue = hit.onCueMarker;
    shown.time = hit.time;
    shown.atStartEdge = hit.atStartEdge;
    shown.atEndEdge = hit.atEndEdge;
    return shown;
}
