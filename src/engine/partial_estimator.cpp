#include "engine/partial_estimator.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "document/harmonic_record.h"
#include "document/level_helpers.h"
#include "document/sine_table.h"
#include "engine/analysis_context.h"
#include "engine/analysis_windows.h"
#include "engine/band_table.h"
#include "engine/engine_counters.h"
#include "engine/engine_params.h"
#include "engine/kernels.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kLargestAmplitude = 32767.0;

// Four doubles worked on lane by lane, and two.
using Lanes = double __attribute__((vector_size(32)));
using LanePair = double __attribute__((vector_size(16)));
using FloatLanes = float __attribute__((vector_size(16)));

// The weighted sums of one pass over a span: everything the correlation
// sums and the amplitude fit are made of.
struct WalkSums {
  double energy = 0.0;            // sum g x^2
  // sum x^2; 0 from the walks of two at once, whose measurements never
  // read it.
  double unweightedEnergy = 0.0;
  double signalSine = 0.0;        // sum g x sin p
  double signalCosine = 0.0;      // sum g x cos p
  double sineSquares = 0.0;       // sum g sin^2 p
  double cosineSquares = 0.0;     // sum g cos^2 p
  double sineCosine = 0.0;        // sum g sin p cos p
  int32_t factor = 1;             // the view's decimation factor
};

struct WalkRequest {
  const ChannelSource* signals;
  int32_t start;  // full-rate samples
  int32_t end;
  const double* increments;  // null: constant frequency
  int32_t frame;
  double frequency;
  double startPhase;
  int32_t stage;
  bool weighted;
};

// {sin p, cos p} of the paired table from its offset 2i (i the table index).
[[gnu::always_inline]] inline LanePair SineCosineFrom(const double* pairs, size_t offset)
{
  LanePair pair;
  std::memcpy(&pair, pairs + offset, sizeof pair);
  return pair;
}

// The offset in the paired table of a walked phase p.
[[gnu::always_inline]] inline size_t PairedTableOffset(double phase)
{
  const auto index = static_cast<int64_t>(phase * kSineTableScale) & kSineTableMask;
  return static_cast<size_t>(2 * index);
}

// The samples a view may read: the source's samples (a block buffer unless
// it says otherwise) at the view's rate.
int32_t ViewSampleCount(const ChannelSource& source, const StageSignal& view)
{
  const int32_t samples = source.sampleCount > 0 ? source.sampleCount : ChannelBufferSamples;
  return samples / std::max(1, view.factor);
}

// The change of the angular step at the end of each of the first `frames`
// frames of the span (at most kEstimateTrackFrames), in radians per
// full-rate sample times `factor`: the first frame counts only its part
// from the start.
void FrameStepChanges(const double* increments, int32_t start, int32_t frames, int32_t factor, double* changes)
{
  if (increments == nullptr) {
    std::fill_n(changes, frames, 0.0);
    return;
  }
  if (frames < 1) return;
  const int32_t offset = start % FrameLength;
  changes[0] = increments[0] * (offset > 0 ? FrameLength - offset : FrameLength) * factor;
  for (int32_t k = 1; k < frames; ++k) changes[k] = increments[k] * FrameLength * factor;
}

// The samples a walk over a view reads: first .. end - 1 (none when first
// >= end or there is nothing to read them with).
struct ViewStretch {
  int32_t first;
  int32_t end;
};

ViewStretch WalkedStretch(const StageSignal& view, const ChannelSource& source)
{
  const int32_t first = std::max(view.start, 0);
  const int32_t end = std::min(view.end, ViewSampleCount(source, view));
  if (view.samples == nullptr || SineTable() == nullptr || view.frameLength <= 0) return {first, first};
  return {first, std::max(first, end)};
}

// Where a weighted walk's samples lie around the measured frame's centre
// c, in samples: they alone set its weights, so walks of one window length
// share them at every frame.
struct WeightsKey {
  int32_t centreFromStart = 0;  // c - u
  int32_t endFromCentre = 0;    // w - c
  int32_t firstFromCentre = 0;
  int32_t count = 0;
  size_t windowLength = 0;
  bool operator==(const WeightsKey&) const = default;
};

// The weights of the samples walked, made as the walk's window lays them:
// the peak Hann window over the view [u, w) with its middle on c; the
// window position advances by `before` per sample up to c and by `after`
// from c on, and a sample's weight is the window value at the integer part
// of the position after its step, clamped into the window.
void MakeWeights(const WeightsKey& key, double* weights)
{
  const auto windowLength = static_cast<int32_t>(key.windowLength);
  const double* window = HannWindowTable.data();
  const double lastIndex = windowLength - 1;
  const int32_t span = key.centreFromStart + key.endFromCentre;
  const double reach = windowLength / 2 - 1;
  // At least 1: a one-sample span on the centre would divide by 0.
  const double before = reach / std::max({key.centreFromStart, span / 2, 1});
  const double after = reach / std::max({key.endFromCentre, span / 2, 1});
  double position = (key.firstFromCentre - 1) * before + windowLength / 2 + 0.5001;
  for (int32_t i = 0; i < key.count; ++i) {
    position += key.firstFromCentre + i < 0 ? before : after;
    const double index = position < 0.0 ? 0.0 : position > lastIndex ? lastIndex : position;
    weights[i] = window[static_cast<int32_t>(index)];
  }
}

struct WeightsKeyHash {
  size_t operator()(const WeightsKey& key) const
  {
    size_t hash = key.windowLength;
    for (const int32_t part : {key.centreFromStart, key.endFromCentre, key.firstFromCentre, key.count}) {
      hash = hash * 0x9e3779b97f4a7c15u + static_cast<uint32_t>(part);
    }
    return hash;
  }
};

// The weights of the samples a weighted walk at the frame reads, kept by
// the worker for every placement it meets: the walks keep coming back to
// some hundreds (window lengths, stages, spans cut short at the block's
// ends), and making the weights again costs far more than looking for
// them. A worker that has met too many starts afresh. The weights stay
// valid until the next call.
const double* WalkWeights(const StageSignal& view, int32_t frame, ViewStretch walked)
{
  constexpr size_t kMostKept = 1024;
  thread_local std::unordered_map<WeightsKey, std::vector<double>, WeightsKeyHash> kept;
  const int32_t centre = frame * view.frameLength + view.frameLength / 2;
  const WeightsKey key{centre - view.start, view.end - centre, walked.first - centre, walked.end - walked.first,
                       HannWindowTable.size()};
  if (const auto found = kept.find(key); found != kept.end()) return found->second.data();
  if (kept.size() >= kMostKept) kept.clear();
  std::vector<double>& weights = kept[key];
  weights.resize(static_cast<size_t>(key.count));
  MakeWeights(key, weights.data());
  return weights.data();
}

// The view frames whose ends a walk over the stretch can pass, at most
// the changes a track holds.
int32_t WalkedFrameEnds(ViewStretch walked, int32_t frameLength)
{
  return std::min(kEstimateTrackFrames, (walked.end - walked.first) / frameLength + 2);
}

// The angular step of a walk at its start and the change of it at the end
// of each view frame it passes: the increments are per full-rate sample; a
// view sample spans `factor` of them, so its step changes `factor` times as
// much.
void WalkSteps(const WalkRequest& request, const StageSignal& view, ViewStretch walked, int32_t factor, double& step,
               double* changes)
{
  FrameStepChanges(request.increments, request.start, WalkedFrameEnds(walked, view.frameLength), factor, changes);
  step = WrapAngle(kTwoPi * request.frequency / view.rate);
}

// Whether a walk's phase, from `phase` on over `count` samples at the step
// with the changes added at frame ends, stays below
// kLargestNarrowIndexPhase.
bool PhaseStaysNarrow(double phase, double step, const double* changes, int32_t frameEnds, int32_t count)
{
  double largestStep = std::abs(step);
  for (int32_t k = 0; k < frameEnds; ++k) largestStep += std::abs(changes[k]);
  return std::abs(phase) + count * largestStep < kLargestNarrowIndexPhase;
}

// Four 32-bit integers, signed and not.
using IndexLanes = int32_t __attribute__((vector_size(16)));
using TableIndexLanes = uint32_t __attribute__((vector_size(16)));
// Two 32-bit integers.
using IndexPair = int32_t __attribute__((vector_size(8)));
// Two 64-bit integers.
using IndexPairs = uint64_t __attribute__((vector_size(16)));

// The offsets in the paired table of two 32-bit table indices side by side
// in 64 bits: masked and doubled in general registers, so that the
// floating-point ports, which set the walks' pace, do none of it.
[[gnu::always_inline]] inline void OffsetsOfIndexPair(uint64_t indices, size_t* offsets)
{
  offsets[0] = 2 * (static_cast<uint32_t>(indices) & kSineTableMask);
  offsets[1] = 2 * (static_cast<uint32_t>(indices >> 32) & kSineTableMask);
}

// The offsets in the paired table of two phases of narrow index range,
// through one 32-bit conversion.
[[gnu::always_inline]] inline void PairedTableOffsets(const LanePair& phases, size_t (&offsets)[2])
{
  const IndexPair indices = __builtin_convertvector(phases * kSineTableScale, IndexPair);
  uint64_t both = 0;
  std::memcpy(&both, &indices, sizeof both);
  OffsetsOfIndexPair(both, offsets);
}

// The same for four phases.
[[gnu::always_inline]] inline void PairedTableOffsets(const Lanes& phases, size_t (&offsets)[4])
{
  const IndexPairs pairs =
      reinterpret_cast<IndexPairs>(__builtin_convertvector(phases * kSineTableScale, IndexLanes));
  OffsetsOfIndexPair(pairs[0], offsets);
  OffsetsOfIndexPair(pairs[1], offsets + 2);
}

// How the walks fill their registers, for each build. With wide registers
// a table entry goes straight from memory into a register's upper half or
// into both halves, and four samples widen in one conversion, where the
// compiler would otherwise spend shuffles on the ports the sums need. Not
// forced inline, so that the wide reads can be called from the walk
// templates; they are inlined into the builds for wide registers.
struct PlainReads {
  // {s0, c0, s1, c1}: the paired table's entries at two offsets.
  [[gnu::always_inline]] static void Join(const double* table, size_t first, size_t second, Lanes& joined)
  {
    joined = __builtin_shufflevector(SineCosineFrom(table, first), SineCosineFrom(table, second), 0, 1, 2, 3);
  }
  // {s, c, s, c}: the entry at an offset, twice.
  [[gnu::always_inline]] static void Repeat(const double* table, size_t offset, Lanes& repeated)
  {
    const LanePair pair = SineCosineFrom(table, offset);
    repeated = __builtin_shufflevector(pair, pair, 0, 1, 0, 1);
  }
  [[gnu::always_inline]] static void Widen(const FloatLanes& values, Lanes& widened)
  {
    widened = __builtin_convertvector(values, Lanes);
  }
};

struct WideReads {
  [[gnu::target("avx")]] static void Join(const double* table, size_t first, size_t second, Lanes& joined)
  {
    joined = reinterpret_cast<Lanes>(
        _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(table + first)), _mm_loadu_pd(table + second), 1));
  }
  [[gnu::target("avx")]] static void Repeat(const double* table, size_t offset, Lanes& repeated)
  {
    repeated = reinterpret_cast<Lanes>(_mm256_broadcast_pd(reinterpret_cast<const __m128d*>(table + offset)));
  }
  [[gnu::target("avx")]] static void Widen(const FloatLanes& values, Lanes& widened)
  {
    widened = reinterpret_cast<Lanes>(_mm256_cvtps_pd(reinterpret_cast<__m128>(values)));
  }
};

using FloatPair = float __attribute__((vector_size(8)));

// The values {x, x} of two samples in a row of one signal, the pair read
// and converted at once.
[[gnu::always_inline]] inline void TwoSamplesValues(const float* samples, int32_t sample, LanePair& values,
                                                    LanePair& nextValues)
{
  FloatPair pair;
  std::memcpy(&pair, samples + sample, sizeof pair);
  const LanePair both = __builtin_convertvector(pair, LanePair);
  values = __builtin_shufflevector(both, both, 0, 0);
  nextValues = __builtin_shufflevector(both, both, 1, 1);
}

// The lanes a walk sums, sample by sample. One signal: correlations gx s,
// gx c, g s s, g c c (g: the sample's weight, x: the sample), energies gx
// x, x x, g s c (and a lane nobody reads); two signals x and y:
// correlations gx s, gx c, gy s, gy c, energies gx x and gy y (each twice),
// squares g s s, g c c, g s c (and a lane nobody reads).
template <int32_t kSignals>
struct WalkLanes {
  Lanes correlations = {0.0, 0.0, 0.0, 0.0};
  Lanes energies = {0.0, 0.0, 0.0, 0.0};
  Lanes squares = {0.0, 0.0, 0.0, 0.0};

  // One signal's sample with its weight g and its signal {x, x, s, c}: its
  // value twice and the sine and cosine of its phase.
  [[gnu::always_inline]] void Add(double g, const Lanes& signal)
  {
    const Lanes sines = __builtin_shufflevector(signal, signal, 2, 3, 2, 3);  // s c s c
    const Lanes weighted = g * signal;
    correlations += weighted * sines;
    // gx x, x x, gs c (and gc c, unread)
    energies += __builtin_shufflevector(weighted, signal, 0, 5, 2, 3) *
                __builtin_shufflevector(signal, signal, 0, 1, 3, 3);
  }

  // Two signals' sample with its weight g, its values {x, x, y, y} and the
  // sine and cosine of its phase {s, c, s, c}: every product comes of one
  // multiply of whole registers, with shuffles only inside their halves.
  [[gnu::always_inline]] void Add(double g, const Lanes& values, const Lanes& sineCosine)
  {
    const Lanes weighted = g * values;  // gx gx gy gy
    correlations += weighted * sineCosine;
    energies += weighted * values;
    squares += (g * sineCosine) * __builtin_shufflevector(sineCosine, sineCosine, 0, 1, 3, 2);
  }

  // Two samples in a row, the first at `sample`, with their weights and
  // the table offsets of their phases.
  template <typename Reads>
  [[gnu::always_inline]] void AddTwo(const double* table, const size_t (&offsets)[2], const float* samples,
                                     const float* secondSamples, int32_t sample, double g, double nextG)
  {
    if constexpr (kSignals == 2) {
      FloatPair first;
      FloatPair second;
      std::memcpy(&first, samples + sample, sizeof first);
      std::memcpy(&second, secondSamples + sample, sizeof second);
      Lanes values;  // x x' y y'
      Reads::Widen(__builtin_shufflevector(first, second, 0, 1, 2, 3), values);
      Lanes sineCosine;
      Reads::Repeat(table, offsets[0], sineCosine);
      Add(g, __builtin_shufflevector(values, values, 0, 0, 2, 2), sineCosine);
      Reads::Repeat(table, offsets[1], sineCosine);
      Add(nextG, __builtin_shufflevector(values, values, 1, 1, 3, 3), sineCosine);
    } else {
      LanePair values;
      LanePair nextValues;
      TwoSamplesValues(samples, sample, values, nextValues);
      Add(g, __builtin_shufflevector(values, SineCosineFrom(table, offsets[0]), 0, 1, 2, 3));
      Add(nextG, __builtin_shufflevector(nextValues, SineCosineFrom(table, offsets[1]), 0, 1, 2, 3));
    }
  }

  // One sample, with its weight and the table offset of its phase.
  template <typename Reads>
  [[gnu::always_inline]] void AddOne(const double* table, size_t offset, double x, double y, double g)
  {
    if constexpr (kSignals == 2) {
      Lanes sineCosine;
      Reads::Repeat(table, offset, sineCosine);
      Add(g, Lanes{x, x, y, y}, sineCosine);
    } else {
      Add(g, __builtin_shufflevector(LanePair{x, x}, SineCosineFrom(table, offset), 0, 1, 2, 3));
    }
  }
};

// One pass over a view: the phase starts at the start phase and advances
// by the angular step after every sample; the step grows by the frame's
// change at the last sample of each view frame; weighting multiplies by
// the walk's weights (WalkWeights). The samples are walked in stretches of
// constant step, so the inner loop has no branch; where the phase stays
// narrow (PhaseStaysNarrow), two samples in a row take their table indices
// through one 32-bit conversion and read their values together. The table
// fits in the core's own second-level cache and the indices hang on the
// phase alone, so the reads issue well ahead of the sums that wait on them
// without asking for lines in advance.
//
// With two signals (one walk over two channels' views that differ only in
// their samples) the phase, the weights and the sums of sines and cosines
// are shared, each signal keeping its own correlations and energies.
//
// The sums advance in lanes of four, each lane with the very products and
// in the very order of a sum of its own, so the results are the same to
// the last bit whether the lanes run on one wide register or on two narrow
// ones, whatever the Reads, and whether a signal is walked alone or beside
// another.
template <bool kWeighted, int32_t kSignals, typename Reads>
[[gnu::always_inline]] inline void Walk(const StageSignal* views, const WalkRequest& request, WalkSums* sums)
{
  const StageSignal& view = views[0];
  for (int32_t t = 0; t < kSignals; ++t) {
    sums[t] = WalkSums{};
    sums[t].factor = std::max(1, view.factor);
  }
  const int32_t factor = sums[0].factor;
  const ViewStretch walked = WalkedStretch(view, *request.signals);
  const float* samples = view.samples;
  const float* secondSamples = views[kSignals - 1].samples;
  if (walked.first >= walked.end || secondSamples == nullptr) return;
  const int32_t first = walked.first;
  const int32_t end = walked.end;
  const int32_t frameLength = view.frameLength;
  const double* table = SineCosineTable();
  const double* weights = kWeighted ? WalkWeights(view, request.frame, walked) : nullptr;

  double changes[kEstimateTrackFrames];
  double step = 0.0;
  WalkSteps(request, view, walked, factor, step, changes);
  double phase = request.startPhase;

  WalkLanes<kSignals> lanes;
  const auto weightAt = [weights, first](int32_t sample) { return kWeighted ? weights[sample - first] : 1.0; };
  const int32_t frameEnds = WalkedFrameEnds(walked, frameLength);
  const bool narrow = PhaseStaysNarrow(phase, step, changes, frameEnds, end - first);
  int32_t frameIndex = 0;
  for (int32_t sample = first; sample < end;) {
    // Up to and including the last sample of the view frame.
    const int32_t stretchEnd = std::min(end, (sample / frameLength + 1) * frameLength);
    if (narrow) {
      for (; sample + 1 < stretchEnd; sample += 2) {
        const LanePair pair = {phase, phase + step};
        size_t offsets[2];
        PairedTableOffsets(pair, offsets);
        lanes.template AddTwo<Reads>(table, offsets, samples, secondSamples, sample, weightAt(sample),
                                     weightAt(sample + 1));
        phase = pair[1] + step;
      }
    }
    for (; sample < stretchEnd; ++sample) {
      const size_t offset = PairedTableOffset(phase);
      phase += step;
      lanes.template AddOne<Reads>(table, offset, samples[sample], secondSamples[sample], weightAt(sample));
    }
    if (stretchEnd % frameLength == 0 && frameIndex < frameEnds) step += changes[frameIndex++];
  }
  const Lanes& correlations = lanes.correlations;
  const Lanes& energies = lanes.energies;
  const Lanes& squares = lanes.squares;
  if constexpr (kSignals == 2) {
    for (int32_t t = 0; t < 2; ++t) {
      sums[t].energy = energies[2 * t];
      sums[t].signalSine = correlations[2 * t];
      sums[t].signalCosine = correlations[2 * t + 1];
      sums[t].sineSquares = squares[0];
      sums[t].cosineSquares = squares[1];
      sums[t].sineCosine = squares[2];
    }
    return;
  }
  sums[0].energy = energies[0];
  sums[0].unweightedEnergy = kWeighted ? energies[1] : energies[0];
  sums[0].signalSine = correlations[0];
  sums[0].signalCosine = correlations[1];
  sums[0].sineSquares = correlations[2];
  sums[0].cosineSquares = correlations[3];
  sums[0].sineCosine = energies[2];
}

// A weighted walk's view with, per sample walked, its weight g and g x,
// and the energy every walk over them sums: kept for the walks that
// differ only in frequency, start phase and step changes (the trials of a
// refinement), which then walk only their sines and cosines. Valid while
// the samples stay as they were when kept.
struct KeptSpan {
  const ChannelSource* signals = nullptr;  // null: nothing kept
  StageSignal view;
  int32_t start = 0;  // the full-rate start the walk was asked for
  int32_t frame = 0;
  bool weighted = false;
  ViewStretch walked{0, 0};
  size_t windowLength = 0;  // of the Hann window the weights were made from
  double energy = 0.0;  // sum g x^2
  std::vector<double> weights;
  std::vector<double> weightedSamples;
  // The samples walked, as they were when kept.
  std::vector<float> samples;
};

// The sums of a kept pair walk over one sample with sines and cosines
// {s0, c0, s1, c1}, its weight g and its g x.
struct KeptPairSums {
  Lanes correlations = {0.0, 0.0, 0.0, 0.0};  // gx s0, gx c0, gx s1, gx c1
  Lanes squares = {0.0, 0.0, 0.0, 0.0};       // g s0 s0, g c0 c0, g s1 s1, g c1 c1
  Lanes products = {0.0, 0.0, 0.0, 0.0};      // g s0 c0, g s1 c1 in lanes 0 and 2 (1 and 3 unread)

  [[gnu::always_inline]] void Add(const Lanes& sines, double weight, double weightedSample)
  {
    const Lanes weighted = weight * sines;
    correlations += weightedSample * sines;
    squares += weighted * sines;
    products += weighted * __builtin_shufflevector(sines, sines, 1, 0, 3, 2);
  }
};

// The walk over a kept span of two walks at once, lane by lane with the
// products and order of Walk. The two phases advance side by side, and
// those of two samples in a row take their table indices through one
// 32-bit conversion; false, with nothing walked, when a phase could leave
// the range where that gives the walk's indices.
template <typename Reads>
[[gnu::always_inline]] inline bool WalkKeptPair(const KeptSpan& kept, const WalkRequest (&requests)[2],
                                                WalkSums (&sums)[2])
{
  const StageSignal& view = kept.view;
  for (WalkSums& walkSums : sums) {
    walkSums = WalkSums{};
    walkSums.factor = std::max(1, view.factor);
  }
  const int32_t first = kept.walked.first;
  const int32_t end = kept.walked.end;
  if (first >= end) return true;
  const int32_t frameLength = view.frameLength;
  const double* table = SineCosineTable();
  const double* weights = kept.weights.data();
  const double* weightedSamples = kept.weightedSamples.data();

  const int32_t frameEnds = WalkedFrameEnds(kept.walked, frameLength);
  double changes[2][kEstimateTrackFrames];
  LanePair step;
  LanePair phase;
  for (int32_t t = 0; t < 2; ++t) {
    double walkStep = 0.0;
    WalkSteps(requests[t], view, kept.walked, sums[t].factor, walkStep, changes[t]);
    if (!PhaseStaysNarrow(requests[t].startPhase, walkStep, changes[t], frameEnds, end - first)) {
      return false;
    }
    step[t] = walkStep;
    phase[t] = requests[t].startPhase;
  }

  KeptPairSums pair;
  int32_t frameIndex = 0;
  for (int32_t sample = first; sample < end;) {
    const int32_t stretchEnd = std::min(end, (sample / frameLength + 1) * frameLength);
    for (; sample + 1 < stretchEnd; sample += 2) {
      const auto i = static_cast<size_t>(sample - first);
      // The phases of this sample and the next.
      const LanePair next = phase + step;
      size_t offsets[4];
      PairedTableOffsets(__builtin_shufflevector(phase, next, 0, 1, 2, 3), offsets);
      Lanes here;
      Lanes after;
      Reads::Join(table, offsets[0], offsets[1], here);
      Reads::Join(table, offsets[2], offsets[3], after);
      pair.Add(here, weights[i], weightedSamples[i]);
      pair.Add(after, weights[i + 1], weightedSamples[i + 1]);
      phase = next + step;
    }
    if (sample < stretchEnd) {
      // The stretch's last sample, alone.
      const auto i = static_cast<size_t>(sample - first);
      size_t offsets[2];
      PairedTableOffsets(phase, offsets);
      Lanes here;
      Reads::Join(table, offsets[0], offsets[1], here);
      pair.Add(here, weights[i], weightedSamples[i]);
      phase += step;
      sample = stretchEnd;
    }
    if (stretchEnd % frameLength == 0 && frameIndex < frameEnds) {
      step += LanePair{changes[0][frameIndex], changes[1][frameIndex]};
      ++frameIndex;
    }
  }
  for (int32_t t = 0; t < 2; ++t) {
    sums[t].energy = kept.energy;
    sums[t].signalSine = pair.correlations[2 * t];
    sums[t].signalCosine = pair.correlations[2 * t + 1];
    sums[t].sineSquares = pair.squares[2 * t];
    sums[t].cosineSquares = pair.squares[2 * t + 1];
    sums[t].sineCosine = pair.products[2 * t];
  }
  return true;
}

// The walks built for processors with wide registers (HasWideRegisters)
// and with their full set (HasFullWideRegisters).
template <bool kWeighted, int32_t kSignals>
[[gnu::target("avx2")]] void FullWideWalk(const StageSignal* views, const WalkRequest& request, WalkSums* sums)
{
  Walk<kWeighted, kSignals, WideReads>(views, request, sums);
}

template <bool kWeighted, int32_t kSignals>
[[gnu::target("avx")]] void WideWalk(const StageSignal* views, const WalkRequest& request, WalkSums* sums)
{
  Walk<kWeighted, kSignals, WideReads>(views, request, sums);
}

template <bool kWeighted, int32_t kSignals>
void NarrowWalk(const StageSignal* views, const WalkRequest& request, WalkSums* sums)
{
  Walk<kWeighted, kSignals, PlainReads>(views, request, sums);
}

[[gnu::target("avx")]] bool WideKeptPairWalk(const KeptSpan& kept, const WalkRequest (&requests)[2],
                                             WalkSums (&sums)[2])
{
  return WalkKeptPair<WideReads>(kept, requests, sums);
}

bool NarrowKeptPairWalk(const KeptSpan& kept, const WalkRequest (&requests)[2], WalkSums (&sums)[2])
{
  return WalkKeptPair<PlainReads>(kept, requests, sums);
}

// The walks built for processors whose wide registers take a value
// broadcast from memory into an arithmetic instruction (AVX-512 with its
// forms for those registers): the weights and weighted samples feed their
// multiplies without broadcasts of their own. These registers come with
// fused multiply-adds, into which the compiler would otherwise fold each
// product and its sum, rounding once where the walk rounds twice.
template <bool kWeighted, int32_t kSignals>
[[gnu::target("avx512f,avx512vl"), gnu::optimize("fp-contract=off")]] void WidestWalk(const StageSignal* views,
                                                                                     const WalkRequest& request,
                                                                                     WalkSums* sums)
{
  Walk<kWeighted, kSignals, WideReads>(views, request, sums);
}

[[gnu::target("avx512f,avx512vl"), gnu::optimize("fp-contract=off")]] bool WidestKeptPairWalk(
    const KeptSpan& kept, const WalkRequest (&requests)[2], WalkSums (&sums)[2])
{
  return WalkKeptPair<WideReads>(kept, requests, sums);
}

// The builds of the walks, widest last.
enum class WalkBuild { kNarrow, kWide, kFullWide, kWidest };

// The widest build of the walks this processor runs.
WalkBuild ProcessorWalkBuild()
{
  static const WalkBuild build = [] {
    if (HasWidestRegisters()) return WalkBuild::kWidest;
    if (HasFullWideRegisters()) return WalkBuild::kFullWide;
    return HasWideRegisters() ? WalkBuild::kWide : WalkBuild::kNarrow;
  }();
  return build;
}

std::atomic<bool> plainWalks{false};

WalkBuild WalkBuildInUse()
{
  return plainWalks.load(std::memory_order_relaxed) ? WalkBuild::kNarrow : ProcessorWalkBuild();
}

bool KeptPairWalk(const KeptSpan& kept, const WalkRequest (&requests)[2], WalkSums (&sums)[2])
{
  switch (WalkBuildInUse()) {
    case WalkBuild::kWidest:
      return WidestKeptPairWalk(kept, requests, sums);
    case WalkBuild::kFullWide:
    case WalkBuild::kWide:
      return WideKeptPairWalk(kept, requests, sums);
    case WalkBuild::kNarrow:
      break;
  }
  return NarrowKeptPairWalk(kept, requests, sums);
}

// kSignals views (one each), walked once.
template <int32_t kSignals = 1>
void WalkViews(const StageSignal* views, bool weighted, const WalkRequest& request, WalkSums* sums)
{
  const WalkBuild build = WalkBuildInUse();
  if (build == WalkBuild::kWidest) {
    if (weighted) WidestWalk<true, kSignals>(views, request, sums);
    else WidestWalk<false, kSignals>(views, request, sums);
  } else if (build == WalkBuild::kFullWide) {
    if (weighted) FullWideWalk<true, kSignals>(views, request, sums);
    else FullWideWalk<false, kSignals>(views, request, sums);
  } else if (build == WalkBuild::kWide) {
    if (weighted) WideWalk<true, kSignals>(views, request, sums);
    else WideWalk<false, kSignals>(views, request, sums);
  } else {
    if (weighted) NarrowWalk<true, kSignals>(views, request, sums);
    else NarrowWalk<false, kSignals>(views, request, sums);
  }
}

bool OpenView(const WalkRequest& request, StageSignal& view)
{
  return StageSignalView(view, *request.signals, request.start, request.end, request.stage,
                         static_cast<float>(request.frequency));
}

bool WeightedWalk(const WalkRequest& request) { return request.weighted && !HannWindowTable.empty(); }

WalkSums WalkSpan(const WalkRequest& request)
{
  WalkSums sums;
  StageSignal view;
  if (OpenView(request, view)) WalkViews(&view, WeightedWalk(request), request, &sums);
  return sums;
}

bool SameIncrements(const double* a, const double* b)
{
  if (a == nullptr || b == nullptr) return a == b;
  return std::equal(a, a + kEstimateTrackFrames, b);
}

bool SameView(const StageSignal& a, const StageSignal& b)
{
  return a.samples == b.samples && a.rate == b.rate && a.factor == b.factor && a.start == b.start &&
         a.end == b.end && a.frameLength == b.frameLength;
}

// Keeps the request's view, weights and energies, walked as Walk walks
// them; nothing (signals null) when its view does not open.
void KeepSpan(const WalkRequest& request, KeptSpan& kept)
{
  kept.signals = nullptr;
  if (!OpenView(request, kept.view)) return;
  kept.signals = request.signals;
  kept.start = request.start;
  kept.frame = request.frame;
  kept.weighted = WeightedWalk(request);
  kept.walked = WalkedStretch(kept.view, *request.signals);
  kept.windowLength = HannWindowTable.size();
  const auto count = static_cast<size_t>(kept.walked.end - kept.walked.first);
  kept.samples.assign(kept.view.samples + kept.walked.first, kept.view.samples + kept.walked.end);
  if (kept.weighted && count > 0) {
    const double* weights = WalkWeights(kept.view, request.frame, kept.walked);
    kept.weights.assign(weights, weights + count);
  } else {
    kept.weights.assign(count, 1.0);
  }
  kept.weightedSamples.resize(count);
  // Summed in locals: the span's stores could alias its members, which
  // would put a store and a load on every step of the sums. The products
  // are made four samples at a time, each as the sample alone makes it,
  // and summed sample by sample in order.
  double energy = 0.0;
  const double* weights = kept.weights.data();
  double* weightedSamples = kept.weightedSamples.data();
  const float* samples = kept.samples.data();
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    Lanes g;
    FloatLanes four;
    std::memcpy(&g, weights + i, sizeof g);
    std::memcpy(&four, samples + i, sizeof four);
    const Lanes x = __builtin_convertvector(four, Lanes);
    const Lanes gx = g * x;
    std::memcpy(weightedSamples + i, &gx, sizeof gx);
    const Lanes gxx = gx * x;
    for (int32_t lane = 0; lane < 4; ++lane) energy += gxx[lane];
  }
  for (; i < count; ++i) {
    const double g = weights[i];
    const double x = samples[i];
    weightedSamples[i] = g * x;
    energy += g * x * x;
  }
  kept.energy = energy;
}

// Whether a walk reads the kept samples with the kept weights.
bool Serves(const KeptSpan& kept, const WalkRequest& request)
{
  StageSignal view;
  return kept.signals == request.signals && kept.start == request.start && kept.frame == request.frame &&
         kept.weighted == WeightedWalk(request) && OpenView(request, view) && SameView(view, kept.view);
}

// Whether a walk over the view, opened for the request, would read the
// same stretch of the same signal with the same weights as the kept span,
// if its samples still hold the same bits. Across refinements the signals
// may have been cut shorter or the window made anew since the span was
// kept.
bool SameSpan(const KeptSpan& kept, const WalkRequest& request, const StageSignal& view, ViewStretch walked)
{
  return kept.signals == request.signals && kept.start == request.start && kept.frame == request.frame &&
         kept.weighted == WeightedWalk(request) && SameView(view, kept.view) && kept.walked.first == walked.first &&
         kept.walked.end == walked.end && kept.windowLength == HannWindowTable.size();
}

// Whether the kept samples still hold the bits they held when kept.
bool StillHoldsItsSamples(const KeptSpan& kept)
{
  return kept.samples.empty() || std::memcmp(kept.view.samples + kept.walked.first, kept.samples.data(),
                                             kept.samples.size() * sizeof(float)) == 0;
}

// The spans the worker's refinements kept last. The refinements at one
// frame come back to the same few spans (one per stage and window length),
// mostly with nothing written to their samples in between: a refinement
// takes a kept span whose samples it finds unchanged to the last bit
// instead of keeping it again. Samples change between refinements (a
// subtraction), never during one: a span is checked once per refinement.
class KeptSpans {
 public:
  // Every span must be checked again before it serves.
  void StartRefinement() { checked_.fill(false); }

  // The kept span that serves the request, kept now when none does; null
  // when the request's view does not open.
  const KeptSpan* Serving(const WalkRequest& request)
  {
    StageSignal view;
    if (!OpenView(request, view)) return nullptr;
    const ViewStretch walked = WalkedStretch(view, *request.signals);
    for (size_t i = 0; i < kSpans; ++i) {
      const size_t index = (last_ + i) % kSpans;
      if (!SameSpan(spans_[index], request, view, walked)) continue;
      if (!checked_[index] && !StillHoldsItsSamples(spans_[index])) return Keep(index, request);
      checked_[index] = true;
      last_ = index;
      return &spans_[index];
    }
    const size_t index = next_;
    next_ = (next_ + 1) % kSpans;
    return Keep(index, request);
  }

 private:
  static constexpr size_t kSpans = 16;

  const KeptSpan* Keep(size_t index, const WalkRequest& request)
  {
    KeptSpan& kept = spans_[index];
    KeepSpan(request, kept);
    checked_[index] = true;
    last_ = index;
    return kept.signals != nullptr ? &kept : nullptr;
  }

  std::array<KeptSpan, kSpans> spans_;
  std::array<bool, kSpans> checked_{};
  size_t last_ = 0;
  size_t next_ = 0;
};

// The worker's kept spans, to be checked again: the samples may have
// changed since its last refinement.
KeptSpans& RecheckedKeptSpans()
{
  thread_local KeptSpans spans;
  spans.StartRefinement();
  return spans;
}

// Two walks with the sums each would give alone: over a kept span when one
// serves both (kept now for the first walk when none serves it) and the
// pair walk takes them, else apart.
void WalkKeptSpans(KeptSpans& spans, const WalkRequest (&requests)[2], WalkSums (&sums)[2])
{
  const KeptSpan* kept = spans.Serving(requests[0]);
  if (kept != nullptr && Serves(*kept, requests[1]) && KeptPairWalk(*kept, requests, sums)) return;
  sums[0] = WalkSpan(requests[0]);
  sums[1] = WalkSpan(requests[1]);
}

// The same walk over two signals, in one pass when their views differ only
// in their samples, with the sums each would give alone.
void WalkSignals(const WalkRequest (&requests)[2], WalkSums (&sums)[2])
{
  const WalkRequest& a = requests[0];
  const WalkRequest& b = requests[1];
  StageSignal views[2];
  if (OpenView(a, views[0]) && OpenView(b, views[1])) {
    StageSignal second = views[1];
    second.samples = views[0].samples;
    const bool sameWalk = a.start == b.start && a.end == b.end && a.frame == b.frame &&
                          a.frequency == b.frequency && a.startPhase == b.startPhase &&
                          WeightedWalk(a) == WeightedWalk(b) && SameIncrements(a.increments, b.increments);
    if (sameWalk && SameView(views[0], second) &&
        ViewSampleCount(*a.signals, views[0]) == ViewSampleCount(*b.signals, views[1])) {
      WalkViews<2>(views, WeightedWalk(a), a, sums);
      return;
    }
  }
  sums[0] = WalkSpan(a);
  sums[1] = WalkSpan(b);
}

// The phase q of A sin(p + q) from sums walked with start phase 0: with
// Y = -32 sum g x sin p and X = -32 sum g x cos p (half the differences of
// the correlation sums), q = 3 pi / 2 - atan2(Y, X).
double PhaseFromSums(const WalkSums& sums)
{
  return WrapAngle(1.5 * std::numbers::pi - std::atan2(-32.0 * sums.signalSine, -32.0 * sums.signalCosine));
}

// The residual energy sum g (x - a sin(p + q))^2 as a parabola in a, from
// sums walked with start phase 0 (sin(p + q) = sin p cos q + cos p sin q),
// every sum times the view's factor. The coefficients themselves rather
// than a parabola through three sampled amplitudes, so that silence
// explains exactly nothing; one walk serves phase and fit.
AmplitudeFitResult FitFromSums(const WalkSums& sums, double phase)
{
  const double cq = std::cos(phase);
  const double sq = std::sin(phase);
  const double signalSine = cq * sums.signalSine + sq * sums.signalCosine;
  const double sineSquares =
      cq * cq * sums.sineSquares + 2.0 * sq * cq * sums.sineCosine + sq * sq * sums.cosineSquares;
  const double factor = sums.factor;
  AmplitudeFitResult result;
  result.fit = {sineSquares * factor, -2.0 * signalSine * factor, sums.energy * factor};
  result.energy = sums.energy * factor;
  result.unweightedEnergy = sums.unweightedEnergy;
  return result;
}

// The engine's peak Hann window at a position, clamped into the window; 1
// (move fully) when no window was built.
double HannAt(double position)
{
  if (HannWindowTable.empty()) return 1.0;
  const double last = static_cast<double>(HannWindowTable.size() - 1);
  return HannWindowTable[static_cast<size_t>(std::clamp(std::trunc(position), 0.0, last))];
}

// FrameChirp with its divisor, the sample rate times the frame length,
// worked out by the caller.
double FrameChirpOver(double from, double to, double rateTimesFrame)
{
  if (from == 0.0 || to == 0.0) return 0.0;
  return (to - from) * kTwoPi / rateTimesFrame;
}

}  // namespace

void UsePlainWalks(bool plain) { plainWalks.store(plain, std::memory_order_relaxed); }

double FrameChirp(double from, double to)
{
  return FrameChirpOver(from, to, static_cast<double>(SampleRate) * FrameLength);
}

double ParabolaVertex(const Parabola& parabola, double& value)
{
  if (!(parabola.a > 0.0)) {
    value = 0.0;
    return 0.0;
  }
  const double x = -parabola.b / (2.0 * parabola.a);
  value = (parabola.a * x + parabola.b) * x + parabola.c;
  return std::clamp(x, 0.0, kLargestAmplitude);
}

std::array<double, 4> CorrelationSums(const ChannelSource& signals, int32_t start, int32_t end,
                                      const double* increments, int32_t frame, float frequency,
                                      double startPhase, int32_t stage, bool weighted)
{
  // sum g (x -+ 16 t)^2 = sum g x^2 -+ 32 sum g x t + 256 sum g t^2.
  const WalkSums sums = WalkSpan({&signals, start, end, increments, frame, frequency, startPhase, stage, weighted});
  return {sums.energy - 32.0 * sums.signalSine + 256.0 * sums.sineSquares,
          sums.energy - 32.0 * sums.signalCosine + 256.0 * sums.cosineSquares,
          sums.energy + 32.0 * sums.signalSine + 256.0 * sums.sineSquares,
          sums.energy + 32.0 * sums.signalCosine + 256.0 * sums.cosineSquares};
}

float PhaseFromCorrelation(const ChannelSource& signals, int32_t frame, int32_t start, int32_t end,
                           const double* increments, int32_t stage, float frequency, bool weighted)
{
  return static_cast<float>(
      PhaseFromSums(WalkSpan({&signals, start, end, increments, frame, frequency, 0.0, stage, weighted})));
}

AmplitudeFitResult AmplitudeFit(const ChannelSource& signals, int32_t start, int32_t end, const double* increments,
                                int32_t frame, float frequency, double phase, int32_t stage, bool weighted)
{
  return FitFromSums(WalkSpan({&signals, start, end, increments, frame, frequency, 0.0, stage, weighted}), phase);
}

namespace {

// Where a measurement walks: its working start, its stage and the track's
// step changes from the working start's frame on. Those are the
// estimate's own track, which the span must not outlive, unless the
// working start lies in a later frame of it: then a copy of the track from
// there on, zero beyond its end. Not copied, so that it never points into
// another span's copy.
struct MeasuredSpan {
  int32_t start = 0;
  int32_t stage = 0;
  const double* increments = nullptr;
  double laterIncrements[kEstimateTrackFrames];

  MeasuredSpan() = default;
  MeasuredSpan(const MeasuredSpan&) = delete;
  MeasuredSpan& operator=(const MeasuredSpan&) = delete;
};

// Settles the working span and carries the estimate's frequency, given at
// the start of the track's first frame, to the working start. A working
// span that reaches outside the span reads the track from its own first
// frame on (nothing is known before the span).
void PrepareMeasurement(PartialEstimate& estimate, bool fullRate, bool keepSpan, MeasuredSpan& span)
{
  if (estimate.workingStart == 0 && estimate.workingEnd == 0) {
    estimate.workingStart = estimate.spanStart;
    estimate.workingEnd = estimate.spanEnd;
  }
  span.start = estimate.workingStart;
  const int32_t offset = span.start % FrameLength;
  const double hertzPerStep = static_cast<double>(SampleRate) / kTwoPi;

  int32_t firstIncrement = 0;
  double carried = offset * estimate.track[0];
  if (!keepSpan && (span.start < estimate.spanStart || estimate.workingEnd > estimate.spanEnd)) {
    firstIncrement =
        std::clamp(span.start / FrameLength - estimate.spanStart / FrameLength, 0, kEstimateTrackFrames);
    carried = 0.0;
    for (int32_t k = 0; k < firstIncrement; ++k) carried += estimate.track[k] * FrameLength;
    if (firstIncrement < kEstimateTrackFrames) carried += offset * estimate.track[firstIncrement];
  }
  estimate.frequency = static_cast<float>(estimate.frequency + carried * hertzPerStep);
  span.increments = estimate.track;
  if (firstIncrement > 0) {
    double* const end = std::copy(estimate.track + firstIncrement, estimate.track + kEstimateTrackFrames,
                                  span.laterIncrements);
    std::fill(end, span.laterIncrements + kEstimateTrackFrames, 0.0);
    span.increments = span.laterIncrements;
  }

  span.stage = estimate.stage;
  if (fullRate && span.stage >= 0) span.stage = BandStageCount;
}

// Carries the estimate's phase from the working start to the start of the
// measured frame, the step growing frame by frame as in the walk; answers
// the frames it was carried.
int32_t CarryPhase(int32_t frame, const MeasuredSpan& span, PartialEstimate& estimate)
{
  const int32_t offset = span.start % FrameLength;
  const int32_t firstFrame = span.start / FrameLength;
  if (firstFrame >= frame) return 0;
  double changes[kEstimateTrackFrames];
  FrameStepChanges(span.increments, span.start, std::min(frame - firstFrame, kEstimateTrackFrames), 1, changes);
  double step = kTwoPi * estimate.frequency / SampleRate;
  double carriedPhase = estimate.phase;
  for (int32_t k = 0; k < frame - firstFrame; ++k) {
    const int32_t samples = k == 0 && offset > 0 ? FrameLength - offset : FrameLength;
    carriedPhase = WrapAngle(carriedPhase + step * samples);
    if (k < kEstimateTrackFrames) step += changes[k];
  }
  estimate.phase = static_cast<float>(carriedPhase);
  return frame - firstFrame;
}

// Where a measurement leaves its phase: carried to the measured frame, or
// at the working start for a caller that carries it itself, and only if it
// needs it.
enum class Carry { kToFrame, kLeftAtStart };

// The estimate's phase, amplitude and strength from the sums of its walk.
PartialMeasurement SettleMeasurement(const WalkSums& sums, int32_t frame, const MeasuredSpan& span,
                                     PartialEstimate& estimate, Carry carry)
{
  const auto phase = static_cast<float>(PhaseFromSums(sums));
  const AmplitudeFitResult fit = FitFromSums(sums, phase);
  double leastResidual = 0.0;
  const double amplitude = ParabolaVertex(fit.fit, leastResidual);
  const double strength = fit.fit.a > 0.0 ? fit.energy - leastResidual : 0.0;
  estimate.strength = strength > 0.0 ? strength : 0.0;
  estimate.amplitude = strength > 0.0 ? amplitude : 0.0;
  estimate.phase = phase;
  PartialMeasurement measurement;
  measurement.found = estimate.strength > 0.0;
  if (carry == Carry::kToFrame) measurement.framesAdvanced = CarryPhase(frame, span, estimate);
  return measurement;
}

// The walk of a measurement over its prepared span.
WalkRequest MeasurementWalk(const ChannelSource& signals, int32_t frame, const PartialEstimate& estimate,
                            const MeasuredSpan& span, bool weighted)
{
  return {&signals, span.start, estimate.workingEnd, span.increments, frame, estimate.frequency, 0.0, span.stage,
          weighted};
}

}  // namespace

PartialMeasurement MeasurePartial(const ChannelSource& signals, int32_t frame, PartialEstimate& estimate,
                                  bool weighted, bool fullRate, bool keepSpan)
{
  CountEstimatorCall();
  MeasuredSpan span;
  PrepareMeasurement(estimate, fullRate, keepSpan, span);
  // One walk gives the phase and the fit at that phase.
  const WalkSums sums = WalkSpan(MeasurementWalk(signals, frame, estimate, span, weighted));
  return SettleMeasurement(sums, frame, span, estimate, Carry::kToFrame);
}

namespace {

// Two measurements settled from one pass of the given walk over both.
template <typename PairWalk>
void MeasureTwo(const ChannelSource& firstSignals, const ChannelSource& secondSignals, int32_t frame,
                PartialEstimate& first, PartialEstimate& second, bool fullRate, bool keepSpan, Carry carry,
                PairWalk walk)
{
  CountEstimatorCall();
  CountEstimatorCall();
  MeasuredSpan firstSpan;
  MeasuredSpan secondSpan;
  PrepareMeasurement(first, fullRate, keepSpan, firstSpan);
  PrepareMeasurement(second, fullRate, keepSpan, secondSpan);
  const WalkRequest requests[2] = {MeasurementWalk(firstSignals, frame, first, firstSpan, true),
                                   MeasurementWalk(secondSignals, frame, second, secondSpan, true)};
  WalkSums sums[2];
  walk(requests, sums);
  SettleMeasurement(sums[0], frame, firstSpan, first, carry);
  SettleMeasurement(sums[1], frame, secondSpan, second, carry);
}

// MeasurePartialPair over a kept span, kept first when none serves the
// first measurement.
void MeasureKeptPair(KeptSpans& spans, const ChannelSource& signals, int32_t frame, PartialEstimate& first,
                     PartialEstimate& second, Carry carry)
{
  MeasureTwo(signals, signals, frame, first, second, false, false, carry,
             [&spans](const WalkRequest (&requests)[2], WalkSums (&sums)[2]) { WalkKeptSpans(spans, requests, sums); });
}

}  // namespace

void MeasurePartialPair(const ChannelSource& signals, int32_t frame, PartialEstimate& first, PartialEstimate& second)
{
  MeasureKeptPair(RecheckedKeptSpans(), signals, frame, first, second, Carry::kToFrame);
}

void MeasurePartialOnTwoChannels(const ChannelSource& first, const ChannelSource& second, int32_t frame,
                                 PartialEstimate& firstEstimate, PartialEstimate& secondEstimate, bool fullRate,
                                 bool keepSpan)
{
  MeasureTwo(first, second, frame, firstEstimate, secondEstimate, fullRate, keepSpan, Carry::kToFrame, WalkSignals);
}

namespace {

// What a refinement keeps while it searches: the measured frame, the span's
// frames and the track it blends.
struct RefineSearch {
  const ChannelSource* signals;
  const PartialEstimate* original;
  int32_t frame;
  double track[kEstimateTrackFrames];
  int32_t firstValue;  // index of the track's first non-zero value, -1 for none
  int32_t valueEnd;    // one past its last non-zero value
  // How far each frame's value moves towards a trial frequency: the peak
  // Hann window, 1 at the measured frame and hardly anything far from it.
  // The same for every trial, so made once per search, as is the part of
  // each value that stays, y (1 - pull).
  double pull[kEstimateTrackFrames];
  double held[kEstimateTrackFrames];
  // Every trial reads the same samples with the same weights: kept with
  // the first pair of trials, or taken from an earlier refinement.
  KeptSpans* kept;
};

struct Trial {
  double frequency = 0.0;
  PartialEstimate estimate{};
};

// Makes the trial the one at g: the track moves towards g by the peak Hann
// window, fully at the measured frame and hardly at distant ones, to be
// measured with the increments of the blended track. Beyond the track's
// values the blend and the chirps stay 0, so only the frames between them
// are written: the trial's track must be 0 elsewhere, as that of a zeroed
// trial or of any trial of the search is.
void SetTrial(const RefineSearch& search, double g, Trial& trial)
{
  trial.frequency = std::clamp(g, static_cast<double>(LowerBandLimit), static_cast<double>(NyquistLimit));
  const int32_t first = std::max(0, search.firstValue);
  double blended[kEstimateTrackFrames];
  for (int32_t k = first; k < search.valueEnd; ++k) {
    blended[k] = search.track[k] != 0.0 ? search.held[k] + trial.frequency * search.pull[k] : 0.0;
  }
  PartialEstimate& estimate = trial.estimate;
  // A track without any value is a constant trial frequency.
  estimate.frequency = static_cast<float>(search.firstValue >= 0 ? blended[search.firstValue] : trial.frequency);
  estimate.phase = 0.0f;
  estimate.strength = 0.0;
  estimate.amplitude = 0.0;
  estimate.stage = search.original->stage;
  estimate.spanStart = search.original->spanStart;
  estimate.spanEnd = search.original->spanEnd;
  estimate.workingStart = 0;
  estimate.workingEnd = 0;
  const double rateTimesFrame = static_cast<double>(SampleRate) * FrameLength;
  for (int32_t k = first; k + 1 < search.valueEnd; ++k) {
    estimate.track[k] = FrameChirpOver(blended[k], blended[k + 1], rateTimesFrame);
  }
}

// Makes the trials those at two frequencies, measured together over a kept
// span; each a zeroed trial or one of the search (SetTrial). Trials are
// measured with their phases left at the working start: the search
// compares strengths only, and most trials lose. The one the estimate
// becomes has its phase carried at the end (CarryTrialPhase).
void MeasureTrials(const RefineSearch& search, double firstFrequency, double secondFrequency, Trial& first,
                   Trial& second)
{
  SetTrial(search, firstFrequency, first);
  SetTrial(search, secondFrequency, second);
  MeasureKeptPair(*search.kept, *search.signals, search.frame, first.estimate, second.estimate, Carry::kLeftAtStart);
}

// Carries the phase of the trial at the frequency, which the estimate took,
// as its measurement would have: from the span and the carried frequency
// that the trial's inputs prepare again.
void CarryTrialPhase(const RefineSearch& search, double frequency, PartialEstimate& estimate)
{
  Trial trial;
  SetTrial(search, frequency, trial);
  MeasuredSpan span;
  PrepareMeasurement(trial.estimate, false, false, span);
  trial.estimate.phase = estimate.phase;
  CarryPhase(search.frame, span, trial.estimate);
  estimate.phase = trial.estimate.phase;
}

bool WithinBandLimits(double frequency) { return frequency >= LowerBandLimit && frequency <= NyquistLimit; }

}  // namespace

int32_t RefinePartialFrequency(const ChannelSource& signals, int32_t frame, PartialEstimate& estimate,
                               int32_t steps, float low, float high, float tolerance, float amplitudeFloor)
{
  // The estimate becomes the best trial; every trial starts from its inputs.
  const PartialEstimate original = estimate;
  const FrameSpan frames = SamplesToFrames({estimate.spanStart, estimate.spanEnd});
  RefineSearch search{&signals, &original, frame, {}, -1, 0, {}, {}, &RecheckedKeptSpans()};
  std::copy_n(estimate.track, kEstimateTrackFrames, search.track);
  for (int32_t k = 0; k < kEstimateTrackFrames; ++k) {
    if (search.track[k] == 0.0) continue;
    if (search.firstValue < 0) search.firstValue = k;
    search.valueEnd = k + 1;
  }
  // N: frames from the measured frame to the span's far end, plus 1.
  const int32_t reach = std::max({frame - frames.first + 1, frames.end - frame, 1}) + 1;
  const double windowLength = static_cast<double>(HannWindowTable.size());
  // Only the frames of the track's values are ever pulled.
  for (int32_t k = std::max(0, search.firstValue); k < search.valueEnd; ++k) {
    const double position = (k + frames.first - frame) * windowLength * 0.5 * 0.125 / reach + windowLength / 2;
    search.pull[k] = HannAt(position);
    search.held[k] = search.track[k] * (1.0 - search.pull[k]);
  }

  const double stopStep = 0.9 * tolerance;
  const double floor = 0.8 * amplitudeFloor;
  double lo = low;
  double hi = high;
  double step = (hi - lo) / 4.0;
  estimate.strength = 0.0;
  estimate.amplitude = 0.0;
  bool lowMoved = false;
  bool highMoved = false;
  bool bestHeld = false;
  double bestStrength = 0.0;

  // Every trial of the search is made in these; they change roles by
  // their pointers. The one the estimate becomes (taken) is set aside in
  // the spare's place until a stronger one replaces it.
  std::array<Trial, 5> trials;
  Trial* lower = &trials[0];
  Trial* upper = &trials[1];
  Trial* next = &trials[2];
  Trial* following = &trials[3];
  Trial* spare = &trials[4];
  const Trial* taken = nullptr;
  for (bool firstIteration = true; step > stopStep; firstIteration = false) {
    if (taken == lower) std::swap(lower, spare);
    if (taken == upper) std::swap(upper, spare);
    MeasureTrials(search, lo + step, hi - step, *lower, *upper);
    if (lower->estimate.strength == 0.0 && upper->estimate.strength == 0.0) break;

    if (firstIteration) {
      const bool upwards = upper->estimate.strength >= lower->estimate.strength;
      if (std::abs(upper->estimate.strength - lower->estimate.strength) > 0.1 && steps > 1) {
        // Walk the window towards the stronger side while it keeps gaining.
        for (int32_t moves = 0; moves < steps - 1;) {
          const Trial& better = upwards ? *upper : *lower;
          const double beyond = upwards ? hi + step : lo - step;
          if (!WithinBandLimits(beyond)) break;
          // The trial beyond the window, and the one a move would measure
          // next, in one pass: a pair walk costs hardly more than one walk
          // alone, and the second is thrown away when the window stays.
          const double shift = upwards ? 4.0 * step : -4.0 * step;
          const double nextInside = upwards ? (hi + shift) - step : (lo + shift) + step;
          MeasureTrials(search, beyond, nextInside, *next, *following);
          if (!(next->estimate.strength > better.estimate.strength)) break;
          lo += shift;
          hi += shift;
          ++moves;
          std::swap(upwards ? lower : upper, next);
          std::swap(upwards ? upper : lower, following);
          if ((upper->estimate.strength >= lower->estimate.strength) != upwards) break;
        }
      }
      if (std::max(lower->estimate.amplitude, upper->estimate.amplitude) < floor) {
        estimate.strength = 0.0;
        estimate.amplitude = 0.0;
        return kPeakInside;
      }
    }

    const bool lowerBetter = !(upper->estimate.strength > lower->estimate.strength);
    if (lowerBetter) {
      hi = lo + 2.0 * step;
      highMoved = true;
    } else {
      lo = hi - 2.0 * step;
      lowMoved = true;
    }
    const Trial& better = lowerBetter ? *lower : *upper;
    if (!bestHeld || better.estimate.strength >= bestStrength) {
      bestHeld = true;
      bestStrength = better.estimate.strength;
    } else {
      if (lowerBetter) {
        lo += step;
        lowMoved = true;
      } else {
        hi -= step;
        highMoved = true;
      }
      bestHeld = false;
    }
    if (better.estimate.strength > (taken != nullptr ? taken->estimate.strength : 0.0)) taken = &better;
    step = (hi - lo) / 4.0;
  }
  if (taken != nullptr) {
    estimate = taken->estimate;
    estimate.frequency = static_cast<float>(taken->frequency);
    CarryTrialPhase(search, taken->frequency, estimate);
  }
  if (lowMoved && highMoved) return kPeakInside;
  return lowMoved ? kPeakAtHighEnd : kPeakNotInside;
}

namespace {

// Channels first .. end - 1.
struct ChannelRange {
  int32_t first;
  int32_t end;
};

// An estimate that measures `frequency` at a constant step over two frames
// centred on the frame's centre.
PartialEstimate EstimateAtFrequency(int32_t frame, int32_t offset, bool raw, float frequency)
{
  const int32_t length = 2 * FrameLength;  // trunc(R / (R / 2L) + 0.5001)
  const int32_t start = (frame - offset) * FrameLength + FrameLength / 2 - length / 2;
  PartialEstimate estimate{};
  estimate.stage = raw ? kRawSamplesStage : StageForFrequency(true, frequency);
  estimate.spanStart = start;
  estimate.spanEnd = start + length;
  estimate.frequency = frequency;
  return estimate;
}

// The channels a measurement at a frequency reads: both sides of a stereo
// buffer set, else the one channel.
ChannelRange MeasuredChannels()
{
  const bool stereo = ChannelBufferCount >= 3;
  return stereo ? ChannelRange{1, 3} : ChannelRange{0, 1};
}

}  // namespace

bool MeasureAtFrequency(const ChannelSource* channels, int32_t frame, int32_t offset, PartialEstimate* estimates,
                        bool raw, float frequency)
{
  if (ChannelBufferCount < 1) return false;
  bool found = false;
  const ChannelRange measured = MeasuredChannels();
  for (int32_t channel = measured.first; channel < measured.end; ++channel) {
    PartialEstimate& estimate = estimates[channel];
    estimate = EstimateAtFrequency(frame, offset, raw, frequency);
    found = MeasurePartial(channels[channel], frame - offset, estimate, false, false, false).found;
  }
  return found;
}

int32_t BandEntryRows() { return FramesPerBlock + 2; }

bool NewBandEntryTables(AnalysisContext& context)
{
  const auto rows = static_cast<size_t>(BandEntryRows());
  context.bandEntries = ZeroedPages<BandEntry>(rows * kMaxBandEntries, PageUse::Whole);
  context.bandEntryCounts.reset(new (std::nothrow) uint16_t[rows]());
  return context.bandEntries && context.bandEntryCounts;
}

void ClearBandEntryCounts(AnalysisContext& context)
{
  if (context.bandEntryCounts) std::fill_n(context.bandEntryCounts.get(), BandEntryRows(), uint16_t{0});
}

BandEntry* BandEntriesAt(AnalysisContext& context, int32_t frame)
{
  const int32_t row = frame - (context.job.firstFrame - 1);
  return context.bandEntries.get() + static_cast<size_t>(row) * kMaxBandEntries;
}

namespace {

// An entry from the measurements of its frame: the one channel's for one
// channel buffer, else both sides' with their mean and pan.
void FillBandEntry(BandEntry& entry, const PartialEstimate* estimates)
{
  const bool stereo = ChannelBufferCount >= 3;
  const PartialEstimate& left = estimates[stereo ? 1 : 0];
  const PartialEstimate& right = estimates[stereo ? 2 : 0];
  entry.leftPhase = left.phase;
  entry.rightPhase = right.phase;
  entry.leftAmplitude = static_cast<float>(left.amplitude);
  entry.rightAmplitude = static_cast<float>(right.amplitude);
  entry.amplitude = stereo ? static_cast<float>((left.amplitude + right.amplitude) / 2.0) : entry.leftAmplitude;
  entry.pan = stereo ? StereoPanningFromLevels({left.amplitude, right.amplitude}) : int16_t{0};
  PackPhasePair(entry.phases, left.phase, right.phase);
}

}  // namespace

namespace {

// Band bins measured together, one lane each.
constexpr size_t kBinLanes = 4;
// Rows correlated together in one pass over the bins' sequences: six rows'
// sums of one group and the sines and cosines they share fill the sixteen
// wide registers.
constexpr int32_t kRowsTogether = 6;
// Groups of bins one pass correlates at most, side by side: a sample of a
// row is read and spread over the lanes once for both.
constexpr size_t kGroupsTogether = 2;

// Two groups' lanes, the first group's in the lower half.
using GroupPairLanes = double __attribute__((vector_size(64)));

struct BandBin {
  uint8_t bandId;
  float frequency;
};

// One frame on one channel as a band bin's raw measurement reads it: the
// stretch its walk covers (the phase starts at 0 on the first sample) as
// doubles, the stretch's energy, and per bin of the group being measured
// its correlations with the bin's sine and cosine, per group of the pass.
struct BandRow {
  int32_t frame = 0;
  const double* samples = nullptr;
  int32_t count = 0;       // samples read; 0: nothing to read
  size_t lengthIndex = 0;  // where the sequences keep the sums over count samples
  double energy = 0.0;     // sum x^2
  double sineSums[kGroupsTogether][kBinLanes] = {};
  double cosineSums[kGroupsTogether][kBinLanes] = {};
};

// The walked sine and cosine of each bin of a group, lane by lane (kBinLanes
// doubles per sample), and the sums of their squares and products over the
// first n samples for every row length n: entry i covers lengths[i]
// samples. Every frame walks a bin at the same constant step from phase 0,
// so these are the same for every frame and are made once per group; the
// rows come in a few lengths only, so the sums are kept at those alone.
// Plain doubles: a register's alignment may exceed what the allocator
// gives.
struct BinSequences {
  explicit BinSequences(std::vector<int32_t> rowLengths)
      : lengths(std::move(rowLengths)),
        longest(lengths.empty() ? 0 : static_cast<size_t>(lengths.back())),
        sines(longest * kBinLanes),
        cosines(longest * kBinLanes),
        sineSquares(lengths.size() * kBinLanes),
        cosineSquares(lengths.size() * kBinLanes),
        sineCosines(lengths.size() * kBinLanes)
  {
  }
  std::vector<int32_t> lengths;  // ascending
  size_t longest;
  std::vector<double> sines;
  std::vector<double> cosines;
  std::vector<double> sineSquares;
  std::vector<double> cosineSquares;
  std::vector<double> sineCosines;
};

[[gnu::always_inline]] inline void LoadLanes(Lanes& lanes, const double* values)
{
  std::memcpy(&lanes, values, sizeof lanes);
}

// Every bin of every band in order, as many as a frame has entries for;
// `largest` becomes the largest band's bin count.
std::vector<BandBin> ListBandBins(int32_t& largest)
{
  std::vector<BandBin> bins;
  largest = 0;
  for (const AnalysisBand& band : AnalysisBands) {
    if (band.id == 0) break;
    const auto count = static_cast<int32_t>(band.binCount);
    largest = std::max(largest, count);
    for (int32_t bin = 1; bin <= count; ++bin) bins.push_back({band.id, BandBinFrequency(band.id, bin)});
  }
  if (bins.size() > kMaxBandEntries) bins.resize(kMaxBandEntries);
  return bins;
}

// The stretch of raw samples that a band bin's measurement at the frame
// reads on the channel (its walk starts at phase 0 on the first sample);
// empty when there is nothing to read.
std::span<const float> BandSpanSamples(const ChannelSource& source, int32_t frame)
{
  const PartialEstimate estimate = EstimateAtFrequency(frame, 0, true, 0.0f);
  StageSignal view;
  if (ChannelBufferCount < 1 ||
      !StageSignalView(view, source, estimate.spanStart, estimate.spanEnd, kRawSamplesStage, 0.0f)) {
    return {};
  }
  const int32_t start = std::max(view.start, 0);
  const int32_t end = std::min(view.end, ViewSampleCount(source, view));
  if (start >= end || view.samples == nullptr || SineTable() == nullptr || view.frameLength <= 0) return {};
  return {view.samples + start, static_cast<size_t>(end - start)};
}

// The samples that the rows of one channel read, converted to doubles once
// for every group of bins that correlates them.
struct ConvertedSamples {
  const float* first = nullptr;  // the first sample any row reads
  std::vector<double> values;

  const double* At(const float* sample) const { return values.data() + (sample - first); }
};

// The rows of frames first .. last, frame by frame and channel by channel,
// each with the stretch the raw walk reads and its energy; the stretches
// point into `converted`, one entry per measured channel.
std::vector<BandRow> ListBandRows(const ChannelSource* sources, int32_t first, int32_t last,
                                  std::vector<ConvertedSamples>& converted)
{
  const ChannelRange measured = MeasuredChannels();
  const auto channels = static_cast<size_t>(measured.end - measured.first);
  std::vector<std::span<const float>> stretches;
  for (int32_t frame = first; frame <= last; ++frame) {
    for (int32_t channel = measured.first; channel < measured.end; ++channel) {
      stretches.push_back(BandSpanSamples(sources[channel], frame));
    }
  }
  converted.assign(channels, {});
  for (size_t side = 0; side < channels; ++side) {
    const float* lowest = nullptr;
    const float* highest = nullptr;
    for (size_t i = side; i < stretches.size(); i += channels) {
      if (stretches[i].empty()) continue;
      if (lowest == nullptr || stretches[i].data() < lowest) lowest = stretches[i].data();
      if (highest == nullptr || stretches[i].data() + stretches[i].size() > highest) {
        highest = stretches[i].data() + stretches[i].size();
      }
    }
    converted[side].first = lowest;
    converted[side].values.assign(lowest, highest);
  }
  std::vector<BandRow> rows(stretches.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    BandRow& row = rows[i];
    row.frame = first + static_cast<int32_t>(i / channels);
    if (stretches[i].empty()) continue;
    row.samples = converted[i % channels].At(stretches[i].data());
    row.count = static_cast<int32_t>(stretches[i].size());
    for (int32_t k = 0; k < row.count; ++k) row.energy += row.samples[k] * row.samples[k];
  }
  return rows;
}

// The rows' lengths, ascending and each once, with every row's place among
// them.
std::vector<int32_t> KeepRowLengths(std::vector<BandRow>& rows)
{
  std::vector<int32_t> lengths;
  for (const BandRow& row : rows) lengths.push_back(row.count);
  std::sort(lengths.begin(), lengths.end());
  lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
  for (BandRow& row : rows) {
    const auto place = std::lower_bound(lengths.begin(), lengths.end(), row.count);
    row.lengthIndex = static_cast<size_t>(place - lengths.begin());
  }
  return lengths;
}

// Each lane's table index, static_cast<int64_t>(phase x kSineTableScale) &
// kSineTableMask, for phases of 0 or more whose scaled value stays below
// 2^46 (any walk of an int32 count of steps below 2 pi): the whole table
// periods are taken off the scaled phase first, exactly (they are whole
// numbers below 2^31 times a power of two, and what remains lies in 0 ..
// kSineTableSize), so the rest converts in 32 bits.
[[gnu::always_inline]] inline TableIndexLanes TableIndices(const Lanes& phases)
{
  constexpr double kPeriod = kSineTableSize;
  const Lanes scaled = phases * kSineTableScale;
  const Lanes periods = __builtin_convertvector(__builtin_convertvector(scaled * (1.0 / kPeriod), IndexLanes), Lanes);
  return reinterpret_cast<TableIndexLanes>(__builtin_convertvector(scaled - periods * kPeriod, IndexLanes));
}

// The sequences of up to kBinLanes bins (the rest of the lanes at 0 Hz),
// with the table lookup, step and running sums of the walk, all lanes at
// once: each lane's phase and sums take the very steps of a walk alone.
[[gnu::always_inline]] inline void WalkBinSequences(const float* frequencies, BinSequences& sequences)
{
  const double* table = SineCosineTable();
  if (table == nullptr) {
    for (std::vector<double>* values : {&sequences.sines, &sequences.cosines, &sequences.sineSquares,
                                        &sequences.cosineSquares, &sequences.sineCosines}) {
      std::fill(values->begin(), values->end(), 0.0);
    }
    return;
  }
  const auto rate = static_cast<double>(static_cast<float>(SampleRate));
  Lanes steps;
  for (size_t lane = 0; lane < kBinLanes; ++lane) steps[lane] = WrapAngle(kTwoPi * frequencies[lane] / rate);
  // Locals: the stores could otherwise alias the vectors' own pointers.
  double* sineValues = sequences.sines.data();
  double* cosineValues = sequences.cosines.data();
  Lanes phases = {0.0, 0.0, 0.0, 0.0};
  Lanes sineSquares = {0.0, 0.0, 0.0, 0.0};
  Lanes cosineSquares = {0.0, 0.0, 0.0, 0.0};
  Lanes sineCosines = {0.0, 0.0, 0.0, 0.0};
  size_t at = 0;
  for (size_t length = 0; length < sequences.lengths.size(); ++length) {
    const size_t end = static_cast<size_t>(sequences.lengths[length]) * kBinLanes;
    for (; at < end; at += kBinLanes) {
      const TableIndexLanes offsets = TableIndices(phases) << 1;
      // {s0, c0, s2, c2} and {s1, c1, s3, c3}, then the sines and cosines.
      const Lanes even =
          __builtin_shufflevector(SineCosineFrom(table, offsets[0]), SineCosineFrom(table, offsets[2]), 0, 1, 2, 3);
      const Lanes odd =
          __builtin_shufflevector(SineCosineFrom(table, offsets[1]), SineCosineFrom(table, offsets[3]), 0, 1, 2, 3);
      const Lanes sines = __builtin_shufflevector(even, odd, 0, 4, 2, 6);
      const Lanes cosines = __builtin_shufflevector(even, odd, 1, 5, 3, 7);
      sineSquares += sines * sines;
      cosineSquares += cosines * cosines;
      sineCosines += sines * cosines;
      std::memcpy(sineValues + at, &sines, sizeof sines);
      std::memcpy(cosineValues + at, &cosines, sizeof cosines);
      phases += steps;
    }
    const size_t kept = length * kBinLanes;
    std::memcpy(sequences.sineSquares.data() + kept, &sineSquares, sizeof sineSquares);
    std::memcpy(sequences.cosineSquares.data() + kept, &cosineSquares, sizeof cosineSquares);
    std::memcpy(sequences.sineCosines.data() + kept, &sineCosines, sizeof sineCosines);
  }
}

[[gnu::target("avx")]] void WideWalkBinSequences(const float* frequencies, BinSequences& sequences)
{
  WalkBinSequences(frequencies, sequences);
}

void NarrowWalkBinSequences(const float* frequencies, BinSequences& sequences)
{
  WalkBinSequences(frequencies, sequences);
}

// The registers that hold kGroups groups' lanes of one sum or sequence:
// Lanes, one per group, or GroupPairLanes, two groups in one.
template <size_t kGroups, typename Vector>
inline constexpr size_t kGroupRegisters = kGroups * kBinLanes * sizeof(double) / sizeof(Vector);

// The lanes of register v of kGroups groups' sequences (sines or cosines)
// at sample k.
template <size_t kGroups, typename Vector>
[[gnu::always_inline]] inline void LoadGroupLanes(Vector& lanes, const double* const* values, int32_t k, size_t v)
{
  const size_t at = static_cast<size_t>(k) * kBinLanes;
  if constexpr (std::is_same_v<Vector, Lanes>) {
    LoadLanes(lanes, values[v] + at);
  } else {
    Lanes first;
    Lanes second;
    LoadLanes(first, values[0] + at);
    LoadLanes(second, values[1] + at);
    lanes = __builtin_shufflevector(first, second, 0, 1, 2, 3, 4, 5, 6, 7);
  }
}

// Adds sample k's products with the groups' sines and cosines, x being
// the sample, to a row's sums.
template <size_t kGroups, typename Vector>
[[gnu::always_inline]] inline void AddSampleProducts(double x, const double* const* sines, const double* const* cosines,
                                                     int32_t k, Vector* sineSums, Vector* cosineSums)
{
  for (size_t v = 0; v < kGroupRegisters<kGroups, Vector>; ++v) {
    Vector sine;
    Vector cosine;
    LoadGroupLanes<kGroups>(sine, sines, k, v);
    LoadGroupLanes<kGroups>(cosine, cosines, k, v);
    sineSums[v] += x * sine;
    cosineSums[v] += x * cosine;
  }
}

// Adds sample k, and with kTwo sample k + 1 too, of every row to its sums,
// one row after another: each row's sums take their samples while the
// sequences can stay in memory beside the sums' registers.
template <bool kTwo, size_t kGroups, typename Vector, size_t kRegisters, size_t... kRow>
[[gnu::always_inline]] inline void AddRowSamples(const double* const* samples, const double* const* sines,
                                                 const double* const* cosines, int32_t k,
                                                 Vector (*sineSums)[kRegisters], Vector (*cosineSums)[kRegisters],
                                                 std::index_sequence<kRow...>)
{
  const auto addRow = [&](size_t r) {
    AddSampleProducts<kGroups>(samples[r][k], sines, cosines, k, sineSums[r], cosineSums[r]);
    if constexpr (kTwo) {
      AddSampleProducts<kGroups>(samples[r][k + 1], sines, cosines, k + 1, sineSums[r], cosineSums[r]);
    }
  };
  (addRow(kRow), ...);
}

// sum x sin p and sum x cos p of kRows rows of one length for every lane
// of kGroups groups, each lane summing its own products in sample order as
// the walk does. Two samples a round: the loop's count and test are paid
// once for both.
template <int32_t kRows, size_t kGroups, typename Vector>
[[gnu::always_inline]] inline void CorrelateRows(BandRow* const* rows, const BinSequences* sequences)
{
  constexpr size_t kRegisters = kGroupRegisters<kGroups, Vector>;
  constexpr auto kEveryRow = std::make_index_sequence<kRows>{};
  const int32_t count = rows[0]->count;
  const double* samples[kRows];
  for (int32_t r = 0; r < kRows; ++r) samples[r] = rows[r]->samples;
  const double* sines[kGroups];
  const double* cosines[kGroups];
  for (size_t g = 0; g < kGroups; ++g) {
    sines[g] = sequences[g].sines.data();
    cosines[g] = sequences[g].cosines.data();
  }
  Vector sineSums[kRows][kRegisters] = {};
  Vector cosineSums[kRows][kRegisters] = {};
  int32_t k = 0;
  for (; k + 2 <= count; k += 2) {
    AddRowSamples<true, kGroups>(samples, sines, cosines, k, sineSums, cosineSums, kEveryRow);
  }
  if (k < count) AddRowSamples<false, kGroups>(samples, sines, cosines, k, sineSums, cosineSums, kEveryRow);
  // The sums' registers lay the groups' lanes out as a row keeps them.
  static_assert(sizeof sineSums[0] <= sizeof rows[0]->sineSums);
  for (int32_t r = 0; r < kRows; ++r) {
    std::memcpy(rows[r]->sineSums, sineSums[r], sizeof sineSums[r]);
    std::memcpy(rows[r]->cosineSums, cosineSums[r], sizeof cosineSums[r]);
  }
}

// Two groups' sums of more than three rows would not fit the sixteen wide
// registers beside the sequences: such rows go three at a time.
template <int32_t kRows, size_t kGroups>
[[gnu::target("avx")]] void WideCorrelateRows(BandRow* const* rows, const BinSequences* sequences)
{
  constexpr int32_t kAtOnce = kGroups == 1 ? kRows : std::min(kRows, 3);
  static_assert(kRows % kAtOnce == 0);
  for (int32_t r = 0; r < kRows; r += kAtOnce) CorrelateRows<kAtOnce, kGroups, Lanes>(rows + r, sequences);
}

template <int32_t kRows>
void NarrowCorrelateRows(BandRow* const* rows, const BinSequences* sequences)
{
  CorrelateRows<kRows, 1, Lanes>(rows, sequences);
}

// Two groups at once: every lane takes the very products and sums it takes
// in a group of its own. These registers come with fused multiply-adds,
// into which the compiler would otherwise fold each product and its sum,
// rounding once where the walk rounds twice.
template <int32_t kRows>
[[gnu::target("avx512f"), gnu::optimize("fp-contract=off")]] void WidestCorrelateRows(
    BandRow* const* rows, const BinSequences* sequences)
{
  CorrelateRows<kRows, kGroupsTogether, GroupPairLanes>(rows, sequences);
}

// The correlation of kRows rows with `groups` groups' sequences (two only
// on a processor with wide registers): each row's samples are read once
// for both groups.
template <int32_t kRows>
void CorrelateRowsOnThisProcessor(BandRow* const* rows, const BinSequences* sequences, size_t groups)
{
  if (groups == kGroupsTogether) {
    if (HasWidestRegisters()) {
      WidestCorrelateRows<kRows>(rows, sequences);
    } else {
      WideCorrelateRows<kRows, kGroupsTogether>(rows, sequences);
    }
  } else if (HasWideRegisters()) {
    WideCorrelateRows<kRows, 1>(rows, sequences);
  } else {
    NarrowCorrelateRows<kRows>(rows, sequences);
  }
}

// Correlates every row with the groups' sequences, kRowsTogether rows of
// one length at a time where they line up, the rest two at a time.
void CorrelateBandRows(std::vector<BandRow>& rows, const BinSequences* sequences, size_t groups)
{
  for (size_t i = 0; i < rows.size();) {
    BandRow* together[kRowsTogether];
    int32_t count = 0;
    while (count < kRowsTogether && i + count < rows.size() && rows[i + count].count == rows[i].count) {
      together[count] = &rows[i + count];
      ++count;
    }
    if (count == kRowsTogether) {
      CorrelateRowsOnThisProcessor<kRowsTogether>(together, sequences, groups);
    } else {
      int32_t r = 0;
      for (; r + 2 <= count; r += 2) CorrelateRowsOnThisProcessor<2>(together + r, sequences, groups);
      if (r < count) CorrelateRowsOnThisProcessor<1>(together + r, sequences, groups);
    }
    i += static_cast<size_t>(count);
  }
}

// The sums a walk of a row at a lane's bin of the pass's group would give.
WalkSums BandRowSums(const BandRow& row, const BinSequences& sequences, size_t group, size_t lane)
{
  const size_t at = row.lengthIndex * kBinLanes + lane;
  WalkSums sums;
  sums.energy = row.energy;
  sums.unweightedEnergy = row.energy;
  sums.signalSine = row.sineSums[group][lane];
  sums.signalCosine = row.cosineSums[group][lane];
  sums.sineSquares = sequences.sineSquares[at];
  sums.cosineSquares = sequences.cosineSquares[at];
  sums.sineCosine = sequences.sineCosines[at];
  return sums;
}

// The entries of a group of bins (bins[0 .. lanes - 1], from the first-th
// entry of every frame on) from their lanes of the rows' correlations (the
// group-th group of the pass), frame by frame: a frame's entries of the
// group lie side by side, and the table is written along its rows rather
// than down its columns.
void FillBandBinEntries(AnalysisContext& context, const BandBin* bins, size_t firstEntry, size_t lanes,
                        const std::vector<BandRow>& rows, const BinSequences& sequences, size_t group)
{
  const ChannelRange measured = MeasuredChannels();
  const auto channels = static_cast<size_t>(measured.end - measured.first);
  PartialEstimate estimates[kMaxChannelBuffers] = {};
  for (size_t first = 0; first < rows.size(); first += channels) {
    const int32_t frame = rows[first].frame;
    BandEntry* entries = BandEntriesAt(context, frame) + firstEntry;
    // Every bin's measurement at the frame has the same span and a flat
    // track, whose preparation leaves the frequency as it was: prepared
    // once, each bin only sets its frequency.
    PartialEstimate prepared = EstimateAtFrequency(frame, 0, true, 0.0f);
    MeasuredSpan span;
    PrepareMeasurement(prepared, false, false, span);
    std::fill_n(estimates + measured.first, channels, prepared);
    for (size_t lane = 0; lane < lanes; ++lane) {
      const BandBin& bin = bins[lane];
      for (size_t side = 0; side < channels; ++side) {
        PartialEstimate& estimate = estimates[static_cast<size_t>(measured.first) + side];
        estimate.frequency = bin.frequency;
        CountEstimatorCall();
        SettleMeasurement(BandRowSums(rows[first + side], sequences, group, lane), frame, span, estimate,
                          Carry::kToFrame);
      }
      BandEntry& entry = entries[lane];
      entry = BandEntry{};
      entry.frequency = bin.frequency;
      entry.frequencyAgain = bin.frequency;
      entry.flag = 1;
      entry.bandId = bin.bandId;
      FillBandEntry(entry, estimates);
    }
  }
}

// The sequences of the group of bins from bins[group] on.
void WalkBandBinGroup(const std::vector<BandBin>& bins, size_t group, BinSequences& sequences)
{
  const size_t lanes = std::min(kBinLanes, bins.size() - group);
  float frequencies[kBinLanes] = {};
  for (size_t lane = 0; lane < lanes; ++lane) frequencies[lane] = bins[group + lane].frequency;
  if (HasWideRegisters()) WideWalkBinSequences(frequencies, sequences);
  else NarrowWalkBinSequences(frequencies, sequences);
}

}  // namespace

double BandAmplitudeAt(const ChannelSource* sources, int32_t frame, float frequency)
{
  PartialEstimate estimates[kMaxChannelBuffers] = {};
  MeasureAtFrequency(sources, frame, 0, estimates, true, frequency);
  BandEntry entry{};
  FillBandEntry(entry, estimates);
  return entry.amplitude;
}

double BandSpanConstantAmplitude(const ChannelSource* sources, int32_t frame)
{
  const ChannelRange measured = MeasuredChannels();
  double amplitude = 0.0;
  for (int32_t channel = measured.first; channel < measured.end; ++channel) {
    const std::span<const float> samples = BandSpanSamples(sources[channel], frame);
    if (samples.empty()) continue;
    const double sum = std::accumulate(samples.begin(), samples.end(), 0.0);
    amplitude += 2.0 * std::fabs(sum / static_cast<double>(samples.size()));
  }
  return amplitude / (measured.end - measured.first);
}

// Every band bin in every frame is a raw, unweighted walk at the bin's
// constant frequency over two frames, from phase 0. The walk's sine and
// cosine sequences and their squared sums are the same in every frame, so
// they are made once per bin and each frame adds only its samples'
// correlations with them, several bins and frames in one pass; every sum
// keeps the walk's products and order, so the entries are the walk's to
// the last bit. Only the own frames are measured: no pass reads the rows
// beside them.
void MeasureBandBins(AnalysisContext& context)
{
  const int32_t first = context.job.firstFrame;
  const int32_t last = std::min(context.job.endFrame - 1, first + BandEntryRows() - 2);
  const std::vector<BandBin> bins = ListBandBins(context.largestBandBinCount);
  std::vector<ConvertedSamples> converted;
  std::vector<BandRow> rows = ListBandRows(context.sources.data(), first, last, converted);
  const size_t groupsTogether = HasWideRegisters() ? kGroupsTogether : 1;
  std::vector<BinSequences> sequences(groupsTogether, BinSequences(KeepRowLengths(rows)));
  for (size_t pass = 0; pass < bins.size(); pass += groupsTogether * kBinLanes) {
    const size_t groups = std::min(groupsTogether, (bins.size() - pass + kBinLanes - 1) / kBinLanes);
    for (size_t g = 0; g < groups; ++g) WalkBandBinGroup(bins, pass + g * kBinLanes, sequences[g]);
    CorrelateBandRows(rows, sequences.data(), groups);
    for (size_t g = 0; g < groups; ++g) {
      const size_t group = pass + g * kBinLanes;
      const size_t lanes = std::min(kBinLanes, bins.size() - group);
      FillBandBinEntries(context, bins.data() + group, group, lanes, rows, sequences[g], g);
    }
  }
  for (int32_t frame = first; frame <= last; ++frame) {
    context.bandEntryCounts[frame - (first - 1)] = static_cast<uint16_t>(bins.size());
  }
}
