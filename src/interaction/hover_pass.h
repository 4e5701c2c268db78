// The hover pass of the main view: every pointer movement offers the
// pointer to the view's own regions in a fixed order and records which one
// took it. The press dispatch and the cursor read that record, so a press
// always acts on the region the last movement found. Main thread only.
#pragma once

#include <cstdint>

#include "view/interaction_hooks.h"

// What the last hover pass found under the pointer. The panes keep their
// own finer state; these flags only say which region took the pointer.
struct HoverRecord {
    int32_t scrollBarPart = view::kScrollBarNone;
    bool bottomStrip = false;
    bool stopButton = false;  // the busy panel's stop button, while recording
    bool keyboardStrip = false;
    bool playButton = false;
    bool mixesPane = false;
    bool instrumentPane = false;
    bool helpBubble = false;
    bool dropArea = false;
    bool harmonicRows = false;
    int32_t hoverTimeCs = 0;  // when a pass last got past the panes, 1/100 s

    friend bool operator==(const HoverRecord&, const HoverRecord&) = default;
};

HoverRecord& hoverRecord();

// The record as the view reads it: its own controls and whether any of them
// is under the pointer.
view::ViewHoverState ViewHoverStateOf();

// The hover pass for a pointer at (x, y) in view points with the modifier
// keys: true when a region of the view took the pointer.
bool ViewMouseMoved(int32_t x, int32_t y, int32_t modifiers);

// The state the regions depend on.
bool WholeRipPlaying();
bool SelectedRipLoaded();
// The busy panel's stop button widened to the left, where the hover pass
// marks it while recording.
LongRect WidenedStopButtonRect();
