#pragma once
// The level change a timeline record's effect gives one note.

#include <cstdint>

struct NoteRecord;
struct TimelineRecord;

inline constexpr int8_t kSilentGainDb = -128;

// dB (0 full level, kSilentGainDb silent) by the effect's kind and factor:
// 1-4 fade the outgoing or incoming Rip by up to 20 dB (3 and 4 cut or keep
// its percussion at once), 5-8 move a 12-semitone edge up from the bass or
// down from the treble, 9-12 widen a gap or narrow a band around note 64.
// The pitch-class mask is the renderer's.
int8_t TimelineGain(const NoteRecord& note, const TimelineRecord& record);

// value x 10^(dB/20); a zero value or a zero gain returns the value.
float ApplyGainDb(float value, float dB);
