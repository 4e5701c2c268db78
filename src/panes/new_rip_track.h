#pragma once
// The track of a new, empty Rip.

#include <cstdint>

// Adds a track in the first free slot: 44100 Hz stereo 16-bit, the default
// analysis timing, instrument 0, 4/4 and one bar. Answers the track, or a
// negative value when none could be added.
int32_t NewEmptyRipTrack();
