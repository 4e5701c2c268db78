/*
 * Empties the document in a fixed order of steps. WVResetDocument drops the audio state and the
 * frame counters first, then removes tracks or notes and resets the edit state inside one
 * DocumentLock scope, and clears the note images last. ResetDocumentForOpen ends the drag and
 * playback before it runs that reset for the whole document. The audio, view, theory and
 * interaction layers are reached through their hook tables.
 */
#include "document/document_reset.h"

#include "document/audio_hooks.h"
#include "document/document_lock_hold.h"
#include "document/editing_hooks.h"
#include "document/harmonic_record_pool.h"
#include "document/interaction_hooks.h"
#include "document/note_selection.h"
#include "document/theory_hooks.h"
#include "document/track_files.h"
#include "document/track_store.h"
#include "document/undo_store.h"
#include "document/view_hooks.h"
#include "platform/file_ops.h"
#include "platform/folders.h"
#include "platform/rip_name_texts.h"

namespace {

void DeleteSharedFileIfPresent(const Text16* name)
{
  Text16 path[kPathCapacity];
  SharedFolderPath(path, name);
  if (FileExists(path)) DeleteFile(path);
}

bool EngineReadingOrRecording()
{
  return document::audioHooks().IsRecordingActive() || document::audioHooks().IsWaveLoadActive();
}

// The view's scroll state, the undo history, the working files and the
// selection: what a reset that keeps the harmonics (a recording that ends)
// leaves alone.
void ResetViewUndoAndSelection(bool keepWorkingFiles, int32_t track)
{
  // While a recording or a wave load is active, the scroll positions, scroll bar and window title
  // stay untouched; the undo folder and the selection below are cleared regardless.
  if (!EngineReadingOrRecording()) {
    document::viewHooks().ResetScrollPositions();
    if (document::viewHooks().MainViewCreated()) {
      document::viewHooks().UpdateTimeScrollBar();
      document::interactionHooks().UpdateWindowTitle();
    }
  }
  // Negative track numbers are folded into -1, so -5 and -1 ask for the same thing.
  ClearUndoFolder(track < 0 ? -1 : track);
  if (!keepWorkingFiles) WVDeleteWorkingFiles();
  ClearSelection(true);
}

}  // namespace

void WVClearTrackFrameCounters(bool all)
{
  TrackStore& store = trackStore();
  for (int32_t t = 0; t < store.count; ++t) {
    if (!all && t != store.current) continue;
    store.records[t].frameTableOffset = 0;
    store.records[t].frameCount = 0;
  }
}

void WVDeleteWorkingFiles()
{
  for (int32_t t = 0; t < kMaxTracks; ++t) WVDeleteTrackTempFiles(static_cast<uint32_t>(t));
  DeleteSharedFileIfPresent(u"WV.wav");
  DeleteSharedFileIfPresent(u"TEMP.fw");
}

void WVResetDocument(bool keepWorkingFiles, bool keepHarmonics, int32_t /*unused*/, int32_t track)
{
  const bool allTracks = track < 0;
  document::audioHooks().DeleteRecordingState(allTracks, keepWorkingFiles, keepHarmonics);
  // Passes true even for a one-track reset, so the other tracks' frame-table offsets and counts go
  // to zero as well.
  WVClearTrackFrameCounters(true);
  document::viewHooks().ResetZoomHandling();
  {
    DocumentLockHold hold;
    // A track number that TrackAt does not find frees no notes, but the steps after this still
    // run.
    if (allTracks) {
      WVRemoveAllTracks(keepWorkingFiles, keepHarmonics);
    } else if (TrackRecord* record = TrackAt(track)) {
      WVFreeTrackNotes(*record, keepHarmonics);
    }
    trackStore().current = 0;
    if (!EngineReadingOrRecording()) document::theoryHooks().DestroyScoreModel();
    // With keepHarmonics the whole call is skipped, so WVDeleteWorkingFiles is not reached from
    // here even when keepWorkingFiles is false.
    if (!keepHarmonics) ResetViewUndoAndSelection(keepWorkingFiles, track);
    document::interactionHooks().ResetTransientEditState();
    FreeHarmonicRecordPool();
    if (!keepHarmonics) {
      document::editingHooks().ResetNoteClipboardKind();
      ClearGlobalTextBuffers();
    }
  }
  document::viewHooks().ClearNoteImageCache(-1);
}

bool ResetDocumentForOpen(int32_t /*unused*/, bool keepWorkingFiles)
{
  document::interactionHooks().CancelDrag();
  document::audioHooks().StopWavePlayback(true);
  document::audioHooks().DeleteTempPlaybackFiles();
  WVResetDocument(keepWorkingFiles, false, 0, -1);
  return true;
}
