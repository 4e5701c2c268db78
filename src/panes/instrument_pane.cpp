#include "panes/instrument_pane.h"

#include "platform/view_state.h"

namespace {

// The view's bottom strip and the gap the pane keeps above it.
constexpr int32_t kBottomStripHeight = 32;
constexpr int32_t kBottomGap = 12;

}  // namespace

void BuildInstrumentRowTable() {}

void ScrollInstrumentPane(int32_t, bool, bool) {}

void ComputeInstrumentPaneRects() {}

void LayoutInstrumentPane() { ComputeInstrumentPaneRects(); }

int32_t InstrumentPaneTop() { return ViewBoundsRect.bottom - kBottomStripHeight - kBottomGap; }

void SetInstrumentPaneHeight(int32_t) {}
