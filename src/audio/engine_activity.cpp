/*
 * Holds the shared activity flags and combines them; RecordingFinishing is tested with > 0 because
 * its resting value -1 is also nonzero.
 */
#include "audio/engine_activity.h"

std::atomic<uint8_t> WaveLoadActive{0};
std::atomic<uint8_t> RecordingActive{0};
std::atomic<int32_t> RecordingFinishing{-1};
std::atomic<uint8_t> InsertRecording{0};
std::atomic<uint8_t> WaveDataTaskActive{0};

bool IsWaveWorkActive() { return WaveLoadActive != 0 || RecordingActive != 0 || RecordingFinishing > 0; }

bool IsEngineBusy() { return IsWaveWorkActive() || InsertRecording != 0 || WaveDataTaskActive != 0; }
