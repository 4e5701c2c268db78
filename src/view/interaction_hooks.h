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
#include "platform/window_handle.h"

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
    bool atStartEdge = false; // near the hovered note's (or the span's) start
    bool atEndEdge = false;   // ... or its end
};

// One copy of the note snapshot that drags and the transfer preview start
// from: the note and the harmonic record drawn in place of its own.
struct ViewSnapshotNote {
    const NoteRecord* note = nullptr;
    HarmonicRecord* record = nullptr;  // null: the copy has no harmonic data
};

// The rectangles the in-view menu bar's layout sets, view points.
struct ViewLayoutRects {
    LongRect statusArea;   // the status line's strip at the bottom
    LongRect scrollBar;    // the horizontal scroll bar
    LongRect progressBox;  // the progress message's box
    LongRect logoArea;     // where the logo is stretched
    LongRect menuBar;      // the in-view menu bar
};

// The scroll-bar part under the pointer.
inline constexpr int32_t kScrollBarNone = 0;
inline constexpr int32_t kScrollBarThumb = 1;
inline constexpr int32_t kScrollBarLeftOfThumb = 2;
inline constexpr int32_t kScrollBarRightOfThumb = 3;

// What the last hover pass found under the pointer among the view's own
// controls (the panes keep their own flags).
struct ViewHoverState {
    int32_t scrollBarPart = kScrollBarNone;
    bool overBottomStrip = false;
    bool overPlayButton = false;
    bool overStopButton = false;  // the busy panel's stop (record) button
    bool overKeyboard = false;
    bool overViewControl = false;  // any of the above
};

// The pointer read-out's texts, each zero-terminated (empty: none).
struct ViewPointerTexts {
    std::array<Text16, 64> firstTime{};
    std::array<Text16, 64> secondTime{};
    std::array<Text16, 16> noteName{};
    std::array<Text16, 64> frequency{};
};

// The window frame of the view layout: its mode (0 before the layout
// exists), the border flag and the four border rectangles.
struct ViewWindowFrame {
    int32_t mode = 0;
    bool borderFlag = false;
    std::array<LongRect, 4> borders{};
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

    // The rectangles of the last LayoutMenuBar.
    ViewLayoutRects (*LayoutRects)() = [] { return ViewLayoutRects{}; };
    // Whether an in-view menu is open (or, with orHovered, pointed at).
    bool (*IsAnyMenuOpen)(bool orHovered) = [](bool) { return false; };
    // The pointer left the view: nothing of the in-view menus is pointed at.
    void (*ClearMenuHovers)() = [] {};
    // Refreshes the in-view menus' items and states.
    void (*RefreshMenus)(int32_t which, int32_t flags) = [](int32_t, int32_t) {};
    // The in-view menu bar: layer 0 into the quad batch (count is its vertex
    // count), layer 1 textured on top.
    void (*DrawMenuBar)(int32_t layer, int32_t& count, bool busyOrPlaying) = [](int32_t, int32_t&, bool) {};
    // The open in-view menus and the open pop-up menu, textured.
    void (*DrawOpenMenus)() = [] {};
    void (*DrawPopupMenu)() = [] {};
    // When the about panel opened, 1/100 s; -1 while it is closed.
    int32_t (*AboutOpeningTime)() = [] { return int32_t{-1}; };
    // The hover record of the last pointer pass.
    ViewHoverState (*HoverState)() = [] { return ViewHoverState{}; };
    // Forgets a hovered note at or beyond noteCount and a hovered bar at or
    // beyond barCount.
    void (*ClampPointerHit)(int32_t noteCount, int32_t barCount) = [](int32_t, int32_t) {};
    // The pointer read-out's texts.
    ViewPointerTexts (*PointerTexts)() = [] { return ViewPointerTexts{}; };
    // The harmonic edit mode's rows, into the quad batch.
    void (*DrawHarmonicEditOverlay)(int32_t& count) = [](int32_t&) {};
    // The window frame of the view layout.
    ViewWindowFrame (*WindowFrame)() = [] { return ViewWindowFrame{}; };

    // The main view's event handlers ask these. The in-view menu bar's press
    // (with release, a release): whether the menu bar took it.
    bool (*MenuBarMouseDown)(int32_t x, int32_t y, bool doubleClick, bool release) =
        [](int32_t, int32_t, bool, bool) { return false; };
    // Whether an open pop-up menu takes the button's release.
    bool (*PopupMenuTakesRelease)() = [] { return false; };
    // Whether a closed in-view menu asked for the RipScript windows to show
    // again at the next release; the request is cleared by asking.
    bool (*TakeScriptWindowsRequest)() = [] { return false; };
    // The note view's deferred reselection: a press on a selected note
    // narrows the selection on release.
    bool (*DeferredReselect)() = [] { return false; };
    void (*ClearDeferredReselect)() = [] {};
    // A pane, an in-view menu or a tool took the last press.
    bool (*PressTaken)() = [] { return false; };
    void (*ClearPressTaken)() = [] {};
    // The harmonic edit mode, and its item under the pointer (-1 none).
    bool (*HarmonicEditModeOn)() = [] { return false; };
    int32_t (*HarmonicEditItemUnderPointer)() = [] { return int32_t{-1}; };
    // Updates the pointer read-out for content position (x, y) of a window.
    void (*PointerStatusText)(WindowHandle window, int32_t x, int32_t y) = [](WindowHandle, int32_t, int32_t) {};
    // Moves the rubber band's moving corner by one point, so that its next
    // step re-evaluates the band; and that step.
    void (*NudgeRubberBandCorner)() = [] {};
    void (*StepRubberBand)() = [] {};
    // Whether the running drag's direction locks engaged.
    bool (*DragDirectionLockEngaged)() = [] { return false; };
    // Runs the menu command whose key equivalent the key event is; whether
    // there was one.
    bool (*RunMenuKeyEquivalent)(int32_t keyEvent, int32_t modifiers) = [](int32_t, int32_t) { return false; };
};

inline InteractionHooks& interactionHooks()
{
    static InteractionHooks hooks;
    return hooks;
}

}  // namespace view
