// The rectangles of the frame's own panels (the busy panel, the play button,
// the about panel), laid out when the view's resources are created or
// re-created, and the scroll bar's thumb, laid out every frame.
#pragma once

#include <cstdint>

#include "platform/rects.h"
#include "view/pitch_axis.h"

// The busy panel: its image, progress bar, stop button and text area.
extern LongRect BusyPanelRect;
extern LongRect BusyProgressRect;
extern LongRect BusyStopButtonRect;
extern LongRect BusyTextRect;
// The play button, at its image's natural size from its top-left corner.
extern LongRect PlayButtonRect;
// The about panel, around the view's centre.
extern LongRect AboutPanelRect;
// The scroll bar's thumb; empty while no thumb is shown.
extern LongRect ScrollThumbRect;

// The busy panel sits a third of the way down the view, centred across it.
bool LayoutBusyPanel();
// The play button sits above the time strip at the note area's left, right
// of the keyboard strip while that shows.
bool LayoutPlayButton();
bool LayoutAboutPanel();

// The thumb of a scroll bar over a Rip of frameCount frames showing frames
// first .. last: at least 48 points wide, within the bar's 2-point inset.
// False (no thumb) for a bar narrower than 52 points. Computed in 64 bits so
// that long Rips cannot overflow it.
bool ScrollThumbFor(const LongRect& bar, int64_t frameCount, int64_t first, int64_t last, LongRect& thumb);

// ScrollThumbRect from the scroll bar and the published visible range of
// the current Rip; empty without a Rip with frames.
void LayoutScrollThumb();
// The thumb's image ("On" while the pointer is over the thumb) at the alpha.
void DrawScrollThumb(int32_t alpha);

// The y of a log frequency on the pitch axis, from the axis's bottom
// upwards; -1 for a value of exactly 0.
float PitchLineY(const PitchAxis& axis, float logFrequency);
