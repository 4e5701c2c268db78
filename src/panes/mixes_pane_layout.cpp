/*
 * Computes the side pane's geometry and scroll state from the view bounds, the stored pane sizes
 * and the rip list. LayoutMixesPane is the full pass: it fits the stored sizes to the view, fills
 * MixesRects and the row template, then lays out the menus and the instrument pane. Rows have no
 * stored rectangles; callers shift the template to a row's top. Scrolling goes through
 * ScrolledPaneOffset, which clamps the offset, and the thumb is derived from the result.
 */
#include "panes/mixes_pane_layout.h"

#include <algorithm>
#include <optional>

#include "document/bar_grid.h"
#include "document/rip_list.h"
#include "interaction/popup_menus.h"
#include "interaction/scripting_hooks.h"
#include "interaction/view_menu_layout.h"
#include "panes/instrument_pane.h"
#include "panes/mix_timeline.h"
#include "panes/pane_settings.h"
#include "platform/folders.h"
#include "platform/locks.h"
#include "platform/view_state.h"
#include "view/text_fitting.h"
#include "view/texture_fonts.h"
#include "view/view_clock.h"

MixesPaneRects MixesRects;
int32_t MixesPaneSlideStart = -1;
int32_t MixesScrollOffset = 0;
int32_t MixesScrollDragBase = 0;
int32_t MixesLastScrollMs = 0;
int32_t MixesDragStartWidth = 0;

namespace {

int32_t MeasureTextWidth(FTTextureFont* font, const Text16* text)
{
  int32_t width = 0;
  int32_t height = 0;
  MeasureText(font, text, &width, &height, 0, false);
  return width;
}

// The pane's top sits this far below the in-view menu bar, its bottom this
// far above the instrument pane.
constexpr int32_t kPaneTopGap = 16;
constexpr int32_t kPaneBottomGap = 4;
constexpr int32_t kHeaderHeight = 24;

// The mix-controls bar and the key column have no size; the bar's elements
// lie at these offsets from its left edge and below its top.
constexpr int32_t kMixBarHeight = 0;
constexpr int32_t kKeyColumnWidth = 0;
constexpr int32_t kTransitionButtonWidth = 0;
constexpr int32_t kPlayButtonLeft = 8;
constexpr int32_t kPlayButtonRight = 50;
constexpr int32_t kMixImageLeft = 50;
constexpr int32_t kMixImageRight = 118;
constexpr int32_t kMixImageDrop = 4;
constexpr int32_t kOptionsButtonLeft = 122;
constexpr int32_t kOptionsButtonRight = 146;
constexpr int32_t kOptionsButtonDrop = 8;

LongRect Shifted(LongRect rect, int32_t dx, int32_t dy)
{
  return {rect.top + dy, rect.left + dx, rect.bottom + dy, rect.right + dx};
}

// The row template at y = 0, laid out with the rectangles.
MixesRowRects rowTemplate;

// A view without area has no size yet (the first layout comes before the
// window is shown): fitting the panes to it would lose their stored sizes.
void ClampPaneSize(const LongRect& view)
{
  if (view.right <= view.left || view.bottom <= view.top) return;
  // The minimum is applied last and wins in a narrow view: a width of 500 allows 500 / 2 - 33 =
  // 217, and the pane still gets 260.
  SidePaneWidth = std::max(kMinSidePaneWidth, std::min(SidePaneWidth, (view.right - view.left) / 2 - kMixesTabStripWidth));
  const auto limit = static_cast<int32_t>(0.75 * (view.bottom - view.top));
  MixesPaneHeight = std::max(kMinMixesPaneHeight, std::min(MixesPaneHeight, limit));
}

// Parts before the name are placed from the left edge and the rest from the right, so a resize
// stretches the names alone. With p.left 702, p.right 1002 and t 30 the Rip name spans 774 to 880
// and the duration 896 to 926.
void ComputeRowTemplate(const LongRect& p, int32_t t)
{
  MixesRowRects& r = rowTemplate;
  r.row = {0, p.left + kBodyInset, kMixesRowHeight, p.right - kScrollTrackWidth};
  r.tickBox = {2, p.left + 40, kMixesRowHeight, p.left + 68};
  r.barReferenceA = {2, p.left + 40, kMixesRowHeight, p.left + 54};
  r.barReferenceB = {2, p.left + 54, kMixesRowHeight, p.left + 68};
  r.ripName = {0, p.left + 72, kMixesRowHeight, p.right - t - 92};
  r.ripCutName = {0, p.left + 72, kMixesRowHeight, p.right - t - 76};
  r.keyColumn = {0, r.ripName.right + 8, kMixesRowHeight, r.ripName.right + 8 + kKeyColumnWidth};
  r.duration = {0, p.right - t - 76, kMixesRowHeight, p.right - 76};
  r.transitionButton = {0, r.duration.right + 8, kMixesRowHeight, r.duration.right + 8 + kTransitionButtonWidth};
  r.menuButton = {0, p.right - 60, kMixesRowHeight, p.right - 36};
  r.reorderHandle = {0, p.right - 32, kMixesRowHeight, p.right - kScrollTrackWidth};
}

void ComputeMixBar(MixesPaneRects& m)
{
  const LongRect& p = m.open;
  const int32_t top = m.list.bottom;
  m.mixBar = {top, p.left + kBodyInset, top + kMixBarHeight, p.right};
  const int32_t left = m.mixBar.left;
  m.playButton = {top, left + kPlayButtonLeft, top + kMixBarHeight, left + kPlayButtonRight};
  m.mixImage = {top + kMixImageDrop, left + kMixImageLeft, top + kMixImageDrop + kMixBarHeight, left + kMixImageRight};
  m.optionsButton = {top + kOptionsButtonDrop, left + kOptionsButtonLeft, top + kOptionsButtonDrop + kMixBarHeight,
                     left + kOptionsButtonRight};
}

// Rows before the entry's Rip row, counting the RipCut rows of expanded
// entries (also in mix play).
int32_t RowsBefore(int32_t entry)
{
  // The caller must hold RipListLock and pass an entry from 0 to Count(), since the loop does not
  // check the bound; Count() gives the total. An expanded entry with 3 RipCuts followed by a
  // collapsed one gives (1 + 3) + 1 = 5 for entry 2.
  int32_t rows = 0;
  const RipList& list = ripList();
  for (int32_t i = 0; i < entry; ++i) {
    const RipListEntry& item = list.entries[static_cast<size_t>(i)];
    rows += 1 + ((item.flags & kRipEntryRipCutsShown) != 0 ? item.RipCutCount() : 0);
  }
  return rows;
}

}  // namespace

void MixesRipListName(Text16* name)
{
  name[0] = 0;
  if (ripList().path[0] != 0) SplitPath(ripList().path, nullptr, nullptr, name, nullptr);
}

PaneTextMeasurer PaneTextWidth = MeasureTextWidth;

// The initialisers follow the member order of MixesRowRects, so a member added there needs its
// place here. The result contains no slide offset and means something only once
// ComputeMixesPaneRects has filled the template.
MixesRowRects MixesRowRectsAt(int32_t y)
{
  const MixesRowRects& r = rowTemplate;
  return {Shifted(r.row, 0, y),         Shifted(r.tickBox, 0, y),        Shifted(r.barReferenceA, 0, y),
          Shifted(r.barReferenceB, 0, y), Shifted(r.ripName, 0, y),      Shifted(r.ripCutName, 0, y),
          Shifted(r.keyColumn, 0, y),   Shifted(r.duration, 0, y),       Shifted(r.transitionButton, 0, y),
          Shifted(r.menuButton, 0, y),  Shifted(r.reorderHandle, 0, y)};
}

LongRect WidenedRipNameRect(const MixesRowRects& row, int32_t keyTextWidth)
{
  LongRect name = row.ripName;
  const int32_t keyWidth = row.keyColumn.right - row.keyColumn.left;
  name.right = keyWidth > 0 ? std::max(name.right, name.right + keyWidth - keyTextWidth)
                            : std::max(name.right, row.duration.left);
  return name;
}

void ComputeMixesPaneRects()
{
  const LongRect& r = ViewBoundsRect;
  const int32_t w = SidePaneWidth;
  ComputeInstrumentPaneRects();
  MixesPaneRects& m = MixesRects;
  const LongRect p{MenuLayout.menuBar.bottom + kPaneTopGap, r.right + 2 - w, InstrumentPaneTop() - kPaneBottomGap,
                   r.right + 2};
  m.open = p;
  // As wide as the open rectangle, moved right. With r.right 1000 and a width of 300, open spans
  // 702 to 1002 and closed 967 to 1267, so a full slide covers 265 pixels.
  m.closed = {p.top, r.right - kMixesTabStripWidth, p.bottom, r.right - kMixesTabStripWidth + w};

  Text16 name[kPathNameCapacity];
  MixesRipListName(name);
  m.durationWidth = PaneTextWidth(MainFont13Shared, u"00:00");
  const int32_t nameRight = std::min(p.left + 45 + PaneTextWidth(SecondFont13, name), p.right - 40);

  m.tabImage = {p.top, p.left + 1, p.top + 256, p.left + 65};
  m.tabStrip = {p.top, p.left, p.bottom, p.left + kMixesTabStripWidth};
  m.tab = {p.top + 6, p.left, p.top + 137, p.left + kMixesTabStripWidth};
  m.widthSplitter = {p.top, p.left + kMixesTabStripWidth, p.bottom, p.left + kBodyInset};
  m.body = {p.top, p.left + kBodyInset, p.bottom, p.right};
  m.header = {p.top, p.left + kBodyInset, p.top + kHeaderHeight, p.right};
  m.ripListName = {p.top, p.left + 45, p.top + kHeaderHeight, nameRight};
  m.ripListMenuButton = {p.top, nameRight + 8, p.top + kHeaderHeight, nameRight + 32};
  m.list = {p.top + kHeaderHeight, p.left + kBodyInset, p.bottom - kSplitterSize, p.right - kScrollTrackWidth};
  m.scrollTrack = {m.list.top, p.right - kScrollTrackWidth, m.list.bottom, p.right};
  m.footerSplitter = {p.bottom - kSplitterSize, p.left + kBodyInset, p.bottom, p.right};
  // The steps from here read rectangles set above: the bar hangs from the list's bottom, and the
  // clamp needs the list height and the scroll track.
  ComputeMixBar(m);
  ComputeRowTemplate(p, m.durationWidth);
  ClampMixesScrollOffset();
}

LongRect PaneScrollThumb(const LongRect& track, int32_t offset, int32_t content)
{
  // The formula takes the track to be as tall as the visible list. For a track of 200, a content
  // of 440 and an offset of 110 the thumb runs from 200 * 110 / 440 = 50 to 200 * 310 / 440 = 140
  // below the track's top. Content shorter than the track fills it.
  const int64_t height = int64_t{track.bottom} - track.top;
  if (height <= 0 || content <= 0) return {track.top, track.left + 2, track.top, track.right - 3};
  return {static_cast<int32_t>(track.top + height * offset / content), track.left + 2,
          static_cast<int32_t>(std::min<int64_t>(track.bottom, track.top + height * (height + offset) / content)),
          track.right - 3};
}

void LayoutMixesScrollThumb()
{
  MixesRects.thumb = PaneScrollThumb(MixesRects.scrollTrack, MixesScrollOffset, MixesContentHeight());
}

void LayoutMixesPane()
{
  ClampPaneSize(ViewBoundsRect);
  ComputeMixesPaneRects();
  for (int32_t menu = kRipListPopupMenu; menu <= kMixOptionsPopupMenu; ++menu) LayoutPopupMenu(menu);
  ClosePopupMenus();
  LayoutMixesScrollThumb();
  LayoutInstrumentPane();
}

void SetSidePaneWidth(int32_t delta)
{
  if (TryLockRipListState(kWaitForever) != 0) return;
  const LongRect& r = ViewBoundsRect;
  // Measured from the width at the press, so repeated calls with the total drag distance do not
  // add up. The right edge is fixed, so moving right narrows the pane: 300 with a delta of 30
  // becomes 270.
  SidePaneWidth = std::max(kMinSidePaneWidth, std::min(MixesDragStartWidth - delta, (r.right - r.left) / 2 - kMixesTabStripWidth));
  ComputeMixesPaneRects();
  LayoutInstrumentPane();
  ScrollMixesPane(0, true, false);
  interaction::scriptingHooks().PlaceAllScriptWindows();
  UnlockRipListState();
}

void DragSidePaneWidth(int32_t delta) { SetSidePaneWidth(delta); }

void DragInstrumentPaneSplitter(int32_t delta) { SetInstrumentPaneHeight(delta); }

bool IsPaneSlideRunning(int32_t& slideStart)
{
  if (slideStart < 0) return false;
  // The slide is over at exactly 20 elapsed. Asking also ends it, because slideStart is written
  // back through the reference.
  if (ClockElapsed(ViewClockCentiseconds(), slideStart) < kMixesSlideDuration) return true;
  slideStart = -1;
  return false;
}

int32_t PaneSlideOffset(int32_t& slideStart, bool open, int32_t openLeft, int32_t closedLeft)
{
  // open is the state the pane is heading for. With openLeft 702 and closedLeft 967, 5 hundredths
  // into closing gives 5 * 265 / 20 = 66; 5 into opening gives g = 967 - 66 = 901, a shift of 199.
  int32_t g = open ? openLeft : closedLeft;
  if (IsPaneSlideRunning(slideStart)) {
    const int32_t d = ClockElapsed(ViewClockCentiseconds(), slideStart);
    if (!open) return d * (closedLeft - openLeft) / kMixesSlideDuration;
    g = closedLeft + d * (openLeft - closedLeft) / kMixesSlideDuration;
  }
  return g - openLeft;
}

bool IsMixesPaneSliding() { return IsPaneSlideRunning(MixesPaneSlideStart); }

int32_t MixesPaneSlideOffset()
{
  return PaneSlideOffset(MixesPaneSlideStart, MixesPaneOpen, MixesRects.open.left, MixesRects.closed.left);
}

int32_t MixesListHeight() { return MixesRects.list.bottom - MixesRects.list.top; }

int32_t MixesContentHeight()
{
  RipListLockHold hold;
  return kMixesRowHeight * (RowsBefore(ripList().Count()) + 1);
}

std::optional<int32_t> ScrolledPaneOffset(const PaneScrollState& state, int32_t amount, bool relative, bool inRows)
{
  const int64_t pixels = int64_t{amount} * (inRows ? kMixesRowHeight : 1);
  int64_t offset = 0;
  if (relative) {
    offset = state.offset + pixels;
  } else {
    // A thumb drag over a list without height has nothing to move.
    if (state.visible <= 0) return std::nullopt;
    // Inverts the thumb's scale: with 200 visible of 440, a drag of 50 track pixels moves the
    // content 50 * 440 / 200 = 110. amount must be the whole distance since the press, as it is
    // added to dragBase and not to the present offset.
    offset = state.dragBase - static_cast<int64_t>(static_cast<double>(pixels) * state.content / state.visible);
  }
  // A pane laid out without height yet shows nothing: it must not let the
  // offset pass every row.
  const int32_t visible = std::max(0, state.visible);
  // The inner maximum keeps the upper bound from falling below 0 when the content fits, which
  // std::clamp does not allow; the offset is then 0.
  return static_cast<int32_t>(std::clamp<int64_t>(offset, 0, std::max(0, state.content - visible)));
}

int32_t MarginScrollDelta(int32_t rowTop, int32_t top, int32_t bottom)
{
  // For a list from 100 to 320, row tops from 122 to 276 need no scroll; 110 gives -12 and 290
  // gives 312 - 298 = 14. The top is tested first, so the upper margin wins where both do not fit.
  if (rowTop < top + kMixesRowHeight) return rowTop - (top + kMixesRowHeight);
  if (rowTop + kMixesRowHeight > bottom - kMixesRowHeight) return rowTop + kMixesRowHeight - (bottom - kMixesRowHeight);
  return 0;
}

void ScrollMixesPane(int32_t amount, bool relative, bool inRows)
{
  const std::optional<int32_t> offset =
      ScrolledPaneOffset({MixesScrollOffset, MixesScrollDragBase, MixesContentHeight(), MixesListHeight()}, amount,
                         relative, inRows);
  if (!offset) return;
  MixesScrollOffset = *offset;
  MixesLastScrollMs = ViewClockMilliseconds();
  LayoutMixesScrollThumb();
}

void ScrollMixesPaneToTop() { ScrollMixesPane(-MixesScrollOffset, true, false); }

void ClampMixesScrollOffset()
{
  MixesScrollOffset = ScrolledPaneOffset({MixesScrollOffset, MixesScrollDragBase, MixesContentHeight(), MixesListHeight()},
                                         0, true, false)
                          .value_or(MixesScrollOffset);
  LayoutMixesScrollThumb();
}

void ScrollMixesPaneToEntry(int32_t entry, int32_t ripCut)
{
  // Before the pane has a list to show rows in, no row can be brought into
  // it: the next layout keeps the offset within the rows.
  if (MixesListHeight() <= 0) return;
  int32_t rowTop = 0;
  {
    RipListLockHold hold;
    const int32_t index = ResolveRipListIndex(entry);
    if (index < 0) {
      // RipListLock is held here and MixesContentHeight takes it again further down, so the lock
      // has to nest on one thread.
      ScrollMixesPaneToTop();
      return;
    }
    const RipListEntry& item = ripList().entries[static_cast<size_t>(index)];
    if (ripCut == -1) ripCut = item.currentRipCut;
    // A RipCut of a collapsed entry, or a number outside 1 .. RipCutCount(), falls back to the Rip
    // row. RipCuts count from 1 here, so RipCut 2 lies two rows below the Rip row.
    const bool ripCutShown = (item.flags & kRipEntryRipCutsShown) != 0 && ripCut > 0 && ripCut <= item.RipCutCount();
    const int32_t row = RowsBefore(index) + (ripCutShown ? ripCut : 0);
    rowTop = MixesRects.list.top - MixesScrollOffset + row * kMixesRowHeight;
  }
  const int32_t delta = MarginScrollDelta(rowTop, MixesRects.list.top, MixesRects.list.bottom);
  if (delta != 0) ScrollMixesPane(delta, true, false);
}

bool IsMixPlay() { return IsTimelineActive() && !IsBarGridMode(); }
