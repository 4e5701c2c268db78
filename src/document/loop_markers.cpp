/*
 * Keeps the loop markers of the current track editable with the mouse, turns them into records of
 * the mix timeline and describes them for drawing. Hit testing, clicking and drawing share one
 * geometry: a marker's bar span becomes times on the bar grid, the times become pixel columns, and
 * MarkerBoxes splits the result into clickable boxes. LoopMarkerHitTest leaves its finding in the
 * shared edit state, and LoopMarkerClick acts on that finding, so the hit test has to come first.
 * LoopMarkerClick and SetLoopReference rebuild the timeline and mark the entry modified
 * themselves; AddLoopMarkerAt only stores the marker and leaves both to its caller.
 */
#include "document/loop_markers.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "document/bar_grid.h"
#include "document/document_lock_hold.h"
#include "document/panes_hooks.h"
#include "document/rip_entry_loading.h"
#include "document/rip_list.h"
#include "document/track_store.h"
#include "document/view_hooks.h"
#include "platform/text_compare.h"

namespace {

// The pitch exceeds the row height by 2, so two pixel lines between neighbouring rows belong to no
// row.
constexpr int32_t kRowPitch = 34;
constexpr int32_t kRowOffset = 8;
constexpr int32_t kRowHeight = 32;
constexpr int32_t kBoxInset = 2;
constexpr int32_t kRemoveBoxSize = 24;
// With the side panel shown, time 0 lies 80 pixels right of the left margin (before scrolling);
// with it hidden, 80 - 68 = 12.
constexpr int32_t kViewLeftOffset = 80;
constexpr int32_t kSidePanelWidth = 68;
constexpr int32_t kSubBarTagBits = 0x8000 | 0x4000;  // markers placed by the beat
// Highest bit of the tag cycle. Bits taken from the cycle therefore use lanes 0 to 16 of the 32.
constexpr int32_t kLastTagBits = 0x10000;
constexpr uint8_t kFirstMarkerRecordMark = 1;  // RipCut records: 1 + the marker's reference

constexpr uint32_t kRowBandColour = 0xFFFFFF;
constexpr uint32_t kReferenceColours[2] = {0xFFFF00, 0x00FFFF};  // A yellow, B cyan
constexpr uint32_t kLabelColour = 0x404040;
constexpr uint8_t kHoveredRowAlpha = 0x80;
constexpr uint8_t kRowAlpha = 0x40;
constexpr uint8_t kSelectedBoxAlpha = 0xCC;
constexpr uint8_t kBoxAlpha = 0x66;
constexpr uint8_t kHitLabelAlpha = 0xFF;
constexpr uint8_t kTagLabelAlpha = 204;
constexpr uint8_t kHitHandleOpacity = 216;
constexpr uint8_t kHandleOpacity = 127;

uint32_t Argb(uint8_t alpha, uint32_t rgb) { return static_cast<uint32_t>(alpha) << 24 | rgb; }

// Counts 0 while the marker array is not allocated, whatever markerCount says, so loops bounded by
// this never touch a null array.
int32_t MarkerCount(const TrackRecord& track) { return track.loopMarkers ? track.markerCount : 0; }

const Text16* ReferencePath(const TrackRecord& track, uint8_t slot)
{
  return slot < 2 ? track.loopReferencePaths[slot].get() : nullptr;
}

// An empty path names no entry. SetLoopReference relies on this when it empties a slot by zeroing
// its first character.
bool PathNames(const Text16* path, const Text16* entryPath)
{
  return path != nullptr && entryPath != nullptr && path[0] != 0 && CompareTextNoCase(path, entryPath) == 0;
}

// The time of a bar position on the track's grid: whole part the bar,
// fraction the place inside it; positions beyond the grid give its end.
float PositionTime(const TrackRecord& track, float position)
{
  // The clamp keeps a bar count outside 0 .. kMaxBars from indexing past the grid.
  const int32_t count = std::clamp(track.barCount, 0, kMaxBars);
  if (count == 0) return 0.0f;
  const float capped = std::clamp(position, 0.0f, static_cast<float>(count));
  const int32_t bar = static_cast<int32_t>(std::floor(capped));
  // A position equal to the bar count has no bar of its own: on a grid of 8 bars, 8.0 gives the
  // end of bar 7. Below that, 2.5 gives the line of bar 2 plus half of that bar's length.
  if (bar >= count) return BarEndOf(track, count - 1);
  return BarLineOf(track, bar) + (capped - static_cast<float>(bar)) * BarLengthOf(track, bar);
}

// The row (0-3) whose band holds y, -1 none.
int32_t RowAt(int32_t y)
{
  // With the note area's top at 100, row 0 takes y 108 to 139 and row 1 starts at 142; 140 and 141
  // answer -1.
  for (int32_t row = 0; row < kLoopMarkerRows; ++row) {
    int32_t top = 0;
    int32_t bottom = 0;
    MarkerRowSpan(row, top, bottom);
    if (y >= top && y < bottom) return row;
  }
  return -1;
}

// The bar under pixel column x and the fraction of it; false left of bar
// line 0 or right of the last bar.
bool BarAtPixel(const TrackRecord& track, int32_t x, int32_t& bar, float& fraction)
{
  const int32_t count = std::clamp(track.barCount, 0, kMaxBars);
  int32_t barStart = TimeToViewX(BarLineOf(track, 0));
  if (count == 0 || x < barStart) return false;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t barEnd = TimeToViewX(BarEndOf(track, i));
    // The end column is exclusive, so a pixel on a shared bar line belongs to the later bar with
    // fraction 0. A bar squeezed to no width is passed over. Example: a bar from column 200 to 300
    // and x = 260 give fraction 0.6.
    if (x < barEnd) {
      bar = i;
      fraction = barEnd > barStart ? static_cast<float>(x - barStart) / static_cast<float>(barEnd - barStart) : 0.0f;
      return true;
    }
    barStart = std::max(barStart, barEnd);
  }
  return false;
}

// Compares whole bars only: markers at 3.1 and 3.8 in one row count as the same bar.
// AddLoopMarkerAt uses this to keep a row to one new marker per bar.
bool RowHasMarkerInBar(const TrackRecord& track, int32_t row, int32_t bar)
{
  for (int32_t i = 0; i < MarkerCount(track); ++i) {
    const LoopMarker& marker = track.loopMarkers[i];
    if (marker.row == row && static_cast<int32_t>(std::floor(marker.barPosition)) == bar) return true;
  }
  return false;
}

// Closes the gap by moving the later markers down one place, which keeps their order. With 4
// markers, removing index 1 moves 2 and 3 to 1 and 2, then clears slot 3. The index must be below
// the marker count, and indices held elsewhere past it go stale.
void RemoveMarker(TrackRecord& track, int32_t index)
{
  const int32_t count = MarkerCount(track);
  std::copy(&track.loopMarkers[index + 1], &track.loopMarkers[count], &track.loopMarkers[index]);
  track.loopMarkers[count - 1] = LoopMarker{};
  --track.markerCount;
}

// Needs a selected index that is valid for this track; LoopMarkerClick checks it. A hit on the
// plain box changes nothing in the marker.
void ApplyClickToSelected(TrackRecord& track, LoopMarkerEditState& state)
{
  LoopMarker& marker = track.loopMarkers[state.selected];
  switch (state.hitBox) {
    case LoopMarkerHitBox::Reference:
      marker.reference ^= 1;
      break;
    case LoopMarkerHitBox::Tag:
      marker.tagBits = NextLoopTagBits(marker.tagBits);
      // Remembers the tag for the row so that the next marker added there starts with it. The
      // check keeps a row number outside 0-3 from writing past the array.
      if (marker.row < kLoopMarkerRows) state.rowTagBits[marker.row] = marker.tagBits;
      break;
    case LoopMarkerHitBox::Remove:
      RemoveMarker(track, state.selected);
      // After the removal the old index would name the following marker, or none, so the selection
      // is dropped.
      state.selected = -1;
      state.hitBox = LoopMarkerHitBox::None;
      break;
    case LoopMarkerHitBox::Box:
    case LoopMarkerHitBox::None:
      break;
  }
}

void MarkCurrentEntryModified() { SetRipListEntryModified(-1, 1); }

// Whether a note of the track sounds in bar o (starts before its end and
// ends after its start line).
bool NoteSoundsInBar(const TrackRecord& track, int32_t bar)
{
  const float barStart = BarLineOf(track, bar);
  const float barEnd = BarEndOf(track, bar);
  const NoteArray& notes = track.noteArrays[0];
  for (int32_t n = 0; n < notes.count; ++n) {
    // Both comparisons are strict, so a note that ends exactly on the bar's start line, or starts
    // exactly at its end, does not sound in it.
    if (notes.notes[n].start < barEnd && notes.notes[n].end > barStart) return true;
  }
  return false;
}

// Loads the RipList entries that the track's reference paths name.
void LoadReferenceRips(const TrackRecord& track)
{
  // Runs before the build because PlaceMarkerBars reads the RipCuts of these entries. Per slot,
  // the search stops at the first entry with the path.
  for (uint8_t slot = 0; slot < 2; ++slot) {
    const Text16* path = ReferencePath(track, slot);
    if (path == nullptr || path[0] == 0) continue;
    for (int32_t e = 0; e < ripList().Count(); ++e) {
      if (PathNames(path, ripList().entries[e].path)) {
        EnsureRipListEntryLoaded(e);
        break;
      }
    }
  }
}

// The bars the rebuild considers: up to the larger of the markers' last bar
// and the notes' last bar, within the grid.
int32_t LoopBarLimit(const TrackRecord& track)
{
  int32_t lastMarkerBar = -1;
  for (int32_t i = 0; i < MarkerCount(track); ++i) {
    // Starts from -1, so a track without markers leaves the limit to its notes.
    lastMarkerBar = std::max(lastMarkerBar, static_cast<int32_t>(std::floor(track.loopMarkers[i].barPosition)));
  }
  int32_t first = 0;
  int32_t last = 0;
  int32_t firstAlternative = 0;
  NoteBarSpan(trackStore().current, first, last, firstAlternative);
  // The +1 turns the last bar's index into an exclusive limit. Markers up to bar 6, notes up to
  // bar 3 and a grid of 16 bars give 7.
  return std::min(std::clamp(track.barCount, 0, kMaxBars), std::max(lastMarkerBar, last) + 1);
}

// The lanes' bar counters while the timeline is rebuilt: the next bar of
// each lane's RipCut, 0 for a lane that starts afresh.
struct LaneCounters {
  // Zero doubles as the mark for starting afresh; a stored bar is at least 1 because it is the bar
  // after one just placed.
  int32_t next[kLoopTimelineLanes] = {};
};

// Adds the next bar of one RipCut to the block of bar o in the marker's
// lane (with its lead-in when the lane starts), and advances the lane.
void PlaceRipCutBar(const LoopMarker& marker, int32_t lane, int32_t entry, int32_t ripCut, int32_t bar,
                    LaneCounters& counters)
{
  const RipCutEntry& cut = ripList().entries[entry].ripCuts[ripCut];
  // A RipCut that shares no tag bit with the marker adds no record and leaves the lane's counter
  // alone.
  if ((cut.tagMask & static_cast<uint32_t>(marker.tagBits)) == 0) return;
  const TrackRecord* cutTrack = TrackAt(cut.track);
  // A negative number has to be refused here, since TrackAt(-1) answers the current track rather
  // than null.
  if (cut.track < 0 || cutTrack == nullptr || cutTrack->noteArrays[0].count == 0) return;
  int32_t first = 0;
  int32_t last = 0;
  int32_t leadIn = 0;
  if (!NoteBarSpan(cut.track, first, last, leadIn)) return;

  float spanStart = 0.0f;
  float spanEnd = 0.0f;
  // How far into the bar the marker starts, in bars. It is 0 for markers placed by the bar; a
  // sub-bar marker at 2.6 in 4/4 starts at 2.5, which gives 0.5 in bar 2.
  const float offset = MarkerBarSpan(marker, spanStart, spanEnd) - static_cast<float>(bar);
  // Reference A gives mark 1 and B gives 2, apart from the 255 of the track's own bars.
  const uint8_t mark = static_cast<uint8_t>(kFirstMarkerRecordMark + marker.reference);
  const bool starting = counters.next[lane] == 0;
  const int32_t n = starting ? first : counters.next[lane];
  const document::PanesHooks& panes = document::panesHooks();
  const int32_t ripCutNumber = ripCut + 1;
  // The lead-in is the source bar before the first one, laid into the preceding timeline bar, so
  // bar 0 cannot have one. Example: first = 2, leadIn = 1 and a marker at bar 8 put source bar 1
  // to 2 into bar 7 and 2 to 3 into bar 8.
  if (starting && bar != 0 && leadIn < n) {
    panes.AddTimelineRecord(entry, ripCutNumber, bar - 1, lane, static_cast<float>(n - 1), static_cast<float>(n),
                            offset, mark);
  }
  panes.AddTimelineRecord(entry, ripCutNumber, bar, lane, static_cast<float>(n), static_cast<float>(n + 1), offset,
                          mark);
  // Past the last source bar the lane returns to 0, so a marker in the next bar repeats the RipCut
  // from its first bar. With first = 2 and last = 4, markers in four consecutive bars play 2, 3,
  // 4, 2.
  counters.next[lane] = n + 1 > last ? 0 : n + 1;
}

// Adds the RipCut bars of one marker at bar o; answers the marker's lane
// bit (0 when it has no lane).
uint32_t PlaceMarkerBars(const TrackRecord& track, const LoopMarker& marker, int32_t bar, LaneCounters& counters)
{
  const int32_t lane = MarkerLane(marker.tagBits);
  if (lane < 0) return 0;
  const Text16* path = ReferencePath(track, marker.reference);
  for (int32_t e = 0; e < ripList().Count(); ++e) {
    if (!PathNames(path, ripList().entries[e].path)) continue;
    for (int32_t c = 0; c < ripList().entries[e].RipCutCount(); ++c) PlaceRipCutBar(marker, lane, e, c, bar, counters);
  }
  // The lane counts as occupied even if no entry or RipCut matched, so the caller does not reset
  // its counter for this bar.
  return 1u << lane;
}

// The caller holds both the document lock and the timeline lock. Old records are cleared and the
// bar durations handed over before records are added; the lanes are summed once all are in.
void BuildLoopTimeline(const TrackRecord& track)
{
  const document::PanesHooks& panes = document::panesHooks();
  panes.ClearTimeline();
  const int32_t barCount = std::clamp(track.barCount, 0, kMaxBars);
  std::vector<float> durations(static_cast<size_t>(barCount));
  for (int32_t i = 0; i < barCount; ++i) durations[static_cast<size_t>(i)] = BarLengthOf(track, i);
  panes.PrepareLoopTimelineBars(durations.data(), barCount);

  const int32_t entry = ripList().current;
  LaneCounters counters;
  const int32_t limit = LoopBarLimit(track);
  for (int32_t bar = 0; bar < limit; ++bar) {
    if (NoteSoundsInBar(track, bar)) {
      // The track's own bar plays in place: source bar and timeline bar are the same. RipCut
      // number 0 stands for the Rip's own notes here, as RipCut records count from 1.
      panes.AddTimelineRecord(entry, 0, bar, kOwnBarCounterSlot, static_cast<float>(bar), static_cast<float>(bar + 1),
                              0.0f, kOwnBarTimelineMark);
    }
    uint32_t lanesInBar = 0;
    for (int32_t i = 0; i < MarkerCount(track); ++i) {
      const LoopMarker& marker = track.loopMarkers[i];
      // The floor matches sub-bar markers to the bar they start in; their shift within it travels
      // as the record's offset.
      if (static_cast<int32_t>(std::floor(marker.barPosition)) == bar) {
        lanesInBar |= PlaceMarkerBars(track, marker, bar, counters);
      }
    }
    for (int32_t lane = 0; lane < kLoopTimelineLanes; ++lane) {
      // A lane continues only through consecutive marked bars. Markers of one lane in bars 4, 5
      // and 7 take the first and second source bars in 4 and 5; bar 6 resets the lane, so 7 starts
      // again at the first.
      if ((lanesInBar & (1u << lane)) == 0) counters.next[lane] = 0;
    }
  }
  panes.SumTimelineLanes();
}

// Each marker adds one box, one handle and two labels, the reference label before the tag label. A
// hit box is highlighted only on the selected marker, because hitBox describes that one alone.
void AddMarkerToOverlay(const TrackRecord& track, int32_t index, const LoopMarkerBoxes& boxes,
                        LoopMarkerOverlay& overlay)
{
  const LoopMarkerEditState& state = loopMarkerEditState();
  const LoopMarker& marker = track.loopMarkers[index];
  const bool selected = index == state.selected;
  const bool referenceHit = selected && state.hitBox == LoopMarkerHitBox::Reference;
  const bool tagHit = selected && state.hitBox == LoopMarkerHitBox::Tag;
  const bool removeHit = selected && state.hitBox == LoopMarkerHitBox::Remove;

  // The mask keeps the colour index within the two entries whatever reference value the marker
  // holds.
  overlay.boxes.push_back(
      {boxes.box, Argb(selected ? kSelectedBoxAlpha : kBoxAlpha, kReferenceColours[marker.reference & 1])});
  overlay.handles.push_back({boxes.remove, removeHit, removeHit ? kHitHandleOpacity : kHandleOpacity});
  const uint8_t referenceAlpha = referenceHit ? kHitLabelAlpha : (selected ? kSelectedBoxAlpha : kBoxAlpha);
  overlay.labels.push_back(
      {boxes.reference, Argb(referenceAlpha, kLabelColour), referenceHit, false, marker.tagBits, marker.reference});
  overlay.labels.push_back({boxes.tag, Argb(tagHit ? kHitLabelAlpha : kTagLabelAlpha, kLabelColour), false, true,
                            marker.tagBits, marker.reference});
}

}  // namespace

// --- Geometry ----------------------------------------------------------------

float MarkerBarSpan(const LoopMarker& marker, float& start, float& end)
{
  // One of the two sub-bar bits is enough. In 4/4 a position of 2.6 becomes floor(10.4) / 4 = 2.5
  // and the span 2.5 to 3.5; with other bits it is 2 to 3. The numerator comes from the current
  // track, and 1 replaces a 0 that would otherwise divide.
  if ((marker.tagBits & kSubBarTagBits) != 0) {
    const TrackRecord* track = TrackAt(-1);
    const float beats = track != nullptr && track->timeSignatureNumerator != 0 ? track->timeSignatureNumerator : 1.0f;
    start = std::floor(marker.barPosition * beats) / beats;
  } else {
    start = std::floor(marker.barPosition);
  }
  end = start + 1.0f;
  return start;
}

int32_t MarkerLane(int32_t bits)
{
  // The cast is needed because countr_zero takes only unsigned types. 0x4000 gives lane 14; with
  // several bits set the lowest decides.
  return bits == 0 ? -1 : std::countr_zero(static_cast<uint32_t>(bits));
}

void MarkerTimes(const LoopMarker& marker, float& startTime, float& endTime)
{
  startTime = 0.0f;
  endTime = 0.0f;
  const TrackRecord* track = TrackAt(-1);
  if (track == nullptr) return;
  float start = 0.0f;
  float end = 0.0f;
  MarkerBarSpan(marker, start, end);
  // Each end is converted on its own, so a span such as 2.5 to 3.5 uses the length of bar 2 for
  // its start and that of bar 3 for its end. Without a current track both times stay 0.
  startTime = PositionTime(*track, start);
  endTime = PositionTime(*track, end);
}

int32_t TimeToViewX(float time)
{
  const document::ViewAxisGeometry axis = document::viewHooks().GetViewAxisGeometry();
  const float left =
      static_cast<float>(axis.leftMargin + kViewLeftOffset - (axis.sidePanelShown ? 0 : kSidePanelWidth));
  // Adding 0.5 before truncating rounds columns from 0 upwards to the nearest pixel. Example: time
  // 2 at 100 pixels per second, margin 10, panel hidden and scroll 50 give 200 + 22 - 50 = 172.
  return static_cast<int32_t>(std::trunc(time * axis.pixelsPerSecond + left - axis.scroll + 0.5f));
}

void MarkerPixels(const LoopMarker& marker, int32_t& x0, int32_t& x1)
{
  float startTime = 0.0f;
  float endTime = 0.0f;
  MarkerTimes(marker, startTime, endTime);
  x0 = TimeToViewX(startTime);
  x1 = TimeToViewX(endTime);
}

void MarkerRowSpan(int32_t row, int32_t& top, int32_t& bottom)
{
  top = document::viewHooks().GetViewAxisGeometry().noteAreaTop + kRowPitch * row + kRowOffset;
  bottom = top + kRowHeight;
}

bool MarkerBoxes(int32_t index, LoopMarkerBoxes& boxes)
{
  const TrackRecord* track = TrackAt(-1);
  if (track == nullptr || index < 0 || index >= MarkerCount(*track)) return false;
  const LoopMarker& marker = track->loopMarkers[index];
  int32_t top = 0;
  int32_t bottom = 0;
  int32_t x0 = 0;
  int32_t x1 = 0;
  MarkerRowSpan(marker.row, top, bottom);
  MarkerPixels(marker, x0, x1);
  // Rectangles are listed as top, left, bottom, right. A marker with top 108 and columns 200 to
  // 300 gets the box 108, 200, 140, 300, a 28-pixel reference square over columns 202 to 230, the
  // remove box over 274 to 298 and the tag box over 232 to 272.
  boxes.box = {top, x0, bottom, x1};
  const int32_t side = (bottom - kBoxInset) - (top + kBoxInset);
  boxes.reference = {top + kBoxInset, x0 + kBoxInset, bottom - kBoxInset, x0 + kBoxInset + side};
  const int32_t removeTop = top + (bottom - top - kRemoveBoxSize) / 2;
  boxes.remove = {removeTop, x1 - kRemoveBoxSize - kBoxInset, removeTop + kRemoveBoxSize, x1 - kBoxInset};
  // The tag box gets what the other two leave, the marker's width minus 60 pixels, so a marker of
  // 60 pixels or less has no tag width.
  boxes.tag = {top + kBoxInset, boxes.reference.right + kBoxInset, bottom - kBoxInset, boxes.remove.left - kBoxInset};
  return true;
}

// --- Editing -------------------------------------------------------------------

LoopMarkerEditState& loopMarkerEditState()
{
  static LoopMarkerEditState state;
  return state;
}

void InitLoopMarkerRows()
{
  LoopMarkerEditState& state = loopMarkerEditState();
  // The flag protects tags the user has since cycled: a second call must not put the first bits
  // back.
  if (state.rowBitsSet) return;
  for (int32_t row = 0; row < kLoopMarkerRows; ++row) state.rowTagBits[row] = 1 << row;
  state.rowBitsSet = true;
}

// The rows' remembered tag bits stay, so they outlive each hit test.
void ResetLoopMarkerHit()
{
  LoopMarkerEditState& state = loopMarkerEditState();
  state.selected = -1;
  state.hoveredRow = -1;
  state.hitBox = LoopMarkerHitBox::None;
}

bool LoopMarkerHitTest(int32_t x, int32_t y, bool otherPlaybackRuns)
{
  // The reset comes before the mode check, so a refused test leaves no earlier selection for a
  // later click to act on.
  ResetLoopMarkerHit();
  if (!IsBarGridMode() || otherPlaybackRuns) return false;
  const TrackRecord* track = TrackAt(-1);
  LoopMarkerEditState& state = loopMarkerEditState();
  for (int32_t i = 0; track != nullptr && i < MarkerCount(*track); ++i) {
    LoopMarkerBoxes boxes;
    if (!MarkerBoxes(i, boxes) || !PointInRect(boxes.box, x, y)) continue;
    state.selected = i;
    // The order decides where boxes overlap: on a marker 40 pixels wide the reference square and
    // the remove box share columns, and the reference wins.
    state.hitBox = PointInRect(boxes.reference, x, y) ? LoopMarkerHitBox::Reference
                 : PointInRect(boxes.tag, x, y)     ? LoopMarkerHitBox::Tag
                 : PointInRect(boxes.remove, x, y)  ? LoopMarkerHitBox::Remove
                                                    : LoopMarkerHitBox::Box;
  }
  state.hoveredRow = RowAt(y);
  // Depends on the row alone: over an empty stretch of a row the answer is true with nothing
  // selected, which is the case where a click adds a marker.
  return state.hoveredRow >= 0;
}

bool LoopMarkerClick(int32_t eventCode, int32_t x, int32_t y)
{
  if (eventCode == kDragStartEventA || eventCode == kDragStartEventB) return true;
  // Held to the end of the click, including the rebuild, which takes the same lock again; the lock
  // therefore has to allow nesting on one thread.
  DocumentLockHold hold;
  TrackRecord* track = TrackAt(-1);
  if (track == nullptr) return false;
  LoopMarkerEditState& state = loopMarkerEditState();
  // The index stems from an earlier hit test, so it is checked against the present count. An index
  // that no longer fits is treated as no selection.
  if (state.selected >= 0 && state.selected < MarkerCount(*track)) {
    ApplyClickToSelected(*track, state);
  } else if (!AddLoopMarkerAt(x, y)) {
    return false;
  }
  RebuildLoopTimeline();
  MarkCurrentEntryModified();
  return true;
}

bool AddLoopMarkerAt(int32_t x, int32_t y)
{
  TrackRecord* track = TrackAt(-1);
  if (track == nullptr || !track->loopMarkers || track->markerCount >= kMaxLoopMarkers) return false;
  const int32_t row = RowAt(y);
  int32_t bar = 0;
  float fraction = 0.0f;
  // All refusals come before the count is raised, so a refused click leaves the track unchanged.
  if (row < 0 || !BarAtPixel(*track, x, bar, fraction) || RowHasMarkerInBar(*track, row, bar)) return false;
  InitLoopMarkerRows();
  LoopMarker& marker = track->loopMarkers[track->markerCount++];
  // The place inside the bar is kept although most tags only use the whole bar; it matters once
  // the tag is cycled to a sub-bar bit.
  marker.barPosition = static_cast<float>(bar) + fraction;
  marker.row = static_cast<uint8_t>(row);
  // Rows 0 and 2 start with reference A, rows 1 and 3 with B.
  marker.reference = static_cast<uint8_t>(row & 1);
  marker.tagBits = loopMarkerEditState().rowTagBits[row];
  return true;
}

int32_t NextLoopTagBits(int32_t bits)
{
  // Zero and negative bits enter the cycle at 1. 0x8000 goes to 0x10000, and that returns to 1.
  return bits <= 0 || bits >= kLastTagBits ? 1 : bits << 1;
}

// --- Reference Rips ------------------------------------------------------------

bool SetLoopReference(int32_t entry, uint8_t slot)
{
  if (!IsBarGridMode() || slot > 1) return false;
  DocumentLockHold hold;
  TrackRecord* track = TrackAt(-1);
  if (track == nullptr || !ripList().IsValid(entry) || entry == ripList().current) return false;
  const Text16* entryPath = ripList().entries[entry].path;
  // Both buffers must exist before either is changed, since the loop below writes to both and the
  // copy does not allocate.
  if (!track->loopReferencePaths[0] || !track->loopReferencePaths[1]) return false;
  for (auto& path : track->loopReferencePaths) {
    // Emptying first keeps an entry in one slot at most: making the present A the reference B
    // leaves A empty.
    if (PathNames(path.get(), entryPath)) path[0] = 0;
  }
  Text16Copy(track->loopReferencePaths[slot].get(), kLoopReferencePathCapacity, entryPath);
  RebuildLoopTimeline();
  MarkCurrentEntryModified();
  return true;
}

uint8_t LoopReferenceOf(int32_t entry)
{
  const TrackRecord* track = TrackAt(-1);
  if (!IsBarGridMode() || track == nullptr || !ripList().IsValid(entry)) return kNoLoopReference;
  for (uint8_t slot = 0; slot < 2; ++slot) {
    if (PathNames(ReferencePath(*track, slot), ripList().entries[entry].path)) return slot;
  }
  return kNoLoopReference;
}

// --- Timeline ------------------------------------------------------------------

void RebuildLoopTimeline()
{
  DocumentLockHold hold;
  const TrackRecord* track = TrackAt(-1);
  if (track == nullptr) return;
  LoadReferenceRips(*track);
  const document::PanesHooks& panes = document::panesHooks();
  panes.LockTimeline();
  BuildLoopTimeline(*track);
  panes.UnlockTimeline();
  document::viewHooks().ClearNoteImageCache(-1);
}

// --- Overlay -------------------------------------------------------------------

LoopMarkerOverlay BuildLoopMarkerOverlay(int32_t viewLeft, int32_t viewRight)
{
  LoopMarkerOverlay overlay;
  const TrackRecord* track = TrackAt(-1);
  if (!IsBarGridMode() || track == nullptr) return overlay;
  const LoopMarkerEditState& state = loopMarkerEditState();
  for (int32_t row = 0; row < kLoopMarkerRows; ++row) {
    int32_t top = 0;
    int32_t bottom = 0;
    MarkerRowSpan(row, top, bottom);
    // A hovered row of -1 equals no row, so all four bands then get the fainter alpha.
    const uint8_t alpha = row == state.hoveredRow ? kHoveredRowAlpha : kRowAlpha;
    overlay.rows.push_back({{top, viewLeft, bottom, viewRight}, Argb(alpha, kRowBandColour)});
  }
  for (int32_t i = 0; i < MarkerCount(*track); ++i) {
    LoopMarkerBoxes boxes;
    // Both comparisons include equality, so a marker that only touches an edge of the view is
    // still listed.
    if (MarkerBoxes(i, boxes) && boxes.box.right >= viewLeft && boxes.box.left <= viewRight) {
      AddMarkerToOverlay(*track, i, boxes, overlay);
    }
  }
  return overlay;
}
