#pragma once
// Windows of chord sets by bars, as the second-voice repair and the voice
// merging read a collection: a window starts at a chord set with its bar
// index i, takes the following chord sets while their bar index is at most
// i, and i grows to the first bar whose time is at or after each taken
// chord set's end (less half a frame), never past the last bar.
//
// Threads: none of its own; the caller holds the DocumentLock for a whole run.

#include <vector>

#include "dormant/chord_set.h"

namespace dormant {

using ChordSetWindow = std::vector<ChordSet*>;

// The windows of the collection, in its order. The pointers stay valid while
// the chord sets they name stay in the collection.
std::vector<ChordSetWindow> ChordSetWindows(const ChordSetCollection& collection);

}  // namespace dormant
