// The instrument-level command: the level of one instrument of the current
// track changed, the instrument soloed or muted, or its entry removed. The
// renderer plays each note at the gain of its instrument's level.
#pragma once

#include <cstdint>

// Instrument entry levels are 1/128 dB, from -60 dB (silent) to +60 dB.
inline constexpr int32_t kLowestInstrumentLevel = -7680;
inline constexpr int32_t kHighestInstrumentLevel = 7680;

// On the current track, for instrument `instrument` (nothing happens when
// the track has no entry for it):
// - remove: stores an undo step holding every note of the track, removes the
//   entry (instrument 0 is never removed) and flashes "MGS_WVInstFing";
// - solo: stores an undo step without notes; at levelDb 0 or more the
//   instrument plays alone (its level 0 dB, every other entry silent), below
//   0 it is muted (its level silent, every other entry 0 dB);
// - otherwise: the entry's level becomes levelDb x 128 rounded half away
//   from zero, within the entry's range (a level that is not a number
//   changes nothing).
// The track is marked modified.
void WVApplyInstrument(uint16_t instrument, bool solo, bool remove, float levelDb);
