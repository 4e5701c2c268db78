/*
 * Reports failure for every query and never touches the format.
 */
#include "audio/capture_format.h"

bool GetCurrentCaptureFormat(PcmWaveFormat*) { return false; }
