#pragma once
// The mix play order: which Rip plays next and how the transitions into it
// sound.

#include <cstdint>

struct TimelineBlock;

// Appends the next Rip of the mix to the timeline (restart: a fresh mix).
// The playing block's Rips stay loaded. outgoingEntry is the entry that
// plays out; -1 the current entry. Called and returns with TimelineLock
// held.
bool NextRipToPlay(bool restart, TimelineBlock* playingBlock, int32_t outgoingEntry = -1);

// The incoming kind of an outgoing transition kind; 0 for incoming kinds
// and none.
uint8_t IncomingTransitionKind(uint8_t kind);
