#pragma once
// Snapping the notation ends of each voice: to the next note when it starts
// close after, else to the beat levels of the step grid; then giving
// evenly spaced runs of a voice one length. Only notation ends change.
//
// Threads: none of its own; the caller holds the DocumentLock for a whole run.

#include <cstdint>

#include "document/time_signature_value.h"

namespace dormant {

// Aligns the ends of the enabled notes in voices 0-3 of the current Rip from
// the first note at or after bar line barRange[0] to the first at or after
// the end of bar barRange[1]. Nothing for a metre without a step grid.
void AlignVoiceEnds(const int32_t (&barRange)[2], const TimeSignatureValue& timeSignature);

}  // namespace dormant
