/*
 * Runs the instrument pane at the right edge of the view, which lists the current Rip's
 * instruments first and the catalogue's after them. Layout turns the view's bounds into
 * InstrumentRects and a row template at y = 0, which is shifted to each row's place. Rectangles
 * are kept for the open pane, so pointer positions have the slide offset taken off first. A
 * pointer movement fills InstrumentPointer, which must be cleared beforehand; the press acts on
 * that record and may start a mouse tool. Reorder and height drags then measure from values noted
 * at the press.
 */
#include "panes/instrument_pane.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "audio/instrument_levels.h"
#include "audio/playback_commands.h"
#include "document/document_lock_hold.h"
#include "document/interaction_hooks.h"
#include "document/rip_list.h"
#include "document/track_store.h"
#include "document/undo_store.h"
#include "editing/pane_drags.h"
#include "interaction/popup_menus.h"
#include "interaction/scripting_hooks.h"
#include "interaction/view_menu_layout.h"
#include "notes/instrument_commands.h"
#include "notes/instrument_models.h"
#include "notes/track_instruments.h"
#include "panes/mixes_pane_layout.h"
#include "panes/mixes_pane_pointer.h"
#include "panes/pane_settings.h"
#include "platform/alerts.h"
#include "platform/input.h"
#include "platform/key_state.h"
#include "platform/view_state.h"
#include "view/note_image_cache.h"
#include "view/texture_fonts.h"
#include "view/view_clock.h"

InstrumentPaneRects InstrumentRects;
InstrumentPointerRecord InstrumentPointer;
int32_t InstrumentPaneSlideStart = -1;
// How many pixels the content is scrolled up. InstrumentRowTop subtracts it and HitRows adds it
// back, so the two formulas must change together.
int32_t InstrumentScrollOffset = 0;
int32_t InstrumentScrollDragBase = 0;
int32_t InstrumentLastScrollMs = 0;
// Whole level from -60 to 60 at the last pointer position on the slider. The hover test writes it
// before any press, and PressSlider applies it.
int32_t InstrumentLevel = 0;
int32_t InstrumentHoverStartMs = 0;
// This one follows the dragged entry as it moves, while InstrumentReorderStartRow stays at the row
// of the press; both are -1 before any reorder.
int32_t InstrumentReorderRow = -1;
int32_t InstrumentReorderStartRow = -1;
int32_t InstrumentMenuRowY = 0;

namespace {

// The view's bottom strip, the gap the pane keeps above it and the room the
// mixes pane keeps above the pane.
constexpr int32_t kBottomStripHeight = 32;
constexpr int32_t kBottomGap = 12;
constexpr int32_t kMixesPaneRoom = 181;
constexpr int32_t kMixesPaneGap = 4;
// The slider takes the pointer this far beyond its ends; the knob within
// this distance of its x.
constexpr int32_t kSliderReach = 6;
constexpr int32_t kKnobReach = 5;
constexpr int32_t kLevelRange = 60;
// The instrument menu opens this far below the pointed row's top.
constexpr int32_t kRowMenuDrop = kInstrumentRowHeight + 8;

constexpr int32_t kDragTopSplitter = 17;
constexpr int32_t kDragWidthSplitter = 18;
// The drag modes of the pane's tools: slider, thumb, reorder, height, width.
constexpr int32_t kTrackedDragModes[] = {13, 21, 22, 23, 24};

constexpr char16_t kDeleteQuestion[] = u"Delete the instrument \"%s\" from the catalogue?";

// The row template at y = 0, laid out with the rectangles.
InstrumentRowRects rowTemplate;

// The instrument the previous movement pointed.
int32_t lastPointedInstrument = -1;

LongRect Shifted(LongRect rect, int32_t dx, int32_t dy)
{
  return {rect.top + dy, rect.left + dx, rect.bottom + dy, rect.right + dx};
}

int32_t WidestModelName()
{
  int32_t widest = 0;
  for (uint32_t row = 0; row < static_cast<uint32_t>(kCatalogueSlots); ++row) {
    const InstrumentModel* model = InstrumentModelRow(row);
    if (model != nullptr && model->name != nullptr) widest = std::max(widest, PaneTextWidth(SecondFont13, model->name.get()));
  }
  return widest;
}

void ComputeRowTemplate(const LongRect& i, int32_t widestName)
{
  const int32_t w = i.right - i.left;
  // The 178 is the 104 before the name, the gap of 4 and the 70 right of the slider; the name gets
  // at most half of what remains. In a pane 400 wide that is 111: the name ends at 215, and the
  // slider runs from 219 to 330, 111 wide as well. A narrower name leaves the slider more.
  const int32_t nameRight = i.left + 104 + std::min(widestName, (w - 178) / 2);
  InstrumentRowRects& r = rowTemplate;
  r.row = {0, i.left + kBodyInset, kInstrumentRowHeight, i.right - kScrollTrackWidth};
  r.muteButton = {2, i.left + 45, kInstrumentRowHeight, i.left + 72};
  r.lockButton = {2, i.left + 72, kInstrumentRowHeight, i.left + 100};
  r.name = {0, i.left + 104, kInstrumentRowHeight, nameRight};
  r.slider = {0, nameRight + 4, kInstrumentRowHeight, i.right - 70};
  r.menuButton = {0, i.right - 60, kInstrumentRowHeight, i.right - 36};
  r.reorderHandle = {0, i.right - 32, kInstrumentRowHeight, i.right - kScrollTrackWidth};
}

void LayoutInstrumentScrollThumb()
{
  InstrumentRects.thumb = PaneScrollThumb(InstrumentRects.scrollTrack, InstrumentScrollOffset, InstrumentContentHeight());
}

bool HasCurrentLoadedEntry()
{
  RipListLockHold hold;
  const RipListEntry* entry = RipListEntryAt(ripList().current);
  return ripList().current >= 0 && entry != nullptr && entry->IsLoaded();
}

// No playback runs, or only the selection plays.
bool IsPlaybackFree()
{
  bool selectionOnly = false;
  return !instrumentPaneCalls().IsPlaybackActive(&selectionOnly) || selectionOnly;
}

// --- Hover test ----------------------------------------------------------------

int32_t ScrollPartAt(int32_t y)
{
  if (y < InstrumentRects.thumb.top) return kInstrumentScrollAboveThumb;
  return y < InstrumentRects.thumb.bottom ? kInstrumentScrollThumb : kInstrumentScrollBelowThumb;
}

void HitCatalogueRow(const InstrumentRowRects& row, int32_t id, int32_t x, int32_t y, bool free)
{
  if (!free) return;
  InstrumentPointerRecord& p = InstrumentPointer;
  // Lock button and name act as one target here. PressRow handles the name first and returns, so
  // the instrument is added once, not twice.
  if (PointInRect(row.lockButton, x, y) || PointInRect(row.name, x, y)) {
    p.name = true;
    p.lockButton = true;
  } else if (IsUserInstrument(id) && PointInRect(row.menuButton, x, y)) {
    p.menuButton = true;
  }
}

// x in the coordinates of the open pane.
void HitSlider(int32_t rowIndex, int32_t x)
{
  InstrumentPointer.slider = true;
  InstrumentPointer.knobGrabbed = std::abs(x - LevelToX(rowIndex)) <= kKnobReach;
  // DragInstrumentLevelSlider takes view coordinates and subtracts the slide offset itself, so it
  // is added back here. With apply false it just stores the level for a coming press.
  DragInstrumentLevelSlider(x + InstrumentPaneSlideOffset(), false);
}

void HitRipRow(const InstrumentRowRects& row, int32_t rowIndex, int32_t id, int32_t x, int32_t y, bool free)
{
  InstrumentPointerRecord& p = InstrumentPointer;
  const auto instrument = static_cast<uint16_t>(id);
  // The widened slider starts at nameRight + 4 - 6, two pixels inside the name column; being
  // tested before the name, it takes those two. On a locked instrument the slider is passed over
  // and the name can have them. On the right it ends 64 from the pane's edge, still clear of the
  // menu button at 60.
  LongRect slider = row.slider;
  slider.left -= kSliderReach;
  slider.right += kSliderReach;
  // Muting, the slider and the reorder handle stay available while the whole track plays; the lock
  // button, menu and name need free playback.
  if (PointInRect(row.muteButton, x, y)) {
    p.muteButton = true;
  } else if (free && !IsTrackInstrumentMuted(instrument, -1) && PointInRect(row.lockButton, x, y)) {
    p.lockButton = true;
  } else if (!IsTrackInstrumentLocked(instrument, -1) && PointInRect(slider, x, y)) {
    HitSlider(rowIndex, x);
  } else if (free) {
    if (PointInRect(row.menuButton, x, y)) {
      p.menuButton = true;
      InstrumentMenuRowY = row.row.top;
    } else {
      p.name = PointInRect(row.name, x, y);
      p.reorderHandle = !p.name && PointInRect(row.reorderHandle, x, y);
    }
  } else {
    p.reorderHandle = PointInRect(row.reorderHandle, x, y);
  }
}

// x, y in the coordinates of the open pane.
void HitRows(int32_t x, int32_t y)
{
  const int32_t lead = y + InstrumentScrollOffset - InstrumentRects.open.top;
  // Needed before the division, which truncates towards zero: a point just above the first row
  // would otherwise count as row 0.
  if (lead < kInstrumentRowLead) return;
  const int32_t rowIndex = (lead - kInstrumentRowLead) / kInstrumentRowHeight;
  InstrumentPointer.row = rowIndex;
  const int32_t id = RowInstrument(rowIndex);
  if (id < 0) return;
  InstrumentPointer.instrument = id;
  const InstrumentRowRects row = InstrumentRowRectsAt(InstrumentRowTop(rowIndex));
  const bool free = IsPlaybackFree();
  if (IsRipInstrumentRow(rowIndex)) {
    HitRipRow(row, rowIndex, id, x, y, free);
  } else {
    HitCatalogueRow(row, id, x, y, free);
  }
}

bool HitTest(int32_t x, int32_t y, bool busy)
{
  const InstrumentPaneRects& m = InstrumentRects;
  const int32_t px = x - InstrumentPaneSlideOffset();
  LongRect pane = m.open;
  // While the mixes pane is open the splitter sticks out 4 pixels above the pane, and the pointer
  // must be taken there too.
  pane.top = m.topSplitter.top;
  if (!PointInRect(pane, px, y)) return false;
  InstrumentPointerRecord& p = InstrumentPointer;
  p.overPane = true;
  // Beside the tab the strip does not belong to the pane: the point is not taken and overPane is
  // withdrawn.
  if (px < m.open.left + kMixesTabStripWidth) {
    p.tab = PointInRect(m.tab, px, y);
    p.overPane = p.tab;
    return p.tab;
  }
  // Tested before the splitters, because the top splitter runs on across the scroll track to the
  // pane's right edge.
  if (PointInRect(m.scrollTrack, px, y)) {
    p.scrollPart = ScrollPartAt(y);
    return true;
  }
  p.topSplitter = PointInRect(m.topSplitter, px, y);
  p.widthSplitter = !p.topSplitter && PointInRect(m.widthSplitter, px, y);
  // While busy, or without a loaded current entry, the pane still takes the pointer but no row is
  // looked up, so its instruments cannot be pressed.
  if (p.topSplitter || p.widthSplitter || busy || !HasCurrentLoadedEntry()) return true;
  HitRows(px, y);
  return true;
}

// --- Press -----------------------------------------------------------------------

void AddToRip(int32_t id)
{
  if (id == kAddInstrumentRow) {
    instrumentPaneCalls().NewInstrument();
  } else {
    AddTrackInstrument(static_cast<uint16_t>(id), true, -1, -1);
  }
}

// A catalogue instrument is not part of any undo step: its deletion is
// asked first.
void AskAndDeleteCatalogueInstrument(int32_t id)
{
  std::u16string text = kDeleteQuestion;
  const Text16* name = CatalogueInstrumentName(static_cast<uint32_t>(id));
  text.replace(text.find(u"%s"), 2, name != nullptr ? name : u"");
  if (RunAlert(text.c_str(), nullptr, kAlertButtonsYesNo | kAlertIconQuestion) != kAlertResultYes) return;
  DeleteCatalogueInstrument(static_cast<uint32_t>(id));
}

void ToggleMute(uint16_t instrument)
{
  if (IsTrackInstrumentMuted(instrument, -1)) {
    UnmuteTrackInstrument(instrument, false);
  } else {
    MuteTrackInstrument(instrument, false);
  }
  instrumentPaneCalls().ClearNoteImageCache(-1);
}

void ToggleLock(uint16_t instrument)
{
  if (IsInstrumentLockedItself(instrument)) {
    UnlockTrackInstrument(instrument, false);
  } else {
    LockTrackInstrument(instrument, false);
  }
}

// The exact opposite of IsPlaybackFree: a change to either condition must be made in both.
bool WholeTrackPlays()
{
  bool selectionOnly = false;
  return instrumentPaneCalls().IsPlaybackActive(&selectionOnly) && !selectionOnly;
}

// One row less than fits, so that a row stays in sight across the jump: with room for 10 whole
// rows a page moves 9. At least one row, however low the pane.
int32_t PageRows() { return std::max(1, InstrumentPaneVisibleHeight() / kInstrumentRowHeight - 1); }

// Answers true when the press started a drag.
bool PressControls(const InstrumentPointerRecord& p)
{
  if (p.topSplitter) {
    // The height as shown, not the wished one in InstrumentPaneHeight: where the view limits the
    // pane, the drag would otherwise begin with a jump. Noted before the tool starts, since
    // SetInstrumentPaneHeight adds its delta to it.
    MixesDragStartInstrumentHeight = InstrumentPaneVisibleHeight();
    instrumentPaneCalls().StartMouseTool(kInstrumentTopSplitterTool);
    return true;
  }
  if (p.widthSplitter) {
    // Both panes are as wide as the side pane: SetSidePaneWidth works from
    // the mixes pane's width.
    MixesDragStartWidth = MixesRects.open.right - MixesRects.open.left;
    instrumentPaneCalls().StartMouseTool(kInstrumentWidthSplitterTool);
    return true;
  }
  if (p.scrollPart == kInstrumentScrollThumb) {
    InstrumentScrollDragBase = InstrumentScrollOffset;
    instrumentPaneCalls().StartMouseTool(kInstrumentThumbTool);
    return true;
  }
  if (p.scrollPart == kInstrumentScrollBelowThumb) ScrollInstrumentPane(PageRows(), true, true);
  if (p.scrollPart == kInstrumentScrollAboveThumb) ScrollInstrumentPane(-PageRows(), true, true);
  return false;
}

void PressSlider(uint16_t instrument)
{
  // Stored before the first change, so that undoing restores the level from before the press;
  // without a step the instrument is left alone. DragInstrumentLevelSlider requests no step of its
  // own, so this one has to serve for the whole drag.
  if (!instrumentPaneCalls().StoreUndoStep()) return;
  const bool remove = !WholeTrackPlays() && IsKeyDown(kKeyControl);
  WVApplyInstrument(instrument, false, remove, static_cast<float>(InstrumentLevel));
  instrumentPaneCalls().StartMouseTool(kLevelSliderTool);
  WVSetTrackSaved(0, -1);
}

void PressReorderHandle(int32_t row)
{
  if (!instrumentPaneCalls().StoreUndoStep()) return;
  InstrumentReorderRow = row;
  InstrumentReorderStartRow = row;
  instrumentPaneCalls().StartMouseTool(kInstrumentReorderTool);
  WVSetTrackSaved(0, -1);
}

void PressMenuButton(int32_t id, bool inRip)
{
  if (!inRip && IsUserInstrument(id)) {
    AskAndDeleteCatalogueInstrument(id);
    return;
  }
  // The template holds open-pane coordinates while the menu opens in view coordinates, hence the
  // offset. The y comes from the hover test, which noted the row's top.
  const int32_t x = rowTemplate.menuButton.right + InstrumentPaneSlideOffset();
  instrumentPaneCalls().OpenPopupMenu(kInstrumentLayerPopupMenu, x, InstrumentMenuRowY + kRowMenuDrop, id, -1);
}

// Answers true when the press started a drag.
bool PressRow(const InstrumentPointerRecord& p)
{
  const int32_t id = p.instrument;
  if (id < 0) return false;
  const bool inRip = IsRipInstrumentRow(p.row);
  const auto instrument = static_cast<uint16_t>(id);
  if (p.name) {
    if (!IsPlaybackFree()) return false;
    if (inRip) {
      instrumentPaneCalls().AssignInstrumentToSelection(instrument, -1);
    } else {
      AddToRip(id);
    }
    return false;
  }
  if (p.slider) {
    PressSlider(instrument);
    return true;
  }
  if (p.muteButton && inRip) ToggleMute(instrument);
  if (p.lockButton) {
    if (inRip) {
      ToggleLock(instrument);
    } else {
      AddToRip(id);
    }
  }
  if (p.menuButton) PressMenuButton(id, inRip);
  if (p.reorderHandle) {
    PressReorderHandle(p.row);
    return true;
  }
  return false;
}

void ScrollToTop() { ScrollInstrumentPane(-InstrumentScrollOffset, true, false); }

TrackInstrumentEntry* RipInstrumentEntries()
{
  TrackRecord* rip = TrackAt(-1);
  return rip != nullptr ? rip->instruments.get() : nullptr;
}

}  // namespace

InstrumentPaneCalls& instrumentPaneCalls()
{
  // Filled by position: the order must follow the fields of InstrumentPaneCalls. The table is
  // returned by reference, so an entry can be replaced and later calls from this pane go through
  // the replacement.
  static InstrumentPaneCalls calls{
      StartMouseTool,
      OpenPopupMenu,
      [](bool* selectionOnly) { return IsWavePlaybackActive(true, nullptr, selectionOnly); },
      NewInstrument,
      WVAssignInstrumentToSelection,
      ClearNoteImageCache,
      [] { return StoreEditUndoStep(nullptr, -1, false); },
  };
  return calls;
}

// --- Layout ------------------------------------------------------------------------

InstrumentRowRects InstrumentRowRectsAt(int32_t y)
{
  const InstrumentRowRects& r = rowTemplate;
  return {Shifted(r.row, 0, y),        Shifted(r.muteButton, 0, y), Shifted(r.lockButton, 0, y),
          Shifted(r.name, 0, y),       Shifted(r.slider, 0, y),     Shifted(r.menuButton, 0, y),
          Shifted(r.reorderHandle, 0, y)};
}

int32_t InstrumentRowTop(int32_t row)
{
  return InstrumentRects.open.top + kInstrumentRowLead - InstrumentScrollOffset + kInstrumentRowHeight * row;
}

int32_t InstrumentPaneVisibleHeight()
{
  // With the view's bottom at 1000 and the menu bar ending at 30 the limit is 1000 - 30 - 32 - 181
  // = 757, so a wished 900 shows as 757. The minimum wins over the limit in a low view.
  // InstrumentPaneHeight itself is not changed, so the wished height returns when there is room.
  const int32_t limit = ViewBoundsRect.bottom - MenuLayout.menuBar.bottom - kBottomStripHeight - kMixesPaneRoom;
  return std::max(kMinInstrumentPaneHeight, std::min(InstrumentPaneHeight, limit));
}

void ComputeInstrumentPaneRects()
{
  const LongRect& r = ViewBoundsRect;
  const int32_t w = std::max(SidePaneWidth, kMinInstrumentPaneWidth);
  const int32_t bottom = r.bottom - kBottomStripHeight - kBottomGap;
  const LongRect i{bottom - InstrumentPaneVisibleHeight(), r.right + 2 - w, bottom, r.right + 2};
  InstrumentPaneRects& m = InstrumentRects;
  m.open = i;
  m.closed = {i.top, r.right - kMixesTabStripWidth, i.bottom, r.right - kMixesTabStripWidth + w};
  m.tabImage = {i.top, i.left + 1, i.top + 256, i.left + 65};
  m.tab = {i.top + 6, i.left, i.top + 137, i.left + kMixesTabStripWidth};
  m.widthSplitter = {i.top, i.left + kMixesTabStripWidth, i.bottom, i.left + kBodyInset};
  m.body = {i.top, i.left + kBodyInset, i.bottom, i.right};
  // The mixes pane ends kMixesPaneGap above this pane; while it is open the
  // gap belongs to the splitter between them.
  m.topSplitter = {MixesPaneOpen ? i.top - kMixesPaneGap : i.top, i.left + kBodyInset, i.top + kSplitterSize, i.right};
  m.scrollTrack = {i.top, i.right - kScrollTrackWidth, i.bottom, i.right};
  m.widestName = WidestModelName();
  ComputeRowTemplate(i, m.widestName);
}

void LayoutInstrumentPane()
{
  // The rectangles come first and the thumb last, because it is computed from the new scroll
  // track. Menus are closed because a row's menu was opened at a place taken from the earlier
  // template.
  ComputeInstrumentPaneRects();
  LayoutPopupMenu(kInstrumentLayerPopupMenu);
  ClosePopupMenus();
  LayoutInstrumentScrollThumb();
}

int32_t InstrumentPaneTop() { return InstrumentRects.open.top; }

void SetInstrumentPaneHeight(int32_t delta)
{
  if (TryLockRipListState(kWaitForever) != 0) return;
  const int32_t limit = ViewBoundsRect.bottom - MenuLayout.menuBar.bottom - kBottomStripHeight - kMixesPaneRoom;
  // delta counts from the height at the press, not from the last step: from 300, a delta of 50
  // gives 350 and a later one of 20 gives 320, within the bounds.
  InstrumentPaneHeight = std::max(kMinInstrumentPaneHeight, std::min(limit, MixesDragStartInstrumentHeight + delta));
  LayoutInstrumentPane();
  ScrollInstrumentPane(0, true, false);
  // Follows this pane's own layout, since the mixes pane ends just above this one; its stored
  // height is then read back from the new rectangle.
  ComputeMixesPaneRects();
  MixesPaneHeight = MixesRects.open.bottom - MixesRects.open.top;
  ScrollMixesPane(0, true, false);
  UnlockRipListState();
}

bool IsInstrumentPaneSliding() { return IsPaneSlideRunning(InstrumentPaneSlideStart); }

int32_t InstrumentPaneSlideOffset()
{
  return PaneSlideOffset(InstrumentPaneSlideStart, InstrumentPaneOpen, InstrumentRects.open.left,
                         InstrumentRects.closed.left);
}

void ToggleInstrumentPane()
{
  InstrumentPaneSlideStart = ViewClockCentiseconds();
  InstrumentPaneOpen = !InstrumentPaneOpen;
  interaction::scriptingHooks().PlaceAllScriptWindows();
}

bool InstrumentPaneEdge(int32_t* left)
{
  const bool shown = InstrumentPaneOpen || IsInstrumentPaneSliding();
  if (left != nullptr) *left = InstrumentRects.open.left + InstrumentPaneSlideOffset();
  return shown;
}

// --- Scrolling -----------------------------------------------------------------

int32_t InstrumentContentHeight() { return kInstrumentRowHeight * InstrumentRowCount() + 24; }

void ScrollInstrumentPane(int32_t amount, bool relative, bool inRows)
{
  const LongRect& i = InstrumentRects.open;
  const std::optional<int32_t> offset = ScrolledPaneOffset(
      {InstrumentScrollOffset, InstrumentScrollDragBase, InstrumentContentHeight(), i.bottom - i.top}, amount,
      relative, inRows);
  if (!offset) return;
  InstrumentScrollOffset = *offset;
  InstrumentLastScrollMs = ViewClockMilliseconds();
  LayoutInstrumentScrollThumb();
}

void ScrollInstrumentPaneToRow(int32_t row)
{
  if (row == -1) row = InstrumentPointer.row;
  if (!IsRipInstrumentRow(row)) {
    ScrollToTop();
    return;
  }
  const LongRect& i = InstrumentRects.open;
  const int32_t delta = MarginScrollDelta(i.top + row * kInstrumentRowHeight - InstrumentScrollOffset, i.top, i.bottom);
  if (delta != 0) ScrollInstrumentPane(delta, true, false);
}

void ScrollInstrumentPaneToInstrument(int32_t instrument)
{
  const int32_t row = RowOfInstrument(instrument);
  if (row < 0) {
    ScrollToTop();
  } else {
    ScrollInstrumentPaneToRow(row);
  }
}

bool IsInstrumentLockedItself(uint16_t instrument)
{
  const TrackInstrumentEntry* entry = FindTrackInstrument(instrument, -1);
  return entry != nullptr && (entry->state & (InstrumentLocked | InstrumentLockedByOthers)) != 0;
}

// --- Pointer and press -------------------------------------------------------------

void ResetInstrumentPaneMouse() { InstrumentPointer = {}; }

// The hover test, run by every pointer movement.
bool InstrumentPaneMouseDown(int32_t x, int32_t y, bool busy)
{
  const bool taken = HitTest(x, y, busy);
  const int32_t id = InstrumentPointer.instrument;
  // The time is renewed only when the pointed instrument changes, so moving along one slider does
  // not restart it. The old id must be compared before it is overwritten.
  if (id != lastPointedInstrument) InstrumentHoverStartMs = InstrumentPointer.slider ? ViewClockMilliseconds() : 0;
  lastPointedInstrument = id;
  return taken;
}

// The press, on what the last hover test recorded.
bool InstrumentPaneMouseUp()
{
  // A copy: the calls below may run the hover pass again.
  const InstrumentPointerRecord p = InstrumentPointer;
  if (p.tab && !IsInstrumentPaneSliding()) ToggleInstrumentPane();
  // Comes after the tab, which works even with a menu open; any other press is then left untaken.
  if (IsPopupMenuOpen()) return false;
  if (PressControls(p) || PressRow(p)) return true;
  // A press that started no drag ends the tracking here, so that moving on
  // does not turn it into a drag of the note view.
  CancelMouseTracking();
  return true;
}

bool IsInstrumentPaneButtonHovered() { return false; }

bool IsPointerOverInstrumentSplitter(int32_t dragMode)
{
  if (dragMode == kDragTopSplitter) return InstrumentPointer.topSplitter;
  return dragMode == kDragWidthSplitter && InstrumentPointer.widthSplitter;
}

bool IsInstrumentPaneTracking()
{
  const int32_t mode = document::interactionHooks().DragMode();
  return std::find(std::begin(kTrackedDragModes), std::end(kTrackedDragModes), mode) != std::end(kTrackedDragModes);
}

// --- Slider and reorder ---------------------------------------------------------------

int32_t DragInstrumentLevelSlider(int32_t x, bool apply)
{
  const LongRect& slider = rowTemplate.slider;
  const int32_t px = x - InstrumentPaneSlideOffset();
  const int32_t d = slider.right - slider.left;
  // Rounds the middle up for an odd width. Within one pixel of it the level is exactly 0. On a
  // slider 120 wide starting at 1000, x from 1059 to 1061 gives 0, 1090 gives 90 / 120 * 120 - 60
  // = 30, and anything beyond 1120 gives 60. A slider without width gives 0.
  const int32_t centre = slider.left + (d & 1) + d / 2;
  int32_t level = 0;
  if ((px < centre - 1 || px > centre + 1) && d > 0) {
    const double along = std::min(std::max(px - slider.left, 0), d);
    level = static_cast<int32_t>(std::clamp(along / d * 120.0 - kLevelRange, -60.0, 60.0));
  }
  InstrumentLevel = level;
  if (apply && InstrumentPointer.instrument >= 0) {
    WVApplyInstrument(static_cast<uint16_t>(InstrumentPointer.instrument), false, false, static_cast<float>(level));
  }
  return level;
}

int32_t LevelToX(int32_t row)
{
  const LongRect& slider = rowTemplate.slider;
  const int32_t d = slider.right - slider.left;
  const int32_t id = RowInstrument(row);
  const TrackInstrumentEntry* entry = id >= 0 ? FindTrackInstrument(static_cast<uint16_t>(id), -1) : nullptr;
  // mark holds the level in 128ths: 1280 is level 10, which on a slider 120 wide starting at 1000
  // lies at x = 1070. An instrument without an entry sits in the middle, at level 0. The 0.5 added
  // below rounds to the nearest pixel.
  const double level = std::clamp((entry != nullptr ? entry->mark : 0) / 128.0, -60.0, 60.0);
  return static_cast<int32_t>(d * (level + kLevelRange) / 120.0 + slider.left + 0.5);
}

void MoveInstrumentRow(int32_t dy, int32_t target, int32_t source, bool scroll)
{
  if (TryLockRipListState(kWaitForever) != 0) return;
  {
    // The note view, the renderers and the undo store read the list under
    // the DocumentLock.
    DocumentLockHold hold;
    const int32_t n = RipInstrumentCount();
    TrackInstrumentEntry* entries = RipInstrumentEntries();
    // A target of -1 means a drag step: dy counts upwards from the press, so from row 5 a dy of
    // two row heights gives row 3, and less than a full row height gives row 5 again. With a
    // target but no source, the pointed row is moved.
    if (target == -1) {
      source = InstrumentReorderRow;
      target = InstrumentReorderStartRow - dy / kInstrumentRowHeight;
    } else if (source == -1) {
      source = InstrumentPointer.row;
    }
    if (n > 0 && entries != nullptr && source >= 0 && source < n) {
      target = std::clamp(target, 0, n - 1);
      // Rotating shifts the rows in between by one and keeps their order: A B C D with source 0
      // and target 2 becomes B C A D, with source 3 and target 1 it becomes A D B C. Equal rows
      // change nothing.
      if (source < target) {
        std::rotate(entries + source, entries + source + 1, entries + target + 1);
      } else {
        std::rotate(entries + target, entries + source, entries + source + 1);
      }
      // The records follow the move: the next drag step takes its source from
      // InstrumentReorderRow, which must name the row where the entry now stands.
      InstrumentPointer.row = PositionAfterMove(InstrumentPointer.row, source, target);
      InstrumentReorderRow = target;
      InstrumentPointer.instrument = RowInstrument(target);
    } else {
      target = -1;
    }
  }
  if (scroll && target >= 0) ScrollInstrumentPaneToRow(target);
  UnlockRipListState();
}
