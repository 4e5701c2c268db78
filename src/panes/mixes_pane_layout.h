#pragma once
// The mixes pane's geometry: the panel at the view's right edge that lists
// the RipList, one 22-pixel row per Rip and, under an expanded Rip, one per
// RipCut. Every rectangle is computed again from the view's size; the pane
// slides open and closed by its tab and scrolls vertically.
//
// Rectangles are {top, left, bottom, right} in view points; hit tests use
// PointInRect (left and top edges in, right and bottom out). The pane is
// drawn and hit-tested shifted right by MixesPaneSlideOffset while it
// slides. Main thread only.

#include <cstdint>
#include <optional>

#include "platform/rects.h"
#include "platform/text16.h"

class FTTextureFont;

inline constexpr int32_t kMixesRowHeight = 22;
inline constexpr int32_t kMinSidePaneWidth = 260;
inline constexpr int32_t kMinMixesPaneHeight = 4 * kMixesRowHeight;
// The part of the closed pane that stays inside the view: its tab strip.
inline constexpr int32_t kMixesTabStripWidth = 33;
// Both side panes share the splitter size, the scroll track and the body's
// inset: the body starts right of the tab strip and the width splitter.
inline constexpr int32_t kSplitterSize = 4;
inline constexpr int32_t kScrollTrackWidth = 16;
inline constexpr int32_t kBodyInset = kMixesTabStripWidth + kSplitterSize;
// How long a slide takes, 1/100 s.
inline constexpr int32_t kMixesSlideDuration = 20;

// The pane's rectangles, from the open rectangle P (x from P.left or
// P.right). The mix-controls bar and its elements have no height, so no
// point lies in them.
struct MixesPaneRects {
  LongRect open;    // P
  LongRect closed;  // C: only its leftmost 33 pixels lie inside the view
  LongRect tabImage;
  LongRect tabStrip;  // not part of the pane
  LongRect tab;       // toggles open and closed
  LongRect widthSplitter;
  LongRect body;
  LongRect header;
  LongRect ripListName;
  LongRect ripListMenuButton;
  LongRect list;
  LongRect scrollTrack;
  LongRect footerSplitter;
  LongRect mixBar;
  LongRect playButton;
  LongRect mixImage;
  LongRect optionsButton;
  LongRect thumb;
  int32_t durationWidth = 0;  // t: the width of "00:00"
};
extern MixesPaneRects MixesRects;

// The elements of one row whose top is y. The key column and the
// transition button have no width.
struct MixesRowRects {
  LongRect row;
  LongRect tickBox;  // also the cancel-rip button of a queued Rip
  LongRect barReferenceA;
  LongRect barReferenceB;
  LongRect ripName;
  LongRect ripCutName;
  LongRect keyColumn;
  LongRect duration;
  LongRect transitionButton;
  LongRect menuButton;
  LongRect reorderHandle;
};
MixesRowRects MixesRowRectsAt(int32_t y);

// The Rip name widened by the key column, given the width of the entry's
// key text; without a key column it reaches the duration text.
LongRect WidenedRipNameRect(const MixesRowRects& row, int32_t keyTextWidth);

// The RipList's name as the header shows it: its file name without folder
// and extension, into kPathNameCapacity units.
void MixesRipListName(Text16* name);

// The width of a text in a font, view points. MeasureText by default; tests
// stand a fixed width per unit in.
using PaneTextMeasurer = int32_t (*)(FTTextureFont* font, const Text16* text);
extern PaneTextMeasurer PaneTextWidth;

// --- State -------------------------------------------------------------------

// ViewClockCentiseconds when the running slide began; -1 none.
extern int32_t MixesPaneSlideStart;
// Pixels scrolled, 0 .. content height - list height.
extern int32_t MixesScrollOffset;
// The offset when a thumb drag began.
extern int32_t MixesScrollDragBase;
// ViewClockMilliseconds of the last scroll (the scroll bar fades from it).
extern int32_t MixesLastScrollMs;
// The pane's width when the width splitter was pressed.
extern int32_t MixesDragStartWidth;

// --- Layout ------------------------------------------------------------------

// Clamps SidePaneWidth and MixesPaneHeight to the view, computes the
// rectangles, lays the pop-up menus out again (closing an open one), the
// scroll thumb and the instrument pane.
void LayoutMixesPane();
// The rectangles, from the view, the instrument pane's top and the RipList's
// name, and the scroll offset kept within the rows for them.
void ComputeMixesPaneRects();

// The thumb from the track, the offset and the content height; empty at the
// track's top while the list has no height.
void LayoutMixesScrollThumb();

// The width-splitter drag: the width at the press less delta (rightwards
// positive), clamped like the layout's, keeping the right edge. Holds
// RipListStateLock while the rectangles move.
void SetSidePaneWidth(int32_t delta);
void DragSidePaneWidth(int32_t delta);
// The footer-splitter drag, handed to the instrument pane.
void DragInstrumentPaneSplitter(int32_t delta);

// The pane's horizontal shift while it slides (0 when it rests open).
int32_t MixesPaneSlideOffset();
// Whether a slide runs now (a finished one ends here).
bool IsMixesPaneSliding();

// The list area's height; 0 or less when the view is too short for one.
int32_t MixesListHeight();
// 22 x (entries + 1 + the RipCuts of every expanded entry): one empty row
// follows the last.
int32_t MixesContentHeight();

// Scrolls by amount (inRows: rows of 22 pixels): relative adds it to the
// offset; otherwise a thumb drag by amount pixels from the drag base. The
// offset is clamped, the time noted and the thumb laid out.
void ScrollMixesPane(int32_t amount, bool relative, bool inRows);
void ScrollMixesPaneToTop();
// Keeps the offset within the rows for the list's present height, without
// noting a scroll; every layout of the pane does it.
void ClampMixesScrollOffset();
// Scrolls so that the item's row (entry -1: the current one; ripCut -1:
// its current RipCut, 0 the Rip row) has one row of margin at either end of
// the list; an invalid entry scrolls to the top. Nothing while the list has
// no height.
void ScrollMixesPaneToEntry(int32_t entry, int32_t ripCut);

// A mix timeline exists and bar-edit mode is off: only Rip rows show, and
// presses on rows that are not current do nothing.
bool IsMixPlay();

// --- Shared by the side panes ---------------------------------------------------

// A scroll thumb on the track for the offset and content height (pixels):
// empty at the track's top while the track or the content has no height.
LongRect PaneScrollThumb(const LongRect& track, int32_t offset, int32_t content);

// A pane's scroll offset, its thumb drag's base and its content and visible
// heights.
struct PaneScrollState {
  int32_t offset = 0;
  int32_t dragBase = 0;
  int32_t content = 0;
  int32_t visible = 0;
};
// The offset a scroll by amount gives (inRows: rows of 22 pixels):
// relative adds it, otherwise a thumb drag by amount pixels from the drag
// base; clamped to 0 .. content - visible. None for a thumb drag over a pane
// without height.
std::optional<int32_t> ScrolledPaneOffset(const PaneScrollState& state, int32_t amount, bool relative, bool inRows);
// The scroll that gives a row at rowTop one row of margin within top ..
// bottom; 0 when it has it.
int32_t MarginScrollDelta(int32_t rowTop, int32_t top, int32_t bottom);

// A slide of kMixesSlideDuration that began at slideStart (-1 none) runs
// now; a finished one is ended (slideStart -1).
bool IsPaneSlideRunning(int32_t& slideStart);
// A pane's horizontal shift from its open left edge while it slides towards
// open (or closed); its rest position's shift otherwise.
int32_t PaneSlideOffset(int32_t& slideStart, bool open, int32_t openLeft, int32_t closedLeft);
