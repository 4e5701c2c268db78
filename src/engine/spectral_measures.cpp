#include "engine/spectral_measures.h"

#include <algorithm>
#include <cmath>

#include "document/level_helpers.h"
#include "engine/analysis_context.h"
#include "engine/engine_params.h"
#include "engine/peak_structure.h"

namespace {

// The level of a frame near a bin of one table: modes 0 to 2 read marked
// magnitudes, the fine table only regions that hold the bin.
float PassLevel(AnalysisContext& context, int32_t channel, int32_t table, int32_t frame, int32_t mode, float frequency,
                FrameSpan frames, double binWidth) {
  const int32_t bin = static_cast<int32_t>(std::trunc(frequency / binWidth - 1.0 + 0.5001));
  if (bin < 0 || bin >= PeakBinCount) return 0.0f;
  const ChannelSpectra& spectra = context.spectra[static_cast<size_t>(channel)];
  const int32_t firstFrame = StructureFirstFrame(context);
  const int32_t lastFrame = StructureLastFrame(context);
  const bool cached = frame >= firstFrame && frame <= lastFrame;
  float* slot = cached ? &spectra.TableRow(table, SpectralRowOfFrame(context, frame))[bin].levelCache[mode] : nullptr;
  if (slot != nullptr && *slot >= 0.0f) return *slot;
  const int32_t reach = static_cast<int32_t>(std::trunc(180.0 / binWidth + 0.5001));
  const bool fine = table == 1;
  // Weighing is monotonic, so a row's loudest level weighed is the loudest
  // of its levels weighed.
  float best = 0.0f;
  for (int32_t j = std::max(frames.first, firstFrame); j <= std::min(lastFrame, frames.end - 1); ++j) {
    const SpectralBin* row = spectra.TableRow(table, SpectralRowOfFrame(context, j));
    float loudest = 0.0f;
    for (int32_t k = std::max(0, bin - reach); k <= std::min(PeakBinCount - 1, bin + reach); ++k) {
      const SpectralBin& entry = row[k];
      if (fine && (bin < entry.regionFirstBin || bin > entry.regionLastBin)) continue;
      loudest = std::max(loudest, mode > 2 ? entry.magnitude : entry.markedMagnitude);
    }
    const double weight = j == frame ? DbToFactor(15) : 1.0;
    best = std::max(best, static_cast<float>(loudest * weight));
  }
  if (slot != nullptr) *slot = best;
  return best;
}

}  // namespace

float SpectralLevelAt(AnalysisContext& context, int32_t frame, int32_t channel, int32_t mode, float frequency) {
  if (frequency > 750.0f || mode < 0 || mode >= kLevelCacheModes || channel < 0 || channel >= ChannelBufferCount)
    return 0.0f;
  const FrameSpan frames =
      mode == 0 || mode == 4 ? FrameSpan{frame, frame + 1} : AnalysisFrameRange(frame, mode == 3, frequency);
  const double binWidth = static_cast<double>(SampleRate) / 2.0 / FftBaseSize;
  float level = 0.0f;
  if (frequency >= 150.0f) level = PassLevel(context, channel, 0, frame, mode, frequency, frames, binWidth);
  if (frequency < 250.0f && mode > 1)
    level = std::max(level, PassLevel(context, channel, 1, frame, mode, frequency, frames, binWidth / 2.0));
  return level;
}

float NormalisedLevelAt(AnalysisContext& context, int32_t frame, int32_t channel, int32_t mode, float frequency) {
  return static_cast<float>(SpectralLevelAt(context, frame, channel, mode, frequency) /
                            (FftBaseSize * 2.0 * 0.7071067812));
}

SampleSpan AnalysisFrameSpan(AnalysisContext& context, int32_t frame, int32_t channel, bool isShort, float frequency) {
  constexpr float kTransientLevel = 8.0f;
  SampleSpan span = AnalysisFrameSpan(frame, isShort, frequency);
  FrameSpan frames = SamplesToFrames(span);
  const bool bothSides = ChannelBufferCount == 3 && channel == 0;
  const int32_t first = bothSides ? 1 : channel;
  const int32_t last = bothSides ? 2 : channel;
  for (int32_t side = first; side <= last; ++side) {
    for (int32_t l = frame; l > frames.first; --l) {
      if (NormalisedLevelAt(context, l - 1, side, 0, frequency) > kTransientLevel) {
        frames.first = l;
        span.start = l * FrameLength;
        break;
      }
    }
    for (int32_t j = frame + 1; j < frames.end; ++j) {
      if (NormalisedLevelAt(context, j, side, 0, frequency) > kTransientLevel) {
        frames.end = j;
        span.end = j * FrameLength;
        break;
      }
    }
  }
  return span;
}

FrameSpan AnalysisFrameRange(AnalysisContext& context, int32_t frame, int32_t channel, bool isShort, float frequency) {
  return SamplesToFrames(AnalysisFrameSpan(context, frame, channel, isShort, frequency));
}

AnalysisWindow AnalysisSpanAndFrames(AnalysisContext& context, int32_t frame, int32_t channel, bool isShort,
                                     float frequency) {
  const SampleSpan samples = AnalysisFrameSpan(context, frame, channel, isShort, frequency);
  return {samples, SamplesToFrames(samples)};
}

bool PeakPanTest(const SpectralPeak& a, const SpectralPeak& b) {
  return ChannelBufferCount == 1 || PansAreClose(a.pan, b.pan);
}

void SortBinsByLevel(const BinPeak* row, uint16_t* order) {
  const auto louder = [row](uint16_t a, uint16_t b) { return row[a].level > row[b].level; };
  // Most bins of a row hold no peak (level 0): the bins with a level come
  // first, sorted, and those without keep their bin order after them.
  int32_t count = 0;
  for (int32_t bin = 0; bin < PeakBinCount; ++bin)
    if (row[bin].level > 0.0f) order[count++] = static_cast<uint16_t>(bin);
  const int32_t loud = count;
  for (int32_t bin = 0; bin < PeakBinCount; ++bin)
    if (!(row[bin].level > 0.0f)) order[count++] = static_cast<uint16_t>(bin);
  std::stable_sort(order, order + loud, louder);
  if (std::any_of(order + loud, order + count, [row](uint16_t bin) { return row[bin].level != 0.0f; }))
    std::stable_sort(order + loud, order + count, louder);
}
