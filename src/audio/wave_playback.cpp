#include "audio/wave_playback.h"

bool StopSelectionPlayback(bool) { return false; }
