#include "editing/install_editing_hooks.h"

#include "audio/editing_hooks.h"
#include "document/editing_hooks.h"
#include "editing/selection_queries.h"
#include "editing/track_commands.h"
#include "notes/editing_hooks.h"

void InstallEditingHooks()
{
  notes::editingHooks().FitSelectionTimeRange = FitSelectionTimeRange;
  document::editingHooks().BarSpanOfNotes = BarSpanOfNotes;
  document::editingHooks().RemoveTrack = RemoveTrack;
  audio::editingHooks().DetectRhythm = DetectRhythm;
  audio::editingHooks().EditStartTime = EditStartTime;
  audio::editingHooks().EditEndTime = EditEndTime;
}
