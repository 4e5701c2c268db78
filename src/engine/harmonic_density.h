#pragma once
// A table of spectral density over the wave being read: nothing in the
// program calls it.

#include <cstdint>
#include <memory>

// Reads every second window of d = 2 x N0 samples of WaveDataPath (16-bit
// values, under the AudioFileLock), sums max(4, sqrt(v / d / 0.7071067812))
// over the bins 2 .. N0 - 2 of each window's power spectrum v, and adds the
// sum to entry (window number / f), f = FramesPerBlock x FrameLength / d
// windows per entry, until count x f windows were taken; *total gets the
// sum of all. f = 0 gives a table of zeros. Null (with a message) when the
// file cannot be opened, or when memory runs out.
std::unique_ptr<float[]> WVCreateHarmonicDensityTable(uint32_t count, float* total);
