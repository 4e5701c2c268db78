#pragma once
// The two drivers that give every chord set of a transcription's collection
// a voice with the tuple search: the multi-pass assignment (groups of 4, 3,
// then 2 chord sets forwards and backwards, each read in the light of the
// group before it, a repair of stray second voices, then single chord sets)
// and the single pass (batches of groups, with the chord sets between them
// carried along by continuity and register, and a last sweep for what is
// left). Also the transcription's entry with both drivers.
//
// Threads: none of its own; the caller holds the DocumentLock for a whole
// run, since the drivers rewrite note records in place.

#include <cstdint>

#include "dormant/chord_set.h"

namespace dormant {

// The multi-pass assignment (settings.passMode 2).
void AssignVoicesMultiPass(int32_t barHint, ChordSetCollection& collection, StartOrder& startOrdered,
                           EndOrder& endOrdered, const TranscriptionSettings& settings, int32_t flag);

// The single pass (any other passMode). Afterwards every chord set that is
// neither excluded nor unvoiced has a voice.
void AssignVoicesSinglePass(int32_t barHint, ChordSetCollection& collection, StartOrder& startOrdered,
                            EndOrder& endOrdered, const TranscriptionSettings& settings, int32_t flag);

// Within each bar window, second-voice chord sets (1 or 5) of a staff whose
// first voice (0 or 4) never sounds there go back to 255, held to their
// staff (code 254 upper, 253 lower).
void RepairSecondVoices(const ChordSetCollection& collection);

// The transcription's entry with both drivers (notation_transcriber.h).
void TranscribeNotes(int32_t barHint, StartOrder& startOrderedNotes, StartOrder::iterator first,
                     StartOrder::iterator last, ChordSetCollection& collection, const TranscriptionSettings& settings,
                     int32_t flag);

}  // namespace dormant
