#include "document/rip_list_commands.h"

#include "document/panes_hooks.h"
#include "document/rip_list.h"
#include "document/rip_list_file.h"
#include "document/rip_saving.h"
#include "document/scripting_hooks.h"
#include "document/status_file.h"
#include "platform/folders.h"
#include "platform/panel_cursor.h"

namespace {

// Saving before anything is removed means that a Rip whose save fails keeps
// its whole RipList with it, not a list emptied half-way.
bool SaveModifiedRips()
{
  for (int32_t i = 0; i < ripList().Count(); ++i) {
    if (IsRipListEntryModified(i) && !SaveEntryRip(i)) return false;
  }
  return true;
}

}  // namespace

bool EmptyRipList()
{
  if (!SaveModifiedRips()) return false;
  document::scriptingHooks().DetachAllRipObjects();
  while (ripList().Count() > 0) {
    if (!RemoveRipListEntry(0, false, false)) return false;
  }
  return true;
}

bool SwitchRipList(const Text16* path)
{
  // The path may lie in an entry that is about to go.
  Text16 target[kPathCapacity];
  Text16Copy(target, kPathCapacity, path);
  if (!EmptyRipList()) return false;
  LoadRipList(path != nullptr ? target : nullptr);
  WriteSessionState();
  document::panesHooks().LayoutMixesPane();
  return true;
}

bool SaveAndSwitchRipList(const Text16* path)
{
  // A list that could not be saved would be lost by the switch.
  if (!SaveRipList(nullptr)) return false;
  if (path != nullptr) return SwitchRipList(path);
  Text16 folder[kPathCapacity];
  RunOpenPanel(kOpenRipListPanelKind, RipListsFolderPath(folder, nullptr));
  return true;
}

bool ShowAddRipPanel()
{
  RunOpenPanel(kAddRipPanelKind, nullptr);
  return true;
}

void SaveCurrentRip()
{
  int32_t current = -1;
  bool hasPath = false;
  {
    RipListLockHold hold;
    const RipListEntry* entry = RipListEntryAt(-1);
    if (entry == nullptr || !entry->IsLoaded()) return;
    current = ripList().current;
    hasPath = entry->path[0] != 0;
  }
  if (hasPath) {
    SaveEntryRip(current);
  } else {
    ShowSaveRipPanel(current, false);
  }
}
