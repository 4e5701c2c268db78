/*
 * Changes the playback, scale and view modes together with what depends on them: a newly stored
 * playback or scale mode requests a redraw, and the bar and harmonic editing clean-up runs before
 * a new view mode is set.
 */
#include "document/undo_modes.h"

#include "document/audio_hooks.h"
#include "document/bar_grid.h"
#include "document/document_state.h"
#include "document/interaction_hooks.h"
#include "document/track_store.h"
#include "document/view_hooks.h"

namespace {

bool CurrentTrackIsRecording()
{
  const TrackRecord* record = TrackAt(-1);
  return record != nullptr && (record->flags & kTrackRecording) != 0;
}

}  // namespace

void SetPlaybackMode(int32_t mode, bool skip)
{
  if (skip) return;
  // While the current track records, a request for whole playback is stored as selection playback,
  // so PlaybackMode can return another mode than the one asked for.
  if (mode == kPlaybackModeWhole && CurrentTrackIsRecording()) mode = kPlaybackModeSelection;
  documentState().view.playbackMode = mode;
  if (!document::audioHooks().IsWavePlaying()) document::audioHooks().RefreshPlayback();
  document::viewHooks().RequestRedraw();
  document::interactionHooks().RestoreCursor();
}

int32_t PlaybackMode() { return documentState().view.playbackMode; }

void ResetScaleMode(bool skip)
{
  if (skip) return;
  documentState().view.scaleMode = kScaleModeLogarithmic;
  document::viewHooks().RequestRedraw();
}

int32_t ScaleMode() { return documentState().view.scaleMode; }

void SetViewMode(int32_t mode)
{
  document::InteractionHooks& view = document::interactionHooks();
  if (mode != kViewModeBarEdit) TrimBarGridToNotes();
  if (mode != kViewModeHarmonicEdit) view.LeaveHarmonicEditMode();
  view.SetViewModeValue(mode);
  view.CursorForPointer();
}
