/*
 * Finds what the pointer is over in the pane and turns presses into selections, menus, scrolls and
 * drags. MixesPaneMouseDown runs the hit test alone and writes its findings to MixesPointer;
 * MixesPaneMouseUp later acts on that record without testing positions again. The hit test leaves
 * flags it does not reach as they were, so ResetMixesPaneMouse has to clear the record before a
 * new pass. Drags store their start values in globals and hand over to a mouse tool through
 * mixesPaneCalls. When entries are removed or moved, the remembered indexes are shifted to follow
 * them.
 */
#include "panes/mixes_pane_pointer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "audio/engine_activity.h"
#include "audio/playback_commands.h"
#include "document/bar_grid.h"
#include "document/interaction_hooks.h"
#include "document/loop_markers.h"
#include "document/rip_list.h"
#include "document/rip_list_commands.h"
#include "document/rip_list_file.h"
#include "document/rip_saving.h"
#include "document/ripper_queue.h"
#include "editing/pane_drags.h"
#include "interaction/popup_menu_commands.h"
#include "interaction/popup_menus.h"
#include "interaction/scripting_hooks.h"
#include "panes/mix_timeline.h"
#include "panes/mixes_pane_layout.h"
#include "panes/pane_settings.h"
#include "panes/play_order.h"
#include "panes/riplist_naming.h"
#include "panes/riplist_selection.h"
#include "platform/alerts.h"
#include "platform/engine_locks.h"
#include "platform/file_ops.h"
#include "platform/input.h"
#include "platform/key_state.h"
#include "platform/locks.h"
#include "view/frame_pacing.h"
#include "view/view_clock.h"

MixesPointerRecord MixesPointer;
int32_t MixesBoxHoverStartMs = 0;
int32_t MixesDragStartListHeight = 0;
int32_t MixesDragStartInstrumentHeight = 0;
int32_t MixesReorderEntry = -1;
// The top of the row whose menu button was last pointed, without the slide offset, which concerns
// x alone. The press places the menu from it.
int32_t MixesMenuRowY = 0;
// The fixed end of a Shift range as an entry index; -1 makes the next press choose a new one.
int32_t MixesSelectionAnchor = -1;

namespace {

// Whether the previous movement pointed a tick box.
bool boxWasPointed = false;

// The Rip and RipCut menus open this far below the pointed row.
constexpr int32_t kRowMenuDrop = kMixesRowHeight + 8;
// The RipList and mix options menus open this far below their buttons.
constexpr int32_t kButtonMenuDrop = 8;

// The mix options menu's check items.
constexpr int32_t kRepeatItem = 0;
constexpr int32_t kShuffleItem = 1;
constexpr int32_t kAdjustPitchesItem = 2;

constexpr int32_t kDragFooterSplitter = 17;
constexpr int32_t kDragWidthSplitter = 18;

bool IsRowInsideList(int32_t top)
{
  const LongRect& list = MixesRects.list;
  // Rows cut by either edge are refused: with a list from 100 to 320 a top of 298 passes and 299
  // does not.
  return top >= list.top && top + kMixesRowHeight <= list.bottom;
}

bool HasRipCutRows(const RipListEntry& entry)
{
  return (entry.flags & kRipEntryRipCutsShown) != 0 && entry.RipCutCount() > 0;
}

bool AnyRowPart(const MixesPointerRecord& record)
{
  return std::find(record.rowParts.begin(), record.rowParts.end(), true) != record.rowParts.end();
}

// --- Hover test ----------------------------------------------------------------

void HitRipCutRow(int32_t entry, int32_t ripCut, int32_t top, int32_t x, int32_t y)
{
  MixesPointerRecord& p = MixesPointer;
  p.entry = entry;
  // Counts from 0 here; PressRipCutRow adds 1 for the selection, where 0 means the whole Rip.
  p.ripCut = ripCut;
  const MixesRowRects row = MixesRowRectsAt(top);
  if (!IsBarGridMode() && PointInRect(row.tickBox, x, y)) {
    p.rowParts[kRowTickBox] = true;
  } else if (PointInRect(row.ripCutName, x, y)) {
    p.ripCutName = true;
  } else if (PointInRect(row.duration, x, y)) {
    p.ripCutDuration = true;
  } else if (entry == ripList().current && PointInRect(row.menuButton, x, y)) {
    // The menu button answers on any RipCut row of the current entry, whichever RipCut is shown,
    // so the press may have to select first.
    p.ripCutMenuButton = true;
    MixesMenuRowY = top;
  }
}

// The parts left of the name: the tick box or the bar references of a
// ripped Rip, the cancel button of a queued one.
void HitRowStart(const MixesRowRects& row, bool ripped, int32_t x, int32_t y)
{
  std::array<bool, kRowPartCount>& parts = MixesPointer.rowParts;
  if (!ripped) {
    parts[kRowCancelRip] = PointInRect(row.tickBox, x, y);
  } else if (!IsBarGridMode()) {
    parts[kRowTickBox] = PointInRect(row.tickBox, x, y);
  } else {
    parts[kRowBarReferenceA] = PointInRect(row.barReferenceA, x, y);
    parts[kRowBarReferenceB] = PointInRect(row.barReferenceB, x, y);
  }
}

void HitRipRow(int32_t index, int32_t top, int32_t x, int32_t y, bool mixPlay)
{
  MixesPointerRecord& p = MixesPointer;
  std::array<bool, kRowPartCount>& parts = p.rowParts;
  const RipListEntry& entry = ripList().entries[static_cast<size_t>(index)];
  // Recorded before any part is tested, so a press beside all the parts still has a row to select
  // or expand.
  p.entry = index;
  p.ripCut = -1;
  const bool ripped = IsRippedState(entry.state);
  const MixesRowRects row = MixesRowRectsAt(top);
  if (!mixPlay) HitRowStart(row, ripped, x, y);
  if (!AnyRowPart(p) && ripped) {
    if (PointInRect(WidenedRipNameRect(row, entry.keyTextWidth), x, y)) {
      parts[kRowRipName] = true;
    } else if (PointInRect(row.duration, x, y)) {
      parts[kRowDuration] = true;
    } else {
      parts[kRowKeyColumn] = PointInRect(row.keyColumn, x, y);
    }
  }
  // The parts exclude one another: once one is set, the buttons further right are not tested.
  if (AnyRowPart(p)) return;
  // The Rip row has the menu button only while the whole Rip is shown; when a RipCut is current,
  // the buttons of the RipCut rows take over.
  if (index == ripList().current && entry.currentRipCut == 0 && PointInRect(row.menuButton, x, y)) {
    parts[kRowRipMenuButton] = true;
    MixesMenuRowY = top;
  } else if (ripped && PointInRect(row.transitionButton, x, y)) {
    parts[kRowTransitionButton] = true;
  } else if (PointInRect(row.reorderHandle, x, y)) {
    parts[kRowReorderHandle] = !IsEntryInTimeline(index, -1, true);
  }
}

// Walks the rows from the list's top; only rows wholly inside the list
// count. In mix play RipCut rows take no place.
void HitRows(int32_t x, int32_t y, bool mixPlay)
{
  RipListLockHold hold;
  const RipList& list = ripList();
  // Starts above the list when scrolled. With the list's top at 124 and an offset of 30 the first
  // tops are 94, 116 and 138; the first two are cut by the edge, so with no RipCuts shown entry 2
  // is the first that can be hit.
  int32_t top = MixesRects.list.top - MixesScrollOffset;
  auto hits = [&](int32_t rowTop) {
    return IsRowInsideList(rowTop) && PointInRect(MixesRowRectsAt(rowTop).row, x, y);
  };
  for (int32_t i = 0; i < list.Count() && top < MixesRects.list.bottom; ++i) {
    if (hits(top)) {
      HitRipRow(i, top, x, y, mixPlay);
      return;
    }
    top += kMixesRowHeight;
    const RipListEntry& entry = list.entries[static_cast<size_t>(i)];
    if (mixPlay || !HasRipCutRows(entry)) continue;
    for (int32_t k = 0; k < entry.RipCutCount(); ++k, top += kMixesRowHeight) {
      if (hits(top)) {
        HitRipCutRow(i, k, top, x, y);
        return;
      }
    }
  }
}

void HitHeader(int32_t x, int32_t y)
{
  MixesPointer.header = true;
  MixesPointer.ripListName = PointInRect(MixesRects.ripListName, x, y);
  MixesPointer.ripListMenuButton = PointInRect(MixesRects.ripListMenuButton, x, y);
}

void HitMixBar(int32_t x, int32_t y)
{
  MixesPointer.mixBar = true;
  MixesPointer.playButton = PointInRect(MixesRects.playButton, x, y);
  MixesPointer.optionsButton = PointInRect(MixesRects.optionsButton, x, y);
}

int32_t ScrollPartAt(int32_t y)
{
  if (y < MixesRects.thumb.top) return kMixesScrollAboveThumb;
  return y < MixesRects.thumb.bottom ? kMixesScrollThumb : kMixesScrollBelowThumb;
}

// Answers whether the pane takes the pointer. The order matters: the strip outside the tab gives
// the pointer back, an open menu stops the test with overPane and tab already recorded, and the
// splitters come before the busy check so that they can still be grabbed while busy.
bool HitTest(int32_t x, int32_t y, bool busy)
{
  const MixesPaneRects& m = MixesRects;
  // The tab strip and the pane's extent are tested where the pane comes to
  // rest; everything else where it is drawn now.
  const int32_t restX = x - (MixesPaneOpen ? 0 : m.closed.left - m.open.left);
  // A closed pane is tested by moving the pointer instead of the rectangles: with open.left 702
  // and closed.left 967, x 970 becomes 705, which lies on the tab strip.
  if (!PointInRect(m.open, restX, y)) return false;
  MixesPointerRecord& p = MixesPointer;
  p.overPane = true;
  const bool mixPlay = IsMixPlay();
  if (PointInRect(m.tabStrip, restX, y)) {
    if (!PointInRect(m.tab, restX, y)) {
      p.overPane = false;
      return false;
    }
    p.tab = true;
  }
  if (IsPopupMenuOpen()) return false;
  const int32_t px = x - MixesPaneSlideOffset();
  p.footerSplitter = PointInRect(m.footerSplitter, px, y);
  p.widthSplitter = !p.footerSplitter && PointInRect(m.widthSplitter, px, y);
  if (p.footerSplitter || p.widthSplitter || busy) return true;
  if (!mixPlay && PointInRect(m.header, px, y)) {
    HitHeader(px, y);
  } else if (m.mixBar.bottom > m.mixBar.top && PointInRect(m.mixBar, px, y)) {
    HitMixBar(px, y);
  } else if (PointInRect(m.scrollTrack, px, y)) {
    p.scrollPart = ScrollPartAt(y);
  } else if (PointInRect(m.list, px, y)) {
    p.listArea = true;
    HitRows(px, y, mixPlay);
  }
  return true;
}

// --- Press -----------------------------------------------------------------------

void StartSlide()
{
  // MixesPaneOpen flips at once and from here on names the side the pane slides towards, as
  // PaneSlideOffset expects. The script windows are placed after the flip, when the new state is
  // already set.
  MixesPaneSlideStart = ViewClockCentiseconds();
  MixesPaneOpen = !MixesPaneOpen;
  interaction::scriptingHooks().PlaceAllScriptWindows();
}

// The mix starts from a fresh timeline; a press while anything plays only
// stops it.
void PressPlayButton()
{
  // Done here because MixesPaneMouseUp returns right after this press, before its own
  // CancelMouseTracking.
  CancelMouseTracking();
  if (ripListPlaybackCalls().IsPlaybackActive()) {
    ripListPlaybackCalls().StopPlayback();
    return;
  }
  SaveAllRips();
  DropMissingRipListEntries();
  {
    // The lock covers the choice of the Rip alone and is released before playback starts.
    MutexHold hold(&TimelineLock);
    mixesPaneCalls().NextRipToPlay(true, nullptr, -1);
  }
  mixesPaneCalls().StartMixPlayback();
}

void OpenMixOptionsMenu()
{
  SetPopupItemCheck(kMixOptionsPopupMenu, kRepeatItem, MixRepeat);
  SetPopupItemCheck(kMixOptionsPopupMenu, kShuffleItem, MixShuffle);
  SetPopupItemCheck(kMixOptionsPopupMenu, kAdjustPitchesItem, MixAdjustPitches);
  const LongRect& button = MixesRects.optionsButton;
  mixesPaneCalls().OpenPopupMenu(kMixOptionsPopupMenu, button.left, button.bottom + kButtonMenuDrop, -1, -1);
}

// Pages are a list height less one row, at least one row.
int32_t PageRows() { return std::max(1, MixesListHeight() / kMixesRowHeight - 1); }

// The selection marks: Shift marks the range from the anchor, Command
// toggles one entry beside the others, a plain press marks it alone.
void ToggleSelectionMark(int32_t index)
{
  RipListLockHold hold;
  std::vector<RipListEntry>& entries = ripList().entries;
  if (!ripList().IsValid(index)) return;
  const bool command = IsKeyDown(kKeyControl);
  const bool shift = IsKeyDown(kKeyShift);
  const bool anyMarked = std::any_of(entries.begin(), entries.end(),
                                     [](const RipListEntry& e) { return (e.flags & kRipEntryTransientMark) != 0; });
  // The anchor stays only for a press with Command or Shift while something is marked and the
  // anchor is still valid; otherwise this entry becomes the anchor. A plain press on 2 and a Shift
  // press on 5 mark 2 .. 5, and a further Shift press on 3 leaves 2 .. 3, measured from 2 again.
  if (!((command || shift) && anyMarked) || !ripList().IsValid(MixesSelectionAnchor)) MixesSelectionAnchor = index;
  if (shift) {
    const int32_t first = std::min(MixesSelectionAnchor, index);
    const int32_t last = std::max(MixesSelectionAnchor, index);
    for (int32_t i = 0; i < ripList().Count(); ++i) {
      uint16_t& flags = entries[static_cast<size_t>(i)].flags;
      flags = static_cast<uint16_t>(i >= first && i <= last ? flags | kRipEntryTransientMark
                                                            : flags & ~kRipEntryTransientMark);
    }
    return;
  }
  if (!command) {
    for (int32_t i = 0; i < ripList().Count(); ++i) {
      if (i != index) entries[static_cast<size_t>(i)].flags &= static_cast<uint16_t>(~kRipEntryTransientMark);
    }
  }
  // Toggles even for a plain press: with 2 .. 5 marked, pressing 3 clears the others above and
  // then 3 itself, so nothing stays marked.
  entries[static_cast<size_t>(index)].flags ^= kRipEntryTransientMark;
}

// Whether the entry is current and shows this RipCut (0 the whole Rip).
bool IsCurrentItem(int32_t index, int32_t ripCut)
{
  RipListLockHold hold;
  const RipListEntry* entry = RipListEntryAt(index);
  return entry != nullptr && index == ripList().current && entry->currentRipCut == ripCut;
}

void ToggleRipCutRows(int32_t index)
{
  {
    RipListLockHold hold;
    RipListEntry* entry = RipListEntryAt(index);
    if (entry == nullptr) return;
    entry->flags ^= kRipEntryRipCutsShown;
  }
  // Runs after the lock is released. Collapsing shortens the content, so a scroll by nothing
  // brings the offset back within the rows and lays the thumb out again.
  ScrollMixesPane(0, true, false);
}

// Answers true when the press started a drag.
bool PressRipRow(const MixesPointerRecord& p, bool mixPlay)
{
  const std::array<bool, kRowPartCount>& parts = p.rowParts;
  if (!mixPlay && IsBarGridMode() && (parts[kRowBarReferenceA] || parts[kRowBarReferenceB])) {
    SetLoopReference(p.entry, parts[kRowBarReferenceA] ? 0 : 1);
    return false;
  }
  if (!mixPlay && parts[kRowCancelRip]) {
    CancelRipping(p.entry, true);
    return false;
  }
  if (parts[kRowRipMenuButton]) {
    // The hit test sets this part for the current entry only, so the selection here matters when
    // the current entry changed between the hit test and the press.
    if (!mixPlay && p.entry != ripList().current) SelectMixesPaneItem(p.entry, 0);
    // The button's x does not depend on the row, so the template at 0 serves; the slide is added
    // because the rectangles are those of the pane resting open.
    const int32_t x = MixesRowRectsAt(0).menuButton.right + MixesPaneSlideOffset();
    mixesPaneCalls().OpenPopupMenu(kRipPopupMenu, x, MixesMenuRowY + kRowMenuDrop, p.entry, -1);
    return false;
  }
  if (parts[kRowTransitionButton]) return false;
  if (parts[kRowReorderHandle]) {
    MixesReorderEntry = p.entry;
    mixesPaneCalls().StartMouseTool(kMixesReorderTool);
    return true;
  }
  // A press on the row already shown expands or collapses its RipCuts, in mix play too; another
  // row is selected, which mix play does not allow.
  if (IsCurrentItem(p.entry, 0)) {
    ToggleRipCutRows(p.entry);
  } else if (!mixPlay) {
    SelectMixesPaneItem(p.entry, 0);
  }
  return false;
}

void PressRipCutRow(const MixesPointerRecord& p)
{
  // Turns the row's count from 0 into the selection's count from 1; the menu below still receives
  // the row's number.
  const int32_t ripCut = p.ripCut + 1;
  if (!p.ripCutMenuButton) {
    SelectMixesPaneItem(p.entry, ripCut);
    return;
  }
  if (!IsCurrentItem(p.entry, ripCut)) SelectMixesPaneItem(p.entry, ripCut);
  SetRipCutMenuChecks();
  const int32_t x = MixesRowRectsAt(0).menuButton.right + MixesPaneSlideOffset();
  mixesPaneCalls().OpenPopupMenu(kRipCutPopupMenu, x, MixesMenuRowY + kRowMenuDrop, p.entry, p.ripCut);
}

// Answers true when the press started a drag.
bool PressList(const MixesPointerRecord& p, bool mixPlay)
{
  if (p.entry < 0) {
    if (p.newRipRequest && !mixPlay) {
      CancelMouseTracking();
      CreateRip(nullptr, true, false);
    } else if (p.addRipRequest) {
      CancelMouseTracking();
      ShowAddRipPanel();
    }
    return false;
  }
  // Tested before the Rip and RipCut rows part ways, so the tick box of a RipCut row marks its
  // whole entry.
  if (p.rowParts[kRowTickBox] && !mixPlay && !IsBarGridMode()) {
    ToggleSelectionMark(p.entry);
    return false;
  }
  if (p.ripCut < 0) return PressRipRow(p, mixPlay);
  if (!mixPlay) PressRipCutRow(p);
  return false;
}

// Answers true when the press started a drag.
bool PressControls(const MixesPointerRecord& p, bool mixPlay)
{
  const MixesPaneRects& m = MixesRects;
  // Ignored during a slide: a new start would measure from the resting position, and the pane
  // would jump.
  if (p.tab && !IsMixesPaneSliding()) StartSlide();
  if (p.ripListMenuButton && !mixPlay) {
    mixesPaneCalls().OpenPopupMenu(kRipListPopupMenu, m.ripListMenuButton.left,
                                   m.ripListMenuButton.bottom + kButtonMenuDrop, -1, -1);
  }
  if (p.optionsButton) OpenMixOptionsMenu();
  if (p.footerSplitter) {
    MixesDragStartListHeight = MixesListHeight();
    MixesDragStartInstrumentHeight = InstrumentPaneHeight;
    mixesPaneCalls().StartMouseTool(kMixesFooterSplitterTool);
    return true;
  }
  if (p.widthSplitter) {
    MixesDragStartWidth = m.open.right - m.open.left;
    mixesPaneCalls().StartMouseTool(kMixesWidthSplitterTool);
    return true;
  }
  if (p.scrollPart == kMixesScrollThumb) {
    MixesScrollDragBase = MixesScrollOffset;
    mixesPaneCalls().StartMouseTool(kMixesThumbTool);
    return true;
  }
  // A page leaves one row in common: a list 220 high shows 10 rows and moves by 9.
  if (p.scrollPart == kMixesScrollBelowThumb) ScrollMixesPane(PageRows(), true, true);
  if (p.scrollPart == kMixesScrollAboveThumb) ScrollMixesPane(-PageRows(), true, true);
  return false;
}

// --- Missing Rip files -----------------------------------------------------

bool IsRipFileMissing(const RipListEntry& entry)
{
  return IsRippedState(entry.state) && !FileExists(entry.path);
}

// The name of the first entry whose Rip file is missing; false when none.
bool FirstMissingRipName(std::u16string& name)
{
  RipListLockHold hold;
  for (const RipListEntry& entry : ripList().entries) {
    if (IsRipFileMissing(entry)) {
      name = Text16View(entry.name);
      return true;
    }
  }
  return false;
}

bool IsEntryRipFileMissing(int32_t index)
{
  RipListLockHold hold;
  const RipListEntry* entry = RipListEntryAt(index);
  return entry != nullptr && index >= 0 && IsRipFileMissing(*entry);
}

bool ConfirmDropMissing(const std::u16string& name)
{
  std::u16string text = kMissingRipFileQuestion;
  // The question text must contain %s: find would otherwise give npos and replace would throw. The
  // name is inserted as it is, so percent signs in it are not interpreted here.
  text.replace(text.find(u"%s"), 2, name);
  return RunAlert(text.c_str(), nullptr, kAlertButtonsYesNo | kAlertIconQuestion) == kAlertResultYes;
}

int32_t FollowRemoval(int32_t remembered, int32_t removed)
{
  // With entry 3 removed, 5 becomes 4, 2 stays, 3 becomes -1, and -1 stays -1.
  if (remembered == removed) return -1;
  return remembered > removed ? remembered - 1 : remembered;
}

int32_t FollowMove(int32_t remembered, int32_t from, int32_t to)
{
  return remembered < 0 ? remembered : PositionAfterMove(remembered, from, to);
}

}  // namespace

MixesPaneCalls& mixesPaneCalls()
{
  static MixesPaneCalls calls{
      StartMouseTool,
      OpenPopupMenu,
      NextRipToPlay,
      [] { TogglePlayback(false, 0, -1.0f, -1.0f); },
  };
  return calls;
}

void ResetMixesPaneMouse()
{
  // boxWasPointed is left out of the reset, so clearing the record between passes does not restart
  // the hover time of a box.
  MixesPointer = {};
  PopupState.hovered = -1;
}

bool MixesPaneMouseDown(int32_t x, int32_t y, bool busy)
{
  const bool taken = HitTest(x, y, busy);
  const bool box = MixesPointer.rowParts[kRowTickBox];
  // Noted on entering a box; going from one box to the next without a pass in between keeps the
  // earlier time.
  if (box && !boxWasPointed) MixesBoxHoverStartMs = ViewClockMilliseconds();
  boxWasPointed = box;
  return taken;
}

bool MixesPaneMouseUp()
{
  // A copy: the menus and the selection may run the hover pass again.
  const MixesPointerRecord p = MixesPointer;
  const bool mixPlay = IsMixPlay();
  if (p.playButton) {
    PressPlayButton();
    return true;
  }
  // A started drag returns before the cancel below, which would end the tracking it has just
  // begun.
  if (PressControls(p, mixPlay)) return true;
  if (p.listArea && PressList(p, mixPlay)) return true;
  // A press that started no drag ends the tracking here, so that moving on
  // does not turn it into a drag of the note view.
  CancelMouseTracking();
  return true;
}

void MixesPaneMouseMoved()
{
  IdleActivity activity;
  activity.playing = ripListPlaybackCalls().IsPlaybackActive();
  activity.engineBusy = IsEngineBusy();
  activity.dragging = document::interactionHooks().DragMode() != 0;
  activity.idleMilliseconds = ClockElapsed(ViewClockMilliseconds(), LastUserActivityMs.load());
  AutoSaveIfDue(activity);
}

void DropMissingRipListEntries()
{
  std::u16string name;
  // Asked once with the first missing name; a yes covers the other missing entries too, which are
  // looked up again in the walk.
  if (!FirstMissingRipName(name) || !ConfirmDropMissing(name)) return;
  bool removed = false;
  for (int32_t i = 0; i < ripList().Count();) {
    // A removal can be refused (a modified Rip whose save failed): that
    // entry stays and the walk goes on past it.
    if (IsEntryRipFileMissing(i) && RemoveRipListEntry(i, false, false)) {
      // i is not advanced, as the next entry has moved into its place: with 1 and 2 missing, old 2
      // is tested as 1.
      removed = true;
    } else {
      ++i;
    }
  }
  if (removed) SaveRipList(nullptr);
}

bool IsPointerOverMixesSplitter(int32_t dragMode)
{
  if (dragMode == kDragFooterSplitter) return MixesPointer.footerSplitter;
  return dragMode == kDragWidthSplitter && MixesPointer.widthSplitter;
}

int32_t MixesPaneLeft() { return MixesRects.open.left + MixesPaneSlideOffset(); }

LongRect MixesPaneBodyRect()
{
  LongRect body = MixesRects.body;
  const int32_t shift = MixesPaneSlideOffset();
  body.left += shift;
  body.right += shift;
  return body;
}

void ResetMixesPaneReferences()
{
  MixesScrollOffset = 0;
  MixesPointer.entry = -1;
  MixesPointer.ripCut = -1;
  MixesReorderEntry = -1;
  MixesSelectionAnchor = -1;
}

void MixesPaneEntryRemoved(int32_t index)
{
  MixesPointer.entry = FollowRemoval(MixesPointer.entry, index);
  // A RipCut number means nothing without its entry.
  if (MixesPointer.entry < 0) MixesPointer.ripCut = -1;
  MixesReorderEntry = FollowRemoval(MixesReorderEntry, index);
  MixesSelectionAnchor = FollowRemoval(MixesSelectionAnchor, index);
}

void MixesPaneEntryMoved(int32_t from, int32_t to)
{
  // ripCut is left as it is, because the RipCut moves along with its entry.
  MixesPointer.entry = FollowMove(MixesPointer.entry, from, to);
  MixesReorderEntry = FollowMove(MixesReorderEntry, from, to);
  MixesSelectionAnchor = FollowMove(MixesSelectionAnchor, from, to);
}
