// The layout of the main view's own regions: the note area's main rectangle,
// its top margin and the menu-bar offset, the window-frame mode and the
// window's border rectangles. Main thread only; the frame reads it under
// the drawing lock.
#pragma once

#include <array>
#include <cstdint>

#include "platform/rects.h"
#include "view/interaction_hooks.h"

// The view's tool mode: 4 move/resize, 8 draw pitch, 256 split, 512
// harmonic edit (kViewModeHarmonicEdit), 1024 bar edit (kViewModeBarEdit).
// Set through SetViewMode, which trims the bar grid and leaves the harmonic
// edit mode first; saved with the view state.
inline constexpr int32_t kViewModeMoveResize = 4;
inline constexpr int32_t kViewModeDrawPitch = 8;
inline constexpr int32_t kViewModeSplit = 256;
extern int32_t ViewMode;

// When the credits overlay was asked for, 1/100 s; -1 while it is closed.
// A press in the view closes it.
extern int32_t CreditsOpenedCs;

// The note area's top margin and the in-view menu bar's offset from the
// view's top, and the menu bar's height below that offset.
inline constexpr int32_t kNoteAreaTopMargin = 41;
inline constexpr int32_t kMenuBarOffset = 7;
inline constexpr int32_t kMenuBarHeight = 35;

struct ViewLayout {
    LongRect main;                      // R: the note area, view points
    int32_t noteAreaTop = 0;            // T
    int32_t menuBarOffset = 0;
    // 0 before the layout exists; 1 the usual frame; 2 and 3 the stored
    // window states kept as they are.
    int32_t windowFrameMode = 0;
    // Left edge, top edge and twice the bottom-right corner: none of them
    // has an area, so none takes the pointer.
    std::array<LongRect, 4> borders{};
    LongRect titleStrip;
    bool borderShown = false;
    // The rows area below the note area: nothing draws it, so it has no
    // height and takes no pointer.
    int32_t rowsAreaHeight = 0;
    // Its vertical scroll and the width of the row-selector column at its
    // left edge.
    int32_t rowsAreaScroll = 0;
    int32_t rowSelectorWidth = 16;
};

ViewLayout& viewLayout();

// The stored main rectangle.
LongRect GetMainViewRect();

// The note area's rectangle computed from the view's bounds (fromBounds) or
// from the main window's content rectangle: below the menu bar, above the
// play button, right of the keyboard strip, left of the nearer side pane.
void MainViewRect(LongRect& rect, bool fromBounds);

// When the view's resources are (re-)created and the panes laid out: the
// main rectangle again and, once the layout exists, the margins and the
// border rectangles derived from it. Always true.
bool ResetViewLayout();

// The window frame as the view draws it.
view::ViewWindowFrame WindowFrameOf();

// Start-up: a stored window-frame mode of 0 or 1 becomes 1, 2 and 3 stay.
void ApplyWindowState();

// Keeps a window rectangle at least 960 x 685.
void ClampWindowMinimumSize(ShortRect& rect);
