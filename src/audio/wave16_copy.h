// The 16-bit copy of a wave: the analysis reads 16-bit signed PCM, so a
// wave in any other linear coding (8/24/32-bit integer, 32/64-bit float,
// extensible formats included) is first copied into a 16-bit PCM wave in the
// "RipWaves" folder, named "<name>.<n>.wav" with the first free n.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/wave_riff_reader.h"
#include "platform/text16.h"

// Answers of WriteWave16.
inline constexpr int kWave16Done = 0;
inline constexpr int kWave16CannotWrite = -1;  // the output cannot be created or written
inline constexpr int kWave16Unsupported = -2;  // not linear integer or float samples, or too many channels

// The conversion of one sample to 16 bits: 8-bit unsigned as (b x 256) XOR
// 0x8000, 24- and 32-bit integers by their upper two bytes, floats times 32767
// rounded half away from zero and clipped to the 16-bit range.
int16_t Sample8To16(uint8_t sample);
int16_t UpperTwoBytesTo16(const uint8_t* sample, int bytesPerSample);
int16_t FloatTo16(double sample);

// Writes the open wave's frames as a 16-bit PCM file with a 44-byte header.
// Frames are the smaller of the "fact" count and the whole blocks of the
// data; they are read and converted block by block, and only what was read
// is written, the header telling exactly that. A failed output is removed.
int WriteWave16(WaveRiffReader* wave, const Text16* path);

// Capacity of the copy-path output of OpenWaveForAnalysis.
inline constexpr size_t kWaveCopyPathCapacity = kPathCapacity;

// Opens path for analysis into the reader. A 16-bit PCM wave is read as it
// is (copyPath empty); a wave in another linear coding is copied into the
// RipWaves folder (the copy's path in copyPath) and the reader left on the
// copy. Answers null, or the message identifier of the refusal:
// "ER_WVwaveunsupported" (cannot open, malformed, the copy failed or no free
// copy name), "ER_WVchannelerror" (more than 16 channels), "ER_WVformaterror"
// (A-law, mu-law, ADPCM and the other codings that are not linear samples,
// and a wave without one whole frame).
// A refused open leaves the reader closed.
const char* OpenWaveForAnalysis(WaveRiffReader* reader, const Text16* path, Text16* copyPath);
