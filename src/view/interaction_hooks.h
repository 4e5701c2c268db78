// Calls from the view up into the main view's interaction and commands
// (src/interaction/). Installed when the program starts; until then, and in
// tests, the defaults answer as a view with no selection in progress and no
// progress message. The drag mode and the View-menu toggles are read through
// the document layer's entries (document/interaction_hooks.h).
#pragma once

#include <array>
#include <cstdint>

#include "platform/rects.h"
#include "platform/text16.h"
#include "platform/view_state.h"

struct HarmonicRecord;
struct NoteRecord;

namespace view {

// The progress message over the main view, as the frame reads it.
struct ViewProgressState {
    int32_t percent = -1;    // -1: no message shown
    int32_t startCs = 0;     // when the message began, 1/100 s
    bool seeThrough = false; // the notes stay visible under the message
    std::array<Text16, 256> text{};  // zero-terminated
};

// What lies under the main view's pointer, as the last hover pass found it.
struct ViewPointerHit {
    int32_t note = -1;     // hovered note of the current Rip, -1 none
    int32_t part = 0;      // which part of the note was hit, 0 none
    int32_t barLine = -1;  // bar line under the pointer (the end of that bar), -1 none
    bool overOrigin = false;  // over the bar grid's origin
    bool overCue = false;     // over the cue marker
    float time = 0.0f;        // the pointer's time, seconds
};

// One copy of the note snapshot that drags and the transfer preview start
// from: the note and the harmonic record drawn in place of its own.
struct ViewSnapshotNote {
    const NoteRecord* note = nullptr;
    HarmonicRecord* record = nullptr;  // null: the copy has no harmonic data
};

struct InteractionHooks {
    // Whether a rubber-band selection runs; its rectangle (view points) goes
    // to rect unless rect is null.
    bool (*RubberBand)(LongRect* rect) = [](LongRect*) { return false; };
    // A copy of the progress message's state, taken under the progress lock.
    ViewProgressState (*ProgressState)() = [] { return ViewProgressState{}; };
    // The main view's rectangle {top, left, bottom, right}, view points.
    LongRect (*GetMainViewRect)() = [] { return ViewBoundsRect; };
    // The height of the rows area below the note area.
    int32_t (*RowsAreaHeight)() = [] { return int32_t{0}; };
    // What lies under the pointer.
    ViewPointerHit (*PointerHit)() = [] { return ViewPointerHit{}; };
    // How many notes the note snapshot holds, and the copy at an index.
    int32_t (*SnapshotNoteCount)() = [] { return int32_t{0}; };
    ViewSnapshotNote (*SnapshotNote)(int32_t index) = [](int32_t) { return ViewSnapshotNote{}; };
    // Whether an open in-view menu or submenu overlaps the rectangle.
    bool (*RectOverlapsOpenMenu)(const LongRect& rect) = [](const LongRect&) { return false; };

    // Layout steps of the view's resource sequences, each answering whether
    // it succeeded. The main rectangle, window borders and title strip:
    bool (*ResetViewLayout)() = [] { return true; };
    // The in-view menu bar, status area, scroll bar and button area:
    bool (*LayoutMenuBar)() = [] { return true; };
    // Rebuilds the in-view menu `which` (-1: all four); with reset, only
    // sets their selected items back:
    bool (*BuildViewMenus)(bool reset, int32_t which) = [](bool, int32_t) { return true; };
};

inline InteractionHooks& interactionHooks()
{
    static InteractionHooks hooks;
    return hooks;
}

}  // namespace view
