#pragma once
// RipList-level commands of the interface and the scripts: switching to
// another RipList file, the open panels for RipLists and Rips, and saving
// the current Rip.
//
// Main thread only.

#include <cstdint>

#include "platform/text16.h"

// Saves every modified loaded Rip, detaches the live Rip script objects and
// removes every entry (unloading its Rip). False, stopping there, when a
// modified Rip could not be saved or an entry could not be removed (the user
// was told); nothing was removed when a save failed.
bool EmptyRipList();

// Replaces the open RipList with the RipList file at path: every modified
// loaded Rip is saved first, the live Rip script objects are detached, every
// entry is removed (unloading its Rip), the file is loaded, the status file
// written and the mixes pane laid out. False, with the open RipList left as
// it was, when a modified Rip could not be saved (the user was told).
bool SwitchRipList(const Text16* path);

// The panel kinds of the open panels for RipLists and for adding Rips (and
// audio files) to the RipList.
inline constexpr int32_t kOpenRipListPanelKind = 987654321;
inline constexpr int32_t kAddRipPanelKind = 25101;

// Saves the open RipList, then switches to the RipList file at path, or,
// with a null path, runs the open panel for RipLists in the RipLists folder
// (the files chosen join the pending-open list of dropped_files.h). False,
// switching nothing, when the open RipList could not be saved (the user was
// told) or the switch failed.
bool SaveAndSwitchRipList(const Text16* path);

// Runs the open panel for Rips and audio files; always true.
bool ShowAddRipPanel();

// Saves the current entry's Rip when it is loaded: to its path (clearing
// its modified bit), or through the save panel when it has never been saved.
void SaveCurrentRip();
