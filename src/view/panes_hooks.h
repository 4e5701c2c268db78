// Calls from the view up into the side panes and the interactive help
// (src/panes/). Installed when the program starts; until then, and in tests,
// the defaults answer as panes that show nothing.
#pragma once

namespace view {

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
};

inline PanesHooks& panesHooks()
{
    static PanesHooks hooks;
    return hooks;
}

}  // namespace view
