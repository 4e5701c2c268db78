#pragma once
// RipList entries and the track store: refreshing an entry from its Rip
// file, loading an entry's Rip (with its RipCuts) into tracks on demand
// while keeping fewer than three Rips loaded, and unloading it again.
//
// An entry moves between not loaded (track -1) and loaded; loading happens
// through EnsureRipListEntryLoaded (selection, play order, script access,
// loop building). Unloading saves a modified Rip first, and an entry whose
// save fails stays loaded with its edits.
//
// Concurrency: loading holds RipListLock around its reads and writes of the
// entry but not while the file is read, and finds the entry again by its key
// afterwards; unloading and making room hold RipListDocumentHold. The
// polling task's play order calls EnsureRipListEntryLoaded too.

#include <cstdint>

// At most this many Rips stay loaded once room was made for another.
inline constexpr int32_t kMaxLoadedRips = 3;

// Reads the Rip file's directory of a valid entry with a path (the Rip file
// reader's information mode) into the entry and its RipCuts: lengths, keys,
// names and tag masks. No track is loaded. False when nothing was read.
bool OpenEntryRipFile(int32_t index);

// The number of entries whose Rip is loaded.
int32_t CountLoadedEntries();

// While kMaxLoadedRips or more entries are loaded, unloads the one used
// longest ago, skipping the current track's entry and those that must stay
// loaded (see PanesHooks::MustStayLoaded, with keepBlock). False when none
// could be unloaded.
bool MakeRoomForLoadedRip(const void* keepBlock);

// True when the entry is loaded or could be loaded (making room first);
// false for an entry outside the list.
bool EnsureRipListEntryLoaded(int32_t entry, const void* keepBlock = nullptr);

// Reads the entry's Rip file into the first free track slots (keeping the
// note ids when the entry was loaded before, for its undo history), syncs
// its RipCuts with the tracks, names the track after the entry and stamps
// the entry used now; markModified sets its modified bit. False when the
// file could not be read, or when the entry left the list while it was read
// (the tracks read are then removed again).
bool LoadRipListEntry(int32_t entry, bool markModified);

// Unloads a loaded entry under both RipList locks: settles the scripts'
// edits and closes the undo files of the Rip and its RipCuts, saves a
// modified Rip, then removes its tracks and tells the scripts (scriptNotice:
// as removed, else detached). When the save fails the entry stays loaded
// and modified and false is answered (the user was told). True when the
// entry is not loaded afterwards.
bool UnloadRipListEntry(int32_t entry, bool scriptNotice);
