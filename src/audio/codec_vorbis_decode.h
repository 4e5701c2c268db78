// Ogg Vorbis import: vorbisfile decodes the file into a 16-bit little-endian
// PCM WAVE file.
#pragma once

#include "platform/text16.h"

// Decodes the file into a WAVE file of the first stream's channels and rate,
// the channels in WAVE order.
// Holes in the stream are skipped; the header tells the bytes really
// decoded, also for streams whose length cannot be known in advance. A
// chained stream that changes channels or rate is refused. 0, or a negative
// value after "ER_WVOpeningErrOnMac"; a failure leaves no WAVE file.
int VorbisDecodeToWave(const Text16* path, const Text16* wave);
