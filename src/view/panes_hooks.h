// Calls from the view up into the side panes and the interactive help
// (src/panes/). Installed when the program starts; until then, and in tests,
// the defaults answer as panes that show nothing.
#pragma once

#include <cstdint>

#include "platform/view_state.h"

namespace view {

// The instrument row the instrument pane shows pressed or hovered.
struct ViewInstrumentHighlight {
    int32_t instrument = -1;  // catalogue index, -1 none
    int32_t sinceMs = 0;      // when the pointing began (ViewClockMilliseconds)
};

struct PanesHooks {
    // Whether the help bubble sits right under the in-view menu bar, where
    // its text takes the tighter line spacing.
    bool (*IsHelpBubbleCompact)() = [] { return false; };
    // Set (under the drawing mutex) when the application quits; no frame is
    // composed after that.
    bool (*QuitFlag)() = [] { return false; };
    // Keeps a horizontal scroll offset (pixels) as the current RipList
    // entry's view position.
    void (*SetEntryViewPosition)(float offset) = [](float) {};
    // Whether the instrument pane shows, with its left edge (view points)
    // in left.
    bool (*InstrumentPaneEdge)(int32_t* left) = [](int32_t*) { return false; };
    // The pressed or hovered instrument row of the instrument pane.
    ViewInstrumentHighlight (*InstrumentHighlight)() = [] { return ViewInstrumentHighlight{}; };
    // The mixes pane's left edge, view points (the view's right edge while
    // it is hidden).
    int32_t (*MixesPaneLeft)() = [] { return ViewBoundsRect.right; };
    // Layout steps of the view's resource sequences, each answering whether
    // it succeeded. The RipList drop area and its texts:
    bool (*LayoutRipListDropText)() = [] { return true; };
    // The interactive help's bubble and its close button:
    bool (*LayoutHelpBubble)() = [] { return true; };
};

inline PanesHooks& panesHooks()
{
    static PanesHooks hooks;
    return hooks;
}

}  // namespace view
