// FLAC import: libFLAC decodes a FLAC or Ogg FLAC file, checking its MD5
// signature, into a PCM WAVE file of whole-byte samples.
#pragma once

#include "platform/text16.h"

// Decodes the file (an Ogg FLAC stream when ogg is set) into a WAVE file.
// Samples of b bits become ceil(b / 8) bytes, left-justified, so 12-bit
// audio is written as 16-bit and 20-bit as 24-bit; 8-bit and smaller
// samples become unsigned bytes. A damaged file (cut short, frames lost or
// failing their check, an MD5 mismatch) keeps the frames that decode, after
// "ER_WVFLACdamaged". Refused: other than 1 or 2 channels, a stream that gives
// no total length, no frame that decodes, output past 4 GiB.
// 0, or -1 after "ER_WVOpeningErrOnMac"; a failure leaves no WAVE file.
int FlacDecodeToWave(const Text16* path, bool ogg, const Text16* wave);
