// The format the input device captures in, which the raw audio files of a
// recording are created with. The capture device comes with the recording's
// capture layer; until then there is no device to ask.
#pragma once

#include "document/pcm_wave_format.h"

// Fills format with the capture format (linear samples, the device's rate,
// no extra bytes). Not yet: there is no capture device, so the answer is
// false and format is left as it was.
bool GetCurrentCaptureFormat(PcmWaveFormat* format);
