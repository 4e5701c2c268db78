#pragma once
// The instrument pane under the mixes pane: the current Rip's instruments
// as rows, its rectangles and its height. Until the pane itself is built it
// has no height: its top sits on its bottom edge, 12 pixels above the
// view's bottom strip, and the mixes pane reaches down to it.

#include <cstdint>

// Rebuilds the pane's rows from the current Rip and the catalogue.
void BuildInstrumentRowTable();
// Scrolls the pane by amount (relative) or to amount (absolute), in rows
// of 22 pixels or in pixels.
void ScrollInstrumentPane(int32_t amount, bool relative, bool inRows);

// The pane's rectangles from the view's size (the mixes pane's layout calls
// it first, since its bottom follows the instrument pane's top).
void ComputeInstrumentPaneRects();
// The rectangles, then the pane's menu and scroll thumb.
void LayoutInstrumentPane();
// The top of the pane's open rectangle, view points.
int32_t InstrumentPaneTop();
// The splitter drag: the height at the press plus delta (upward-positive).
void SetInstrumentPaneHeight(int32_t delta);
