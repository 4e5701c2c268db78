#pragma once
// RipList-level commands of the interface and the scripts: switching to
// another RipList file and saving the current Rip.
//
// Main thread only.

#include "platform/text16.h"

// Replaces the open RipList with the RipList file at path: every modified
// loaded Rip is saved first, the live Rip script objects are detached, every
// entry is removed (unloading its Rip), the file is loaded, the status file
// written and the mixes pane laid out. False, with the open RipList left as
// it was, when a modified Rip could not be saved (the user was told).
bool SwitchRipList(const Text16* path);

// Saves the current entry's Rip when it is loaded: to its path (clearing
// its modified bit), or through the save panel when it has never been saved.
void SaveCurrentRip();
