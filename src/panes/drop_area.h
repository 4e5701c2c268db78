#pragma once
// The RipList drop area: a strip along the bottom of the main view that
// shows the bars of a target Rip or RipCut as a row of blocks. Notes dragged
// in time onto it are copied into the target's bars, into new bars inserted
// in a gap, or into a new Rip that becomes the target; dragging further right
// multiplies the copy. Shown only while DropAreaEnabled is set, which no
// command of the program does. Main thread only.

#include <cstdint>

// While false the strip has no height and takes no pointer.
extern bool DropAreaEnabled;

// The two hover indices of the strip: the target's bar under the pointer,
// and the gap under it (before bar k; k = the bar count appends). -1 none.
extern int32_t DropDestBar;
extern int32_t DropInsertGap;
