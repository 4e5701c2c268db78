// The rows area below the note area: the Rips of the track store one under
// the other in track order, scrolled vertically, with a row-selector column
// at the left. A compact row (track flag kTrackNew) is one 120-pixel lane,
// any other row one lane per note list plus 30 pixels above and below.
// Main thread only.
#pragma once

#include <cstdint>

inline constexpr int32_t kRowLaneHeight = 120;
inline constexpr int32_t kRowPadding = 30;

// Whether the track's row is drawn compact.
bool IsCompactRow(int32_t track);

// The height of the track's row.
int32_t RowHeight(int32_t track);

// The row whose band [top, top + height) holds the offset from the area's
// top; the track count below the last row; 0 without tracks.
int32_t RowAtOffset(int32_t offset);

// The 120-pixel lanes of all rows: 1 for a compact row, the track's note
// lists for any other; 0 without tracks.
int32_t RowsAreaLaneCount();

// The height the rows area takes below the note area: the layout's, but 0
// while the store holds just one track and its row is compact.
int32_t ShownRowsAreaHeight();

// The area's top edge, view points: the note area's bottom.
int32_t RowsAreaTop();
