// Calls from the main view's interaction up into the side panes, the RipList
// drop area and the interactive help (src/panes/). Installed when the program
// starts; until then, and in tests, the defaults answer as panes that show
// nothing and take no pointer.
//
// The pane entries keep the names of the functions they reach: each pane's
// "MouseDown" function is its hover test (run by every pointer movement) and
// its "MouseUp" function its press, run on what the last movement found.
#pragma once

#include <cstdint>

#include "interaction/view_menu_layout.h"
#include "platform/text16.h"
#include "view/time_axis.h"

namespace interaction {

struct PanesHooks {
    // Hover test of the mixes pane: whether it takes the pointer (it tests
    // its own rectangle at its current position). busy: the engine is busy
    // or the whole Rip plays.
    bool (*MixesPaneMouseDown)(int32_t x, int32_t y, bool busy) = [](int32_t, int32_t, bool) { return false; };
    // Press on the mixes pane, on what its last hover test found.
    bool (*MixesPaneMouseUp)() = [] { return false; };
    // Hover test of the instrument pane (on its rectangle at its current
    // position); busy: the engine is busy.
    bool (*InstrumentPaneMouseDown)(int32_t x, int32_t y, bool busy) = [](int32_t, int32_t, bool) { return false; };
    // Press on the instrument pane.
    bool (*InstrumentPaneMouseUp)() = [] { return false; };
    // Whether the last hover test found the pointer over the instrument
    // pane's show/hide button, and the button's action.
    bool (*IsInstrumentPaneButtonHovered)() = [] { return false; };
    void (*ToggleInstrumentPane)() = [] {};
    // Hover test of the help bubble: true when the point lies in the shown
    // bubble.
    bool (*HelpBubbleMouseDown)(int32_t x, int32_t y, int32_t flags) = [](int32_t, int32_t, int32_t) { return false; };
    // Press on the help bubble.
    bool (*HelpBubbleMouseUp)() = [] { return false; };
    bool (*IsHelpOn)() = [] { return false; };
    // The Help menu's interactive-help command: help on or off.
    void (*ToggleInteractiveHelp)() = [] {};
    // Hover step of the RipList drop area: whether it takes the pointer.
    bool (*UpdateCopyToBarsCount)(int32_t x, int32_t y) = [](int32_t, int32_t) { return false; };
    // Whether the drop area is active (pointer on its strip, or copies
    // pending), and a press on it.
    bool (*DropActive)() = [] { return false; };
    void (*DropAreaPress)(int32_t x, int32_t y, bool doublePress) = [](int32_t, int32_t, bool) {};
    // Clears the pointer state of the instrument pane and the mixes pane
    // before a hover pass.
    void (*ResetPanePointerState)() = [] {};
    // Whether the pointer is over a pane splitter that a drag of this mode
    // moves (17 vertical, 18 horizontal).
    bool (*IsPointerOverSplitter)(int32_t dragMode) = [](int32_t) { return false; };
    // Seconds of the current Rip as pixels at the view's zoom.
    float (*ScaleByViewZoom)(float seconds) = [](float seconds) { return seconds * PixelsPerSecond(); };
    // The selected RipList entry's saved view position, seconds (< 0: none).
    float (*SelectedEntrySavedPosition)() = [] { return -1.0f; };
    // The RipList operations of the pop-up menus. CreateRipList with a null
    // path asks for the new RipList's name; RenameRipList, RenameRip and
    // RenameRipCut ask for the new name. True when done.
    bool (*CreateRipList)(Text16* path) = [](Text16*) { return false; };
    bool (*RenameRipList)() = [] { return false; };
    bool (*RenameRip)(int32_t entry) = [](int32_t) { return false; };
    bool (*RenameRipCut)(int32_t entry, int32_t ripCut) = [](int32_t, int32_t) { return false; };
    // Removes RipCut ripCut (0-based) of the entry.
    void (*RemoveRipListItem)(int32_t entry, int32_t ripCut) = [](int32_t, int32_t) {};
    // A note drag starts: the drop area keeps a copy of the dragged notes
    // (withOption: the drag began with Option held); nothing while it is off.
    void (*CaptureDraggedNotes)(bool withOption) = [](bool) {};
    // The release of a note drag over the drop area: the copy to the bars
    // (while the drop is active) and the area's reset (count 0, positions
    // -1).
    bool (*ApplyCopyToBars)() = [] { return false; };
    void (*ResetDropArea)() = [] {};
    // The steps of the pane drags, named after the panes' functions: the
    // offsets x to the right, y upwards, from the press; x a position.
    int32_t (*DragInstrumentLevelSlider)(int32_t x, bool apply) = [](int32_t, bool) { return int32_t{0}; };
    void (*DragDropStrip)(int32_t dx) = [](int32_t) {};
    void (*DragInstrumentPaneSplitter)(int32_t dy) = [](int32_t) {};
    void (*SetSidePaneWidth)(int32_t dx) = [](int32_t) {};
    void (*MoveInstrumentRow)(int32_t dy, int32_t target, int32_t source, bool scroll) =
        [](int32_t, int32_t, int32_t, bool) {};
    void (*SetInstrumentPaneHeight)(int32_t dy) = [](int32_t) {};
    // Selects the RipList entry that was selected before the current one.
    void (*ReselectPreviousItem)() = [] {};
    // The top of the RipList drop area's strip, view points; without the
    // area, the top of the status area.
    int32_t (*DropAreaTop)() = [] { return MenuLayout.statusArea.top; };
};

inline PanesHooks& panesHooks()
{
    static PanesHooks hooks;
    return hooks;
}

}  // namespace interaction
