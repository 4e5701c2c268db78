// Three layers of the main view drawn from the current Rip's bar grid,
// selection and cue rather than from its notes: the bar and beat lines with
// the bar handles, the bar numbers, and the time markers (the insertion
// cursor, the time-range band, the rubber band and the cue line).
//
// Times map to x = time x pixels per second + the time axis's left margin -
// its scroll; a mark is drawn only where the note area's left edge + x lies
// inside the note area. The vertical references are measured upwards from
// the view's bottom edge, T = view height - 32 (the top of the note area)
// and A = note-area height - 4, and turned into view coordinates (y growing
// downwards) before they reach the batch. The lines and the handles run
// over the note area and into the time strip at the bottom of the view; the
// numbers sit near the top of the note area.
//
// Main thread, inside the frame: the caller holds the document lock.
#pragma once

#include <cstdint>

#include "platform/rects.h"

// The bar and beat lines of every bar (lines mode, before the notes), or
// the bar handles (handles mode, over the notes). count is the quad batch's
// vertex count; the lines need 4 free vertices, the handles 12.
void DrawBarLines(int32_t& count, const LongRect& noteArea, int32_t noteAreaHeight, float pixelsPerSecond,
                  bool handles, bool playing, bool selectionOnly);

// The 1-based number of each bar at the line where it starts, from the
// second bar on, in the small texture font at the opacity (0..1). The
// context must be current.
void DrawBarNumbers(const LongRect& noteArea, float pixelsPerSecond, bool playing, bool selectionOnly,
                    float opacity);

// The insertion cursor, the time-range band or the rubber band, and the cue
// line, over the note area's full height (top .. top + height). Needs 12
// free vertices.
void DrawTimeMarkers(int32_t& count, const LongRect& noteArea, int32_t noteAreaTop, int32_t noteAreaHeight,
                     float pixelsPerSecond, bool playing);
