#pragma once
// The mix play order: which RipList entry plays next (in order or
// shuffled, with or without repeat) and the timeline bars that carry the
// mix into it: the outgoing Rip's bars, a transition of a few bars in which
// both sound while the bar length slides from one tempo to the other, and
// the next Rip's own bars.

#include <cstdint>

#include "panes/key_transitions.h"
#include "platform/locks.h"

struct TimelineBlock;

// Appends the next Rip of the mix to the timeline. restart (or no
// timeline) starts a fresh mix: the Rips are saved and the timeline
// cleared first. The Rips of the playing block (copied on entry) stay
// loaded. outgoingEntry is the entry that plays out (the polling task's);
// -1 the current entry, which a start without one takes from the mixes
// pane's selection. Called holding TimelineLock once; returns holding it
// and not the DocumentLock on every path. False when there is no current
// entry, the outgoing Rip is not loaded, the next one cannot be loaded or
// the timeline has no room for another lane.
bool NextRipToPlay(bool restart, TimelineBlock* playingBlock, int32_t outgoingEntry = -1);

// What the play order calls beyond the timeline, replaceable by tests: the
// locks it takes and gives back, loading the next Rip, saving at a start.
struct PlayOrderCalls {
  void (*Lock)(MutexHandle* handle);
  void (*Unlock)(MutexHandle* handle);
  bool (*LoadEntry)(int32_t entry, const TimelineBlock* keepBlock);
  bool (*SaveAllRips)();
};
PlayOrderCalls& playOrderCalls();

// The shuffle's random source: one generator for the main thread and the
// polling task, seeded from the clock on first use.
uint32_t DrawMixRandom();
void SeedMixRandom(uint32_t seed);
