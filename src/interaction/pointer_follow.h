// The pointer-follow drag: a drag on empty space (with "Output Drag Mode" 0)
// only follows the pointer; the drawing layer may show the point. Nothing
// in the document changes. Main thread only.
#pragma once

#include "platform/view_state.h"

// The followed point in content coordinates (scroll offsets included).
LongPoint& PointerFollowPoint();

// Starts the drag at a point relative to the view.
void PointerFollowStart(LongPoint start);

// A drag step: the pointer clamped into the main view rectangle inset by 2
// pixels on every side becomes the follow point.
void PointerFollowStep();

// The release: the cursor is chosen again for the pointer, the drag ends.
void PointerFollowEnd();
