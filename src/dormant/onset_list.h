#pragma once
// The onsets the tempo finder reads: the indices of the current track's
// notes in notation-start order (ties by index), muted instruments included,
// as bar finding's onset envelope takes every note. Empty at start-up.
//
// Threads: single-threaded; the caller holds the DocumentLock from filling
// the list to the end of the search.

#include <cstdint>
#include <vector>

namespace dormant {

const std::vector<uint32_t>& OnsetList();
// Fills the list from the current track (empty without one).
void FillOnsetList();
void ReleaseOnsetList();
// Drops indices of notes that no longer exist (at or beyond the note count).
void DropStaleOnsets();

// The notation start of an onset of the list (its note must exist).
double OnsetTime(uint32_t note);

}  // namespace dormant
