#include "audio/engine_activity.h"

uint8_t WaveLoadActive = 0;
uint8_t RecordingActive = 0;
int32_t RecordingFinishing = -1;

bool IsWaveWorkActive() { return WaveLoadActive != 0 || RecordingActive != 0 || RecordingFinishing > 0; }
