// The press dispatch of the main view: a press is offered to the view's own
// regions in a fixed order, on what the last hover pass found, before the
// note view gets it. Main thread only.
#pragma once

#include <cstdint>

// Set by every press a region of the view consumed from the scroll bar on
// (and by the press that closes the credits overlay); the view host reads
// and clears them: it redraws, and the release does not play the selection.
extern bool ViewRedrawRequested;
extern bool PressTakenFlag;

// When the instrument pane's show/hide button last toggled it, 1/100 s.
extern int32_t InstrumentPaneToggledCs;

// A press at (x, y) in view points: true when a region consumed it; false
// leaves it to the note view.
bool ViewMouseDown(int32_t x, int32_t y, bool doublePress);

// A new pointer movement: the instrument pane's show/hide button may act
// again.
void ForgetInstrumentButtonPress();

// The thumb drag of the scroll bar: a step with the pointer dx points from
// the press scrolls in proportion over the Rip's width.
void ScrollThumbDragStep(int32_t dx);

// After a playback ended: back to the selected RipList entry's saved
// position, smoothly.
void ScrollViewToSelectionStart();
