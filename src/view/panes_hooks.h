// Calls from the view up into the side panes and the interactive help
// (src/panes/). Installed when the program starts; until then, and in tests,
// the defaults answer as panes that show nothing.
#pragma once

#include <cstdint>

#include "platform/rects.h"
#include "platform/view_state.h"

struct NotePassGeometry;

namespace view {

// The instrument row the instrument pane shows pressed or hovered.
struct ViewInstrumentHighlight {
    int32_t instrument = -1;  // catalogue index, -1 none
    int32_t sinceMs = 0;      // when the pointing began (ViewClockMilliseconds)
};

// What the instrument rows need of the frame.
struct InstrumentRowFrame {
    int32_t alpha = 255;             // the panes' alpha
    bool busyOrPlaying = false;      // the engine is busy or the whole Rip plays
    bool busy = false;
    int32_t nowCs = 0;               // 1/100 s
    bool menuOpen = false;           // an in-view menu is open
    LongPoint pointer;               // the pointer, view points
    int32_t hoveredInstrument = -1;
};

// What the instrument rows report back for the instrument pane: its
// rectangle (the left edge places the logo) and whether it shows.
struct InstrumentPanePlace {
    LongRect rect;
    bool shown = false;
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

    // Drawing in the frame: layer 0 goes into the quad batch (count is its
    // vertex count), layer 1 is textured, over the batch.
    // The mix timeline's blocks, and its notes (prepare: create the missing
    // note images and mark them used, drawing nothing), where the note pass
    // draws.
    void (*DrawTimelineBlocks)(int32_t& count, const NotePassGeometry& geometry) =
        [](int32_t&, const NotePassGeometry&) {};
    void (*DrawTimelineOverNotes)(int32_t& count, const NotePassGeometry& geometry, bool prepare) =
        [](int32_t&, const NotePassGeometry&, bool) {};
    // The RipList drop area.
    bool (*IsDropAreaShown)() = [] { return false; };
    void (*DrawRipListDropArea)(int32_t layer, int32_t& count) = [](int32_t, int32_t&) {};
    void (*DrawRipListDropText)() = [] {};
    // The instrument rows, reporting where the instrument pane goes.
    void (*DrawInstrumentRow)(int32_t layer, int32_t& count, const InstrumentRowFrame& frame,
                              InstrumentPanePlace& place) =
        [](int32_t, int32_t&, const InstrumentRowFrame&, InstrumentPanePlace&) {};
    void (*DrawInstrumentPane)(const InstrumentPanePlace& place, int32_t hoveredInstrument) =
        [](const InstrumentPanePlace&, int32_t) {};
    // The interactive help's bubble and its text.
    void (*DrawHelpBubble)(int32_t layer, int32_t& count) = [](int32_t, int32_t&) {};
    void (*DrawHelpBubbleText)() = [] {};
    // The mixes pane's panels (alpha 0..255) and its texts and images.
    void (*DrawMixesPanePanels)(int32_t layer, int32_t& count, int32_t alpha, bool entryCurrent, bool ripCurrent) =
        [](int32_t, int32_t&, int32_t, bool, bool) {};
    void (*DrawMixesPane)() = [] {};
    // The mixes pane proper, without its 33-pixel tab strip.
    LongRect (*MixesPaneBodyRect)() = [] { return LongRect{}; };
    // Whether the last hover pass found the pointer over a pane.
    bool (*PointerOverMixesPane)() = [] { return false; };
    bool (*PointerOverInstrumentPane)() = [] { return false; };
    // The pointer moved over the view: the mixes pane's hover.
    void (*MixesPaneMouseMoved)() = [] {};
    // Scrolls the instrument pane by amount (relative, in rows).
    void (*ScrollInstrumentPane)(int32_t amount, bool relative, bool inRows) = [](int32_t, bool, bool) {};
};

inline PanesHooks& panesHooks()
{
    static PanesHooks hooks;
    return hooks;
}

}  // namespace view
