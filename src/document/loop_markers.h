#pragma once
// The loop markers of bar-edit mode. Each marker (LoopMarker, track_store.h:
// int32 tag bits, float bar position, uint8 row 0-3, uint8 reference 0 A or
// 1 B; at most kMaxLoopMarkers per track, TrackRecord::markerCount) puts
// the RipCuts of one of the track's two loop reference Rips (the paths
// TrackRecord::loopReferencePaths) into a lane of the mix timeline at a bar:
// those whose tag mask shares a bit with the marker's tag bits. The
// timeline is rebuilt from the markers whenever they change.
//
// Everything here works on the current track, under the DocumentLock; the
// rebuild takes the timeline lock after it. The marker edit state (selected
// marker, hovered row, which box was hit) is program-wide and reset at each
// hit test. The view draws what LoopMarkerOverlay describes.

#include <cstdint>
#include <vector>

#include "platform/rects.h"

struct LoopMarker;

inline constexpr int32_t kLoopMarkerRows = 4;
inline constexpr int32_t kLoopTimelineLanes = 32;  // one per tag bit
inline constexpr uint8_t kOwnBarTimelineMark = 255;  // mark of the current Rip's own bar records
// Counter slot of the current Rip's own bar records (marker lanes use 0-31).
inline constexpr int32_t kOwnBarCounterSlot = kLoopTimelineLanes;
inline constexpr uint8_t kNoLoopReference = 255;

// Event codes of a press that starts a drag; a click with them does nothing.
inline constexpr int32_t kDragStartEventA = 16;
inline constexpr int32_t kDragStartEventB = 64;

// --- Geometry ----------------------------------------------------------------

// The span of a marker in bars: for tag bits 0x8000 or 0x4000 the start is
// floor(position x n) / n (n the time-signature numerator, 1 when 0), for
// any other bits floor(position); end = start + 1. Returns the start.
float MarkerBarSpan(const LoopMarker& marker, float& start, float& end);
// Index of the lowest set bit 0..31 (the marker's lane); -1 for 0.
int32_t MarkerLane(int32_t bits);
// The times of the marker's bar span on the current track's grid: position
// p (capped at the last bar) becomes line(floor p) + (p - floor p) x the
// bar's length.
void MarkerTimes(const LoopMarker& marker, float& startTime, float& endTime);
// The marker's times on the view's time axis.
void MarkerPixels(const LoopMarker& marker, int32_t& x0, int32_t& x1);
// The pixel column of a time on the view's time axis.
int32_t TimeToViewX(float time);
// Rows are 32 pixels high, 34 apart, starting 8 below the note area's top.
void MarkerRowSpan(int32_t row, int32_t& top, int32_t& bottom);

struct LoopMarkerBoxes {
  LongRect box;        // the whole marker
  LongRect reference;  // square at its left, inset by 2
  LongRect tag;        // between the reference and the delete box
  LongRect remove;     // 24 x 24 at its right end
};
// The boxes of marker index of the current track; false when it has none.
bool MarkerBoxes(int32_t index, LoopMarkerBoxes& boxes);

// --- Editing -------------------------------------------------------------------

// Which box of the selected marker the last hit test found.
enum class LoopMarkerHitBox : uint8_t { None, Box, Reference, Tag, Remove };

struct LoopMarkerEditState {
  int32_t selected = -1;     // marker index, -1 none
  int32_t hoveredRow = -1;   // 0-3, -1 none
  LoopMarkerHitBox hitBox = LoopMarkerHitBox::None;
  int32_t rowTagBits[kLoopMarkerRows] = {};  // a new marker takes its row's bits
  bool rowBitsSet = false;   // the rows got their first bits (1, 2, 4, 8)
};

// The program-wide edit state.
LoopMarkerEditState& loopMarkerEditState();

// Gives the rows the tag bits 1, 2, 4 and 8 the first time it is called.
void InitLoopMarkerRows();
// Forgets the selected marker, the box hit and the hovered row.
void ResetLoopMarkerHit();

// In bar-edit mode while no other playback runs (a playing selection does
// not count): forgets the previous hit, selects the last marker whose box
// holds the point and records which of its boxes was hit, then records the
// row under the point. True when the point is over one of the rows.
bool LoopMarkerHitTest(int32_t x, int32_t y, bool otherPlaybackRuns);

// A click after LoopMarkerHitTest. Drag-start codes do nothing (true). On a
// selected marker: the reference box toggles A and B, the tag box cycles its
// bits 1, 2, 4 ... 0x10000 and back to 1 (and makes them the row's bits),
// the delete box removes it. Without a selection a marker is added at the
// point (false when refused). Afterwards the timeline is rebuilt and the
// current RipList entry marked modified.
bool LoopMarkerClick(int32_t eventCode, int32_t x, int32_t y);

// Adds a marker at the point: refused at kMaxLoopMarkers, outside the rows,
// on an empty grid, left of bar line 0, right of the last bar, or where the
// row already has a marker in that bar.
bool AddLoopMarkerAt(int32_t x, int32_t y);

// The next tag bits of the cycle 1, 2, 4 ... 0x10000, 1.
int32_t NextLoopTagBits(int32_t bits);

// --- Reference Rips ------------------------------------------------------------

// In bar-edit mode with a current track: makes RipList entry (not the
// current Rip's own) reference slot 0 (A) or 1 (B), emptying a slot that
// already names it; rebuilds the timeline and marks the current entry
// modified. False when refused.
bool SetLoopReference(int32_t entry, uint8_t slot);
// 0 when the entry is reference A, 1 when B, kNoLoopReference otherwise
// (also outside bar-edit mode).
uint8_t LoopReferenceOf(int32_t entry);

// --- Timeline ------------------------------------------------------------------

// Rebuilds the mix timeline from the markers of the current track: one
// block per bar, the track's own bar where a note sounds, and for each
// marker the next bar of every matching RipCut of its reference Rip in the
// marker's lane, with a lead-in bar before a lane starts.
void RebuildLoopTimeline();

// --- Overlay -------------------------------------------------------------------

struct OverlayRect {
  LongRect rect;
  uint32_t argb = 0;
};

struct OverlayLabel {
  LongRect rect;
  uint32_t argb = 0;
  bool large = false;   // the hit reference label
  bool tagLabel = false;  // the tag's label (else the letter A or B)
  int32_t tagBits = 0;
  uint8_t reference = 0;
};

// Delete handle of a marker, drawn in its delete box in handle mode.
struct OverlayHandle {
  LongRect rect;
  bool pressed = false;  // the pressed texture
  uint8_t opacity = 0;
};

// What the bar-edit overlay shows of the rows and markers: row bands,
// marker boxes, their delete handles and labels. Empty outside bar-edit
// mode.
struct LoopMarkerOverlay {
  std::vector<OverlayRect> rows;
  std::vector<OverlayRect> boxes;
  std::vector<OverlayHandle> handles;
  std::vector<OverlayLabel> labels;
};

// Colours and placement of the overlay for the current view; only markers
// that lie within viewLeft..viewRight are listed.
LoopMarkerOverlay BuildLoopMarkerOverlay(int32_t viewLeft, int32_t viewRight);
