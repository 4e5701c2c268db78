/*
 * Derives times from the selection by falling through sources in a fixed order. GetSelectionSpan
 * prefers notes, then selected bars, then the stored range, and its result tells a span from notes
 * or bars (2) from a plain range (1) or none (0). RecordingStartTime tries the edit start, the
 * span anchor and finally the end of the last bar.
 */
#include "interaction/selection_span.h"

#include "audio/interaction_hooks.h"
#include "document/bar_grid.h"
#include "document/bar_lines.h"
#include "document/note_list.h"
#include "document/track_store.h"
#include "editing/selection_queries.h"
#include "interaction/note_view_press.h"

namespace {

constexpr float kEndTolerance = 0.001f;

float CurrentRipDuration()
{
    const TrackRecord* track = TrackAt(-1);
    return track != nullptr ? static_cast<float>(track->frameCount * track->secondsPerFrame) : 0.0f;
}

float LastBarEndOfLongestRip()
{
    const TrackRecord* track = TrackAt(LongestTrack());
    if (track == nullptr || track->barCount <= 0 || !track->barEnds) return 0.0f;
    return track->barEnds[track->barCount - 1];
}

}  // namespace

int32_t GetSelectionSpan(float& start, float& end, const NoteList* list)
{
    start = -1.0f;
    end = -1.0f;
    const NoteList& notes = list != nullptr ? *list : NoteSelection();
    if (notes.count > 0) {
        float earliest = -1.0f;
        float latest = -1.0f;
        audio::interactionHooks().NoteSetTimeSpan(earliest, latest, false, list);
        // A list with notes but no usable times ends here with both outputs at -1; it does not
        // fall back to the bars or the stored range.
        if (earliest < 0.0f || latest < 0.0f) return 0;
        start = earliest;
        end = latest;
        return 2;
    }
    // The bar selection is global, so it takes precedence over the stored range even when the
    // caller passes its own list.
    if (SelectedBarCount > 0) {
        int32_t lowest = 0;
        int32_t highest = 0;
        SelectedBarBounds(lowest, highest);
        start = BarTime(static_cast<uint32_t>(lowest));
        end = BarTime(static_cast<uint32_t>(highest));
        return 2;
    }
    // Equal ends are accepted: a play cursor at 3 s gives 3 to 3 with result 1.
    if (notes.start < 0.0f || notes.end < 0.0f) return 0;
    start = notes.start;
    end = notes.end;
    return 1;
}

float RecordingStartTime()
{
    const float editStart = EditStartTime(true);
    // In a 10 s Rip an edit start of 9.5 s is used, while 9.9995 s counts as the end and falls
    // through to the anchor.
    if (editStart < CurrentRipDuration() - kEndTolerance) return editStart;
    if (SpanAnchorStart >= 0.0f) return SpanAnchorStart;
    return LastBarEndOfLongestRip();
}
