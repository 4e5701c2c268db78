#pragma once
// Starting the pointer drags of the panes.

#include <cstdint>

// Starts one of the pane drags (kinds 0-14): hands the view's drag step and
// end to the mouse tracking, sets the drag mode and records the drag origin
// from the view's scroll origin where the kind needs it. Other kinds do
// nothing.
void StartMouseTool(int32_t kind);
