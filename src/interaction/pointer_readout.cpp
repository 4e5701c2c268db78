/*
 * Turns the hit record and findings of the latest pointer pass into the texts and numbers of one
 * shared PointerInfo. One filler serves the rows area and another the note area; each tests its
 * cases in a fixed order and writes through the small helpers. The buffers are overwritten in
 * place, so a line that a branch neither writes nor clears keeps the text of the previous fill.
 * PointerTextsOf then hands the lines to the view.
 */
#include "interaction/pointer_readout.h"

#include <algorithm>
#include <cmath>

#include "document/harmonic_record.h"
#include "document/note_accessors.h"
#include "document/note_list.h"
#include "document/note_record.h"
#include "document/pitch_conversions.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "interaction/note_view_press.h"
#include "interaction/pointer_hit.h"
#include "interaction/rows_area.h"
#include "interaction/selection_span_queries.h"
#include "interaction/view_layout.h"
#include "notes/note_rows.h"
#include "platform/messages.h"
#include "platform/text_format.h"
#include "view/pitch_axis.h"
#include "view/time_axis.h"

namespace {

constexpr float kWholeHertzFrom = 1000.0f;

template <size_t N>
void Clear(std::array<Text16, N>& text)
{
    text.fill(0);
}

void SetTitle(const char* identifier)
{
    LoadMessageText(identifier, pointerInfo().title.data(), kPointerTitleCapacity);
}

void WriteTime(std::array<Text16, kPointerLineCapacity>& line, double seconds)
{
    FormatSeconds(line.data(), true, false, seconds);
}

// "%s%d" of a localized label and a number.
void WriteNumbered(std::array<Text16, kPointerLineCapacity>& line, const char* identifier, int32_t number)
{
    // The label brings its own spacing, since the format puts nothing between it and the number.
    Text16 label[kPointerTitleCapacity] = {};
    LoadMessageText(identifier, label, kPointerTitleCapacity);
    fb_swprintf(line.data(), kPointerLineCapacity, u"%s%d", label, number);
}

void WriteFrequency(float frequency)
{
    // The unrounded value picks the format: 999.97 still takes one decimal and reads "1000.0 Hz",
    // while 1000 reads "1000 Hz".
    const Text16* format = frequency < kWholeHertzFrom ? u"%.1f Hz" : u"%.0f Hz";
    fb_swprintf(pointerInfo().frequencyText.data(), kPointerLineCapacity, format, static_cast<double>(frequency));
}

void WriteNoteName(int32_t note)
{
    Text16 name[kNoteNameCapacity] = {};
    NoteName(note, 0, name, true, nullptr);
    fb_swprintf(pointerInfo().noteText.data(), kPointerLineCapacity, u"%s", name);
}

// Halves round up (60.4 gives 60, 60.5 gives 61). The clamp comes before the cast because
// converting a float outside 0 to 255 to uint8_t is undefined; -3 gives 0 and 130 gives 127.
uint8_t RoundedNoteNumber(float pitch) { return static_cast<uint8_t>(std::clamp(std::floor(pitch + 0.5f), 0.0f, 127.0f)); }

void ClearPitchTexts()
{
    PointerInfo& info = pointerInfo();
    Clear(info.noteText);
    Clear(info.frequencyText);
    info.frequency = 0.0f;
    info.noteNumber = 0;
}

// A span made by a click in the rows area, marked as a time span, holding
// the time.
bool RowsSpanHolds(float time)
{
    // Both ends count as inside, but a zero-length span is refused: 2 to 5 s holds 2 and 5, while
    // a cursor at 4 to 4 holds nothing.
    const NoteList& selection = NoteSelection();
    return ClickSpanFlag != 0 && TimeSpanValid() && selection.start >= 0.0f && selection.end > selection.start &&
           time >= selection.start && time <= selection.end;
}

// The index must be valid in the current track's first note array; FillNoteAreaReadout checks that
// before calling.
void ShowHoveredNote(uint32_t index, float time)
{
    PointerInfo& info = pointerInfo();
    const NoteRecord& note = TrackAt(-1)->noteArrays[0].notes[index];
    SetTitle("MGS_WVnotefrom");
    WriteTime(info.firstLine, note.start);
    WriteTime(info.secondLine, note.end);
    // In move/resize mode the read-out shows the note's own stored frequency and pitch, wherever
    // the pointer is along it. In other modes it follows the pointer, and the number is derived
    // from the frequency found there, so name and frequency agree.
    const bool moveResize = ViewMode == kViewModeMoveResize;
    const float frequency = moveResize ? note.frequency : NoteFrequencyNearFrame(index, SecondsToFrame(-1, time));
    const uint8_t number = moveResize ? RoundedNoteNumber(note.pitch) : NearestNoteNumber(frequency, kReferencePitch);
    WriteNoteName(number);
    WriteFrequency(frequency);
    info.frequency = frequency;
    info.noteNumber = number;
    info.shownNote = static_cast<int32_t>(index);
}

// A bar line, the score end or the recording end: its title and time.
void ShowMarker(const char* identifier, double seconds)
{
    PointerInfo& info = pointerInfo();
    SetTitle(identifier);
    WriteTime(info.firstLine, seconds);
    Clear(info.secondLine);
    ClearPitchTexts();
}

// The note and frequency under the pointer itself; nothing below the
// pitch axis.
void ShowPointerPitch(const NoteAreaFindings& found)
{
    // The pointer frequency is 0 outside the pitch area, so with a positive low end this test
    // covers that case too.
    if (found.pointerFrequency < found.lowestFrequency) {
        ClearPitchTexts();
        return;
    }
    PointerInfo& info = pointerInfo();
    const uint8_t number = RoundedNoteNumber(pointerHit().pitch);
    WriteNoteName(number);
    WriteFrequency(found.pointerFrequency);
    info.frequency = found.pointerFrequency;
    info.noteNumber = number;
}

float ShownBarTime(int32_t bar)
{
    // The track is resolved once so that the conversion and the bar table use the same one. The
    // bar must lie within barCount, which the callers check.
    const int32_t track = ResolveTrack(-1);
    return DisplayedBarTime(track, TrackAt(track)->barEnds[bar]);
}

}  // namespace

PointerInfo& pointerInfo()
{
    static PointerInfo info;
    return info;
}

// Assigning a fresh PointerInfo restores the member defaults, so shownNote becomes -1 rather than
// 0, which would name the first note.
void ClearPointerInfo() { pointerInfo() = {}; }

void FillRowsReadout()
{
    const PointerHit& hit = pointerHit();
    PointerInfo& info = pointerInfo();
    const NoteList& selection = NoteSelection();
    if (RowsSpanHolds(hit.time)) {
        SetTitle("MGS_WVtimeselection");
        WriteTime(info.firstLine, selection.start);
        WriteTime(info.secondLine, selection.end);
    } else {
        // The row equals the track count when the pointer is below the last row, so it must be
        // checked before the selector title is used.
        const bool validRow = hit.ripRow < trackStore().count;
        SetTitle(hit.inSelectorColumn && validRow ? "MGS_RCtrackselector" : "MGS_RCsequence");
        WriteNumbered(info.firstLine, "MGS_WVripcut", hit.ripRow + 1);
        // Cleared up front because both branches below may write nothing: a compact row when the
        // pointer is past its Rip's end, another row when no bar was found.
        Clear(info.secondLine);
        if (IsCompactRow(hit.ripRow)) {
            if (hit.time < RipDurationSeconds(hit.ripRow)) WriteTime(info.secondLine, hit.time);
        } else {
            if (hit.rowBar >= 0) WriteNumbered(info.secondLine, "MGS_WVbar", hit.rowBar + 1);
            Clear(info.noteText);
            Clear(info.frequencyText);
        }
    }
    info.frequency = 0.0f;
    info.noteNumber = 0;
    info.shownNote = -1;
}

void FillNoteAreaReadout(const NoteAreaFindings& found)
{
    const PointerHit& hit = pointerHit();
    const TrackRecord* record = TrackAt(-1);
    const int32_t note = HoveredNote();
    // The hovered index is checked against the current count because it is used to index the notes
    // directly.
    if (record != nullptr && note >= 0 && note < record->noteArrays[0].count) {
        ShowHoveredNote(static_cast<uint32_t>(note), hit.time);
        return;
    }
    PointerInfo& info = pointerInfo();
    // Set before the cases below, so that it holds for the markers and also for the early return
    // that leaves the texts alone.
    info.shownNote = -1;
    if (record != nullptr && hit.barLine >= 0 && hit.barLine < record->barCount) {
        ShowMarker("MGS_WVbarlineat", ShownBarTime(hit.barLine));
        return;
    }
    if (found.scoreEnd && record != nullptr && record->barCount > 0) {
        ShowMarker("MGS_WVscoreendat", ShownBarTime(record->barCount - 1));
        return;
    }
    if (found.recordingEnd) {
        ShowMarker("MGS_WVrecordingendat", RipDurationSeconds(-1));
        return;
    }
    const NoteList& selection = NoteSelection();
    // Returns without touching the texts, so whatever the last fill wrote stays while the pointer
    // is inside the span.
    if (HasTimeSelection() && hit.time >= selection.start && hit.time <= selection.end) return;
    if (found.rubberBand) {
        SetTitle(HasTimeSelection() ? "MGS_WVtimeselection" : "MGS_WVnoteselection");
        WriteTime(info.firstLine, selection.start);
        WriteTime(info.secondLine, selection.end);
    } else {
        SetTitle("MGS_WVpointerat");
        WriteTime(info.firstLine, hit.time);
        Clear(info.secondLine);
    }
    ShowPointerPitch(found);
}

float NoteFrequencyNearFrame(uint32_t index, int32_t frame)
{
    const NoteRecord& note = TrackAt(-1)->noteArrays[0].notes[index];
    const HarmonicRecord* record = NoteAnalysis(note);
    const int32_t frames = record != nullptr ? HarmonicFrameCount(*record) : 0;
    // Without frames, last would fall below first, and std::clamp is undefined for reversed
    // bounds.
    if (frames == 0) return note.frequency;
    const int32_t first = SecondsToFrame(-1, note.start);
    const int32_t last = first + frames - 1;
    // Outside the row the nearest frames are those from its nearer end.
    const int32_t from = std::clamp(frame, first, last);
    // Searches outwards until both sides have left the row. With frames 100 to 104 and the pointer
    // at 103 the order is 103, 102, 104, 101, 100; 105 is skipped by the range test. A value of 0
    // marks a frame without a pitch and is passed over.
    for (int32_t distance = 0; from - distance >= first || from + distance <= last; ++distance) {
        for (const int32_t f : {from - distance, from + distance}) {
            if (f < first || f > last) continue;
            const float value = NoteRowPitchAtFrame(note, 0, f);
            if (value != 0.0f) return value;
        }
    }
    return note.frequency;
}

view::ViewPointerTexts PointerTextsOf()
{
    const PointerInfo& info = pointerInfo();
    view::ViewPointerTexts texts;
    texts.firstTime = info.firstLine;
    texts.secondTime = info.secondLine;
    // Copies one element fewer than the target holds, so its last element keeps its initial value
    // and a longer name is cut.
    std::copy_n(info.noteText.begin(), texts.noteName.size() - 1, texts.noteName.begin());
    texts.frequency = info.frequencyText;
    return texts;
}
