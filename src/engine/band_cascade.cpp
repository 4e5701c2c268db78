#include "engine/band_cascade.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/analysis_context.h"
#include "engine/analysis_windows.h"
#include "engine/hand_over.h"
#include "engine/kernels.h"
#include "engine/note_tracks.h"
#include "engine/spectral_frames.h"

std::array<BandStage, kMaxBandStages> BandStages;
int32_t BandStageCount = 0;

namespace {

// The track layout the stage table was built for; all 0 when none.
struct StageDesignKey {
  uint32_t rate = 0;
  int32_t frameLength = 0;
  int32_t framesPerBlock = 0;

  bool operator==(const StageDesignKey&) const = default;
};

StageDesignKey designKey;

// The filter designer's rate limit: the top band of the highest rates is
// moved down by factors of two until its lower cut lies below this.
constexpr int32_t kHighestLowCut = 39999;
// Response magnitude from which a bin counts as inside the flat pass band.
constexpr double kFlatPassBand = 0.9999;
// Half the response bins of a stage filter (0 .. rate / 2).
constexpr int32_t kHalfResponseBins = kBlockFftPoints / 2;

StageGeometry GeometryAt(int32_t factor) {
  return {static_cast<float>(SampleRate) / static_cast<float>(factor), factor, FrameLength / factor,
          kBlockSamples / factor, ChannelBufferSamples / factor};
}

double ResponseMagnitude(const BandStage& stage, int32_t bin) {
  return ComplexMagnitude(stage.response[bin].re, stage.response[bin].im);
}

// The filter of a stage and its pass edges refined to where the designed
// response is flat (magnitude 0.9999).
void DesignBandStageFilter(BandStage& stage) {
  double taps[kBandFilterTaps];
  double scratch[kBandFilterTaps];
  DesignWindowedSinc(kBandFilterTaps - 1, kSincWindowBlackman, taps, scratch, SampleRate, stage.designHighCut,
                     stage.designLowCut);
  double padded[kBlockFftPoints] = {};
  std::copy_n(taps, kBandFilterTaps, padded);
  stage.response = AllocateZeroedComplex(kBlockFftPoints);
  RealFft(stage.response.get(), padded, kBlockFftPoints, nullptr);

  const double binWidth = static_cast<double>(SampleRate) / kBlockFftPoints;
  if (stage.designLowCut != 0.0f) {
    int32_t j = 0;
    while (j < kHalfResponseBins - 1 && ResponseMagnitude(stage, j + 1) < kFlatPassBand) ++j;
    stage.passLowEdge = j < kHalfResponseBins - 1 ? static_cast<float>(binWidth * j) : stage.passHighEdge;
  }
  int32_t n = kHalfResponseBins - 1;
  while (n >= 1 && ResponseMagnitude(stage, n) < kFlatPassBand) --n;
  stage.passHighEdge = n >= 1 ? static_cast<float>(binWidth * n) : stage.passLowEdge;
}

// The first and end sample of the block buffer that the block's analysis
// windows can reach, rounded out to whole frames of the lowest stage.
SampleSpan CascadeSpan(const BlockPosition& job) {
  const int32_t first =
      SamplesToFrames(AnalysisFrameSpan(job.firstFrame - SpectrumMargin, false, LowerBandLimit)).first;
  const int32_t end = SamplesToFrames(AnalysisFrameSpan(SpectralLookAhead + job.endFrame + SpectrumMargin,
                                                        false, LowerBandLimit))
                          .end;
  const int32_t step = BandStages[BandStageCount - 1].stage.factor;
  const int32_t firstFrame = std::max(0, first / step * step);
  const int32_t endFrame = std::min(3 * FramesPerBlock, (end + step - 1) / step * step);
  return {firstFrame * FrameLength, endFrame * FrameLength};
}

// The band-pass stages' designed kernels are inverted (DesignWindowedSinc).
double StageSign(const BandStage& stage) {
  return stage.designLowCut > 0.0f && static_cast<float>(SampleRate) / 2 > stage.designHighCut ? -1.0 : 1.0;
}

// Adds the filtered 256-sample block at blockStart into the stage signal:
// the filter's 128-sample delay removed, every F-th sample kept.
void AddFilteredBlock(float* signal, const BandStage& stage, const double* filtered, int32_t blockStart) {
  const int32_t factor = stage.stage.factor;
  const int32_t step = kBlockSamples / factor;
  const int32_t delay = step / 2;
  const int32_t base = blockStart / factor;
  const double sign = StageSign(stage);
  const int32_t last = std::min(2 * step, stage.stage.bufferLength - base + delay);
  for (int32_t k = std::max(0, delay - base); k < last; ++k) {
    float& target = signal[base + k - delay];
    target = static_cast<float>(target + sign * filtered[static_cast<size_t>(k) * factor]);
  }
}

// Without a band split the one stage is the signal itself, and a top band
// reaching down to 0 Hz is too.
bool TopStageIsCopy() { return BandStageCount <= 1 || BandStages[0].passLowEdge == 0.0f; }

bool IsFilteredStage(int32_t stage) {
  return stage >= 0 && stage < BandStageCount && BandStageCount > 1 && !(stage == 0 && TopStageIsCopy());
}

// The start of the cascade's filter block that holds the sample, the blocks
// running from `origin` on.
int32_t FilterBlockStart(int32_t origin, int32_t sample) {
  const int32_t offset = sample - origin;
  const int32_t below = offset >= 0 ? offset / kBlockSamples : -((kBlockSamples - 1 - offset) / kBlockSamples);
  return origin + below * kBlockSamples;
}

void RunChannelCascade(ChannelSource& source, CascadeScratch& scratch, SampleSpan span) {
  // Every stage signal is written anew: what was still to be subtracted
  // from the last block's would be overwritten unread.
  source.deferredCount = 0;
  source.deferredReach = {};
  const float* samples = source.slots[0];
  float* fullCopy = source.slots[static_cast<size_t>(BandStageCount) + 1];
  std::copy_n(samples, ChannelBufferSamples, fullCopy);
  const bool topIsCopy = TopStageIsCopy();
  for (int32_t s = 0; s < BandStageCount; ++s) {
    const StageGeometry& geometry = BandStages[s].stage;
    float* signal = source.slots[static_cast<size_t>(s) + 1];
    if (s == 0 && topIsCopy) {
      for (int32_t i = 0; i < geometry.bufferLength; ++i) signal[i] = samples[i * geometry.factor];
    } else {
      std::fill_n(signal, geometry.bufferLength, 0.0f);
    }
  }
  if (BandStageCount <= 1) return;
  for (int32_t blockStart = span.start; blockStart < span.end; blockStart += kBlockSamples) {
    const float* block = samples + blockStart;
    if (blockStart + kBlockSamples > ChannelBufferSamples) {
      std::fill_n(scratch.lastBlock.get(), kBlockSamples, 0.0f);
      std::copy(block, samples + ChannelBufferSamples, scratch.lastBlock.get());
      block = scratch.lastBlock.get();
    }
    BlockSpectrum512(block, scratch.blockSpectrum.get(), scratch.fft.get());
    for (int32_t s = topIsCopy ? 1 : 0; s < BandStageCount; ++s) {
      FilterBlockSpectrum(scratch.blockSpectrum.get(), BandStages[s].response.get(), scratch.filtered.get(),
                          scratch.product.get(), scratch.fft.get());
      AddFilteredBlock(source.slots[static_cast<size_t>(s) + 1], BandStages[s], scratch.filtered.get(), blockStart);
    }
  }
}

// The stage filter's gain at a frequency, interpolated between its two
// nearest response bins.
double StageGain(const BandStage& stage, float frequency) {
  const double x = std::clamp(static_cast<double>(frequency) * kBlockFftPoints / SampleRate, 1.0, 255.0);
  const auto i = static_cast<int32_t>(std::floor(x + 0.5001));
  const double r = x - i;
  if (r >= 0.0) {
    return ResponseMagnitude(stage, i) * (1.0 - r) +
           (i <= kHalfResponseBins - 2 ? ResponseMagnitude(stage, i + 1) * r : 0.0);
  }
  return ResponseMagnitude(stage, i) * (1.0 + r) + (i >= 2 ? ResponseMagnitude(stage, i - 1) * -r : 0.0);
}

// The sinusoid of a point's layer on each analysed channel: its side's
// amplitude and phase.
struct PartialToRemove {
  int32_t frame = 0;
  float frequency = 0.0f;
  int32_t count = 0;
  std::array<ChannelSource*, 2> sources{};
  std::array<double, 2> amplitudes{};
  std::array<double, 2> phases{};
};

void AddDeferredSine(const DeferredSine& sine) {
  AddSineSegment(sine.buffer, sine.start, sine.total, sine.length, sine.rate, sine.amplitude, sine.frequency,
                 sine.phase);
}

// Makes the source's deferred subtractions in the order they were asked for.
void MakeDeferredSines(const ChannelSource& source) {
  for (int32_t i = 0; i < source.deferredCount; ++i) AddDeferredSine(source.deferred[i]);
  source.deferredCount = 0;
  source.deferredReach = {};
}

// The samples of its buffer a deferred subtraction may write: its span
// with both fades at their widest.
SampleSpan ReachOf(const DeferredSine& sine) {
  const int32_t half = sine.length / 2;
  return {sine.start - half, sine.start + sine.length + half};
}

bool Overlap(SampleSpan a, SampleSpan b) { return a.start < b.end && b.start < a.end; }

// The stretches of a stage signal that a span of it meets, first .. last
// (none when last < first).
struct Stretches {
  int32_t first;
  int32_t last;
};

Stretches StretchesOf(int32_t stage, SampleSpan span) {
  const int32_t length = BandStages[stage].stage.bufferLength;
  const int32_t stretch = (length + kReachStretches - 1) / kReachStretches;
  if (span.end <= 0 || span.start >= length || span.start >= span.end) return {0, -1};
  return {std::max(span.start, 0) / stretch, (std::min(span.end, length) - 1) / stretch};
}

void MarkReach(DeferredReach& reach, Stretches stretches) {
  for (int32_t k = stretches.first; k <= stretches.last; ++k) reach[k / 64] |= uint64_t{1} << (k % 64);
}

bool MeetsReach(const DeferredReach& reach, Stretches stretches) {
  for (int32_t k = stretches.first; k <= stretches.last; ++k) {
    if ((reach[k / 64] >> (k % 64) & 1) != 0) return true;
  }
  return false;
}

// Makes, in the order they were asked for, the deferred subtractions from
// the stage's signal that may write into `reach` (a view's span), and
// every earlier one that may write where a made one does, so that each
// sample still takes its subtractions in order: a later one may wait, an
// earlier one may not. The others keep waiting, in order, and the stage's
// map is drawn anew from them.
void MakeDeferredSinesOver(const ChannelSource& source, int32_t stage, SampleSpan reach) {
  const float* buffer = source.slots[static_cast<size_t>(stage) + 1];
  std::array<bool, kMaxDeferredSines> made;
  for (int32_t i = source.deferredCount - 1; i >= 0; --i) {
    const DeferredSine& sine = source.deferred[i];
    const SampleSpan own = ReachOf(sine);
    made[i] = sine.buffer == buffer && Overlap(own, reach);
    // The made ones so far all overlap the reach, so it grows into one
    // stretch that holds them all.
    if (made[i]) reach = {std::min(reach.start, own.start), std::max(reach.end, own.end)};
  }
  DeferredReach& left = source.deferredReach[static_cast<size_t>(stage)];
  left = {};
  int32_t kept = 0;
  for (int32_t i = 0; i < source.deferredCount; ++i) {
    const DeferredSine& sine = source.deferred[i];
    if (made[i]) {
      AddDeferredSine(sine);
      continue;
    }
    if (sine.buffer == buffer) MarkReach(left, StretchesOf(stage, ReachOf(sine)));
    source.deferred[kept++] = sine;
  }
  source.deferredCount = kept;
}

void DeferSine(ChannelSource& source, int32_t stage, const DeferredSine& sine) {
  if (source.deferred == nullptr) {
    AddDeferredSine(sine);
    return;
  }
  if (source.deferredCount == kMaxDeferredSines) MakeDeferredSines(source);
  source.deferred[source.deferredCount++] = sine;
  MarkReach(source.deferredReach[static_cast<size_t>(stage)], StretchesOf(stage, ReachOf(sine)));
}

bool IsStageSlot(size_t slot) { return slot >= 1 && slot <= static_cast<size_t>(BandStageCount); }

// Subtracts the partial, its amplitude scaled by the gain, from slot `slot`
// of every channel where it reaches 1; both channels in one pass where it
// reaches 1 on both. A stage signal's subtraction is deferred.
void SubtractFrom(const PartialToRemove& partial, size_t slot, const StageGeometry& geometry, double gain) {
  std::array<SineVoice, 2> voices;
  std::array<ChannelSource*, 2> owners{};
  int32_t count = 0;
  for (int32_t c = 0; c < partial.count; ++c) {
    const double amplitude = partial.amplitudes[c] * gain;
    if (amplitude < 1.0) continue;
    owners[count] = partial.sources[c];
    voices[count++] = {partial.sources[c]->slots[slot], -amplitude, partial.phases[c]};
  }
  const int32_t start = partial.frame * geometry.frameLength;
  const int32_t total = 3 * FramesPerBlock * geometry.frameLength;
  if (IsStageSlot(slot)) {
    const auto stage = static_cast<int32_t>(slot) - 1;
    for (int32_t v = 0; v < count; ++v) {
      DeferSine(*owners[v], stage,
                {voices[v].buffer, voices[v].amplitude, voices[v].phase, geometry.rate, partial.frequency, start,
                 total, geometry.frameLength});
    }
  } else if (count == 2) {
    AddSineSegmentPair(voices, start, total, geometry.frameLength, geometry.rate, partial.frequency);
  } else if (count == 1) {
    AddSineSegment(voices[0].buffer, start, total, geometry.frameLength, geometry.rate, voices[0].amplitude,
                   partial.frequency, voices[0].phase);
  }
}

// The view of slot stage + 1 (stage 0 .. BandStageCount).
bool FillSlotView(StageSignal& view, const ChannelSource& source, int32_t start, int32_t end, int32_t stage) {
  const StageGeometry geometry = stage < BandStageCount ? BandStages[stage].stage : GeometryAt(1);
  view = {source.slots[static_cast<size_t>(stage) + 1], geometry.rate, geometry.factor, start / geometry.factor,
          end / geometry.factor, geometry.frameLength};
  return true;
}

// Apart from StageSignalView, which is called for every walk and would
// otherwise save and restore registers around a call it rarely makes.
[[gnu::noinline]] bool ViewAfterDeferredSines(StageSignal& view, const ChannelSource& source, int32_t start,
                                              int32_t end, int32_t stage) {
  FillSlotView(view, source, start, end, stage);
  // Every reader keeps to its view's span.
  const SampleSpan span{view.start, view.end};
  if (MeetsReach(source.deferredReach[static_cast<size_t>(stage)], StretchesOf(stage, span))) {
    MakeDeferredSinesOver(source, stage, span);
  }
  return true;
}

}  // namespace

bool DesignBandStages() {
  const StageDesignKey key{SampleRate, FrameLength, FramesPerBlock};
  if (key == designKey && BandStageCount > 0) return true;
  ReleaseBandStages();
  const auto rate = static_cast<int32_t>(SampleRate);
  const int32_t d = rate / 40;
  const int32_t half = rate / 2;
  const int32_t quarter = rate / 4;
  int32_t f = 1;
  while (half / f - d > kHighestLowCut) f *= 2;
  for (int32_t s = 0; s < kMaxBandStages; ++s) {
    const int32_t factor = f << s;
    BandStage& stage = BandStages[s];
    stage.designLowCut = s + 1 < kMaxBandStages ? static_cast<float>(std::max(0, quarter / factor - d)) : 0.0f;
    stage.designHighCut = static_cast<float>(half / factor);
    stage.passLowEdge = stage.designLowCut;
    stage.passHighEdge = stage.designHighCut;
    stage.stage = GeometryAt(factor);
    stage.full = GeometryAt(1);
    DesignBandStageFilter(stage);
  }
  BandStageCount = kMaxBandStages;
  designKey = key;
  return true;
}

void ReleaseBandStages() {
  for (BandStage& stage : BandStages) stage = BandStage{};
  BandStageCount = 0;
  designKey = {};
}

bool NewCascadeBuffers(AnalysisContext& context) {
  for (int32_t channel = 0; channel < ChannelBufferCount; ++channel) {
    ChannelSource& source = context.sources[channel];
    source.slots[0] = context.samples[channel].get();
    for (int32_t slot = 1; slot <= BandStageCount + 1; ++slot) {
      const int32_t length = slot <= BandStageCount ? BandStages[slot - 1].stage.bufferLength : ChannelBufferSamples;
      source.storage[slot] = ZeroedPages<float>(static_cast<size_t>(length), PageUse::Whole);
      if (!source.storage[slot]) return false;
      source.slots[slot] = source.storage[slot].get();
    }
    source.deferred.reset(new (std::nothrow) DeferredSine[kMaxDeferredSines]);
    source.deferredCount = 0;
    source.deferredReach = {};
    if (!source.deferred) return false;
  }
  return true;
}

bool NewCascadeScratch(AnalysisContext& context) {
  CascadeScratch& scratch = context.cascade;
  scratch.blockSpectrum.reset(new (std::nothrow) ComplexValue[kBlockFftPoints]);
  scratch.filtered.reset(new (std::nothrow) double[kBlockFftPoints]);
  scratch.product.reset(new (std::nothrow) ComplexValue[kBlockFftPoints]);
  scratch.lastBlock.reset(new (std::nothrow) float[kBlockSamples]);
  scratch.fft.reset(new (std::nothrow) FftScratch(std::max(kBlockFftPoints, FftScratchPoints())));
  return scratch.blockSpectrum && scratch.filtered && scratch.product && scratch.lastBlock && scratch.fft;
}

void RunBandCascade(AnalysisContext& context) {
  const SampleSpan span = BandStageCount > 1 ? CascadeSpan(context.job) : SampleSpan{};
  // Every channel buffer, the mix of a stereo read too: the front end
  // measures the partials of the centre of the image on the mix.
  for (int32_t channel = 0; channel < ChannelBufferCount; ++channel)
    RunChannelCascade(context.sources[channel], context.cascade, span);
}

SampleSpan SettledCascadeSpan(const BlockPosition& job) {
  if (BandStageCount <= 1) return {0, ChannelBufferSamples};
  const SampleSpan span = CascadeSpan(job);
  // The blocks run from span.start while they start before span.end.
  const int32_t blocks = (span.end - span.start + kBlockSamples - 1) / kBlockSamples;
  const int32_t filteredEnd = std::min(span.start + blocks * kBlockSamples, ChannelBufferSamples);
  // A sample's output reads the input kBlockSamples / 2 on either side.
  constexpr int32_t kReach = kBlockSamples / 2;
  return {span.start + kReach, std::max(span.start + kReach, filteredEnd - kReach)};
}

int32_t CascadeStart(const BlockPosition& job) { return BandStageCount > 1 ? CascadeSpan(job).start : 0; }

SampleSpan StageInputSpan(int32_t cascadeStart, int32_t stage, SampleSpan span) {
  if (!IsFilteredStage(stage) || span.end <= span.start) return span;
  // A filtered block starting at b adds into the outputs from b - 128 to
  // before b + 384 (AddFilteredBlock): an output x sums the blocks that
  // start after x - 384 and no later than x + 128.
  constexpr int32_t kDelay = kBlockSamples / 2;
  const int32_t first = FilterBlockStart(cascadeStart, span.start - kBlockSamples - kDelay) + kBlockSamples;
  const int32_t last = FilterBlockStart(cascadeStart, span.end - 1 + kDelay);
  return {first, last + kBlockSamples};
}

int32_t StageForFrequency(bool useStages, float frequency) {
  if (!useStages) return BandStageCount;
  if (BandStageCount < 2) return 0;
  const float bandBinWidth = static_cast<float>(SampleRate) / static_cast<float>(2 * FrameLength);
  const float margin = std::max(40.0f, bandBinWidth / 2);
  for (int32_t s = BandStageCount - 1; s >= 1; --s) {
    if (BandStages[s].passHighEdge - margin > frequency) return s;
  }
  return 0;
}

bool StageSignalView(StageSignal& view, const ChannelSource& source, int32_t start, int32_t end, int32_t stage,
                     float frequency) {
  if (stage == kStageByFrequency) stage = StageForFrequency(true, frequency);
  if (stage == kRawSamplesStage) {
    view = {source.slots[0], static_cast<float>(SampleRate), 1, start, end, FrameLength};
    return true;
  }
  // Every other way out fills the whole view.
  if (stage < 0 || stage > BandStageCount) {
    view = StageSignal{};
    return false;
  }
  if (stage < BandStageCount && source.deferredCount > 0) {
    return ViewAfterDeferredSines(view, source, start, end, stage);
  }
  return FillSlotView(view, source, start, end, stage);
}

void SubtractPartialFromStages(ChannelSources& sources, const NoteTrack& track, int32_t frame, int32_t layer,
                               bool stage, bool copy, bool rawOnly, bool round) {
  if (!stage && !copy) return;
  const int32_t index = frame - track.firstFrame;
  if (track.points == nullptr || index < 0 || index >= track.pointCount || layer < 0 || layer >= kMaxPointLayers) {
    return;
  }
  const NoteTrackLayer& here = track.points[index].layers[layer];
  if (here.frequency == 0.0f) return;
  const float before = track.points[std::max(0, index - 1)].layers[layer].frequency;
  const float highest = std::max(here.frequency, before);
  const float lowest = std::min(here.frequency, before);

  PartialToRemove partial{frame, here.frequency};
  for (int32_t channel = 0; channel < ChannelBufferCount; ++channel) {
    ChannelSource& source = sources[channel];
    if (!IsAnalysedChannel(channel) || source.slots[0] == nullptr) continue;
    const int32_t side = channel == 2 ? 1 : 0;
    double amplitude = here.amplitude[side];
    if (round) amplitude = std::floor(amplitude + 0.5);
    partial.sources[partial.count] = &source;
    partial.amplitudes[partial.count] = amplitude;
    partial.phases[partial.count] = here.phase[side];
    ++partial.count;
  }
  const StageGeometry full = GeometryAt(1);
  if (rawOnly) {
    for (const bool pass : {copy, stage}) {
      if (pass) SubtractFrom(partial, 0, full, 1.0);
    }
    return;
  }
  if (BandStageCount == 0) return;
  if (copy) {
    SubtractFrom(partial, static_cast<size_t>(BandStageCount) + 1, full, 1.0);
    // Track building, the one caller that subtracts from the copy, is the
    // last to read stage signals before the next block's cascade rewrites
    // them, and it reads the second side at the full rate only (its
    // refinement reads stage signals of the first side, its measurement
    // the copies; the second pass reads the samples): the second side's
    // stage 0 would be written for nothing.
    partial.count = std::min(partial.count, 1);
  }
  // The copy ends the work of the stages after stage 0.
  const int32_t stages = copy ? 1 : BandStageCount;
  for (int32_t s = 0; stage && s < stages; ++s) {
    const BandStage& band = BandStages[s];
    if (highest > band.designHighCut || lowest < band.designLowCut) continue;
    SubtractFrom(partial, static_cast<size_t>(s) + 1, band.stage, StageGain(band, here.frequency));
  }
}
