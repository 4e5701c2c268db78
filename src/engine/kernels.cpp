#include "engine/kernels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "document/level_helpers.h"
#include "document/note_harmonics.h"
#include "document/sine_table.h"
#include "engine/engine_params.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A window of cosine terms, a0 - a1 cos(x) + a2 cos(2x) - a3 cos(3x) at
// x = 2 pi i / (n - 1); a window of one value is 1.
template <typename T>
void FillCosineWindow(T* w, int32_t n, double a0, double a1, double a2, double a3)
{
  if (n <= 0) return;
  if (n == 1) {
    w[0] = T(1);
    return;
  }
  const double denominator = n - 1;
  for (int32_t i = 0; i < n; ++i) {
    const double x = kTwoPi * i / denominator;
    w[i] = static_cast<T>(a0 - a1 * std::cos(x) + a2 * std::cos(2.0 * x) - a3 * std::cos(3.0 * x));
  }
}

// The low-pass sinc kernel at cutOff into a (taps + 1 values), normalised
// to unit gain at 0 Hz. A kernel that sums to 0 (cut-off 0) stays zero.
void WindowedLowPass(double* a, int32_t taps, int32_t windowKind, double rate, double cutOff)
{
  const int32_t centre = taps / 2;
  const double wc = kTwoPi * cutOff / rate;
  double sum = 0.0;
  for (int32_t i = 0; i <= taps; ++i) {
    if (i == centre) {
      a[i] = wc;
    } else {
      const double x = kTwoPi * i / taps;
      double window = 1.0;
      if (windowKind == kSincWindowBlackman) {
        window = 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2.0 * x);
      } else if (windowKind == kSincWindowHamming) {
        window = 0.54 - 0.46 * std::cos(x);
      }
      const double offset = i - centre;
      a[i] = std::sin(wc * offset) / offset * window;
    }
    sum += a[i];
  }
  if (sum == 0.0) return;
  for (int32_t i = 0; i <= taps; ++i) a[i] /= sum;
}

// a := delta - a: the spectral inversion of a kernel centred on centre.
void InvertKernel(double* a, int32_t taps)
{
  for (int32_t i = 0; i <= taps; ++i) a[i] = -a[i];
  a[taps / 2] += 1.0;
}

}  // namespace

void HannWindow(double* w, int32_t n) { FillCosineWindow(w, n, 0.5, 0.5, 0.0, 0.0); }

void HannWindowFloat(float* w, int32_t n) { FillCosineWindow(w, n, 0.5, 0.5, 0.0, 0.0); }

void BlackmanHarrisWindow(double* w, int32_t n) { FillCosineWindow(w, n, 0.35875, 0.48829, 0.14128, 0.01168); }

void KaiserWindow(double* w, int32_t n, double beta)
{
  if (n <= 0) return;
  const double scale = 1.0 / BesselI0(beta);
  const auto value = [&](double r) { return BesselI0(beta * std::sqrt(1.0 - r * r)) * scale; };
  if (n % 2 == 1) {
    const int32_t h = (n + 1) / 2;
    for (int32_t j = 0; j < h; ++j) w[h - 1 + j] = w[h - 1 - j] = value(2.0 * j / n);
  } else {
    const int32_t h = n / 2;
    for (int32_t j = 0; j < h; ++j) w[h + j] = w[h - 1 - j] = value((2.0 * j + 1.0) / n);
  }
}

double BesselI0(double x)
{
  const double quarterSquare = x * x / 4.0;  // ((x / 2)^k / k!)^2 grows by this over k^2
  double term = 1.0;
  double sum = 1.0;
  for (int32_t k = 1; k < 32; k += 2) {
    const double odd = term * quarterSquare / (double(k) * k);
    term = odd * quarterSquare / (double(k + 1) * (k + 1));
    sum += odd + term;
  }
  return sum;
}

double PhaseAngle(double re, double im) { return std::atan2(im, re); }

void MultiplyArrays(double* out, const double* a, const double* b, int32_t n)
{
  for (int32_t i = 0; i < n; ++i) out[i] = a[i] * b[i];
}

void ComplexTimesWindow(ComplexValue* out, const ComplexValue* in, const double* w, int32_t n)
{
  for (int32_t i = 0; i < n; ++i) out[i] = {in[i].re * w[i], in[i].im * w[i]};
}

void ComplexTimesWindowFloat(ComplexFloat* out, const ComplexFloat* in, const float* w, int32_t n)
{
  for (int32_t i = 0; i < n; ++i) out[i] = {in[i].re * w[i], in[i].im * w[i]};
}

void MagnitudeFloat(float* out, const ComplexFloat* in, int32_t n)
{
  for (int32_t i = 0; i < n; ++i) out[i] = std::sqrt(in[i].re * in[i].re + in[i].im * in[i].im);
}

void SqrtArray(float* out, const float* in, int32_t n)
{
  for (int32_t i = 0; i < n; ++i) out[i] = std::sqrt(in[i]);
}

double PanScale(int32_t kind, int16_t pan, double x)
{
  if (kind != 1 && kind != 2) return x;
  float gains[2];
  PanToGains(gains, pan, 2);
  return x * gains[kind == 2 ? 1 : 0];
}

std::unique_ptr<double[]> AllocateDoubles(int32_t n)
{
  return std::make_unique_for_overwrite<double[]>(std::max(n, 0));
}

std::unique_ptr<float[]> AllocateFloats(int32_t n)
{
  return std::make_unique_for_overwrite<float[]>(std::max(n, 0));
}

std::unique_ptr<ComplexValue[]> AllocateComplex(int32_t n)
{
  return std::make_unique_for_overwrite<ComplexValue[]>(std::max(n, 0));
}

std::unique_ptr<ComplexValue[]> AllocateZeroedComplex(int32_t n)
{
  return std::make_unique<ComplexValue[]>(std::max(n, 0));
}

void DesignWindowedSinc(int32_t taps, int32_t windowKind, double* h, double* g, double rate, double highCut,
                        double lowCut)
{
  if (taps < 0) return;
  const double nyquist = 0.5 * rate;
  const bool lowPassAtHigh = highCut < nyquist;
  if (lowPassAtHigh) {
    WindowedLowPass(h, taps, windowKind, rate, highCut);
  } else {
    std::fill(h, h + taps + 1, 0.0);
  }
  if (lowCut == 0.0 || g == nullptr) return;
  WindowedLowPass(g, taps, windowKind, rate, lowCut);
  InvertKernel(g, taps);
  for (int32_t i = 0; i <= taps; ++i) h[i] += g[i];
  if (lowPassAtHigh) InvertKernel(h, taps);
}

namespace {

// A linear fade over span samples: rising[k] = k / span for k = 0 ..
// span, falling[k] = rising[span - k]. Segments of one length fade over
// the same span again and again, so each thread keeps the last span's
// weights rather than dividing afresh for every sample.
struct FadeTables {
  const double* rising;
  const double* falling;
};

FadeTables FadeWeights(int64_t span)
{
  thread_local std::vector<double> weights;
  thread_local int64_t weightsSpan = -1;
  const auto count = static_cast<size_t>(span) + 1;
  if (span != weightsSpan) {
    weights.resize(2 * count);
    for (size_t k = 0; k < count; ++k) {
      weights[k] = static_cast<double>(k) / static_cast<double>(span);
      weights[2 * count - 1 - k] = weights[k];
    }
    weightsSpan = span;
  }
  return {weights.data(), weights.data() + count};
}

// The weights of a stretch of samples: sample i's is weights[i - origin];
// without weights every sample's is 1.
struct Fade {
  const double* weights = nullptr;
  int64_t origin = 0;
};

// Four doubles, four 32-bit integers and four floats, worked on lane by
// lane; and eight of each, for the widest registers.
using Lanes = double __attribute__((vector_size(32)));
using IndexLanes = int32_t __attribute__((vector_size(16)));
using TableLanes = uint32_t __attribute__((vector_size(16)));
using FloatLanes = float __attribute__((vector_size(16)));
using WidestLanes = double __attribute__((vector_size(64)));
using WidestIndexLanes = int32_t __attribute__((vector_size(32)));
using WidestTableLanes = uint32_t __attribute__((vector_size(32)));
using WidestFloatLanes = float __attribute__((vector_size(32)));

// The index, table offset and sample lanes that go with lanes of doubles.
template <typename DoubleLanes>
struct LaneKinds;

template <>
struct LaneKinds<Lanes> {
  using Index = IndexLanes;
  using Table = TableLanes;
  using Samples = FloatLanes;
};

template <>
struct LaneKinds<WidestLanes> {
  using Index = WidestIndexLanes;
  using Table = WidestTableLanes;
  using Samples = WidestFloatLanes;
};

template <typename DoubleLanes>
inline constexpr int64_t kLaneCount = sizeof(DoubleLanes) / sizeof(double);

// Segments added in one pass share their span, table and step; each has
// its own buffer, amplitude and running phase. The sines are read from
// the paired table (its entry 2i is the sine table's i), which the walks
// that measure partials read too: one table rather than two competes for
// the worker's cache.
template <size_t N>
struct SineRun {
  std::array<float*, N> buffers;
  std::array<double, N> amplitudes;
  int64_t total;
  const double* pairs;
  double step;
};

template <size_t N>
using Phases = std::array<double, N>;

template <size_t N>
void AdvancePhases(Phases<N>& running, double step)
{
  for (double& phase : running) phase += step;
}

// The phases of four samples from `phase` on, each the one before plus the
// step, as the one-by-one loop of AddSineRun takes them; `phase` moves on
// past the four.
[[gnu::always_inline]] inline void TakeFourSteps(double& phase, double step, Lanes& phases)
{
  for (int32_t j = 0; j < 4; ++j) {
    phases[j] = phase;
    phase += step;
  }
}

// The table values at the given offsets.
template <typename DoubleLanes, typename Offsets, size_t... kLane>
[[gnu::always_inline]] inline void ReadTable(DoubleLanes& values, const double* pairs, const Offsets& offsets,
                                             std::index_sequence<kLane...>)
{
  values = DoubleLanes{pairs[offsets[kLane]]...};
}

// The same for the widest lanes, whose offsets leave the vector register
// two at a time, as the halves of 64-bit integers: half the moves to the
// integer registers of one offset at a time, in loops bound by their
// operations. Little-endian: the lower half is the even lane's.
template <typename Offsets, size_t... kLane>
[[gnu::always_inline]] inline void ReadTable(WidestLanes& values, const double* pairs, const Offsets& offsets,
                                             std::index_sequence<kLane...>)
{
  std::array<uint64_t, sizeof(Offsets) / sizeof(uint64_t)> twos;
  std::memcpy(twos.data(), &offsets, sizeof twos);
  values = WidestLanes{pairs[static_cast<uint32_t>(twos[kLane / 2] >> (kLane % 2 * 32))]...};
}

// Adds one sample of one segment per lane, from `samples` on, at the given
// phases, as the one-by-one loop of AddSineRun does. The table indices come
// out of a 32-bit conversion: the phases must lie below
// kLargestNarrowIndexPhase.
template <bool kFaded, typename DoubleLanes>
[[gnu::always_inline]] inline void AddLaneSines(float* samples, const double* pairs, double amplitude,
                                                const double* weights, const DoubleLanes& phases)
{
  using Kinds = LaneKinds<DoubleLanes>;
  // Unsigned, so that the offsets need no sign extension.
  const typename Kinds::Table offsets =
      (reinterpret_cast<typename Kinds::Table>(
           __builtin_convertvector(phases * kSineTableScale, typename Kinds::Index)) &
       kSineTableMask)
      << 1;
  DoubleLanes values;
  ReadTable(values, pairs, offsets, std::make_index_sequence<kLaneCount<DoubleLanes>>{});
  values *= amplitude;
  if constexpr (kFaded) {
    DoubleLanes fade;
    std::memcpy(&fade, weights, sizeof fade);
    values *= fade;
  }
  typename Kinds::Samples sums;
  std::memcpy(&sums, samples, sizeof sums);
  sums += __builtin_convertvector(values, typename Kinds::Samples);
  std::memcpy(samples, &sums, sizeof sums);
}

// How AddSineRun takes its samples' phases: one sample at a time where a
// phase could leave the range of 32-bit table indices; else four samples
// at a time, their phases added up one step after another, and also,
// where that gives the very same sums (LanesKeepThePhaseSum), as many
// steps at once in each lane as there are lanes.
enum class Grouping { kOneByOne, kStepByStep, kLaneByLane };

// The exponent e of x = m 2^e with m in [0.5, 1), for x >= 0, as frexp
// gives it: read from the bits of every normal x, which is each segment's
// case, without the library call.
int32_t PhaseExponent(double x)
{
  if (!(x >= std::numeric_limits<double>::min())) {
    int32_t exponent = 0;
    std::frexp(x, &exponent);
    return exponent;
  }
  return static_cast<int32_t>(std::bit_cast<uint64_t>(x) >> 52) - 1022;
}

// Whether lanes that add k steps at once (k = 4 or 8) keep the sums of one
// step at a time, for phases of at least k steps up to `most`. Every sum
// below a power of two is exact if the step is a whole multiple of the
// last bit there. From a phase of k steps or more, k steps cross one power
// at most, and the one sum of each way that crosses it rounds to the same
// value if the step is a multiple of twice the coarser last bit: the two
// sums then differ by a multiple of that before rounding, which keeps a
// tie's choice of the even neighbour. So the step must be a multiple of
// twice the last bit of every phase up to `most`.
bool LanesKeepThePhaseSum(double step, double most)
{
  if (step == 0.0) return true;
  if (!(step > 0.0) || !(most < 0x1p60)) return false;
  const auto bits = std::bit_cast<uint64_t>(step);
  const auto exponent = static_cast<int32_t>(bits >> 52);
  const uint64_t significand = (bits & 0x000f'ffff'ffff'ffffULL) | (exponent != 0 ? 0x0010'0000'0000'0000ULL : 0);
  const int32_t stepLastBit = std::max(exponent, 1) - 1075 + std::countr_zero(significand);
  // Twice `most`, a margin for the roundings of the bound itself: the
  // phases lie below 2^e (e its PhaseExponent), where the last bit is at
  // most 2^(e - 53).
  return PhaseExponent(2.0 * most) - 52 <= stepLastBit;
}

// Adds the samples from i on, a lane's count at a time, while they end by
// `past`: each lane adds as many steps as there are lanes. The phases must
// be at least that many steps (LanesKeepThePhaseSum); they and i move on
// past the samples added.
template <typename DoubleLanes, size_t N, bool kFaded>
[[gnu::always_inline]] inline void AddLaneByLane(const std::array<float*, N>& buffers,
                                                 const std::array<double, N>& amplitudes, const double* pairs,
                                                 double step, const Fade& fade, int64_t& i, int64_t past,
                                                 Phases<N>& running)
{
  constexpr int64_t kCount = kLaneCount<DoubleLanes>;
  if (i + kCount > past) return;
  DoubleLanes offsets;
  for (int64_t j = 0; j < kCount; ++j) offsets[j] = static_cast<double>(j) * step;
  const DoubleLanes stride = DoubleLanes{} + static_cast<double>(kCount) * step;
  std::array<DoubleLanes, N> phases;
  for (size_t k = 0; k < N; ++k) phases[k] = running[k] + offsets;
  for (; i + kCount <= past; i += kCount) {
    const double* weights = kFaded ? fade.weights + (i - fade.origin) : nullptr;
    for (size_t k = 0; k < N; ++k) {
      AddLaneSines<kFaded>(buffers[k] + i, pairs, amplitudes[k], weights, phases[k]);
      phases[k] += stride;
    }
  }
  for (size_t k = 0; k < N; ++k) running[k] = phases[k][0];
}

// Adds the samples from .. to - 1 that lie inside the buffers, each its
// weight times the table's sine of its segment's running phase, which
// advances by the step after every sample, inside the buffers or not;
// returns the phases after the last. The loop runs for every sample of
// every partial the passes subtract and is bound by its instructions: the
// buffers' bounds are tested outside it, and where the phases allow, four
// samples share their table index conversion, products and stores, and
// once every phase is as many steps as a lane adds at once, their lanes add
// that many steps each (Grouping): eight with kWidest, then four for the
// rest.
template <size_t N, bool kWidest, bool kFaded>
[[gnu::always_inline]] inline Phases<N> AddSineRun(const SineRun<N>& run, const Fade& fade, Grouping grouping,
                                                   int64_t from, int64_t to, Phases<N> running)
{
  const int64_t inside = std::min(std::max<int64_t>(from, 0), to);
  const int64_t past = std::min(std::max(run.total, inside), to);
  int64_t i = from;
  for (; i < inside; ++i) AdvancePhases(running, run.step);
  if (grouping != Grouping::kOneByOne) {
    // Locals: the stores into the buffers could otherwise alias the run.
    const std::array<float*, N> buffers = run.buffers;
    const std::array<double, N> amplitudes = run.amplitudes;
    const double* pairs = run.pairs;
    const double step = run.step;
    constexpr double kLaneSteps = kWidest ? 8.0 : 4.0;
    const auto lanesReady = [&] {
      return grouping == Grouping::kLaneByLane && std::all_of(running.begin(), running.end(), [step](double phase) {
               return phase >= kLaneSteps * step;
             });
    };
    for (; i + 4 <= past && !lanesReady(); i += 4) {
      const double* weights = kFaded ? fade.weights + (i - fade.origin) : nullptr;
      for (size_t k = 0; k < N; ++k) {
        Lanes phases;
        TakeFourSteps(running[k], step, phases);
        AddLaneSines<kFaded>(buffers[k] + i, pairs, amplitudes[k], weights, phases);
      }
    }
    if (grouping == Grouping::kLaneByLane) {
      if constexpr (kWidest) {
        AddLaneByLane<WidestLanes, N, kFaded>(buffers, amplitudes, pairs, step, fade, i, past, running);
      }
      AddLaneByLane<Lanes, N, kFaded>(buffers, amplitudes, pairs, step, fade, i, past, running);
    }
  }
  for (; i < past; ++i) {
    const double weight = kFaded ? fade.weights[i - fade.origin] : 1.0;
    for (size_t k = 0; k < N; ++k) {
      const double value = run.pairs[2 * (static_cast<int64_t>(running[k] * kSineTableScale) & kSineTableMask)];
      // Rounded before it is added, so that the same segment with the
      // amplitude negated takes exactly this away again.
      run.buffers[k][i] += static_cast<float>(value * run.amplitudes[k] * weight);
      running[k] += run.step;
    }
  }
  for (; i < to; ++i) AdvancePhases(running, run.step);
  return running;
}

template <size_t N, bool kWidest>
[[gnu::always_inline]] inline Phases<N> AddSineSegments(const SineRun<N>& run, int32_t start, int32_t length,
                                                        const Phases<N>& phases)
{
  const int64_t half = length / 2;
  const int64_t begin = start;
  const int64_t end = begin + length;
  const int64_t fadeIn = std::max<int64_t>(0, std::min<int64_t>(begin, half));
  const int64_t fadeOut = std::max<int64_t>(0, std::min<int64_t>(run.total - end, half));

  Phases<N> running;
  for (size_t k = 0; k < N; ++k) running[k] = WrapAngle(phases[k] - static_cast<double>(fadeIn) * run.step);
  // The phases grow by at most |step| per sample from their start.
  const double travel = static_cast<double>(end + fadeOut - (begin - fadeIn)) * std::abs(run.step);
  const double most = std::abs(*std::max_element(running.begin(), running.end())) + travel;
  Grouping grouping = Grouping::kOneByOne;
  if (most < kLargestNarrowIndexPhase) {
    grouping = LanesKeepThePhaseSum(run.step, most) ? Grouping::kLaneByLane : Grouping::kStepByStep;
  }
  if (fadeIn > 0) {
    const int64_t from = begin - fadeIn;
    const Fade rising{FadeWeights(2 * fadeIn).rising, from};
    running = AddSineRun<N, kWidest, true>(run, rising, grouping, from, begin + fadeIn, running);
  }
  running = AddSineRun<N, kWidest, false>(run, Fade{}, grouping, begin + fadeIn, end - fadeOut, running);
  if (fadeOut == 0) return running;
  const Fade falling{FadeWeights(2 * fadeOut).falling, end - fadeOut};
  const Phases<N> phasesAtEnd = AddSineRun<N, kWidest, true>(run, falling, grouping, end - fadeOut, end, running);
  AddSineRun<N, kWidest, true>(run, falling, grouping, end, end + fadeOut, phasesAtEnd);
  return phasesAtEnd;
}

// The segments built for wide registers: the same operations, in the
// shorter three-operand encoding.
template <size_t N>
[[gnu::target("avx")]] Phases<N> WideAddSineSegments(const SineRun<N>& run, int32_t start, int32_t length,
                                                     const Phases<N>& phases)
{
  return AddSineSegments<N, false>(run, start, length, phases);
}

// The segments built for the widest registers (AVX-512), whose lanes take
// eight samples at once. These come with fused multiply-adds, into which
// the compiler would otherwise fold products and sums that the other
// builds round one by one.
template <size_t N>
[[gnu::target("avx512f"), gnu::optimize("fp-contract=off")]] Phases<N> WidestAddSineSegments(
    const SineRun<N>& run, int32_t start, int32_t length, const Phases<N>& phases)
{
  return AddSineSegments<N, true>(run, start, length, phases);
}

template <size_t N>
Phases<N> NarrowAddSineSegments(const SineRun<N>& run, int32_t start, int32_t length, const Phases<N>& phases)
{
  return AddSineSegments<N, false>(run, start, length, phases);
}

template <size_t N>
Phases<N> AddSegmentsOnThisProcessor(const SineRun<N>& run, int32_t start, int32_t length, const Phases<N>& phases)
{
  if (HasWidestRegisters()) return WidestAddSineSegments(run, start, length, phases);
  if (HasWideRegisters()) return WideAddSineSegments(run, start, length, phases);
  return NarrowAddSineSegments(run, start, length, phases);
}

double SineStep(double rate, double frequency)
{
  return static_cast<float>(WrapAngle(kTwoPi * frequency / rate));
}

}  // namespace

bool HasWideRegisters()
{
  static const bool wide = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
  }();
  return wide;
}

bool HasFullWideRegisters()
{
  static const bool full = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return full;
}

bool HasWidestRegisters()
{
  static const bool widest = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0;
  }();
  return widest;
}

double AddSineSegment(float* buffer, int32_t start, int32_t total, int32_t length, double rate, double amplitude,
                      double frequency, double phase)
{
  const SineRun<1> run{{buffer}, {amplitude}, total, SineCosineTable(), SineStep(rate, frequency)};
  return AddSegmentsOnThisProcessor(run, start, length, {phase})[0];
}

std::array<double, 2> AddSineSegmentPair(const std::array<SineVoice, 2>& voices, int32_t start, int32_t total,
                                         int32_t length, double rate, double frequency)
{
  const SineRun<2> run{{voices[0].buffer, voices[1].buffer},
                       {voices[0].amplitude, voices[1].amplitude},
                       total,
                       SineCosineTable(),
                       SineStep(rate, frequency)};
  return AddSegmentsOnThisProcessor(run, start, length, {voices[0].phase, voices[1].phase});
}

float InterpolatePhase(float a, float b, float t)
{
  const float y = std::sin(b) * (1.0f - t) + std::sin(a) * t;
  const float x = std::cos(b) * (1.0f - t) + std::cos(a) * t;
  return static_cast<float>(WrapAngle(std::atan2(y, x)));
}

double PhaseDifference(double a, double b, double& signedDifference)
{
  double d = WrapAngle(a) - WrapAngle(b);
  if (d > std::numbers::pi) {
    d -= kTwoPi;
  } else if (d < -std::numbers::pi) {
    d += kTwoPi;
  }
  signedDifference = d;
  return std::abs(d);
}

namespace {

// A block mean below this many sample steps is left in the samples: an
// offset that small makes no note (its steps at the file's ends lie at the
// floor of 16-bit samples), whereas the mean a tone's own swing leaves in a
// block is of that order, and removing it would only reshape the tone.
constexpr double kNegligibleOffset = 4.0;
// An offset holds through the block: each quarter's mean lies within this
// share of the block's. What a tone's swing leaves in a mean differs from
// quarter to quarter.
constexpr double kSteadyOffsetShare = 0.25;
constexpr int32_t kOffsetQuarters = 4;

// Measures a block's offset from its samples that are not exactly 0; false
// when they fill less than half the block (a tone starting or ending in it,
// the file's last samples: a mean made mostly of the sound's own swing).
// A mean that is negligible or does not hold through the block is no
// offset: 0.
bool MeasureBlockOffset(const float* block, int64_t length, double& offset) {
  std::array<double, kOffsetQuarters> sums{};
  std::array<int64_t, kOffsetQuarters> counts{};
  for (int64_t i = 0; i < length; ++i) {
    if (block[i] == 0.0f) continue;
    const auto quarter = static_cast<size_t>(i * kOffsetQuarters / length);
    sums[quarter] += block[i];
    ++counts[quarter];
  }
  const double sum = sums[0] + sums[1] + sums[2] + sums[3];
  const int64_t count = counts[0] + counts[1] + counts[2] + counts[3];
  offset = 0.0;
  if (2 * count < length) return false;
  const double mean = sum / static_cast<double>(count);
  if (std::abs(mean) < kNegligibleOffset) return true;
  for (int32_t q = 0; q < kOffsetQuarters; ++q) {
    if (counts[q] == 0) continue;
    if (std::abs(sums[q] / static_cast<double>(counts[q]) - mean) > kSteadyOffsetShare * std::abs(mean)) return true;
  }
  offset = mean;
  return true;
}

// A frame with nothing beyond one 16-bit step from 0 is silence, like the
// exact zeros the reader fills in: a renderer's or converter's dither. It
// holds no offset (an offset of kNegligibleOffset steps or more cannot hide
// in it), and removing a neighbouring block's offset from its scattered
// non-zero samples would turn the dither into pulses of the offset's height.
bool IsDitheredSilence(const float* frame, int64_t n) {
  return std::all_of(frame, frame + n, [](float x) { return std::abs(x) <= 1.0f; });
}

}  // namespace

void RemoveConstantOffset(float* samples, int64_t n, int64_t blockSamples) {
  if (blockSamples <= 0 || n < blockSamples) blockSamples = n;
  const int64_t blocks = n / blockSamples;
  if (blocks <= 0) return;
  std::vector<double> means(static_cast<size_t>(blocks), 0.0);
  std::vector<bool> measured(static_cast<size_t>(blocks), false);
  for (int64_t j = 0; j < blocks; ++j) {
    measured[static_cast<size_t>(j)] =
        MeasureBlockOffset(samples + j * blockSamples, blockSamples, means[static_cast<size_t>(j)]);
  }
  // A block without a measurement takes the offset of the nearest block
  // with one.
  int64_t nearest = -1;
  for (int64_t j = 0; j < blocks; ++j) {
    if (measured[static_cast<size_t>(j)]) nearest = j;
    if (nearest >= 0) means[static_cast<size_t>(j)] = means[static_cast<size_t>(nearest)];
  }
  if (nearest < 0) return;
  nearest = -1;
  for (int64_t j = blocks - 1; j >= 0; --j) {
    if (measured[static_cast<size_t>(j)]) nearest = j;
    if (!measured[static_cast<size_t>(j)] && nearest >= 0) means[static_cast<size_t>(j)] = means[static_cast<size_t>(nearest)];
  }
  if (std::all_of(means.begin(), means.end(), [](double mean) { return mean == 0.0; })) return;
  const int64_t half = blockSamples / 2;
  const int64_t frame = std::clamp<int64_t>(FrameLength, 1, blockSamples);
  for (int64_t i = 0; i < blocks * blockSamples; ++i) {
    if (i % frame == 0 && IsDitheredSilence(samples + i, std::min(frame, blocks * blockSamples - i))) {
      i += frame - 1;
      continue;
    }
    if (samples[i] == 0.0f) continue;
    const int64_t j = i / blockSamples;
    const int64_t a = i < j * blockSamples + half ? std::max<int64_t>(0, j - 1) : j;
    const int64_t b = std::min<int64_t>(blocks - 1, a + 1);
    const double from = means[static_cast<size_t>(a)];
    const double to = means[static_cast<size_t>(b)];
    const double along = std::clamp(static_cast<double>(i - (a * blockSamples + half)) / static_cast<double>(blockSamples), 0.0, 1.0);
    samples[i] = static_cast<float>(samples[i] - (from + (to - from) * along));
  }
}
