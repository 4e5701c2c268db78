#include "editing/track_commands.h"

#include "audio/engine_activity.h"
#include "audio/playback_commands.h"
#include "document/interaction_hooks.h"
#include "document/note_id_set.h"
#include "document/note_list.h"
#include "document/note_table.h"
#include "document/platform_document_hooks.h"
#include "document/rip_list.h"
#include "document/scripting_hooks.h"
#include "document/track_store.h"
#include "document/undo_store.h"
#include "document/view_hooks.h"
#include "notes/bar_finding.h"
#include "platform/engine_locks.h"
#include "platform/key_state.h"
#include "platform/locks.h"
#include "platform/messages.h"
#include "platform/text16.h"

namespace {

constexpr int32_t kCaptionCapacity = 256;

// How often the deletion progress moves: after deletions 7, 15, 23, ...
constexpr int32_t kProgressEvery = 8;

bool RecordingBeingRead()
{
  return RecordingActive.load() != 0;
}

}  // namespace

void DeleteSelectedNotes(int32_t* lastIndex)
{
  document::InteractionHooks& view = document::interactionHooks();
  Text16 caption[kCaptionCapacity];
  view.ProgressBegin(Text16FromUtf8(caption, kCaptionCapacity, "Deleting Notes"));
  NoteList& selection = NoteSelection();
  const int32_t total = selection.count;
  int32_t last = -1;
  for (int32_t k = 1; selection.count > 0; ++k) {
    const uint32_t note = selection.items[0];
    // A selected note that does not exist stays selected and cannot be
    // deleted: stop rather than try it forever.
    if (!DeleteNote(note, -1, TrackRipKey(-1), false)) break;
    last = static_cast<int32_t>(note);
    if (k % kProgressEvery == kProgressEvery - 1) view.ProgressUpdate(100 * k / total);
    if (IsKeyDown(kKeyEscape)) break;
  }
  view.ProgressEnd();
  SortTrackNotes(-1, 0, true);
  document::viewHooks().ClearNoteImageCache(-1);
  if (lastIndex != nullptr) *lastIndex = last;
}

bool RemoveTrack(int32_t track, bool storeUndo, int32_t releaseMode, bool takeLocks)
{
  if (track < 0 || track >= trackStore().count) return false;
  StopSelectionPlayback(false);
  if (storeUndo) {
    const NoteIdSet set = NoteIdSetFromTrack(track);
    StoreUndoStep(&set, false, track, false, true);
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
  TrackRecord* record = TrackAt(-1);
  if (record == nullptr) return;
  record->frameTableBase = 0;
  record->frameTableOffset = 0;
}

void ApplyTimeSignature(int32_t numerator, int32_t denominator, uint8_t optionByte)
{
  StoreUndoStep(nullptr, false, -1, false, true);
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
