#include "editing/track_commands.h"

#include <algorithm>
#include <vector>

#include "audio/engine_activity.h"
#include "audio/playback_commands.h"
#include "audio/recording.h"
#include "document/document_lock_hold.h"
#include "document/interaction_hooks.h"
#include "document/note_id_set.h"
#include "document/note_list.h"
#include "document/note_table.h"
#include "document/platform_document_hooks.h"
#include "document/rip_list.h"
#include "document/scripting_hooks.h"
#include "document/track_files.h"
#include "document/track_store.h"
#include "document/undo_modes.h"
#include "document/undo_store.h"
#include "document/view_hooks.h"
#include "editing/interaction_hooks.h"
#include "notes/bar_finding.h"
#include "platform/alerts.h"
#include "platform/engine_locks.h"
#include "platform/file_ops.h"
#include "platform/folders.h"
#include "platform/key_state.h"
#include "platform/locks.h"
#include "platform/messages.h"
#include "platform/text16.h"
#include "platform/text_format.h"

namespace {

constexpr int32_t kCaptionCapacity = 256;

// How often the deletion progress moves and Escape is tested: after
// deletions 7, 15, 23, ... of a selection of up to kProgressNotes notes,
// proportionally less often for larger ones.
constexpr int32_t kProgressEvery = 8;
constexpr int32_t kProgressNotes = 1024;

// NewTrack stops one short of the store's capacity.
constexpr int32_t kNewTrackLimit = kMaxTracks - 1;

// The running number of the names NewTrack gives; the first track of an
// empty store starts it again.
int32_t nextTrackNumber = 1;

void ClearFrameTableFields(TrackRecord& record)
{
  record.frameTableBase = 0;
  record.frameTableOffset = 0;
}

bool RecordingBeingRead()
{
  return RecordingActive.load() != 0;
}

bool NewTrackAllowed(int32_t index)
{
  if (IsEngineBusy() && !IsRecordingSetUpMarked()) return false;
  bool selectionOnly = false;
  if (IsWavePlaybackActive(false, nullptr, &selectionOnly) && !selectionOnly) return false;
  return index >= 0 && index <= trackStore().count;
}

void DeleteStaleNoteFile(int32_t track)
{
  Text16 path[kPathCapacity];
  SharedFolderPath(path, WVTrackTempFileName(static_cast<uint32_t>(track), u"ssk", 0).text);
  if (FileExists(path)) DeleteFile(path);
}

}  // namespace

void NameNewTrack(Text16* name)
{
  if (trackStore().count == 0) {
    Text16Copy(name, kTrackNameCapacity, trackStore().defaultTrackName);
    nextTrackNumber = 1;
    return;
  }
  Text16 prefix[kTrackNameCapacity];
  LoadLocalizedString(nullptr, "MGS_RCripcutinst", prefix, kTrackNameCapacity);
  fb_swprintf(name, kTrackNameCapacity, u"%s%d", prefix, nextTrackNumber++);
}

void DeleteSelectedNotes(int32_t* lastIndex)
{
  document::InteractionHooks& view = document::interactionHooks();
  Text16 caption[kCaptionCapacity];
  view.ProgressBegin(Text16FromUtf8(caption, kCaptionCapacity, "Deleting Notes"));
  const NoteList& selection = NoteSelection();
  const int32_t total = selection.count;
  // The selection is ascending: the indices from the first that names no
  // note on are not deleted.
  const TrackRecord* record = TrackAt(-1);
  const auto noteCount = static_cast<uint32_t>(record != nullptr ? record->noteArrays[0].count : 0);
  const auto stale = std::find_if(selection.items.begin(), selection.items.begin() + total,
                                  [noteCount](uint32_t note) { return note >= noteCount; });
  const std::vector<uint32_t> notes(selection.items.begin(), stale);
  // Large selections are polled less often, so that the progress and
  // Escape stay cheap beside the deletion itself.
  const int32_t block = kProgressEvery * std::max(1, (total + kProgressNotes - 1) / kProgressNotes);
  const int32_t removed = DeleteNotes(-1, notes, kNoRipKey, block, [&](int32_t done) {
    view.ProgressUpdate(100 * done / total);
    return !IsKeyDown(kKeyEscape);
  });
  view.ProgressEnd();
  SortTrackNotes(-1, 0, true);
  document::viewHooks().ClearNoteImageCache(-1);
  // Where the last note deleted stood when it went: its index less the
  // notes deleted before it.
  if (lastIndex != nullptr) *lastIndex = removed > 0 ? static_cast<int32_t>(notes[removed - 1]) - (removed - 1) : -1;
}

bool NewTrack(int32_t index, bool keepSourceLink)
{
  document::InteractionHooks& view = document::interactionHooks();
  if (view.DragMode() != 0) view.CancelDrag();
  if (!NewTrackAllowed(index)) return false;
  if (trackStore().count >= kNewTrackLimit) {
    ShowMessageById(0, "MGS_WVMaxTracksReached");
    return false;
  }
  Text16 name[kTrackNameCapacity];
  NameNewTrack(name);
  // The step only keeps the current Rip's view as it was: the new track
  // changes none of its notes, so it is made also when the step could not
  // be stored.
  if (trackStore().count > 0) StoreUndoStep(nullptr, false, -1, false, true);
  {
    const DocumentLockHold hold;
    // A RipCut's link is set by its maker; any other new track is a Rip of
    // its own.
    const auto linkKept = static_cast<uint8_t>(keepSourceLink);
    if (WVAddTrack(static_cast<uint32_t>(index), 1, 1, 0, 1, linkKept) < 0) return false;
    editing::interactionHooks().ClearPendingClick();
    TrackRecord& record = trackStore().records[index];
    record.flags &= static_cast<uint8_t>(~(kTrackRecording | kTrackWaveDisabled));
    DeleteStaleNoteFile(index);
    editing::interactionHooks().SwitchToRip(index, false);
    if (name[0] != u'%') Text16Copy(record.name, kTrackNameCapacity, name);
  }
  WVSetTrackSaved(0, -1);
  document::viewHooks().RequestRedraw();
  return true;
}

bool RemoveTrack(int32_t track, bool storeUndo, int32_t releaseMode, bool takeLocks)
{
  if (track < 0 || track >= trackStore().count) return false;
  StopSelectionPlayback(false);
  if (storeUndo) {
    const NoteIdSet set = NoteIdSetFromTrack(track);
    if (!StoreEditUndoStep(&set, track, true)) return false;
  }
  const auto position = static_cast<uint32_t>(track);
  const auto compact = static_cast<uint8_t>(releaseMode != 0);
  if (takeLocks) {
    const MutexHold document(&DocumentLock);
    const MutexHold images(&NoteImageLock);
    WVRemoveTrack(position, compact);
  } else {
    WVRemoveTrack(position, compact);
  }
  document::viewHooks().RequestRedraw();
  return true;
}

void ResetTrackFrameCounters()
{
  if (TrackRecord* record = TrackAt(-1)) ClearFrameTableFields(*record);
}

void PrepareTrackSwitch(int32_t track)
{
  TrackRecord* record = TrackAt(track);
  if (record == nullptr) return;
  ClearFrameTableFields(*record);
  if ((record->flags & kTrackRecording) != 0 && PlaybackMode() == kPlaybackModeWhole) {
    SetPlaybackMode(kPlaybackModeSelection, false);
  }
  ResetRecordedLength();
}

void ApplyTimeSignature(int32_t numerator, int32_t denominator, uint8_t optionByte)
{
  if (!StoreEditUndoStep(nullptr, -1, true)) return;
  const MutexHold hold(&DocumentLock);
  SetCurrentTimeSignature({static_cast<int16_t>(numerator), static_cast<int16_t>(denominator), optionByte});
  TrackRecord* record = TrackAt(-1);
  if (record == nullptr) record = &trackStore().records[0];
  record->timeSignatureType = optionByte;
  DetectRhythm(true);
}

void DetectRhythm(bool showProgress)
{
  TrackRecord* record = TrackAt(-1);
  if (record == nullptr) return;
  record->gridOrigin = 0.0f;
  if (record->noteArrays[0].count == 0) return;

  document::InteractionHooks& view = document::interactionHooks();
  Text16 caption[kCaptionCapacity];
  LoadLocalizedString(nullptr, "MGS_WVDetectRhythm", caption, kCaptionCapacity);
  if (showProgress) view.ProgressBegin(caption);
  view.ProgressUpdate(0);
  const uint32_t key = TrackRipKey(-1);
  if (!RecordingBeingRead()) document::scriptingHooks().ShiftBarObjects(key, 0, -record->barCount);
  WVFindBarsAndBeats(0, 0, 0, false);
  if (!RecordingBeingRead()) document::scriptingHooks().ShiftBarObjects(key, 0, record->barCount);
  view.ProgressEnd();
}
