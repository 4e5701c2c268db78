// Making another track the current Rip, from the rows area of the note
// view, the mixes pane and the edits that add or cut tracks. The view keeps
// its horizontal position, the play cursor is carried into the new Rip and
// its selection starts empty. Main thread only.
#pragma once

#include <cstdint>

// True when the track became current. Refused while the engine is busy,
// while a playback other than the selection's runs, and for an index that
// is not a track. Both Rips share the time axis, so the kept scroll keeps
// the time under the pointer (atPointer) and under the middle of the note
// area alike.
bool SwitchToRip(int32_t track, bool atPointer);
