#pragma once
// The default sound card as an output device, through PortAudio callback
// streams.

#include "os/audio_output_devices.h"

// The probe of the default output device; lives for the whole program.
OutputDeviceProbe& PortAudioOutputProbe();
