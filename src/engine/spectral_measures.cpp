#include "engine/spectral_measures.h"

#include <algorithm>
#include <cmath>

#include "document/level_helpers.h"
#include "engine/analysis_context.h"
#include "engine/engine_params.h"
#include "engine/peak_structure.h"

namespace {

// The level reads of one channel, mode and frequency at any frame. The
// set-up (the bins of both tables, the reach and the frames the structure
// covers) is made once, so that a scan over frames pays for it once.
class LevelReader {
 public:
  LevelReader(AnalysisContext& context, int32_t channel, int32_t mode, float frequency) : mode_(mode), frequency_(frequency) {
    if (frequency > 750.0f || mode < 0 || mode >= kLevelCacheModes || channel < 0 || channel >= ChannelBufferCount)
      return;
    spectra_ = &context.spectra[static_cast<size_t>(channel)];
    firstFrame_ = StructureFirstFrame(context);
    lastFrame_ = StructureLastFrame(context);
    rowOfFrameZero_ = SpectralRowOfFrame(context, 0);
    const double binWidth = static_cast<double>(SampleRate) / 2.0 / FftBaseSize;
    if (frequency >= 150.0f) coarse_ = PassOf(0, binWidth);
    if (frequency < 250.0f && mode > 1) fine_ = PassOf(1, binWidth / 2.0);
  }

  // SpectralLevelAt at the frame.
  float At(int32_t frame) const {
    if (spectra_ == nullptr) return 0.0f;
    const FrameSpan frames =
        mode_ == 0 || mode_ == 4 ? FrameSpan{frame, frame + 1} : AnalysisFrameRange(frame, mode_ == 3, frequency_);
    float level = 0.0f;
    if (coarse_.table >= 0) level = PassLevel(coarse_, frame, frames);
    if (fine_.table >= 0) level = std::max(level, PassLevel(fine_, frame, frames));
    return level;
  }

 private:
  // One table's read: the bin nearest the frequency and the bins within
  // 180 Hz of it; table -1 when the table is not read.
  struct Pass {
    int32_t table = -1;
    int32_t bin = -1;
    int32_t reach = 0;
  };

  Pass PassOf(int32_t table, double binWidth) const {
    const int32_t bin = static_cast<int32_t>(std::trunc(frequency_ / binWidth - 1.0 + 0.5001));
    return {table, bin, static_cast<int32_t>(std::trunc(180.0 / binWidth + 0.5001))};
  }

  // Rows follow frames one to one.
  SpectralBin* Row(int32_t table, int32_t frame) const {
    return spectra_->TableRow(table, rowOfFrameZero_ + frame);
  }

  // The level of a frame near a bin of one table: modes 0 to 2 read marked
  // magnitudes, the fine table only regions that hold the bin.
  float PassLevel(const Pass& pass, int32_t frame, FrameSpan frames) const {
    const int32_t bin = pass.bin;
    if (bin < 0 || bin >= PeakBinCount) return 0.0f;
    const bool cached = frame >= firstFrame_ && frame <= lastFrame_;
    float* slot = cached ? &Row(pass.table, frame)[bin].levelCache[mode_] : nullptr;
    if (slot != nullptr && *slot >= 0.0f) return *slot;
    const bool fine = pass.table == 1;
    // Weighing is monotonic, so a row's loudest level weighed is the loudest
    // of its levels weighed.
    float best = 0.0f;
    for (int32_t j = std::max(frames.first, firstFrame_); j <= std::min(lastFrame_, frames.end - 1); ++j) {
      const SpectralBin* row = Row(pass.table, j);
      float loudest = 0.0f;
      for (int32_t k = std::max(0, bin - pass.reach); k <= std::min(PeakBinCount - 1, bin + pass.reach); ++k) {
        const SpectralBin& entry = row[k];
        if (fine && (bin < entry.regionFirstBin || bin > entry.regionLastBin)) continue;
        loudest = std::max(loudest, mode_ > 2 ? entry.magnitude : entry.markedMagnitude);
      }
      const double weight = j == frame ? DbToFactor(15) : 1.0;
      best = std::max(best, static_cast<float>(loudest * weight));
    }
    if (slot != nullptr) *slot = best;
    return best;
  }

  const ChannelSpectra* spectra_ = nullptr;  // null: every level is 0
  int32_t mode_;
  float frequency_;
  int32_t firstFrame_ = 0;
  int32_t lastFrame_ = 0;
  int32_t rowOfFrameZero_ = 0;
  Pass coarse_;
  Pass fine_;
};

float Normalised(float level) { return static_cast<float>(level / (FftBaseSize * 2.0 * 0.7071067812)); }

}  // namespace

float SpectralLevelAt(AnalysisContext& context, int32_t frame, int32_t channel, int32_t mode, float frequency) {
  return LevelReader(context, channel, mode, frequency).At(frame);
}

float NormalisedLevelAt(AnalysisContext& context, int32_t frame, int32_t channel, int32_t mode, float frequency) {
  return Normalised(SpectralLevelAt(context, frame, channel, mode, frequency));
}

SampleSpan AnalysisFrameSpan(AnalysisContext& context, int32_t frame, int32_t channel, bool isShort, float frequency) {
  constexpr float kTransientLevel = 8.0f;
  SampleSpan span = AnalysisFrameSpan(frame, isShort, frequency);
  FrameSpan frames = SamplesToFrames(span);
  const bool bothSides = ChannelBufferCount == 3 && channel == 0;
  const int32_t first = bothSides ? 1 : channel;
  const int32_t last = bothSides ? 2 : channel;
  for (int32_t side = first; side <= last; ++side) {
    const LevelReader levels(context, side, 0, frequency);
    for (int32_t l = frame; l > frames.first; --l) {
      if (Normalised(levels.At(l - 1)) > kTransientLevel) {
        frames.first = l;
        span.start = l * FrameLength;
        break;
      }
    }
    for (int32_t j = frame + 1; j < frames.end; ++j) {
      if (Normalised(levels.At(j)) > kTransientLevel) {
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
