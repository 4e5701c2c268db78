/*
 * Divides the spectrum towards 20 kHz into adjoining bands of equally wide bins and converts
 * between bin numbers and frequencies. The lookups read what BuildBandTable last wrote, so it must
 * run first and again after a change of sample rate or frame length. Bands ascend in frequency,
 * and the first entry with id 0 ends the table.
 */
#include "engine/band_table.h"

#include <algorithm>
#include <cmath>

#include "engine/engine_params.h"

AnalysisBand AnalysisBands[kMaxAnalysisBands];

namespace {

constexpr double kBandCeiling = 20000.0;
constexpr double kFirstBandEnd = 1500.0;
constexpr double kSecondBandEnd = 3200.0;

double BinWidth(const AnalysisBand& band) { return (band.endFrequency - band.startFrequency) / band.binCount; }

}  // namespace

void BuildBandTable() {
  std::fill(std::begin(AnalysisBands), std::end(AnalysisBands), AnalysisBand{});
  if (FrameLength <= 0 || SampleRate == 0) return;
  const double w = SampleRate / (2.0 * FrameLength);
  const double ceiling = kBandCeiling - 0.5 * w;
  double c = 0.5 * w;
  // The last entry always stays the terminator.
  for (int32_t i = 0; i < kMaxAnalysisBands - 1 && ceiling - 0.001 > c; ++i) {
    double target = c + kMaxBandBins * w < ceiling ? c + kMaxBandBins * w : ceiling;
    if (i == 0) target = kFirstBandEnd;
    if (i == 1) target = kSecondBandEnd;
    // Rounds to whole bins: with w = 50 and c = 25, 1475 / 50 = 29.5 gives 30 bins, so the band
    // ends at 1525 Hz, not 1500.
    const auto bins = std::min<int32_t>(kMaxBandBins, static_cast<int32_t>(std::trunc((target - c) / w + 0.5001)));
    if (bins <= 0) break;
    AnalysisBand& band = AnalysisBands[i];
    band.id = static_cast<uint8_t>(i + kFirstBandId);
    band.startFrequency = static_cast<float>(c);
    c += w * bins;
    band.endFrequency = static_cast<float>(c);
    band.binCount = static_cast<float>(bins);
  }
}

const AnalysisBand* FindBand(uint8_t id) {
  if (id == 0) return nullptr;
  for (const AnalysisBand& band : AnalysisBands) {
    if (band.id == 0) return nullptr;
    if (band.id == id) return &band;
  }
  return nullptr;
}

float BandBinFrequency(uint8_t id, int32_t k) {
  const AnalysisBand* band = FindBand(id);
  if (band == nullptr) return 0.0f;
  const double frequency = band->startFrequency + (k - 1) * BinWidth(*band);
  // A k past the band's last bin gives 0, like an unknown id.
  return frequency < band->endFrequency ? static_cast<float>(frequency) : 0.0f;
}

int32_t BandBinIndex(uint8_t id, float frequency) {
  const AnalysisBand* band = FindBand(id);
  if (band == nullptr) return 0;
  // Nearest bin, counted from 1: 85 Hz above the start with 50 Hz bins gives trunc(3.2) = 3.
  const double bin = std::trunc((frequency - band->startFrequency) / BinWidth(*band) + 1.5);
  return bin >= 1.0 && bin <= kMaxBandBins ? static_cast<int32_t>(bin) : 0;
}

int32_t WVSmoothingFrames(uint8_t kind, float frequency) {
  if (kind != 1) return 1;
  double seconds = 0.05;
  if (MaxNotesRipOption != 1 && frequency <= 1000.0f) {
    // Twenty periods, held between 0.06 s and the cap: 200 Hz gives 0.1 s, 50 Hz stops at 0.19 s.
    seconds = std::max(0.06, std::min(20.0 / frequency, frequency < 75.0f ? 0.19 : 0.17));
  }
  return FramesForSeconds(seconds);
}
