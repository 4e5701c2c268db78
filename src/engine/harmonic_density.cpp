/*
 * Measures how much spectral energy a wave file holds along its length, one float per stretch of
 * windows. WVCreateHarmonicDensityTable holds the audio file lock while it opens the file, reads
 * spaced windows and adds up what WindowDensity returns for each. One FFT scratch and one byte
 * buffer serve all windows.
 */
#include "engine/harmonic_density.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "audio/little_endian.h"
#include "audio/reading_state.h"
#include "audio/wave_riff_reader.h"
#include "document/shell_hooks.h"
#include "engine/engine_params.h"
#include "engine/fft.h"
#include "platform/engine_locks.h"

namespace {

const Text16 kOpenFailed[] = u"Input Wave file could not be opened by WVCreateHarmonicDensityTable (1)";

// The density of one window of 16-bit samples.
double WindowDensity(const std::vector<uint8_t>& bytes, int32_t points, FftScratch& scratch) {
  std::vector<double> time(static_cast<size_t>(points));
  // The cast restores the sign: bytes FF FF load as 65535 and become -1.
  for (int32_t i = 0; i < points; ++i) time[i] = static_cast<int16_t>(LoadLE16(&bytes[2 * static_cast<size_t>(i)]));
  std::vector<ComplexValue> spectrum(static_cast<size_t>(points));
  RealFft(spectrum.data(), time.data(), points, &scratch);
  const int32_t half = points / 2;
  double sum = 0.0;
  for (int32_t bin = 2; bin <= half - 2; ++bin) {
    const double power = spectrum[bin].re * spectrum[bin].re + spectrum[bin].im * spectrum[bin].im;
    // The floor of 4 applies per bin, so silence still counts: 4096 points give bins 2 to 2046,
    // hence 2045 x 4 = 8180.
    sum += std::max(4.0, std::sqrt(power / points / 0.7071067812));
  }
  return sum;
}

}  // namespace

std::unique_ptr<float[]> WVCreateHarmonicDensityTable(uint32_t count, float* total) {
  *total = 0.0f;
  const int32_t points = 2 * FftBaseSize;
  const int64_t windowsPerEntry = points > 0 ? static_cast<int64_t>(FramesPerBlock) * FrameLength / points : 0;
  MutexHold hold(&AudioFileLock);
  WaveRiffReader reader;
  if (OpenWaveRiff(&reader, WaveDataPath, 0) != 0) {
    document::shellHooks().ShowMessageLater(kOpenFailed);
    return nullptr;
  }
  // Value-initialised, so entries past the end of the data stay 0.
  std::unique_ptr<float[]> table(new (std::nothrow) float[count]());
  if (!table || windowsPerEntry == 0) return table;

  FftScratch scratch(points);
  std::vector<uint8_t> bytes(2 * static_cast<size_t>(points));
  const int64_t windowBytes = static_cast<int64_t>(bytes.size());
  const int64_t windowsWanted = windowsPerEntry * count;
  double sum = 0.0;
  // The offset moves two windows per turn: 8192-byte windows start at 0, 16384, 32768. A partial
  // last window is not read.
  for (int64_t window = 0, offset = 0; window < windowsWanted && offset + windowBytes <= reader.dataSize;
       ++window, offset += 2 * windowBytes) {
    MmSeek(reader.file.get(), reader.dataOffset + offset, 0);
    if (MmRead(reader.file.get(), bytes.data(), windowBytes) != windowBytes) break;
    const double density = WindowDensity(bytes, points, scratch);
    // With 3 windows per entry, windows 0 to 2 add to entry 0 and window 3 to entry 1; the loop
    // bound keeps the index below count.
    table[window / windowsPerEntry] += static_cast<float>(density);
    sum += density;
  }
  *total = static_cast<float>(sum);
  CloseWaveRiff(&reader);
  return table;
}
