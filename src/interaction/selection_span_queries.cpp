/*
 * Answers read-only questions about the selection's span, the bar lines and the notes around a
 * time. The functions keep no state of their own: they read the current selection and the track
 * store at each call, and small tolerances keep rounding from deciding when times nearly coincide.
 * Results other than the return value go out through reference parameters, which also serve as the
 * input range in WidenSpanOverNotes.
 */
#include "interaction/selection_span_queries.h"

#include "audio/engine_activity.h"
#include "document/bar_lines.h"
#include "document/note_accessors.h"
#include "document/note_list.h"
#include "document/note_record.h"
#include "document/note_selection.h"
#include "document/track_store.h"
#include "interaction/note_view_press.h"
#include "view/time_axis.h"

namespace {

constexpr float kBarTolerance = 0.001f;
constexpr float kNoteTolerance = 0.0001f;

}  // namespace

bool HasTimeSelection()
{
    const NoteList& selection = NoteSelection();
    return TimeSpanValid() && selection.end > selection.start && selection.count == 0;
}

bool TimeSelectionStart(float& start)
{
    const NoteList& selection = NoteSelection();
    start = selection.start;
    // Unlike HasTimeSelection, this does not ask for the time span mark, but it does require an
    // idle engine. The start has already been written, so the caller has it even on false.
    if (IsEngineBusy()) return false;
    return selection.start >= 0.0f && selection.end > selection.start && selection.count == 0;
}

int32_t FindBarAtTime(float time, bool useLongest, float& previousTime, float& barTime)
{
    previousTime = barTime = -1.0f;
    const int32_t track = useLongest ? LongestTrack() : ResolveTrack(-1);
    const TrackRecord* record = TrackAt(track);
    if (track < 0 || record == nullptr) return -1;
    float previous = record->gridOrigin;
    for (int32_t bar = 0; bar < record->barCount; ++bar) {
        const float shown = DisplayedBarTime(track, record->barEnds[bar]);
        // A time on a line counts as past it: with lines at 2 and 4 s, 1.9995 s is only 0.0005 s
        // before the first, so the result is bar 1 with 2 and 4 s.
        if (shown - time > kBarTolerance) {
            previousTime = previous;
            barTime = shown;
            return bar;
        }
        previous = shown;
    }
    // Here the outputs still hold -1, so a caller must test the index or the times before using
    // them.
    return record->barCount;
}

bool SelectionCoversTime(int32_t note, float time)
{
    if (note < 0 || !IsNoteSelected(note, nullptr)) return false;
    const NoteList& selection = NoteSelection();
    const bool noSpan = selection.start < 0.0f || selection.end < 0.0f;
    const bool emptySpan = selection.end <= selection.start;
    return noSpan || emptySpan || (time >= selection.start && time <= selection.end);
}

void WidenSpanOverNotes(float& start, float& end)
{
    TrackRecord* record = TrackAt(-1);
    if (record == nullptr || record->noteArrays[0].count <= 0) return;
    // Every note is tested against the original range, so widening does not chain. For 2 to 3 s, a
    // note from 1.5 to 2.5 s moves the start to 1.5, but one from 1 to 1.6 s still does not reach
    // in. Testing against the moving ends would make the result depend on note order.
    const float s = start;
    const float e = end;
    NoteArray& notes = record->noteArrays[0];
    for (int32_t i = 0; i < notes.count; ++i) {
        NoteRecord& note = notes.notes[i];
        if (!IsNoteInstrumentEnabled(note, -1)) continue;
        if (note.firstEnd >= s + kNoteTolerance && note.firstStart < start) start = note.firstStart;
        if (note.firstStart < e - kNoteTolerance && note.firstEnd > end) end = note.firstEnd;
    }
}
