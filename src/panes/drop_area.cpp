/*
 * Implements the strip on which dragged notes are dropped to be copied into the bars of a target
 * track, stretched to fit. CaptureDraggedNotes takes the notes and their bar span,
 * UpdateCopyToBarsCount follows the pointer to pick a position and then a copy count, and
 * ApplyCopyToBars puts the originals back and writes the copies under one undo step. ResetDropArea
 * forgets the position and the count but keeps the target. The strip can also be pressed and
 * dragged to scroll the target. The state is in globals, and the target is an index into the
 * RipList, so it must be adjusted whenever entries are removed or moved.
 */
#include "panes/drop_area.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "audio/engine_activity.h"
#include "document/bar_grid.h"
#include "document/bar_lines.h"
#include "document/document_lock_hold.h"
#include "document/note_id_set.h"
#include "document/rip_list.h"
#include "document/scripting_hooks.h"
#include "document/track_store.h"
#include "document/undo_store.h"
#include "editing/pane_drags.h"
#include "editing/range_grid.h"
#include "editing/selection_queries.h"
#include "editing/track_commands.h"
#include "interaction/hover_pass.h"
#include "interaction/note_drag.h"
#include "interaction/selection_span.h"
#include "interaction/view_layout.h"
#include "interaction/view_menu_layout.h"
#include "interaction/view_menus.h"
#include "panes/mixes_pane_layout.h"
#include "panes/riplist_naming.h"
#include "panes/riplist_selection.h"
#include "view/note_image_cache.h"
#include "view/smooth_scroll_zoom.h"
#include "view/texture_fonts.h"
#include "view/time_axis.h"

bool DropAreaEnabled = false;
// The target bar on which the copies start, or -1. DropInsertPosition sets either this or
// DropInsertGap, not both; an insertion at a gap fills it in once the new bars exist.
int32_t DropDestBar = -1;
int32_t DropInsertGap = -1;
LongRect DropStripRect;
DropTargetRef DropTarget;
// Zero until the pointer has picked a position, then the number of times that the span is
// repeated.
int32_t CopyCount = 0;
bool DropActive = false;
// The x at which the position was picked; the copy count grows with the distance to the right of
// it.
int32_t DropPressX = 0;
// The target's view position when the press began. Each drag step is measured from it, so rounding
// does not build up.
float DropStripPosition = 0.0f;
int32_t DropHintWidth = 0;
int32_t DropHintTailWidth = 0;

DraggedNotes& draggedNotes()
{
  static DraggedNotes notes;
  return notes;
}

DropAreaCalls& dropAreaCalls()
{
  static DropAreaCalls calls{StartMouseTool};
  return calls;
}

namespace {

constexpr int32_t kDropStripHeight = 32;
constexpr int32_t kStatusAreaClearance = 3;
constexpr int32_t kStripDragMode = 10 + kDropStripTool;
constexpr float kShortestDroppedSpan = 0.1f;
constexpr float kBarStartTolerance = 0.001f;
constexpr float kSmallestStretch = 0.01f;

// The pointer's last y on the view, for the strip's fading.
int32_t lastPointerY = 0;

// Start of bar k of a grid; bar lines past the grid continue at the last
// bar's length.
float BarStart(const TrackRecord& track, int32_t k)
{
  // The grid stores bar ends, so bar k starts where bar k - 1 ends and bar 0 starts at the origin.
  // With 4 bars, the last ending at 8 s and 2 s long, bar 6 would start at 8 + 2 * 2 = 12 s.
  if (k <= 0 || track.barCount == 0) return track.gridOrigin;
  if (k <= track.barCount) return track.barEnds[static_cast<size_t>(k - 1)];
  return track.barEnds[static_cast<size_t>(track.barCount - 1)] +
         static_cast<float>(k - track.barCount) * BarLengthOf(track, track.barCount - 1);
}

int32_t BlockWidth(float seconds) { return static_cast<int32_t>(seconds * kDropPixelsPerSecond + 0.5f); }

// The span's bar count; a span that touches no bar counts as one.
int32_t SpanBars() { return std::max(1, draggedNotes().barCount); }

float SpanDuration() { return draggedNotes().spanEnd - draggedNotes().spanStart; }

RipListEntry* TargetEntry() { return DropTarget.entry < 0 ? nullptr : RipListEntryAt(DropTarget.entry); }

// The saved view position of the target, seconds, and where it is kept.
float* TargetPositionField()
{
  RipListEntry* entry = TargetEntry();
  if (entry == nullptr) return nullptr;
  if (DropTarget.ripCut < 0) return &entry->viewPosition;
  // A cut index past the entry's cuts gives null, which callers treat as having no saved position.
  if (DropTarget.ripCut >= entry->RipCutCount()) return nullptr;
  return &entry->ripCuts[static_cast<size_t>(DropTarget.ripCut)].viewPosition;
}

// The cut index must be valid here; DragDropStrip makes sure of it by testing TargetPositionField
// first.
float TargetDuration()
{
  RipListEntry* entry = TargetEntry();
  if (entry == nullptr) return 0.0f;
  if (DropTarget.ripCut < 0) return entry->length;
  return entry->ripCuts[static_cast<size_t>(DropTarget.ripCut)].length;
}

uint32_t TargetRipKey()
{
  RipListEntry* entry = TargetEntry();
  if (entry == nullptr) return 0;
  return DropTarget.ripCut < 0 ? entry->key : entry->ripCuts[static_cast<size_t>(DropTarget.ripCut)].key;
}

// The target's track record; null without a target track (TrackAt(-1)
// would answer the current track).
TrackRecord* TargetTrack()
{
  const int32_t track = DropTargetTrack();
  return track < 0 ? nullptr : TrackAt(track);
}

bool TargetIsCurrent()
{
  const int32_t track = DropTargetTrack();
  return track >= 0 && track == trackStore().current;
}

float HalfViewSeconds()
{
  const LongRect r = GetMainViewRect();
  return static_cast<float>(r.right - r.left) / 2.0f / PixelsPerSecond();
}

// The time the strip keeps at the middle of the main rectangle.
float StripCentreTime()
{
  // The current track is scrolled live on the time axis; for another track the position saved in
  // its entry or cut counts.
  if (TargetIsCurrent()) return GetTimeAxis().scroll / PixelsPerSecond() + HalfViewSeconds();
  const float* saved = TargetPositionField();
  return (saved != nullptr ? *saved : 0.0f) + HalfViewSeconds();
}

bool IsDraggingNotesOrStrip()
{
  const int32_t mode = noteDrag().mode;
  return mode == kDragMoveNotes || mode == kStripDragMode;
}

// Step 1 of the drop: the dragged notes go back where they were taken
// from. Without a held copy they stay where the drag left them, since
// deleting them would lose them.
void PutDraggedNotesBack()
{
  const DraggedNotes& dragged = draggedNotes();
  if (!dragged.held) return;
  {
    // The lock covers only the deletion and the insertion and is released before the images are
    // rendered.
    DocumentLockHold hold;
    DeleteSelectedNotes(nullptr);
    InsertNotesFromArray(false, &dragged.notes, true, dragged.selectionStart, 1.0f);
  }
  RenderNoteImages(true);
}

// The bars a drop needs at most: false when the grid would pass kMaxBars.
bool FitsBarBudget(const TrackRecord& track, int32_t copiedBars, bool highlighted)
{
  // A drop into a highlighted entry inserts the notes at their own times and adds no bars.
  if (highlighted) return true;
  // An insertion adds all its bars to the grid, while a drop onto a bar only extends the grid past
  // its end: with 10 bars, 4 copied bars inserted need 14, but dropped onto bar 8 they need 12.
  if (DropInsertGap >= 0 && DropDestBar < 0) return copiedBars + track.barCount <= kMaxBars;
  return std::max(track.barCount, DropDestBar + copiedBars) <= kMaxBars;
}

void TakeSourceTimeSignature(TrackRecord& track)
{
  // A track that has both bars and a time signature keeps its own.
  if (track.barCount != 0 && track.timeSignatureNumerator != 0) return;
  track.timeSignatureNumerator = draggedNotes().numerator;
  track.timeSignatureDenominator = draggedNotes().denominator;
}

// The length of the bars inserted at gap g of the grid.
float InsertedBarLength(const TrackRecord& track, int32_t g)
{
  const int32_t v = track.barCount;
  // An empty grid has no neighbours to copy from, so the average bar length of the dragged span is
  // used. Between two bars the mean is taken: 2.0 s and 3.0 s give 2.5 s.
  if (v == 0) return SpanDuration() / static_cast<float>(SpanBars());
  if (g == 0) return BarLengthOf(track, 0);
  if (g >= v) return BarLengthOf(track, v - 1);
  return (BarLengthOf(track, g - 1) + BarLengthOf(track, g)) / 2.0f;
}

// Opens u bars at gap g of the current track: later notes and bars move
// later by their length, the new bars take the gap's bar length.
void InsertBarsAtGap(int32_t trackIndex, int32_t g, int32_t u)
{
  TrackRecord& track = *TrackAt(trackIndex);
  const int32_t v = track.barCount;
  // The length and the start of the gap must be read before the loops below overwrite the bar ends
  // they come from.
  const float d = InsertedBarLength(track, g);
  const float e = BarStart(track, g);
  const float w = static_cast<float>(u) * d;
  NoteArray& notes = track.noteArrays[0];
  for (int32_t i = 0; i < notes.count; ++i) {
    NoteRecord& note = notes.notes[static_cast<size_t>(i)];
    // Only notes that start at the gap or later move; one that began earlier and sounds across the
    // gap keeps its times. The tolerance catches notes that rounding put just before the bar line.
    if (note.start >= e - kBarStartTolerance) MoveNoteTimes(note, w);
  }
  // This has to run while barCount still holds the old value, because a grid without bars is one
  // of its conditions.
  TakeSourceTimeSignature(track);
  // Works from the last bar down, since going up would overwrite bars that have not been moved
  // yet. Room for u more bars is ensured by FitsBarBudget beforehand.
  for (int32_t i = v - 1; i >= g; --i) {
    track.barEnds[static_cast<size_t>(i + u)] = track.barEnds[static_cast<size_t>(i)] + w;
    track.barValues[static_cast<size_t>(i + u)] = track.barValues[static_cast<size_t>(i)];
  }
  // With g = 2, u = 3, the gap at 4.0 s and bars of 2.0 s, the new ends at indices 2, 3 and 4 are
  // 6.0, 8.0 and 10.0 s.
  for (int32_t j = 0; j < u; ++j) {
    track.barEnds[static_cast<size_t>(g + j)] = e + static_cast<float>(j + 1) * d;
    track.barValues[static_cast<size_t>(g + j)] = 0.0;
  }
  track.barCount = v + u;
  UpdateBarLineEnd(trackIndex);
  // The bars from g on were renumbered; that is where the scripts' Bar
  // objects must shift.
  document::scriptingHooks().ShiftBarObjects(TargetRipKey(), g, u);
}

// Makes bars dest .. dest + u - 1 exist, new bars as long as the last one
// (the source's bar length for a grid without bars).
void ExtendGridForCopies(int32_t trackIndex, int32_t dest, int32_t u)
{
  TrackRecord& track = *TrackAt(trackIndex);
  const int32_t v = track.barCount;
  // Copies that end within the existing bars leave the grid alone.
  if (dest + u <= v) return;
  // Taken before SetBarCount, as the source's signature is also used when the grid has no bars
  // yet.
  TakeSourceTimeSignature(track);
  if (!SetBarCount(trackIndex, static_cast<uint32_t>(dest + u), SpanDuration() / static_cast<float>(SpanBars()))) {
    return;
  }
  UpdateBarLineEnd(trackIndex);
  // Reports only the bars added at the end: with 4 bars, a drop of 4 onto bar 3 makes 7, so 3 bars
  // are reported from index 4.
  document::scriptingHooks().ShiftBarObjects(TargetRipKey(), v, dest + u - v);
}

// Each copy stretched onto its destination bars.
void InsertCopies(const TrackRecord& track, int32_t dest)
{
  const DraggedNotes& dragged = draggedNotes();
  const int32_t span = SpanBars();
  for (int32_t i = 0; i < CopyCount; ++i) {
    const float from = BarStart(track, dest + i * span);
    const float to = BarStart(track, dest + i * span + span);
    // A span of 4 s dropped onto bars that last 6 s gives 1.5, and a selection starting 1 s into
    // the span then starts 1.5 s into the destination. ApplyCopyToBars has already turned away
    // spans too short to divide by.
    float ratio = (to - from) / SpanDuration();
    // Destination bars with almost no length would squash the notes to nothing, so the copy keeps
    // its original timing.
    if (ratio <= kSmallestStretch) ratio = 1.0f;
    InsertNotesFromArray(true, &dragged.notes, true, (dragged.selectionStart - dragged.spanStart) * ratio + from,
                         ratio);
  }
}

// Steps 4-8 of the drop under the DocumentLock, with the target's track
// current for the duration.
void CopyIntoTarget(int32_t target, bool highlighted)
{
  DocumentLockHold hold;
  const int32_t previous = trackStore().current;
  const int32_t copiedBars = CopyCount * SpanBars();
  // Checked before the current track is switched, so leaving here has nothing to restore.
  if (!FitsBarBudget(*TrackAt(target), copiedBars, highlighted)) return;
  // The note insertion takes no track argument, so the target is made current for it; the paths
  // that leave after this line put the previous track back.
  trackStore().current = target;
  const NoteIdSet set = NoteIdSetFromTrack(target);
  // The undo step is stored before the first change, and without it nothing is edited.
  if (!StoreEditUndoStep(&set, target, false)) {
    trackStore().current = previous;
    return;
  }
  if (highlighted) {
    InsertNotesFromArray(true, &draggedNotes().notes, true, draggedNotes().selectionStart, 1.0f);
  } else {
    if (DropInsertGap >= 0 && DropDestBar < 0) {
      InsertBarsAtGap(target, DropInsertGap, copiedBars);
      // The opened bars begin at the gap's own index, so that is where the copies go.
      DropDestBar = DropInsertGap;
    } else {
      ExtendGridForCopies(target, DropDestBar, copiedBars);
    }
    InsertCopies(*TrackAt(target), DropDestBar);
  }
  SetTrackModified(target, 1);
  trackStore().current = previous;
  if (previous == target) ClearNoteImageCache(-1);
}

}  // namespace

// --- Layout and position -----------------------------------------------------

bool LayoutRipListDropText()
{
  const LongRect r = GetMainViewRect();
  DropStripRect.left = r.left;
  DropStripRect.right = r.right;
  DropStripRect.bottom = MenuLayout.statusArea.top - kStatusAreaClearance;
  // When the area is disabled, top equals bottom and the strip has no height.
  DropStripRect.top = DropAreaEnabled ? r.bottom - kDropStripHeight + 1 : DropStripRect.bottom;
  if (DropAreaEnabled) {
    DropHintWidth = PaneTextWidth(LucidaFont13, kDropHintText) + 4;
    DropHintTailWidth = PaneTextWidth(LucidaFont13, kDropHintTailText);
  }
  return true;
}

bool IsDropAreaShown() { return DropAreaEnabled; }

int32_t DropTargetTrack()
{
  if (DropTarget.entry < 0) return -1;
  // Item 0 stands for the entry itself and cuts count from 1, so a ripCut of -1 maps to 0.
  return TrackOfItem(DropTarget.entry, DropTarget.ripCut + 1);
}

std::u16string DropTargetName()
{
  RipListEntry* entry = TargetEntry();
  if (entry == nullptr) return {};
  if (DropTarget.ripCut < 0) return std::u16string(Text16View(entry->name));
  if (DropTarget.ripCut >= entry->RipCutCount()) return {};
  return std::u16string(Text16View(entry->ripCuts[static_cast<size_t>(DropTarget.ripCut)].name));
}

// Finds the x of the first block such that the centre time falls on the middle of the view. If
// that time lies 10 pixels into the third block, the origin is the middle, less the first two
// blocks with their gaps, less 10. Without a target track, or when no bar contains the time, it is
// the middle itself.
int32_t DropStripOrigin()
{
  const LongRect r = GetMainViewRect();
  const int32_t middle = (r.left + r.right) / 2;
  const TrackRecord* track = TargetTrack();
  if (track == nullptr) return middle;
  const float t = StripCentreTime();
  int32_t offset = 0;
  for (int32_t k = 0; k < track->barCount; ++k) {
    const float start = BarStart(*track, k);
    const float end = BarStart(*track, k + 1);
    // The tolerance on both sides keeps a time that rounding put just off a bar line from falling
    // between two bars.
    if (t >= start - kBarStartTolerance && t <= end + kBarStartTolerance) {
      return middle - offset - BlockWidth(t - start);
    }
    offset += BlockWidth(end - start) + kDropBlockGap;
  }
  return middle;
}

std::vector<DropBlock> DropStripBlocks()
{
  std::vector<DropBlock> blocks;
  const TrackRecord* track = TargetTrack();
  if (track == nullptr) return blocks;
  int32_t x = DropStripOrigin();
  for (int32_t k = 0; k < track->barCount; ++k) {
    // Widths are rounded block by block exactly as in DropStripOrigin; the two must agree or the
    // blocks would drift from the centre.
    const int32_t width = BlockWidth(BarStart(*track, k + 1) - BarStart(*track, k));
    blocks.push_back({x, width});
    x += width + kDropBlockGap;
  }
  return blocks;
}

void DropInsertPosition(int32_t x, int32_t y, int32_t& bar, int32_t& gap)
{
  bar = gap = -1;
  if (y < DropStripRect.top + 2) return;
  if (DropTargetTrack() < 0) {
    // With no target chosen, an active drop still gets gap 0, which ApplyCopyToBars turns into a
    // drop into a newly created rip.
    if (DropActive && DropTarget.entry < 0) gap = 0;
    return;
  }
  const std::vector<DropBlock> blocks = DropStripBlocks();
  for (size_t k = 0; k < blocks.size(); ++k) {
    // The blocks run from left to right, so the first one that starts beyond x settles the gap.
    // With three blocks, left of the first is gap 0, between the second and the third is gap 2,
    // and right of the last is gap 3, which appends.
    if (x < blocks[k].x) {
      gap = static_cast<int32_t>(k);
      return;
    }
    if (x < blocks[k].x + blocks[k].width) {
      bar = static_cast<int32_t>(k);
      return;
    }
  }
  gap = static_cast<int32_t>(blocks.size());
}

int32_t DropStripAlpha()
{
  constexpr int32_t kFaint = 32;
  constexpr int32_t kFull = 160;
  if (WholeRipPlaying() || IsEngineBusy()) return kFaint;
  if (IsDraggingNotesOrStrip() && !IsAnyMenuOpen(false)) return kFull;
  if (DropTarget.entry >= 0) return kFull;
  // Fades with the pointer's distance from the strip: 10 pixels above gives 160 - 80 = 80, and
  // from 16 pixels above it stays at 32. Below the strip it fades four times as fast.
  int32_t alpha = kFull;
  if (lastPointerY < DropStripRect.top) alpha -= 8 * (DropStripRect.top - lastPointerY);
  if (lastPointerY >= DropStripRect.bottom) alpha -= 32 * (lastPointerY - DropStripRect.bottom + 1);
  return std::max(kFaint, alpha);
}

// --- Pointer, drop and strip drag ------------------------------------------

int32_t CopyCountForOffset(int32_t dx, int32_t spanBars)
{
  // One step for every 16 pixels after the first 32, so offsets up to 47, negative ones included,
  // give a single copy. Each later range doubles the growth per step and joins the one before:
  // step 6 gives 7 copies, step 7 gives 8, step 10 gives 14 and step 11 gives 16. An offset of 200
  // is step 10.
  const int32_t s = std::max(0, (dx - 32) / 16);
  int32_t n = kMaxDropCopyBars;
  if (s <= 6) {
    n = s + 1;
  } else if (s <= 10) {
    n = 2 * s - 6;
  } else if (s <= 14) {
    n = 4 * s - 28;
  } else if (s <= 18) {
    n = 8 * s - 88;
  } else if (s <= 22) {
    n = 16 * s - 240;
  } else if (s <= 26) {
    n = 32 * s - 608;
  }
  // The limit is on bars, not copies, so a longer span allows fewer repeats.
  return std::min(n, kMaxDropCopyBars / std::max(1, spanBars));
}

bool UpdateCopyToBarsCount(int32_t x, int32_t y)
{
  lastPointerY = y;
  if (!DropAreaEnabled) return false;
  // Once more than one copy is asked for, the pointer may leave the strip without ending the drop;
  // otherwise dragging far to raise the count would cancel it.
  DropActive = PointInRect(DropStripRect, x, y) || CopyCount > 1;
  if (!DropActive) {
    ResetDropArea();
    return false;
  }
  // The first position found is kept until ResetDropArea; later calls change only the number of
  // copies.
  if (DropDestBar < 0 && DropInsertGap < 0) {
    DropInsertPosition(x, y, DropDestBar, DropInsertGap);
    if (DropDestBar < 0 && DropInsertGap < 0) return false;
    CopyCount = 1;
    DropPressX = x;
    return true;
  }
  CopyCount = CopyCountForOffset(x - DropPressX, SpanBars());
  return true;
}

void CaptureDraggedNotes(bool skipPercussion)
{
  if (!DropAreaEnabled) return;
  DraggedNotes& dragged = draggedNotes();
  // Cleared first, so that notes from an earlier drag do not count as held while the new ones are
  // gathered.
  dragged.held = false;
  float start = -1.0f;
  float end = -1.0f;
  GetSelectionSpan(start, end, nullptr);
  dragged.selectionStart = start;
  int32_t firstBar = 0;
  int32_t barCount = 0;
  BarSpanOfNotes(dragged.spanStart, dragged.spanEnd, firstBar, barCount, 0.0f, nullptr);
  // Bars before the start of the grid are cut off: a first bar of -2 with a count of 5 becomes bar
  // 0 with a count of 3.
  if (firstBar < 0) {
    barCount = std::max(0, barCount + firstBar);
    firstBar = 0;
  }
  dragged.firstBar = firstBar;
  dragged.barCount = barCount;
  // Held means that a copy exists and is not empty. PutDraggedNotesBack relies on this before it
  // deletes the originals.
  dragged.held = CopyNotesInRange(false, &dragged.notes, skipPercussion, nullptr, nullptr, start, end - start) &&
                 !dragged.notes.empty();
  const TrackRecord* current = TrackAt(-1);
  dragged.numerator = current != nullptr ? current->timeSignatureNumerator : 0;
  dragged.denominator = current != nullptr ? current->timeSignatureDenominator : 0;
}

// Returns whether the drop area took over the drag, not whether anything was copied: once the drop
// is active the result is true, even if the rip cannot be created or the span is too short,
// because the drag has ended and held notes are back in place by then.
bool ApplyCopyToBars()
{
  if (!DropActive) return false;
  noteDrag().mode = kDragNone;
  // This must come before CreateRip and the copying, while the track the notes were taken from is
  // still the one being edited.
  PutDraggedNotesBack();
  if (TargetEntry() == nullptr) {
    const int32_t entry = CreateRip(nullptr, false, false);
    if (entry < 0) return true;
    DropTarget = {entry, -1};
    DropInsertGap = 0;
  }
  const int32_t target = DropTargetTrack();
  // The span's duration is the divisor of the stretch ratio, so very short spans are refused here.
  if (target < 0 || (DropDestBar < 0 && DropInsertGap < 0) || SpanDuration() <= kShortestDroppedSpan ||
      !draggedNotes().held) {
    return true;
  }
  const RipListEntry* entry = TargetEntry();
  CopyIntoTarget(target, entry != nullptr && (entry->flags & kRipEntryHighlighted) != 0);
  return true;
}

void ResetDropArea()
{
  DropDestBar = -1;
  DropInsertGap = -1;
  CopyCount = 0;
  DropActive = false;
}

// A single press prepares a strip drag from the saved position; a double press selects the target
// item and, if its track is then the current one, scrolls the pressed bar to the middle of the
// view.
void DropAreaPress(int32_t x, int32_t y, bool doublePress)
{
  if (DropTargetTrack() < 0) return;
  if (doublePress) {
    SelectMixesPaneItem(DropTarget.entry, DropTarget.ripCut + 1);
  } else {
    if (TargetIsCurrent()) {
      if (ripListPlaybackCalls().IsPlaybackActive()) ripListPlaybackCalls().StopPlayback();
      StepSmoothZoom(true);
    }
    const float* saved = TargetPositionField();
    DropStripPosition = saved != nullptr ? *saved : 0.0f;
    dropAreaCalls().StartMouseTool(kDropStripTool);
  }
  // Tested after the selection above, so a target that has just become current is scrolled as
  // well.
  if (!doublePress || !TargetIsCurrent()) return;
  int32_t bar = -1;
  int32_t gap = -1;
  DropInsertPosition(x, y, bar, gap);
  if (bar < 0) return;
  const TrackRecord& track = *TargetTrack();
  // The scroll position is the left edge of the view, so half a view is subtracted: a bar from 10
  // to 12 s with 4 s in half a view scrolls to 7 s, and early bars stop at 0.
  const float middle = (BarStart(track, bar) + BarStart(track, bar + 1)) / 2.0f;
  StartSmoothScroll(false, ScaleByViewZoom(std::max(0.0f, middle - HalfViewSeconds())));
}

void DragDropStrip(int32_t dx)
{
  float* saved = TargetPositionField();
  if (saved == nullptr) return;
  // Dragging to the right moves to an earlier time, as if the strip were pulled along. The inner
  // maximum keeps the upper limit from falling below the lower one, which std::clamp requires.
  const float position = std::clamp(DropStripPosition - static_cast<float>(dx) / kDropPixelsPerSecond, 0.0f,
                                    std::max(0.0f, TargetDuration()));
  *saved = position;
  // The strip drag is itself a drag that an unforced scroll would wait for.
  if (TargetIsCurrent()) StartSmoothScroll(true, ScaleByViewZoom(position));
}

// --- The target as a reference into the RipList -------------------------

bool IsDropTargetEntry(int32_t entry) { return entry >= 0 && DropTarget.entry == entry; }

void ResetDropTarget() { DropTarget = {}; }

void DropTargetEntryRemoved(int32_t index)
{
  // Removing the target itself clears it, and removing an earlier entry shifts it down: a target
  // of 5 becomes 4 when entry 3 goes. A later removal leaves it alone.
  if (DropTarget.entry == index) {
    DropTarget = {};
  } else if (DropTarget.entry > index) {
    --DropTarget.entry;
  }
}

void DropTargetEntryMoved(int32_t from, int32_t to)
{
  // An unset target is -1, which is not a position and must not be remapped.
  if (DropTarget.entry >= 0) DropTarget.entry = PositionAfterMove(DropTarget.entry, from, to);
}
