/*
 * Computes the stacked layout of the track rows from the track store at each call, so no cached
 * positions need updating when tracks or their note lists change. RowHeight supplies the bands
 * that RowAtOffset walks from the top, and IsCompactRow decides which height rule applies.
 */
#include "interaction/rows_area.h"

#include "document/track_store.h"
#include "interaction/view_layout.h"
#include "platform/view_state.h"
#include "view/pitch_axis.h"

bool IsCompactRow(int32_t track)
{
    const TrackRecord* record = TrackAt(track);
    return record != nullptr && (record->flags & kTrackNew) != 0;
}

int32_t RowHeight(int32_t track)
{
    if (IsCompactRow(track)) return kRowLaneHeight;
    const TrackRecord* record = TrackAt(track);
    const int32_t lists = record != nullptr ? record->noteArrayCount : 0;
    // Two note lists give 2 * 120 + 2 * 30 = 300 pixels; a track without a record gets the padding
    // alone.
    return lists * kRowLaneHeight + 2 * kRowPadding;
}

int32_t RowAtOffset(int32_t offset)
{
    const int32_t count = trackStore().count;
    int32_t top = 0;
    for (int32_t row = 0; row < count; ++row) {
        const int32_t bottom = top + RowHeight(row);
        // A shared edge belongs to the lower row: with heights 120 and 300, offset 120 is row 1
        // and 420 is past the end. A negative offset meets no band and also returns the count.
        if (offset >= top && offset < bottom) return row;
        top = bottom;
    }
    return count;
}

int32_t RowsAreaLaneCount()
{
    int32_t lanes = 0;
    for (int32_t track = 0; track < trackStore().count; ++track) {
        lanes += IsCompactRow(track) ? 1 : TrackAt(track)->noteArrayCount;
    }
    return lanes;
}

int32_t ShownRowsAreaHeight()
{
    if (trackStore().count == 1 && IsCompactRow(0)) return 0;
    return viewLayout().rowsAreaHeight;
}

int32_t RowsAreaTop() { return ViewBoundsRect.bottom - kPitchAxisBottomMargin - ShownRowsAreaHeight(); }
