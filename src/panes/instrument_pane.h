#pragma once
// The instrument pane under the mixes pane, as wide as it: one 22-pixel row
// per instrument (mute and lock buttons, name, level slider, menu button,
// reorder handle), laid out from the view's size, sliding open and closed by
// its tab and scrolling vertically; its top edge is the splitter it shares
// with the mixes pane.
//
// The hover test (InstrumentPaneMouseDown, run by every pointer movement)
// records what lies under the pointer in InstrumentPointer; the press
// (InstrumentPaneMouseUp) acts on that record. Rectangles are {top, left,
// bottom, right} in view points, tested with PointInRect; while the pane
// slides everything is shifted by InstrumentPaneSlideOffset. Main thread
// only; the layout changes and the reorder hold RipListStateLock.

#include <cstdint>

#include "panes/instrument_rows.h"
#include "platform/rects.h"

inline constexpr int32_t kInstrumentRowHeight = 22;
// The empty lead above the first row.
inline constexpr int32_t kInstrumentRowLead = 12;
inline constexpr int32_t kMinInstrumentPaneHeight = 153;
// The column width and extra width the row layout starts from, and the
// pane's narrowest width (their sum plus 177).
inline constexpr int32_t kInstrumentColumnWidth = 44;
inline constexpr int32_t kInstrumentExtraWidth = 0;
inline constexpr int32_t kMinInstrumentPaneWidth = kInstrumentColumnWidth + kInstrumentExtraWidth + 177;

// Parts of the scroll track.
inline constexpr int32_t kInstrumentScrollNone = 0;
inline constexpr int32_t kInstrumentScrollThumb = 1;
inline constexpr int32_t kInstrumentScrollAboveThumb = 4;
inline constexpr int32_t kInstrumentScrollBelowThumb = 5;

// The mouse tools the pane's presses start.
inline constexpr int32_t kLevelSliderTool = 3;
inline constexpr int32_t kInstrumentThumbTool = 11;
inline constexpr int32_t kInstrumentTopSplitterTool = 12;
inline constexpr int32_t kInstrumentWidthSplitterTool = 13;
inline constexpr int32_t kInstrumentReorderTool = 14;

// The pane's rectangles, from the open rectangle I.
struct InstrumentPaneRects {
  LongRect open;      // I
  LongRect closed;    // only its tab strip lies inside the view
  LongRect tabImage;  // "InstrumentsPane.png", stretched
  LongRect tab;       // toggles open and closed
  LongRect widthSplitter;
  LongRect body;
  LongRect topSplitter;  // its top is raised to the mixes pane's bottom while that is open
  LongRect scrollTrack;
  LongRect thumb;
  int32_t widestName = 0;  // of the instrument model table
};
extern InstrumentPaneRects InstrumentRects;

// The elements of a row whose top is y.
struct InstrumentRowRects {
  LongRect row;
  LongRect muteButton;
  LongRect lockButton;
  LongRect name;
  LongRect slider;
  LongRect menuButton;
  LongRect reorderHandle;
};
InstrumentRowRects InstrumentRowRectsAt(int32_t y);
// The top of pane row r: I.top + 12 - offset + 22 r.
int32_t InstrumentRowTop(int32_t row);

// What the last pointer movement found on the pane.
struct InstrumentPointerRecord {
  bool overPane = false;
  bool tab = false;
  bool topSplitter = false;
  bool widthSplitter = false;
  int32_t scrollPart = kInstrumentScrollNone;
  int32_t row = -1;
  int32_t instrument = -1;  // a catalogue index or kAddInstrumentRow; -1 none
  bool muteButton = false;
  bool lockButton = false;  // also the add glyph of a catalogue row
  bool name = false;
  bool slider = false;
  bool knobGrabbed = false;
  bool menuButton = false;  // also the delete glyph of a catalogue row
  bool reorderHandle = false;

  friend bool operator==(const InstrumentPointerRecord&, const InstrumentPointerRecord&) = default;
};
extern InstrumentPointerRecord InstrumentPointer;

// --- State -------------------------------------------------------------------

// ViewClockCentiseconds when the running slide began; -1 none.
extern int32_t InstrumentPaneSlideStart;
// Pixels scrolled, 0 .. content height - pane height.
extern int32_t InstrumentScrollOffset;
// The offset when a thumb drag began.
extern int32_t InstrumentScrollDragBase;
// ViewClockMilliseconds of the last scroll (the scroll bar fades from it).
extern int32_t InstrumentLastScrollMs;
// The level -60..+60 dB the slider last gave.
extern int32_t InstrumentLevel;
// ViewClockMilliseconds when the pointer came onto the pointed instrument's
// slider; 0 when it came onto anything else.
extern int32_t InstrumentHoverStartMs;
// The row a reorder drag moves (its current target) and the row it started
// at; -1 none.
extern int32_t InstrumentReorderRow;
extern int32_t InstrumentReorderStartRow;
// The pane's height and width at a splitter press, and the mixes pane's
// width.
extern int32_t InstrumentDragStartHeight;
extern int32_t InstrumentDragStartWidth;
// The top of the row whose menu button was pointed.
extern int32_t InstrumentMenuRowY;

// What a press starts beyond the pane, replaceable by tests.
struct InstrumentPaneCalls {
  void (*StartMouseTool)(int32_t kind);
  void (*OpenPopupMenu)(int32_t menu, int32_t x, int32_t y, int32_t entry, int32_t ripCut);
  // Whether a playback runs, and whether it plays the selection only.
  bool (*IsPlaybackActive)(bool* selectionOnly);
  void (*NewInstrument)();
  void (*AssignInstrumentToSelection)(uint16_t instrument, int32_t level);
  void (*ClearNoteImageCache)(int32_t key);
  // An undo step of the current Rip without notes (its instrument list);
  // false (the user told) when it cannot be stored.
  bool (*StoreUndoStep)();
};
InstrumentPaneCalls& instrumentPaneCalls();

// --- Layout ------------------------------------------------------------------

// The rectangles from the view, the side pane's width and the height (the
// mixes pane's layout calls it first, as its bottom follows this pane's
// top).
void ComputeInstrumentPaneRects();
// The rectangles, then the instrument menu's layout (closing an open pop-up
// menu) and the scroll thumb.
void LayoutInstrumentPane();
// The top of the pane's open rectangle, view points.
int32_t InstrumentPaneTop();
// The pane's height now: max(153, min(InstrumentPaneHeight, the view's
// room)).
int32_t InstrumentPaneVisibleHeight();
// The splitter drag: the height at the press plus delta (upwards positive),
// clamped; the mixes pane's bottom follows.
void SetInstrumentPaneHeight(int32_t delta);

// The pane's horizontal shift while it slides (0 when it rests open).
int32_t InstrumentPaneSlideOffset();
bool IsInstrumentPaneSliding();
// Starts the slide and flips InstrumentPaneOpen; the script windows move.
void ToggleInstrumentPane();
// The pane's left edge where it is drawn now, when it shows (open or
// sliding).
bool InstrumentPaneEdge(int32_t* left);

// 22 x rows + 24.
int32_t InstrumentContentHeight();
// As the mixes pane: relative adds amount (inRows: rows of 22 pixels) to
// the offset, otherwise a thumb drag by amount pixels from the drag base;
// clamped, the time noted and the thumb laid out.
void ScrollInstrumentPane(int32_t amount, bool relative, bool inRows);
// Only rows of the Rip's own instruments are scrolled to (row -1: the
// pointed row), keeping one row of margin; any other row scrolls to the top.
void ScrollInstrumentPaneToRow(int32_t row);
void ScrollInstrumentPaneToInstrument(int32_t instrument);

// The current Rip's instrument has a lock bit of its own (a muted one counts
// as locked for editing, but shows the open lock).
bool IsInstrumentLockedItself(uint16_t instrument);

// --- Pointer and press ---------------------------------------------------------

// Clears the record.
void ResetInstrumentPaneMouse();
// The hover test: records what lies at (x, y) and answers whether the pane
// takes the pointer. busy: the engine is busy; then only the tab, the scroll
// track and the splitters react.
bool InstrumentPaneMouseDown(int32_t x, int32_t y, bool busy);
// The press, acting on what the last hover test recorded; false only while
// a pop-up menu is open.
bool InstrumentPaneMouseUp();
// The show/hide button of the pane has no rectangle of its own (the tab
// toggles the pane): never pointed.
bool IsInstrumentPaneButtonHovered();
// Whether the pointer lies over the splitter a drag of this mode moves (17
// the top splitter, 18 the width splitter).
bool IsPointerOverInstrumentSplitter(int32_t dragMode);
// A press is being tracked in the pane (slider, thumb, reorder or a
// splitter drag): the undo refuses meanwhile.
bool IsInstrumentPaneTracking();

// The slider's level at x: 0 within one pixel of the centre, else -60..+60
// truncated; applied to the pointed instrument with apply.
int32_t DragInstrumentLevelSlider(int32_t x, bool apply);
// The x of the knob of pane row's instrument (its stored level).
int32_t LevelToX(int32_t row);
// Moves the Rip's instrument at source (-1: the pointed row) to target, or
// with target -1 (a drag) to the drag's start row - dy / 22; the pointed row
// follows it; with scroll the pane scrolls to it.
void MoveInstrumentRow(int32_t dy, int32_t target, int32_t source, bool scroll);
