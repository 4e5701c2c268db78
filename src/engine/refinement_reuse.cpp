#include "engine/refinement_reuse.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <tuple>

#include "engine/analysis_context.h"
#include "engine/band_cascade.h"
#include "engine/engine_params.h"
#include "engine/fft.h"

namespace {

// How far the successor's buffer lies after the block's.
int32_t FrameShift() { return FramesPerBlock; }
int32_t SampleShift() { return FramesPerBlock * FrameLength; }

// A block with the usual own frames: its cascade starts at the same buffer
// sample as its neighbours' and its settled span is theirs.
bool HasUsualFrames(const BlockPosition& job) {
  return job.firstFrame == FramesPerBlock && job.endFrame == 2 * FramesPerBlock;
}

// Whether the successor's buffer cuts the signal into the same filter
// blocks and stage samples as the block's.
bool ShiftKeepsCascadeGrid() {
  const int32_t largestFactor = BandStageCount > 0 ? BandStages[BandStageCount - 1].stage.factor : 1;
  return SampleShift() % kBlockSamples == 0 && SampleShift() % largestFactor == 0;
}

bool CanReuse(const BlockPosition& job) { return HasUsualFrames(job) && ShiftKeepsCascadeGrid(); }

int32_t StageFactor(int32_t stage) { return stage >= 0 && stage < BandStageCount ? BandStages[stage].stage.factor : 1; }

// The full-rate samples a refinement's walks read: its working span (the
// span itself when unset), from the stage sample that holds its start. Of
// an estimate, or of one as kept.
template <typename Estimate>
SampleSpan ReadSpan(const Estimate& estimate) {
  const bool spanItself = estimate.workingStart == 0 && estimate.workingEnd == 0;
  const int32_t start = spanItself ? estimate.spanStart : estimate.workingStart;
  const int32_t end = spanItself ? estimate.spanEnd : estimate.workingEnd;
  const int32_t factor = StageFactor(estimate.stage);
  return {start / factor * factor, end};
}

// Whether every full-rate sample the refinement reads lies settled in the
// block's buffer and, moved by the shift, in the successor's (whose settled
// span has the same buffer samples).
bool ReadSettledInBoth(const RefinementReuse& reuse, const PartialEstimate& estimate) {
  const SampleSpan read = ReadSpan(estimate);
  return read.start - SampleShift() >= reuse.settled.start && read.end <= reuse.settled.end;
}

void ShiftPair(int32_t& start, int32_t& end) {
  if (start == 0 && end == 0) return;  // "the span itself"
  start -= SampleShift();
  end -= SampleShift();
}

// The estimate as the successor's buffer places it.
PartialEstimate Shifted(PartialEstimate estimate) {
  ShiftPair(estimate.spanStart, estimate.spanEnd);
  ShiftPair(estimate.workingStart, estimate.workingEnd);
  return estimate;
}

template <typename T>
bool SameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The runs of samples, in order, that hold the same bits in both arrays.
// Within a run whole stretches are compared at once: the buffers mostly
// agree.
std::vector<SampleSpan> SameSampleRuns(const float* mine, const std::vector<float>& theirs) {
  constexpr int32_t kStretch = 256;
  std::vector<SampleSpan> runs;
  const auto count = static_cast<int32_t>(theirs.size());
  int32_t start = -1;  // the open run's first sample; -1 when none is open
  for (int32_t i = 0; i < count;) {
    const int32_t end = i + std::min(kStretch, count - i);
    if (start >= 0 && std::memcmp(mine + i, theirs.data() + i, static_cast<size_t>(end - i) * sizeof(float)) == 0) {
      i = end;
      continue;
    }
    for (; i < end; ++i) {
      const bool same = SameBits(mine[i], theirs[static_cast<size_t>(i)]);
      if (same && start < 0) start = i;
      if (!same && start >= 0) {
        runs.push_back({start, i});
        start = -1;
      }
    }
  }
  if (start >= 0) runs.push_back({start, count});
  return runs;
}

bool WithinOneRun(const std::vector<SampleSpan>& runs, SampleSpan span) {
  const auto after = std::upper_bound(runs.begin(), runs.end(), span.start,
                                      [](int32_t start, const SampleSpan& run) { return start < run.start; });
  return after != runs.begin() && std::prev(after)->end >= span.end;
}

// Whether the stage samples a taken refinement reads are made from samples
// that hold the same bits in the predecessor's buffer.
bool ReadsSameSamples(const RefinementReuse& reuse, const KeptRefinement& kept) {
  const SampleSpan inputs = StageInputSpan(reuse.cascadeStart, kept.asked.stage, ReadSpan(kept.asked));
  return WithinOneRun(reuse.sameRuns[static_cast<size_t>(kept.channel)], inputs);
}

bool HoldsValue(double value) { return !SameBits(value, 0.0); }

// The estimate cut to its kept form; false when its track's values spread
// over more frames than that holds.
bool Cut(const PartialEstimate& estimate, KeptEstimate& kept) {
  const double* track = estimate.track;
  const double* end = track + kEstimateTrackFrames;
  const double* first = std::find_if(track, end, HoldsValue);
  const double* last = std::find_if(std::make_reverse_iterator(end), std::make_reverse_iterator(first), HoldsValue).base();
  if (last - first > kKeptTrackFrames) return false;
  kept = {estimate.frequency, estimate.phase,      estimate.strength,  estimate.amplitude,
          estimate.spanStart, estimate.spanEnd,    estimate.workingStart, estimate.workingEnd,
          estimate.stage,     static_cast<int32_t>(first - track), static_cast<int32_t>(last - first), {}};
  std::copy(first, last, kept.track.begin());
  return true;
}

}  // namespace

PartialEstimate RestoredEstimate(const KeptEstimate& kept) {
  PartialEstimate estimate{};
  estimate.frequency = kept.frequency;
  estimate.phase = kept.phase;
  estimate.strength = kept.strength;
  estimate.amplitude = kept.amplitude;
  estimate.spanStart = kept.spanStart;
  estimate.spanEnd = kept.spanEnd;
  estimate.workingStart = kept.workingStart;
  estimate.workingEnd = kept.workingEnd;
  estimate.stage = kept.stage;
  std::copy_n(kept.track.begin(), kept.trackCount, estimate.track + kept.trackFirst);
  return estimate;
}

namespace {

bool SameInputs(const PartialEstimate& a, const PartialEstimate& b) {
  return SameBits(a.frequency, b.frequency) && SameBits(a.phase, b.phase) && SameBits(a.strength, b.strength) &&
         SameBits(a.amplitude, b.amplitude) && SameBits(a.track, b.track) && a.spanStart == b.spanStart &&
         a.spanEnd == b.spanEnd && a.workingStart == b.workingStart && a.workingEnd == b.workingEnd &&
         a.stage == b.stage;
}

// The lookup key: channel, frame and the start frequency's bits.
std::tuple<int32_t, int32_t, uint32_t> KeyOf(int32_t channel, int32_t frame, float frequency) {
  uint32_t bits = 0;
  std::memcpy(&bits, &frequency, sizeof bits);
  return {channel, frame, bits};
}

std::tuple<int32_t, int32_t, uint32_t> KeyOf(const KeptRefinement& kept) {
  return KeyOf(kept.channel, kept.frame, kept.asked.frequency);
}

const KeptRefinement* FindTaken(const RefinementReuse& reuse, int32_t channel, int32_t frame,
                                const PartialEstimate& asked, int32_t steps, float low, float high, float tolerance) {
  const auto key = KeyOf(channel, frame, asked.frequency);
  const auto below = [&reuse](uint32_t index, const auto& k) { return KeyOf(reuse.taken[index]) < k; };
  for (auto it = std::lower_bound(reuse.takenOrder.begin(), reuse.takenOrder.end(), key, below);
       it != reuse.takenOrder.end() && KeyOf(reuse.taken[*it]) == key; ++it) {
    const KeptRefinement& kept = reuse.taken[*it];
    if (kept.steps == steps && SameBits(kept.low, low) && SameBits(kept.high, high) &&
        SameBits(kept.tolerance, tolerance) && SameInputs(RestoredEstimate(kept.asked), asked))
      return &kept;
  }
  return nullptr;
}

}  // namespace

void StartRefinementReuse(AnalysisContext& context) {
  RefinementReuse& reuse = context.refinementReuse;
  reuse.kept.clear();
  reuse.taken.clear();
  reuse.takenOrder.clear();
  for (std::vector<float>& samples : reuse.predecessorSamples) samples.clear();
  for (std::vector<SampleSpan>& runs : reuse.sameRuns) runs.clear();
  const BlockPosition& job = context.job;
  const bool usable = CanReuse(job);
  reuse.keeping = usable && !job.last;
  reuse.taking = usable && job.blockIndex != job.sectionStartBlock;
  reuse.settled = SettledCascadeSpan(job);
  reuse.cascadeStart = CascadeStart(job);
}

void SamplesForSuccessor(AnalysisContext& context) {
  SharedSamples& shared = context.refinementReuse.outgoing;
  for (std::vector<float>& samples : shared) samples.clear();
  const float* samples = context.samples[kReusedChannel].get();
  if (!context.refinementReuse.keeping || samples == nullptr) return;
  shared[kReusedChannel].assign(samples + SampleShift(), samples + ChannelBufferSamples);
}

void AcceptTakenRefinements(AnalysisContext& context) {
  RefinementReuse& reuse = context.refinementReuse;
  for (int32_t channel = 0; channel < kMaxChannelBuffers; ++channel) {
    std::vector<float>& theirs = reuse.predecessorSamples[static_cast<size_t>(channel)];
    if (theirs.empty()) continue;
    const float* mine = context.samples[static_cast<size_t>(channel)].get();
    if (reuse.taking && mine != nullptr && static_cast<int32_t>(theirs.size()) <= ChannelBufferSamples)
      reuse.sameRuns[static_cast<size_t>(channel)] = SameSampleRuns(mine, theirs);
    theirs.clear();
  }
  if (!reuse.taking) reuse.taken.clear();
  std::erase_if(reuse.taken, [&reuse](const KeptRefinement& kept) { return !ReadsSameSamples(reuse, kept); });
  reuse.takenOrder.resize(reuse.taken.size());
  for (uint32_t i = 0; i < reuse.takenOrder.size(); ++i) reuse.takenOrder[i] = i;
  std::stable_sort(reuse.takenOrder.begin(), reuse.takenOrder.end(),
                   [&reuse](uint32_t a, uint32_t b) { return KeyOf(reuse.taken[a]) < KeyOf(reuse.taken[b]); });
}

int32_t RefineOrReuse(AnalysisContext& context, int32_t channel, int32_t frame, PartialEstimate& estimate,
                      int32_t steps, float low, float high, float tolerance) {
  RefinementReuse& reuse = context.refinementReuse;
  if (reuse.taking && !reuse.taken.empty()) {
    if (const KeptRefinement* kept = FindTaken(reuse, channel, frame, estimate, steps, low, high, tolerance)) {
      estimate = RestoredEstimate(kept->answered);
      return kept->answer;
    }
  }
  const ChannelSource& signals = context.sources[static_cast<size_t>(channel)];
  const bool keep = reuse.keeping && channel == kReusedChannel && frame >= context.job.endFrame &&
                    ReadSettledInBoth(reuse, estimate);
  if (!keep) return RefinePartialFrequency(signals, frame, estimate, steps, low, high, tolerance, 0.0f);
  const PartialEstimate asked = estimate;
  const int32_t answer = RefinePartialFrequency(signals, frame, estimate, steps, low, high, tolerance, 0.0f);
  KeptRefinement kept{channel, frame - FrameShift(), steps, low, high, tolerance, {}, {}, answer};
  if (Cut(Shifted(asked), kept.asked) && Cut(Shifted(estimate), kept.answered)) reuse.kept.push_back(kept);
  return answer;
}
