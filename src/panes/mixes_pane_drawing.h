#pragma once
// The mixes pane in the frame: the fill pass into the quad batch (body,
// splitters, scroll bar, row highlights, ripping progress and the play
// position) and the texture pass (the tab, the pointed row's buttons, the
// cancel-rip buttons and the open pop-up menu's panel). Each pass reads the
// RipList under RipListLock with a 200 ms time-out and skips the pane for
// the frame when the lock is busy. Main thread only.

#include <cstdint>
#include <vector>

#include "panes/pane_drawing.h"

inline constexpr uint32_t kMixesRowFill = 0x456179;
inline constexpr uint32_t kRippingProgressFill = 0x5b7f99;
inline constexpr uint32_t kPlayPositionFill = 0x6fb353;
inline constexpr uint32_t kBarReferenceAFill = 0xffff00;
inline constexpr uint32_t kBarReferenceBFill = 0x00ffff;
// Row texts and the play marker start this far right of the pane's left
// edge; names and fills end this far left of its right edge.
inline constexpr int32_t kMixesRowTextInset = 72;
inline constexpr int32_t kMixesRowRightGap = 16;
// How long a pass waits for RipListLock, milliseconds.
inline constexpr int32_t kMixesPaneLockWaitMs = 200;

// One visible row of the list: the entry, its RipCut (-1 the Rip row) and
// the row's top as laid out (before the slide).
struct MixesVisibleRow {
  int32_t entry = 0;
  int32_t ripCut = -1;
  int32_t top = 0;
};
// The rows wholly inside the list area; RipCut rows only outside mix play.
// The caller holds RipListLock.
std::vector<MixesVisibleRow> VisibleMixesRows();

// The pane alpha of the last panel pass, which the text pass draws with.
extern int32_t MixesPaneAlpha;

// Holds RipListLock for a pass when it comes within kMixesPaneLockWaitMs.
class TimedRipListHold {
 public:
  TimedRipListHold();
  ~TimedRipListHold();
  TimedRipListHold(const TimedRipListHold&) = delete;
  TimedRipListHold& operator=(const TimedRipListHold&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};

// Whether the entry is current and shows the whole Rip outside mix play.
// The caller holds RipListLock.
bool IsCurrentWholeRip(int32_t entry, bool mixPlay);
// Whether the pointer lies on the row (ripCut -1: the Rip row).
bool IsPointedMixesRow(int32_t entry, int32_t ripCut);
// An alpha times a factor, truncated.
int32_t ScaledAlpha(int32_t alpha, double factor);
// A rectangle moved right by dx.
LongRect ShiftedRect(LongRect rect, int32_t dx);

// The fill pass (layer 0) appends quads at count; the texture pass
// (layer 1) draws the images and the open pop-up menu's panel.
void DrawMixesPanePanels(int32_t layer, int32_t& count, int32_t alpha, bool entryCurrent, bool ripCurrent);
// The fill pass alone; false when RipListLock was busy.
bool BatchMixesPanePanel(int32_t& count, int32_t alpha);
// The texture pass's images; none when RipListLock was busy.
std::vector<PaneImageRecord> MixesPaneImages(int32_t alpha);
