#include "panes/riplist_removal.h"

#include "document/note_list.h"
#include "document/rip_list.h"
#include "document/rip_list_commands.h"
#include "document/rip_list_file.h"
#include "document/track_store.h"
#include "document/undo_store.h"
#include "editing/track_commands.h"
#include "interaction/window_services.h"
#include "panes/mix_timeline.h"
#include "panes/riplist_selection.h"
#include "platform/file_ops.h"
#include "platform/folders.h"

namespace {

// The records of a timeline name entries by index: before a removal shifts
// the entries they name, the playback stops and the timeline goes.
void ReleaseTimelineBeforeRemoval(int32_t entry, bool orLater)
{
  if (!IsEntryInTimeline(entry, -1, orLater)) return;
  if (ripListPlaybackCalls().IsPlaybackActive()) ripListPlaybackCalls().StopPlayback();
  ClearTimeline();
}

// Removes a loaded RipCut's track with its saved selection, its pending
// stop and its undo history.
void RemoveRipCutTrack(int32_t entry, int32_t k)
{
  RipCutEntry& cut = ripList().entries[static_cast<size_t>(entry)].ripCuts[static_cast<size_t>(k)];
  ReleaseRipCutSelection(entry, k);
  if (removedTrackStop().track == cut.track) removedTrackStop() = {};
  if (trackStore().current == cut.track) trackStore().current = -1;
  const int32_t track = cut.track;
  RemoveTrack(track, false, 0, true);
  cut.track = -1;
  InvalidateRipScriptObjects(entry, k, true);
  ClearUndoFolder(track);
  CloseUndoFiles(cut.key);
}

// Takes RipCut k out of the entry; the entry's current RipCut and the
// pane's stored one follow. True when the removed RipCut was the shown
// item, which leaves nothing current.
bool TakeOutRipCut(int32_t entry, int32_t k)
{
  RipList& list = ripList();
  RipListEntry& record = list.entries[static_cast<size_t>(entry)];
  const int32_t number = k + 1;  // 1-based, as the current RipCut counts
  const int32_t track = record.ripCuts[static_cast<size_t>(k)].track;
  const bool shown = entry == list.current && record.currentRipCut == number && track != -1 &&
                     track == trackStore().current;
  if (shown) list.current = -1;
  if (track == -1) {
    InvalidateRipScriptObjects(entry, k, true);
  } else {
    RemoveRipCutTrack(entry, k);
  }
  record.ripCuts.erase(record.ripCuts.begin() + k);
  if (record.currentRipCut == number) {
    record.currentRipCut = 0;
  } else if (record.currentRipCut > number) {
    --record.currentRipCut;
  }
  StoredPaneSelection& stored = storedPaneSelection();
  if (stored.entry == entry && stored.ripCut >= number) stored.ripCut = stored.ripCut == number ? 0 : stored.ripCut - 1;
  return shown;
}

// Removes the item; a Rip's file is deleted afterwards when asked.
void RemoveItem(int32_t entry, int32_t ripCut, bool deleteFile)
{
  if (!ripList().IsValid(entry)) return;
  if (ripCut >= 0) {
    RemoveRipListItem(entry, ripCut);
    return;
  }
  Text16 path[kPathCapacity];
  Text16Copy(path, kPathCapacity, ripList().entries[static_cast<size_t>(entry)].path);
  ReleaseTimelineBeforeRemoval(entry, true);
  // A file about to be deleted need not be saved first.
  const bool removed = RemoveRipListEntry(entry, deleteFile, false);
  // The removed Rip may have been the current one.
  UpdateWindowTitle();
  if (removed && deleteFile && path[0] != 0) DeleteFile(path);
}

}  // namespace

void RemoveRipListItem(int32_t entry, int32_t k)
{
  entry = ResolveRipListIndex(entry);
  if (entry < 0 || k < 0 || k >= ripList().entries[static_cast<size_t>(entry)].RipCutCount()) return;
  ReleaseTimelineBeforeRemoval(entry, false);
  bool shown = false;
  {
    RipListDocumentHold hold;
    shown = TakeOutRipCut(entry, k);
  }
  if (shown) SelectMixesPaneItem(entry, 0);
  SetRipListEntryModified(entry, 1);
  SaveRipList(nullptr);
}

void RemoveTrackFromRipList(int32_t track, bool deleteFile)
{
  int32_t entry = -1;
  int32_t ripCut = -1;
  FindRipListItemOfTrack(track, &entry, &ripCut);
  RemoveItem(entry, ripCut, deleteFile);
}

void RemoveScriptItemFromRipList(uint32_t ripKey, bool deleteFile)
{
  int32_t entry = -1;
  int32_t ripCut = -1;
  FindRipByKey(ripKey, &entry, &ripCut);
  RemoveItem(entry, ripCut, deleteFile);
}

bool CloseRipList()
{
  if (!SaveRipList(nullptr)) return false;
  ReleaseTimelineBeforeRemoval(0, true);
  return EmptyRipList();
}
