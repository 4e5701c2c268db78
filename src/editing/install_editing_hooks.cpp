#include "editing/install_editing_hooks.h"

#include "document/editing_hooks.h"
#include "editing/selection_queries.h"
#include "notes/editing_hooks.h"

void InstallEditingHooks()
{
  notes::editingHooks().FitSelectionTimeRange = FitSelectionTimeRange;
  document::editingHooks().BarSpanOfNotes = BarSpanOfNotes;
}
