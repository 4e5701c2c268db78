/*
 * Draws the mixes pane in two passes: layer 0 batches coloured rectangles, any other layer draws
 * the images. Both passes take their rows from VisibleMixesRows and shift everything by the same
 * slide offset, so that fills and buttons line up. Each pass waits a limited time for RipListLock
 * and adds nothing when it doesn't get it. The row helpers index the RipList without range checks,
 * so they have to run inside that hold with rows gathered under it.
 */
#include "panes/mixes_pane_drawing.h"

#include <algorithm>
#include <optional>

#include "audio/playback_commands.h"
#include "document/loop_markers.h"
#include "document/rip_list.h"
#include "document/ripper_queue_file.h"
#include "document/track_timing.h"
#include "panes/mix_timeline.h"
#include "panes/mixes_pane_layout.h"
#include "panes/mixes_pane_pointer.h"
#include "panes/riplist_selection.h"
#include "platform/locks.h"
#include "view/frame_composition.h"
#include "view/frame_pacing.h"
#include "view/interface_textures.h"
#include "view/quad_batch.h"

namespace {

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kScrollBarFill = 0xd0d0d0;
// Ripping progress and RipCut fills start past the tick box.
constexpr int32_t kProgressInset = 68;
constexpr int32_t kPlayMarkerRightGap = 92;

bool ShowsRipCutRows(const RipListEntry& entry)
{
  return (entry.flags & kRipEntryRipCutsShown) != 0 && entry.RipCutCount() > 0;
}

// The play-position marker of a row whose track plays; none for a track
// without duration (its share of the row would be undefined).
void BatchPlayMarker(int32_t& count, int32_t track, int32_t top, int32_t dx, int32_t alpha)
{
  // The negative test comes first, so a source that isn't loaded (-1) can't match, whatever the
  // player answers.
  if (track < 0 || track != PlayingTrackIndex()) return;
  const double duration = RipDurationSeconds(track);
  if (!(duration > 0)) return;
  const LongRect& p = MixesRects.open;
  const int32_t x0 = p.left + kMixesRowTextInset;
  const int32_t x1 = p.right - MixesRects.durationWidth - kPlayMarkerRightGap;
  // The position is in centiseconds: 6000 in a track of 240 s is a share of 0.25, which puts x at
  // 200 when x0 is 100 and x1 is 500.
  const double share = PlaybackPosition.current / 100.0 / duration;
  const auto x = static_cast<int32_t>((x1 - x0) * std::clamp(share, 0.0, 1.0) + x0 + 0.5);
  // The marker is two pixels wide and ends at x. At the very start it is cut off at x0, so it has
  // no width there and doesn't reach into the inset.
  BatchViewRect(count, {top, std::max(x0, x - 2) + dx, top + kMixesRowHeight, x + dx},
                PaneArgb(alpha, kPlayPositionFill));
}

// The fill of a ripped Rip row and its alpha factor; none when the row
// shows no fill.
struct RowFill {
  uint32_t rgb = 0;
  double factor = 0.0;
};

// The entry must be a valid index. Loop references come first, then the part in the playing mix,
// then the selection, so a pointed row that waits in a later block gets 0.25 and not the 0.5 of a
// plain pointed row.
std::optional<RowFill> RipRowFill(int32_t entry, bool mixPlay)
{
  const RipList& list = ripList();
  const RipListEntry& e = list.entries[static_cast<size_t>(entry)];
  // This doesn't wait for the timeline: while that is busy the answer is at most 2, and the row
  // goes without its mix fill for this frame.
  const int32_t mixState = EntryMixState(entry);
  const uint8_t reference = LoopReferenceOf(entry);
  const bool currentWhole = IsCurrentWholeRip(entry, mixPlay);
  const bool filled = IsPointedMixesRow(entry, -1) || mixState > 2 || currentWhole || (e.flags & kRipEntryHighlighted) != 0 ||
                      reference != kNoLoopReference || (list.current < 0 && entry == PreviousRipListEntry);
  if (!filled) return std::nullopt;
  if (reference == 0) return RowFill{kBarReferenceAFill, 0.6};
  if (reference == 1) return RowFill{kBarReferenceBFill, 0.6};
  switch (mixState) {
    case 3:
    case 4:
      return RowFill{kMixesRowFill, 0.25};
    case 6:
      return RowFill{kMixesRowFill, 0.5};
    case 5:
    // An entry that sounds alone and one that is leaving through an outgoing transition get the
    // same strong fill; others sounding beside it get 0.5.
    case 7:
      return RowFill{kMixesRowFill, 0.86};
    // Without a part in the mix, the current whole Rip gets the full fill, and pointed,
    // highlighted or previous rows get half.
    default:
      return RowFill{kMixesRowFill, currentWhole ? 1.0 : 0.5};
  }
}

void BatchRipRow(int32_t& count, int32_t entry, int32_t top, int32_t dx, int32_t alpha, bool mixPlay)
{
  const RipListEntry& e = ripList().entries[static_cast<size_t>(entry)];
  const LongRect& p = MixesRects.open;
  if (e.state <= kRipStateLastProgress) {
    const int32_t left = p.left + kProgressInset;
    // The state serves as a percentage while ripping: with 300 pixels of room, state 40 fills 120.
    // The multiplication comes before the integer division, which would otherwise give 0 for any
    // state below 100.
    const int32_t right = left + (p.right - kMixesRowRightGap - left) * e.state / 100;
    BatchViewRect(count, {top, left + dx, top + kMixesRowHeight, right + dx}, PaneArgb(alpha / 4, kRippingProgressFill));
  } else if (IsRippedState(e.state)) {
    if (const std::optional<RowFill> fill = RipRowFill(entry, mixPlay)) {
      BatchViewRect(count, ShiftedRect(MixesRowRectsAt(top).row, dx), PaneArgb(ScaledAlpha(alpha, fill->factor), fill->rgb));
    }
  }
  // The marker depends only on the track being loaded and playing, so it also appears on a row
  // without a fill.
  if (e.IsLoaded()) BatchPlayMarker(count, e.track, top, dx, alpha);
}

void BatchRipCutRow(int32_t& count, int32_t entry, int32_t ripCut, int32_t top, int32_t dx, int32_t alpha)
{
  const RipList& list = ripList();
  const RipListEntry& e = list.entries[static_cast<size_t>(entry)];
  // Here ripCut is a zero-based row index, while currentRipCut and PreviousRipCut count from 1 and
  // keep 0 for the whole Rip. Row 0 therefore matches the value 1.
  const bool current = entry == list.current && e.currentRipCut == ripCut + 1;
  // The previous selection counts only while nothing is current, so the two are never marked
  // together.
  const bool previous = list.current < 0 && entry == PreviousRipListEntry && PreviousRipCut == ripCut + 1;
  double factor = 0.0;
  if (current) {
    factor = 1.0;
  } else if (IsPointedMixesRow(entry, ripCut)) {
    factor = 0.5;
  } else if (previous) {
    factor = 0.4;
  }
  const LongRect& p = MixesRects.open;
  if (factor > 0) {
    BatchViewRect(count, {top, p.left + kProgressInset + dx, top + kMixesRowHeight, p.right - kMixesRowRightGap + dx},
                  PaneArgb(ScaledAlpha(alpha, factor), kMixesRowFill));
  }
  BatchPlayMarker(count, e.ripCuts[static_cast<size_t>(ripCut)].track, top, dx, alpha);
}

void BatchScrollBar(int32_t& count, int32_t dx, int32_t alpha)
{
  // The bar stays at full strength while the pointer record names one of its parts; otherwise its
  // strength comes from the time of the last scroll.
  const float f = MixesPointer.scrollPart != kMixesScrollNone ? 1.0f
                                                              : FadeValue(MixesLastScrollMs, ScrollBarInset, 1.0f).value;
  const auto faded = static_cast<int32_t>(f * static_cast<float>(alpha));
  const LongRect& track = MixesRects.scrollTrack;
  const LongRect& thumb = MixesRects.thumb;
  BatchViewRect(count, ShiftedRect(track, dx), PaneArgb(ScaledAlpha(faded, 0.2), kScrollBarFill));
  // A thumb as tall as its track means there is nothing to scroll, so the track is drawn alone.
  if (thumb.bottom - thumb.top < track.bottom - track.top) {
    BatchViewRect(count, ShiftedRect(thumb, dx), PaneArgb(faded, kScrollBarFill));
  }
}

}  // namespace

// Keeps the alpha of the latest DrawMixesPanePanels call, whichever layer it was for; 255 until
// the first call.
int32_t MixesPaneAlpha = 255;

// The wait is limited so that a long hold of the list elsewhere can't stall the frame. Callers
// must ask held() before they read the list.
TimedRipListHold::TimedRipListHold() : held_(LockMutexTimed(&RipListLock, kMixesPaneLockWaitMs) == 0) {}

TimedRipListHold::~TimedRipListHold()
{
  // A try that timed out owns nothing, so it must not unlock.
  if (held_) UnlockMutex(&RipListLock);
}

// The cast drops the fraction: 255 at 0.5 gives 127.
int32_t ScaledAlpha(int32_t alpha, double factor) { return static_cast<int32_t>(alpha * factor); }

LongRect ShiftedRect(LongRect rect, int32_t dx) { return {rect.top, rect.left + dx, rect.bottom, rect.right + dx}; }

bool IsCurrentWholeRip(int32_t entry, bool mixPlay)
{
  const RipList& list = ripList();
  // The comparison with list.current comes before the indexing, so a row that isn't current costs
  // no list access. While a mix plays, no row counts as the current whole Rip.
  return !mixPlay && entry == list.current && list.entries[static_cast<size_t>(entry)].currentRipCut == 0;
}

bool IsPointedMixesRow(int32_t entry, int32_t ripCut)
{
  // Both values must match: ripCut -1 is the Rip's own row, and 0 or more is a zero-based RipCut
  // row beneath it.
  return MixesPointer.entry == entry && MixesPointer.ripCut == ripCut;
}

std::vector<MixesVisibleRow> VisibleMixesRows()
{
  std::vector<MixesVisibleRow> rows;
  const RipList& list = ripList();
  const LongRect& area = MixesRects.list;
  const bool mixPlay = IsMixPlay();
  auto add = [&](int32_t entry, int32_t ripCut, int32_t top) {
    // A row cut by the upper or lower edge is left out entirely, so no fill or button reaches over
    // the border of the list.
    if (top >= area.top && top + kMixesRowHeight <= area.bottom) rows.push_back({entry, ripCut, top});
  };
  // The walk begins above the list by the scroll offset: with the area at 100 and an offset of 30,
  // the first row lies at 70 and is left out. Its height is still added, which keeps the rows
  // below in place.
  int32_t top = area.top - MixesScrollOffset;
  for (int32_t i = 0; i < list.Count() && top < area.bottom; ++i) {
    add(i, -1, top);
    top += kMixesRowHeight;
    const RipListEntry& entry = list.entries[static_cast<size_t>(i)];
    // RipCut rows disappear while a mix plays, even for entries whose RipCuts are unfolded.
    if (mixPlay || !ShowsRipCutRows(entry)) continue;
    for (int32_t k = 0; k < entry.RipCutCount(); ++k, top += kMixesRowHeight) add(i, k, top);
  }
  return rows;
}

bool BatchMixesPanePanel(int32_t& count, int32_t alpha)
{
  const TimedRipListHold hold;
  if (!hold.held()) return false;
  const int32_t dx = MixesPaneSlideOffset();
  const MixesPaneRects& m = MixesRects;
  for (const LongRect* rect : {&m.body, &m.footerSplitter, &m.widthSplitter}) {
    BatchViewRect(count, ShiftedRect(*rect, dx), PaneArgb(alpha, kBlack));
  }
  BatchScrollBar(count, dx, alpha);
  // Asked once and handed down, so all Rip rows of this pass are filled by the same answer.
  const bool mixPlay = IsMixPlay();
  for (const MixesVisibleRow& row : VisibleMixesRows()) {
    if (row.ripCut < 0) {
      BatchRipRow(count, row.entry, row.top, dx, alpha, mixPlay);
    } else {
      BatchRipCutRow(count, row.entry, row.ripCut, row.top, dx, alpha);
    }
  }
  return true;
}

namespace {

// A button's plain image at half the alpha, its pointed image at the whole.
PaneImageRecord ButtonImage(int32_t plain, int32_t pointedImage, bool pointed, const LongRect& rect, int32_t alpha)
{
  return {pointed ? pointedImage : plain, rect, pointed ? alpha : alpha / 2};
}

void AddMixBarImages(std::vector<PaneImageRecord>& images, int32_t dx, int32_t alpha)
{
  const MixesPaneRects& m = MixesRects;
  // A bar without height is not shown, and its buttons and image go with it.
  if (m.mixBar.bottom <= m.mixBar.top) return;
  const MixesPointerRecord& p = MixesPointer;
  const LongRect bar = ShiftedRect(m.mixBar, dx);
  // The background image reaches 5 pixels below the bar's own rectangle.
  images.push_back({kToolbarActiveImage, {bar.top, bar.left, bar.bottom + 5, bar.right}, alpha});
  // The button follows the existence of a timeline, not of a playback, and asks for it without a
  // lock.
  const bool stop = IsTimelineActive();
  const int32_t button = stop ? (p.playButton ? kMixesPaneStopButtonOnImage : kMixesPaneStopButtonImage)
                              : (p.playButton ? kMixesPanePlayButtonOnImage : kMixesPanePlayButtonImage);
  images.push_back({button, ShiftedRect(m.playButton, dx), alpha});
  // The options button appears only while the pointer is on the bar.
  if (p.mixBar) {
    images.push_back({p.optionsButton ? kMixesPaneMenuButtonOnImage : kMixesPaneMenuButtonImage,
                      ShiftedRect(m.optionsButton, dx), alpha});
  }
  images.push_back({kDedIdoImage, ShiftedRect(m.mixImage, dx), alpha});
}

void AddPointedRipImages(std::vector<PaneImageRecord>& images, int32_t entry, const MixesRowRects& r, int32_t alpha,
                         bool mixPlay)
{
  const auto& parts = MixesPointer.rowParts;
  if (IsCurrentWholeRip(entry, mixPlay)) {
    images.push_back(ButtonImage(kMixesPaneMenuButtonImage, kMixesPaneMenuButtonOnImage, parts[kRowRipMenuButton],
                                 r.menuButton, alpha));
  }
  // The transition button has no width and no image of its own loads:
  // nothing to draw while that holds.
  if (!IsEntryInTimeline(entry, entry, true)) {
    // The row's entry was passed twice with orLater set, so the handle is missing when the
    // timeline uses this entry or a later one. If entry 5 is the highest in use, rows 0 to 5 have
    // no handle and row 6 has one.
    images.push_back(ButtonImage(kMixesPaneReorderButtonImage, kMixesPaneReorderButtonOnImage,
                                 parts[kRowReorderHandle], r.reorderHandle, alpha));
  }
}

void AddRowImages(std::vector<PaneImageRecord>& images, const MixesVisibleRow& row, int32_t dx, int32_t alpha,
                  bool mixPlay)
{
  MixesRowRects r = MixesRowRectsAt(row.top);
  // Only these three rectangles are shifted. Drawing with another one from r needs its own shift,
  // or it would stay behind while the pane slides.
  for (LongRect* rect : {&r.tickBox, &r.menuButton, &r.reorderHandle}) *rect = ShiftedRect(*rect, dx);
  const RipList& list = ripList();
  const RipListEntry& e = list.entries[static_cast<size_t>(row.entry)];
  const bool pointed = IsPointedMixesRow(row.entry, row.ripCut);
  if (row.ripCut >= 0) {
    // A RipCut row shows its menu button only when it is both pointed and current; the early
    // return keeps the cancel and reorder buttons off such rows.
    if (pointed && row.entry == list.current && e.currentRipCut == row.ripCut + 1) {
      images.push_back(ButtonImage(kMixesPaneMenuButtonImage, kMixesPaneMenuButtonOnImage,
                                   MixesPointer.ripCutMenuButton, r.menuButton, alpha));
    }
    return;
  }
  // Until the Rip is done, the cancel button takes the place of the tick box. It shows at half
  // alpha without the pointer, unlike the menu and reorder buttons.
  if (!IsRippedState(e.state)) {
    images.push_back(ButtonImage(kMixesPaneCancelRipButtonImage, kMixesPaneCancelRipButtonOnImage,
                                 pointed && MixesPointer.rowParts[kRowCancelRip], r.tickBox, alpha));
  }
  if (pointed) AddPointedRipImages(images, row.entry, r, alpha, mixPlay);
}

}  // namespace

std::vector<PaneImageRecord> MixesPaneImages(int32_t alpha)
{
  std::vector<PaneImageRecord> images;
  const TimedRipListHold hold;
  // An empty answer means no images this time, the pane's own tab image included.
  if (!hold.held()) return images;
  const int32_t dx = MixesPaneSlideOffset();
  const MixesPaneRects& m = MixesRects;
  const MixesPointerRecord& p = MixesPointer;
  images.push_back({kMixesPaneImage, ShiftedRect(m.tabImage, dx), alpha});
  if (p.header) {
    images.push_back({p.ripListMenuButton ? kMixesPaneMenuButtonOnImage : kMixesPaneMenuButtonImage,
                      ShiftedRect(m.ripListMenuButton, dx), alpha});
  }
  AddMixBarImages(images, dx, alpha);
  const bool mixPlay = IsMixPlay();
  for (const MixesVisibleRow& row : VisibleMixesRows()) AddRowImages(images, row, dx, alpha, mixPlay);
  return images;
}

void DrawMixesPanePanels(int32_t layer, int32_t& count, int32_t alpha, bool /*entryCurrent*/, bool /*ripCurrent*/)
{
  // The open pop-up menu's panel and texts follow from the frame itself.
  MixesPaneAlpha = alpha;
  if (layer == 0) {
    BatchMixesPanePanel(count, alpha);
  } else {
    // MixesPaneImages has released RipListLock when it returns, so the images are drawn without
    // it.
    DrawPaneImages(MixesPaneImages(alpha));
  }
}
