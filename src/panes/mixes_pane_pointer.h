#pragma once
// The mixes pane under the pointer: the hover test that records what lies
// under it (MixesPaneMouseDown, run by every pointer movement), the press
// that acts on that record (MixesPaneMouseUp), the selection marks, the
// idle automatic save and the removal of Rips whose files went missing
// before a mix starts. Main thread only.

#include <array>
#include <cstdint>

#include "platform/rects.h"

struct TimelineBlock;

// Row parts of a pointed row.
inline constexpr int32_t kRowTickBox = 0;
inline constexpr int32_t kRowBarReferenceA = 1;
inline constexpr int32_t kRowBarReferenceB = 2;
inline constexpr int32_t kRowCancelRip = 3;
inline constexpr int32_t kRowRipName = 4;
inline constexpr int32_t kRowRipMenuButton = 5;
inline constexpr int32_t kRowDuration = 6;
inline constexpr int32_t kRowKeyColumn = 7;
inline constexpr int32_t kRowTransitionButton = 8;
inline constexpr int32_t kRowReorderHandle = 9;
inline constexpr int32_t kRowPartCount = 10;

// Parts of the scroll track.
inline constexpr int32_t kMixesScrollNone = 0;
inline constexpr int32_t kMixesScrollThumb = 1;
inline constexpr int32_t kMixesScrollAboveThumb = 4;
inline constexpr int32_t kMixesScrollBelowThumb = 5;

// The mouse tools the pane's drags start.
inline constexpr int32_t kMixesThumbTool = 6;
inline constexpr int32_t kMixesFooterSplitterTool = 7;
inline constexpr int32_t kMixesWidthSplitterTool = 8;
inline constexpr int32_t kMixesReorderTool = 9;

// What the last pointer movement found on the pane.
struct MixesPointerRecord {
  bool overPane = false;
  bool tab = false;
  bool header = false;
  bool ripListName = false;
  bool ripListMenuButton = false;
  bool mixBar = false;
  bool playButton = false;
  bool optionsButton = false;
  bool footerSplitter = false;
  bool widthSplitter = false;
  int32_t scrollPart = kMixesScrollNone;
  bool listArea = false;
  // Only ResetMixesPaneMouse writes these, to false: no part of the pane
  // raises them.
  bool newRipRequest = false;
  bool addRipRequest = false;
  int32_t entry = -1;
  int32_t ripCut = -1;  // 0-based; -1 the Rip row itself
  std::array<bool, kRowPartCount> rowParts{};
  bool ripCutName = false;
  bool ripCutDuration = false;
  bool ripCutMenuButton = false;

  friend bool operator==(const MixesPointerRecord&, const MixesPointerRecord&) = default;
};
extern MixesPointerRecord MixesPointer;

// ViewClockMilliseconds when the pointer came onto a tick box.
extern int32_t MixesBoxHoverStartMs;

// Press bookkeeping: the list's and the instrument pane's heights at a
// footer-splitter press, the entry a reorder drag moves (also its target),
// the top of the row whose menu button was pointed, and the anchor of a
// Shift selection.
extern int32_t MixesDragStartListHeight;
extern int32_t MixesDragStartInstrumentHeight;
extern int32_t MixesReorderEntry;
extern int32_t MixesMenuRowY;
extern int32_t MixesSelectionAnchor;

// What a press starts beyond the pane, replaceable by tests: the mouse
// tools, the pop-up menus, the mix's first Rip and its playback.
struct MixesPaneCalls {
  void (*StartMouseTool)(int32_t kind);
  void (*OpenPopupMenu)(int32_t menu, int32_t x, int32_t y, int32_t entry, int32_t ripCut);
  bool (*NextRipToPlay)(bool restart, TimelineBlock* playingBlock, int32_t outgoingEntry);
  void (*StartMixPlayback)();
};
MixesPaneCalls& mixesPaneCalls();

// Clears the record (no entry, no RipCut, every flag false) and the pop-up
// menus' hovered item.
void ResetMixesPaneMouse();

// The hover test: records what lies at (x, y) and answers whether the pane
// takes the pointer. busy: the engine is busy or the whole Rip plays; only
// the tab and the splitters react then, and nothing but the tab while a
// pop-up menu is open.
bool MixesPaneMouseDown(int32_t x, int32_t y, bool busy);

// The press, acting on what the last hover test recorded; always true.
bool MixesPaneMouseUp();

// The pointer moved over the view: saves every modified Rip when the
// automatic-save period has passed and the user has been idle.
void MixesPaneMouseMoved();

// Before a mix starts: when ripped entries have lost their Rip files (an
// unmounted disk, say), asks whether to remove them; Yes removes them (an
// entry whose removal is refused stays) and saves the RipList once.
void DropMissingRipListEntries();

// Whether the pointer lies over the splitter a drag of this mode moves
// (17 the footer splitter, 18 the width splitter).
bool IsPointerOverMixesSplitter(int32_t dragMode);

// The pane's left edge where it is now, slide included, and its body.
int32_t MixesPaneLeft();
LongRect MixesPaneBodyRect();

// The entry indices the pane keeps (pointed, reordered, selection anchor)
// follow the RipList: all dropped (and the list back at its top), one entry
// removed, one entry moved.
void ResetMixesPaneReferences();
void MixesPaneEntryRemoved(int32_t index);
void MixesPaneEntryMoved(int32_t from, int32_t to);
