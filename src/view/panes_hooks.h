// Calls from the view up into the side panes and the interactive help
// (src/panes/). Installed when the program starts; until then, and in tests,
// the defaults answer as panes that show nothing.
#pragma once

namespace view {

struct PanesHooks {
    // Whether the help bubble sits right under the in-view menu bar, where
    // its text takes the tighter line spacing.
    bool (*IsHelpBubbleCompact)() = [] { return false; };
};

inline PanesHooks& panesHooks()
{
    static PanesHooks hooks;
    return hooks;
}

}  // namespace view
