#pragma once
// Removing items from the RipList: one RipCut, the item that holds a track
// or a script's Rip key, and every entry when the RipList is closed. A
// removal that would shift the entries a mix timeline names stops the
// playback and clears the timeline first.
//
// Main thread and scripts.

#include <cstdint>

// Removes RipCut k (0-based) of the entry (-1: the current entry). Removing
// the selected RipCut selects its Rip; removing one before it keeps the same
// RipCut selected. The entry is marked modified and the RipList saved.
void RemoveRipListItem(int32_t entry, int32_t k);

// Removes the item that holds the track (-1: the current track): a RipCut
// through RemoveRipListItem, a Rip from the RipList, with deleteFile its
// file deleted afterwards.
void RemoveTrackFromRipList(int32_t track, bool deleteFile);
// The same for the item with a script's Rip or RipCut key.
void RemoveScriptItemFromRipList(uint32_t ripKey, bool deleteFile);

// Saves the RipList file, then saves the modified Rips, detaches the
// scripts' Rip objects and removes every entry. False, stopping there, when
// an entry could not be removed (a modified Rip whose save failed; the user
// was told).
bool CloseRipList();
