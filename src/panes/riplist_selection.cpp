#include "panes/riplist_selection.h"

#include <algorithm>
#include <string>

#include "audio/playback_commands.h"
#include "document/bar_grid.h"
#include "document/bar_lines.h"
#include "document/document_lock_hold.h"
#include "document/loop_markers.h"
#include "document/note_table.h"
#include "document/rip_entry_loading.h"
#include "document/rip_list.h"
#include "document/track_store.h"
#include "document/undo_ring.h"
#include "interaction/pointer_hit.h"
#include "interaction/rip_switch.h"
#include "interaction/window_services.h"
#include "panes/drop_area.h"
#include "panes/instrument_pane.h"
#include "panes/mix_timeline.h"
#include "panes/mixes_pane_layout.h"
#include "panes/mixes_pane_pointer.h"
#include "platform/alerts.h"
#include "platform/clocks.h"
#include "platform/file_ops.h"
#include "platform/view_state.h"
#include "view/smooth_scroll_zoom.h"
#include "view/time_axis.h"

int32_t PreviousRipListEntry = -1;
uint8_t PreviousRipCut = 0;

RipListPlaybackCalls& ripListPlaybackCalls()
{
  static RipListPlaybackCalls calls{
      [] { return IsWavePlaybackActive(false); },
      [] { StopWavePlayback(true); },
      [] { return PlayingTrackIndex(); },
  };
  return calls;
}

StoredPaneSelection& storedPaneSelection()
{
  static StoredPaneSelection selection;
  return selection;
}

void SetMixesPaneSelection(int32_t entry, int32_t ripCut) { storedPaneSelection() = {entry, ripCut}; }

int32_t RememberedRipCutIndex() { return storedPaneSelection().ripCut - 1; }

void SetRememberedRipCutIndex(int32_t index) { storedPaneSelection().ripCut = index + 1; }

namespace {

// The record fields of a Rip or RipCut item.
struct ItemFields {
  int32_t* track = nullptr;
  float* viewPosition = nullptr;
  uint32_t* selectionKey = nullptr;
};

// The item (-1, -1: the current one; ripCut 1-based, 0 the Rip, -1 the
// entry's current RipCut); all null for an invalid item.
ItemFields FieldsOfItem(int32_t entry, int32_t ripCut)
{
  if (entry == -1) entry = ripList().current;
  RipListEntry* record = ripList().IsValid(entry) ? &ripList().entries[static_cast<size_t>(entry)] : nullptr;
  if (record == nullptr) return {};
  if (ripCut == -1) ripCut = record->currentRipCut;
  if (ripCut == 0) return {&record->track, &record->viewPosition, &record->selectionKey};
  if (ripCut < 0 || ripCut > record->RipCutCount()) return {};
  RipCutEntry& cut = record->ripCuts[static_cast<size_t>(ripCut - 1)];
  return {&cut.track, &cut.viewPosition, &cut.selectionKey};
}

// The current item when its track is the current track; all null otherwise
// (a failed load leaves the entry selected while another track is shown).
ItemFields ShownCurrentItem()
{
  const ItemFields item = FieldsOfItem(-1, -1);
  if (item.track == nullptr || *item.track < 0 || *item.track != trackStore().current) return {};
  return item;
}

// Asks whether the entries whose Rip files are missing may go; only then
// they go.
void OfferToDropMissingEntries(const std::u16string& name)
{
  std::u16string text = kMissingRipFileQuestion;
  text.replace(text.find(u"%s"), 2, name);
  if (RunAlert(text.c_str(), nullptr, kAlertButtonsYesNo | kAlertIconQuestion) == kAlertResultYes) {
    DropMissingRippedEntries();
  }
}

// What the selection needs of the entry, read under RipListLock.
struct EntrySnapshot {
  bool valid = false;
  bool loaded = false;
  bool missing = false;
  int32_t ripCut = 0;
  std::u16string name;
};

EntrySnapshot SnapshotEntry(int32_t entry, int32_t ripCut)
{
  RipListLockHold hold;
  const RipListEntry* record = ripList().IsValid(entry) ? &ripList().entries[static_cast<size_t>(entry)] : nullptr;
  if (record == nullptr) return {};
  if (ripCut == -1) ripCut = record->currentRipCut;
  if (ripCut < 0 || ripCut > record->RipCutCount() || record->state != kRipStateRipped) return {};
  EntrySnapshot snapshot{true, record->IsLoaded(), false, ripCut, std::u16string(Text16View(record->name))};
  snapshot.missing = !snapshot.loaded && !FileExists(record->path);
  return snapshot;
}

// Steps 6 to 8 under the DocumentLock: the previous selection, the new one
// and the palette entry's expanded bit.
void MakeItemCurrent(int32_t entry, int32_t ripCut, bool changes)
{
  RipListLockHold hold;
  RipList& list = ripList();
  if (changes) {
    PreviousRipListEntry = list.current;
    const RipListEntry* previous = RipListEntryAt(-1);
    PreviousRipCut = previous != nullptr ? previous->currentRipCut : 0;
  }
  list.current = entry;
  RipListEntry& record = list.entries[static_cast<size_t>(entry)];
  record.currentRipCut = static_cast<uint8_t>(ripCut);
  if (IsHashNamedEntry(entry)) record.flags |= kRipEntryRipCutsShown;
}

// The loaded item becomes the shown track at its saved position.
void ShowLoadedItem(int32_t entry, bool wasLoaded)
{
  const ItemFields item = FieldsOfItem(entry, -1);
  if (item.track == nullptr) return;
  ResetSmoothScroll();
  if (!wasLoaded || trackStore().current != *item.track) SwitchToRip(*item.track, false);
  const float position = *item.viewPosition;
  SetTimeAxisScroll(std::min(static_cast<float>(MainWindowScroll.largestHorizontal), ScaleByViewZoom(position)));
  const TrackRecord* current = TrackAt(-1);
  const bool hasMarkers = current != nullptr && current->markerCount > 0;
  if (IsBarGridMode() && !hasMarkers) {
    TrimBarGridToNotes();
  } else if (!IsBarGridMode() && hasMarkers) {
    ExtendBarGrid();
  }
  RipListLockHold hold;
  ripList().entries[static_cast<size_t>(entry)].lastUsed = ClockCentiseconds();
}

// Step 10: the shown track tidied, its selection and position restored, the
// panes brought along.
void SettleShownItem(int32_t entry, int32_t ripCut)
{
  const int32_t track = trackStore().current;
  if (TrackAt(track) != nullptr) {
    SortTrackNotes(track, 0, true);
    ExtendCurrentBarLines();
    TrackScaleChangeFlag(track) = 0;
  }
  if (ripCut == 0) {
    RestoreRipSelection(entry);
  } else {
    RestoreRipCutSelection(entry, ripCut - 1);
  }
  StartSmoothScroll(true, ScaleByViewZoom(SavedPositionOfItem(entry, ripCut)));
  StepSmoothScroll(false);
  ScrollMixesPaneToEntry(entry, ripCut);
  BuildInstrumentRowTable();
  ScrollInstrumentPane(0, false, false);
  // The read-out for the new Rip under the pointer that did not move.
  RefreshPointerStatus();
}

// The item made current, loaded and shown under the DocumentLock, so that
// the list does not shift meanwhile.
void ShowItemUnderDocumentLock(int32_t entry, int32_t ripCut, bool changes, bool wasLoaded)
{
  DocumentLockHold hold;
  MakeItemCurrent(entry, ripCut, changes);
  if (IsBarGridMode()) TrimBarGridToNotes();
  if (!EnsureRipListEntryLoaded(entry, nullptr)) return;
  ShowLoadedItem(entry, wasLoaded);
  SettleShownItem(entry, ripCut);
  UpdateWindowTitle();
}

}  // namespace

void SelectMixesPaneItem(int32_t entry, int32_t ripCut)
{
  if (entry == -1 && ripCut == -1) {
    entry = storedPaneSelection().entry;
    ripCut = storedPaneSelection().ripCut;
  }
  const EntrySnapshot snapshot = SnapshotEntry(entry, ripCut);
  if (!snapshot.valid) return;
  if (snapshot.missing) {
    OfferToDropMissingEntries(snapshot.name);
    return;
  }
  ripCut = snapshot.ripCut;
  StepSmoothScroll(true);

  const RipListEntry* current = RipListEntryAt(-1);
  const bool changes = current == nullptr || ripList().current != entry || current->currentRipCut != ripCut;
  if (current != nullptr && changes) {
    SaveEntryPosition();
    if (ripListPlaybackCalls().IsPlaybackActive()) ripListPlaybackCalls().StopPlayback();
  }

  // Loading the Rip may unload another, which takes the RipList state lock;
  // that lock comes before the DocumentLock, so it is waited for first:
  // waiting for it while holding the document would deadlock against a
  // thread that holds it and waits for the document.
  const bool loads = !snapshot.loaded;
  if (loads && TryLockRipListState(kWaitForever) != 0) return;
  ShowItemUnderDocumentLock(entry, ripCut, changes, snapshot.loaded);
  if (loads) UnlockRipListState();
}

void ReselectPreviousItem()
{
  if (PreviousRipListEntry >= 0) SelectMixesPaneItem(PreviousRipListEntry, PreviousRipCut);
}

// --- Saved view positions and selections -------------------------------------

float ScaleByViewZoom(float seconds) { return seconds * PixelsPerSecond(); }

void SaveEntryPosition()
{
  DocumentLockHold hold;
  RipListLockHold listHold;
  const ItemFields item = ShownCurrentItem();
  if (item.track == nullptr) return;
  const RipListEntry& entry = *RipListEntryAt(-1);
  if (entry.currentRipCut == 0) {
    StoreRipSelectionKey(ripList().current);
  } else {
    StoreRipCutSelectionKey(ripList().current, entry.currentRipCut - 1);
  }
  *item.viewPosition = GetTimeAxis().scroll / PixelsPerSecond();
}

void SetEntryViewPosition(float x)
{
  if (IsTimelineActive()) return;
  RipListLockHold hold;
  const ItemFields item = ShownCurrentItem();
  if (item.track != nullptr) *item.viewPosition = x / PixelsPerSecond();
}

void SyncRipListItemFromTrack(int32_t entry, int32_t ripCut)
{
  if (IsTimelineActive()) return;
  RipListLockHold hold;
  const ItemFields item = entry == -1 && ripCut == -1 ? ShownCurrentItem() : FieldsOfItem(entry, ripCut);
  const TrackRecord* track = item.track != nullptr ? TrackAt(*item.track) : nullptr;
  if (track != nullptr && *item.track >= 0) *item.selectionKey = static_cast<uint32_t>(track->savedSelectionKey);
}

int32_t TrackOfItem(int32_t entry, int32_t ripCut)
{
  const ItemFields item = FieldsOfItem(entry, ripCut);
  return item.track != nullptr ? *item.track : -1;
}

float SavedPositionOfItem(int32_t entry, int32_t ripCut)
{
  const ItemFields item = FieldsOfItem(entry, ripCut);
  return item.viewPosition != nullptr ? *item.viewPosition : -1.0f;
}

// --- Loading -----------------------------------------------------------------

bool MustStayLoaded(int32_t entry, const void* keepBlock)
{
  if (const auto* block = static_cast<const TimelineBlock*>(keepBlock)) {
    for (uint8_t i = 0; i < block->recordCount; ++i) {
      if (block->records[i].entry == entry) return true;
    }
  }
  if (IsBarGridMode() && LoopReferenceOf(entry) != kNoLoopReference) return true;
  if (IsDropTargetEntry(entry)) return true;
  const RipListEntry* record = ripList().IsValid(entry) ? &ripList().entries[static_cast<size_t>(entry)] : nullptr;
  return record != nullptr && record->IsLoaded() && record->track == ripListPlaybackCalls().PlayingTrack();
}

// --- References into the RipList ---------------------------------------------

void ResetRipListReferences()
{
  PreviousRipListEntry = -1;
  PreviousRipCut = 0;
  storedPaneSelection() = {};
  ResetMixesPaneReferences();
  ResetDropTarget();
  ClearTimeline();
}

void RipListEntryRemoved(int32_t index)
{
  if (PreviousRipListEntry == index) {
    PreviousRipListEntry = -1;
    PreviousRipCut = 0;
  } else if (PreviousRipListEntry > index) {
    --PreviousRipListEntry;
  }
  StoredPaneSelection& stored = storedPaneSelection();
  if (stored.entry == index) {
    stored = {};
  } else if (stored.entry > index) {
    --stored.entry;
  }
  MixesPaneEntryRemoved(index);
  DropTargetEntryRemoved(index);
  if (IsEntryInTimeline(index, -1, true)) ClearTimeline();
}

void RipListEntryMoved(int32_t from, int32_t to)
{
  if (PreviousRipListEntry >= 0) PreviousRipListEntry = PositionAfterMove(PreviousRipListEntry, from, to);
  StoredPaneSelection& stored = storedPaneSelection();
  if (stored.entry >= 0) stored.entry = PositionAfterMove(stored.entry, from, to);
  MixesPaneEntryMoved(from, to);
  DropTargetEntryMoved(from, to);
}
