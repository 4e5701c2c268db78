#pragma once
// The notifications through which the RipList code keeps the scripts' Rip
// objects, Riplist and group Iterators in step when Rips or RipCuts are
// inserted, removed or unloaded, and when the whole RipList is replaced.
//
// The RipList code calls them on any thread, holding the RipList locks:
// each takes the interpreter lock itself (after those locks, as the lock
// order asks), keeps an error that was pending, and answers at once while
// the runtime is not started or is stopping.

#include <cstdint>

// Every live Rip object becomes missing; the host's Riplist loses its path.
void DetachAllRipObjects();
// A Rip was inserted at the entry (ripCut -1), or a RipCut into its Rip.
void NotifyScriptsRipInserted(int32_t entry, int32_t ripCut);
// The Rip at the entry (ripCut -1) or one of its RipCuts is about to leave
// the RipList: its object becomes missing and the loops move back.
void NotifyScriptsRipRemoved(int32_t entry, int32_t ripCut);
// The Rip or RipCut of the key was unloaded but stays in the RipList: its
// object loads it again on its next use.
void DetachRipObject(uint32_t ripKey);

// Installs the four into the document's hook table.
void InstallRiplistNotifications();
