#include "engine/harmonic_fit.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "engine/engine_params.h"
#include "engine/kernels.h"

namespace {

// Harmonic indices as bits (bit h for harmonic h + 1).
using HarmonicBits = uint64_t;
static_assert(kSetHarmonics <= 64, "a harmonic per bit");

// The harmonic indices of the sub-series of stride r (r - 1, 2 r - 1, ...).
constexpr HarmonicBits SeriesBits(int32_t r) {
  HarmonicBits bits = 0;
  for (int32_t h = r - 1; h < kSetHarmonics; h += r) bits |= HarmonicBits{1} << h;
  return bits;
}
// The strides a fit examines: 5 at most.
constexpr std::array<HarmonicBits, 6> kSeriesBits = {0, 0, SeriesBits(2), SeriesBits(3), SeriesBits(4), SeriesBits(5)};

// Room for the support's look two harmonics past the last one.
using PaddedLevels = std::array<double, kSetHarmonics + 2>;

PaddedLevels Padded(const double* values, int32_t count) {
  PaddedLevels padded;
  std::copy_n(values, count, padded.begin());
  std::fill(padded.begin() + count, padded.end(), 0.0);
  return padded;
}

// The support the neighbours' levels a give harmonic index h of a series of
// n harmonics whose first fitted level is first; reads a[0 .. n). Odd
// indices (h >= 1) and even ones (h >= 2) apart, inlined into the cap's
// walks, which run them for most harmonics of every fit. An inner harmonic
// (InnerBits) has both neighbours on each side and no share of harmonic 1:
// its support takes none of the tests.
template <bool kInner>
[[gnu::always_inline]] inline double OddIndexSupport(const double* a, int32_t h, int32_t n, double first) {
  double s = a[h - 1];
  // The lower neighbour with the smaller of itself and the one below it
  // (2 a[h - 1] is a[h - 1] + a[h - 1] to the bit): no branch on which.
  if (kInner || h > 1) s = a[h - 1] + std::min(a[h - 1], a[h - 2]);
  if (kInner || h < n - 1) s += a[h + 1];
  if (kInner || h < n - 2) s += std::min(a[h + 1], a[h + 2]);
  if (!kInner && h == 11) s += std::min(first, a[8]);
  return s;
}
template <bool kInner>
[[gnu::always_inline]] inline double EvenIndexSupport(const double* a, int32_t h, int32_t n, double first) {
  double s = std::min(a[h - 1], a[h]) + a[h - 2];
  if (kInner || h < n - 1) s += std::min(a[h + 1], a[h]);
  if (kInner || h < n - 2) s += a[h + 2];
  if (!kInner && n >= 12 && h == 8) s += std::min(first, a[11]);
  return s;
}
[[gnu::always_inline]] inline double LocalSupport(const double* a, int32_t h, int32_t n, double first) {
  return h % 2 == 1 ? OddIndexSupport<false>(a, h, n, first) : EvenIndexSupport<false>(a, h, n, first);
}

// The inner harmonic indices of a series of n: from 2 to n - 3, but 8 and
// 11 (harmonics 9 and 12), whose supports share harmonic 1.
HarmonicBits InnerBits(int32_t n) {
  constexpr HarmonicBits kSharing = HarmonicBits{1} << 8 | HarmonicBits{1} << 11;
  return n < 5 ? 0 : ((HarmonicBits{1} << (n - 2)) - 1) & ~HarmonicBits{3} & ~kSharing;
}

// The budget factor of the every-second-harmonic sub-series: +15 dB for
// very low fundamentals and for high ones followed long enough, else +13 dB.
double SecondHarmonicFactor(const HarmonicFitRequest& request) {
  constexpr double kPlus15Db = 5.623413251903491;  // 10^(15/20)
  constexpr double kPlus13Db = 4.466835922;
  const bool followedHigh = request.candidate != nullptr && request.fundamental > 600.0f &&
                            request.candidate->age >= LookAheadFrames;
  return request.fundamental < 60.0f || followedHigh ? kPlus15Db : kPlus13Db;
}

// x[first] + x[first + step] + ... below end, left to right. Four terms a
// turn: these sums run over most harmonics of every fit, and a turn of one
// term spends more on its count than on its sum.
template <int32_t kStep>
[[gnu::always_inline]] inline double SumInOrder(const double* x, int32_t first, int32_t end) {
  double sum = 0.0;
  int32_t h = first;
  for (; h + 3 * kStep < end; h += 4 * kStep) sum = sum + x[h] + x[h + kStep] + x[h + 2 * kStep] + x[h + 3 * kStep];
  for (; h < end; h += kStep) sum += x[h];
  return sum;
}

// What the sub-series of stride r (2, 3 or 5) may win back. Stride 2
// balances the odd harmonics against the even ones; strides 3 and 5 weigh
// the low harmonics, over a range that widens as the stride shrinks (4
// harmonics for stride 5, 8 for stride 3), against twice the sub-series.
template <int32_t r>
[[gnu::always_inline]] inline double SubSeriesBudget(const HarmonicFitRequest& request, const double* capped,
                                                     int32_t n) {
  static_assert(r == 2 || r == 3 || r == 5);
  if constexpr (r == 2) {
    // The odd and the even harmonics side by side in one register (odd in
    // the low lane), each lane summed in its own order, four harmonics a turn.
    __m128d sums = _mm_setzero_pd();
    int32_t h = 0;
    for (; h + 3 < n; h += 4)
      sums = _mm_add_pd(_mm_add_pd(sums, _mm_loadu_pd(capped + h)), _mm_loadu_pd(capped + h + 2));
    if (h + 1 < n) {
      sums = _mm_add_pd(sums, _mm_loadu_pd(capped + h));
      h += 2;
    }
    double odd = _mm_cvtsd_f64(sums);
    if (h < n) odd += capped[h];
    return odd * SecondHarmonicFactor(request) - _mm_cvtsd_f64(_mm_unpackhi_pd(sums, sums));
  } else {
    const double series = SumInOrder<r>(capped, r - 1, n);
    return SumInOrder<1>(capped, 0, std::min(n, 2 * (7 - r))) - 2.0 * series;
  }
}

// The largest stride the fit examines.
int32_t LargestStride(const HarmonicFitRequest& request, int32_t n) {
  int32_t largest = std::min({request.largestStride, 5, n});
  if (MaxNotesRipOption == 1) largest = std::min(largest, 2);
  return largest;
}

// Keeps the capped level of a harmonic the raise is about to lift for the
// first time in this fit.
void LogRaise(int32_t h, double capped, KeptCap& log) {
  const HarmonicBits bit = HarmonicBits{1} << h;
  if ((log.raised & bit) == 0) log.unraised[h] = capped;
  log.raised |= bit;
}

// The raise supports of a fit with bounds, which sums the support of every
// harmonic of every sub-series: each harmonic's neighbour term, the larger
// of its fitted and its alternative level, at [h + 2], with two zeros before
// harmonic 1 and zeros from harmonic n + 1 on; and each harmonic's support,
// its four neighbours' terms summed lowest first from 0. A zero term adds
// nothing to such a sum (it is never -0), whatever its sign.
struct RaiseSupports {
  std::array<double, kSetHarmonics + 4> terms;
  std::array<double, kSetHarmonics> sums;
};

double SupportOfTerms(const RaiseSupports& supports, int32_t h) {
  const double* t = supports.terms.data() + h;
  return 0.0 + t[0] + t[1] + t[3] + t[4];
}

// The terms of harmonic indices 0 .. n, four a register, in whole blocks;
// answers where they stopped. std::max(fitted, a) is a > fitted ? a :
// fitted, which the processor's max(a, fitted) gives, NaN included.
[[gnu::target("avx")]] int32_t WideRaiseTerms(const double* fitted, const double* a, int32_t n,
                                              RaiseSupports& supports) {
  int32_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m256d term = _mm256_max_pd(_mm256_loadu_pd(a + j), _mm256_loadu_pd(fitted + j));
    _mm256_storeu_pd(supports.terms.data() + j + 2, term);
  }
  return j;
}

// The supports of harmonic indices 0 .. n from complete terms, four a
// register, each lane summed as SupportOfTerms sums, in whole blocks;
// answers where they stopped.
[[gnu::target("avx")]] int32_t WideRaiseSums(int32_t n, RaiseSupports& supports) {
  const double* t = supports.terms.data();
  int32_t j = 0;
  for (; j + 4 <= n; j += 4) {
    __m256d sum = _mm256_add_pd(_mm256_setzero_pd(), _mm256_loadu_pd(t + j));
    sum = _mm256_add_pd(sum, _mm256_loadu_pd(t + j + 1));
    sum = _mm256_add_pd(sum, _mm256_loadu_pd(t + j + 3));
    sum = _mm256_add_pd(sum, _mm256_loadu_pd(t + j + 4));
    _mm256_storeu_pd(supports.sums.data() + j, sum);
  }
  return j;
}

void SetRaiseSupports(const double* fitted, const double* a, int32_t n, RaiseSupports& supports) {
  const bool wide = ChosenFitRegisters() != FitRegisters::kNarrow;
  supports.terms[0] = supports.terms[1] = 0.0;
  for (int32_t j = wide ? WideRaiseTerms(fitted, a, n, supports) : 0; j < n; ++j) {
    supports.terms[static_cast<size_t>(j) + 2] = std::max(fitted[j], a[j]);
  }
  std::fill(supports.terms.begin() + n + 2, supports.terms.end(), 0.0);
  for (int32_t j = wide ? WideRaiseSums(n, supports) : 0; j < n; ++j) {
    supports.sums[static_cast<size_t>(j)] = SupportOfTerms(supports, j);
  }
}

// Harmonic index h's term after its level rose. Without alternative levels
// a fitted level never passes its own, so the term stays as it was; else the
// supports that read it are summed again.
void RaiseTerm(RaiseSupports& supports, int32_t h, double term, int32_t n) {
  double& kept = supports.terms[static_cast<size_t>(h) + 2];
  if (term == kept) return;
  kept = term;
  for (int32_t j = std::max(0, h - 2); j <= std::min(n - 1, h + 2); ++j) {
    if (j != h) supports.sums[static_cast<size_t>(j)] = SupportOfTerms(supports, j);
  }
}

// Raises the harmonics of the sub-series of stride r, lowest first, toward
// their measured level and their neighbours' support, spending the budget;
// with bounds, keeps each bound at or above the new level and spreads what
// is left over the bounds that lie below their support. The raise visits
// only the harmonics of `below` (those that may lie below their level): no
// other can rise, and the bound of one that does not rise lies at or above
// its level already (its support, or where an earlier raise left it).
// With bounds, supports holds the raise supports (RaiseSupports) and is
// kept up to date; without, it is not read. A kept refit logs what it raises.
template <bool kBounds, bool kLog>
[[gnu::always_inline]] inline void RaiseSubSeries(const double* v, const double* a, int32_t n, int32_t r,
                                                  double budget, double* fitted, double* bounds,
                                                  RaiseSupports* supports, HarmonicBits below, KeptCap* log) {
  constexpr double kSpent = 0.001;
  // The two neighbours on each side, each at the larger of its fitted and
  // its alternative level, summed lowest first. Spelled out: this runs for
  // every harmonic of every sub-series of every fit; most have all four.
  const auto support = [&](int32_t h) {
    const auto neighbour = [&](int32_t j) { return std::max(fitted[j], a[j]); };
    double s = 0.0;
    if constexpr (kBounds) return supports->sums[static_cast<size_t>(h)];
    if (h >= 2 && h + 2 < n) return s + neighbour(h - 2) + neighbour(h - 1) + neighbour(h + 1) + neighbour(h + 2);
    if (h >= 2) s += neighbour(h - 2);
    if (h >= 1) s += neighbour(h - 1);
    if (h + 1 < n) s += neighbour(h + 1);
    if (h + 2 < n) s += neighbour(h + 2);
    return s;
  };
  for (HarmonicBits visit = kSeriesBits[static_cast<size_t>(r)] & below; visit != 0 && budget > kSpent;
       visit &= visit - 1) {
    const int32_t h = std::countr_zero(visit);
    // Most harmonics cannot rise whatever their support (a level of 0
    // above all): the support is summed only for those that can.
    const double reachable = std::min(v[h], fitted[h] + budget);
    if (reachable > fitted[h]) {
      const double target = std::min(reachable, support(h));
      if (target > fitted[h]) {
        budget -= target - fitted[h];
        if constexpr (kLog) LogRaise(h, fitted[h], *log);
        fitted[h] = target;
        if constexpr (kBounds) {
          bounds[h] = std::max(bounds[h], target);
          RaiseTerm(*supports, h, std::max(target, a[h]), n);
        }
      }
    }
  }
  if constexpr (!kBounds) return;
  for (int32_t h = r - 1; h < n && budget > kSpent; h += r) {
    const double room = support(h) - bounds[h];
    if (room <= 0.0) continue;
    const double share = std::min(room, budget);
    bounds[h] += share;
    budget -= share;
  }
}

// The support's reach: two harmonics past the last one when the bounds are
// kept, for them alone.
int32_t SupportReach(int32_t n, const double* bounds) { return bounds != nullptr ? std::min(n + 2, kSetHarmonics) : n; }

// Whether the support may read the levels a from n up to reach as they
// stand: the caller holds them (reach within the count) and they are +0 to
// the bit, as a padded copy holds.
bool PaddedAlready(const double* a, int32_t n, int32_t reach, int32_t count) {
  if (reach > count) return false;
  for (int32_t h = n; h < reach; ++h) {
    if (std::bit_cast<uint64_t>(a[h]) != 0) return false;
  }
  return true;
}

// The harmonics below n whose level is not 0 (NaN included), two at a time.
HarmonicBits NonZeroLevels(const double* levels, int32_t n) {
  const __m128d zero = _mm_setzero_pd();
  HarmonicBits bits = 0;
  int32_t h = 0;
  for (; h + 2 <= n; h += 2) {
    const int pair = _mm_movemask_pd(_mm_cmpneq_pd(_mm_loadu_pd(levels + h), zero));
    bits |= static_cast<HarmonicBits>(pair) << h;
  }
  if (h < n) bits |= HarmonicBits{levels[h] != 0.0} << h;
  return bits;
}

// The count of the first n levels up to the last one that is not 0 (NaN
// included), two at a time from the top.
int32_t CountToLastLevel(const double* levels, int32_t n) {
  const __m128d zero = _mm_setzero_pd();
  for (; n >= 2; n -= 2) {
    const int pair = _mm_movemask_pd(_mm_cmpneq_pd(_mm_loadu_pd(levels + n - 2), zero));
    if (pair != 0) return n - 2 + static_cast<int32_t>(std::bit_width(static_cast<unsigned>(pair)));
  }
  return n == 1 && levels[0] != 0.0 ? 1 : 0;
}

// The capped level of harmonic index h (h >= 1) under the support s:
// marks it in `below` when the support cuts it.
void CapLevel(const double* levels, int32_t h, double s, double* output, HarmonicBits& below) {
  const bool cut = s < levels[h];
  output[h] = cut ? s : levels[h];
  below |= HarmonicBits{cut} << h;
}

// The harmonics the wide cap covers: the inner ones (InnerBits(end + 2))
// from index 2 on, in whole blocks of four, but the two that share harmonic 1.
HarmonicBits WideCovered(int32_t end) {
  constexpr HarmonicBits kSharing = HarmonicBits{1} << 8 | HarmonicBits{1} << 11;
  const int32_t blocks = std::max(0, (end - 2) / 4);
  return (((HarmonicBits{1} << (4 * blocks)) - 1) << 2) & ~kSharing;
}

// The inner supports and caps of WideCovered(end), four harmonics a
// register from an even index, each lane summed in the order of its
// parity's support (OddIndexSupport, EvenIndexSupport); 8 and 11 are
// capped without their share of harmonic 1, for the caller to cap again.
// Without bounds a level of 0 (of either sign) caps to 0 and is not cut.
// Answers the harmonics it cut.
// std::min(x, y) lane by lane: y < x ? y : x, which the processor's min(y,
// x) gives, NaN and signed zeros included.
[[gnu::target("avx"), gnu::always_inline]] inline __m256d MinOf(__m256d x, __m256d y) { return _mm256_min_pd(y, x); }

template <bool kBounds>
[[gnu::target("avx")]] HarmonicBits WideCapInner(const double* levels, const double* a, int32_t end,
                                                 double* output, double* bounds) {
  constexpr int kOdd = 0b1010;  // lanes 1 and 3 hold odd indices
  const __m256d zero = _mm256_setzero_pd();
  HarmonicBits below = 0;
  for (int32_t h = 2; h + 4 <= end; h += 4) {
    const __m256d m2 = _mm256_loadu_pd(a + h - 2);
    const __m256d m1 = _mm256_loadu_pd(a + h - 1);
    const __m256d c0 = _mm256_loadu_pd(a + h);
    const __m256d p1 = _mm256_loadu_pd(a + h + 1);
    const __m256d p2 = _mm256_loadu_pd(a + h + 2);
    // Odd: a[h - 1] + min(a[h - 1], a[h - 2]) + a[h + 1] + min(a[h + 1], a[h + 2]);
    // even: min(a[h - 1], a[h]) + a[h - 2] + min(a[h + 1], a[h]) + a[h + 2].
    __m256d s = _mm256_add_pd(_mm256_blend_pd(MinOf(m1, c0), m1, kOdd), _mm256_blend_pd(m2, MinOf(m1, m2), kOdd));
    s = _mm256_add_pd(s, _mm256_blend_pd(MinOf(p1, c0), p1, kOdd));
    s = _mm256_add_pd(s, _mm256_blend_pd(p2, MinOf(p1, p2), kOdd));
    const __m256d level = _mm256_loadu_pd(levels + h);
    // s < level ? s : level, as CapLevel takes it.
    __m256d cut = _mm256_cmp_pd(s, level, _CMP_LT_OQ);
    __m256d capped = _mm256_min_pd(s, level);
    if constexpr (kBounds) {
      _mm256_storeu_pd(bounds + h, s);
    } else {
      const __m256d present = _mm256_cmp_pd(level, zero, _CMP_NEQ_UQ);
      cut = _mm256_and_pd(cut, present);
      capped = _mm256_and_pd(capped, present);
    }
    _mm256_storeu_pd(output + h, capped);
    below |= static_cast<HarmonicBits>(_mm256_movemask_pd(cut)) << h;
  }
  return below & WideCovered(end);
}

// CapHarmonicLevels with n in 1 .. kSetHarmonics, the levels read below n
// and the support below SupportReach (zero from n on). Runs once for every
// harmonic set tried, so it copies nothing. Answers the harmonics it left
// below their level.
HarmonicBits CapSupportedLevels(const double* levels, const double* support, int32_t n, double* output,
                                double* bounds) {
  constexpr HarmonicBits kOddIndices = 0xAAAAAAAAAAAAAAAAu;
  const double first = levels[0];
  const bool wide = ChosenFitRegisters() != FitRegisters::kNarrow;
  output[0] = first;
  HarmonicBits below = 0;
  if (bounds == nullptr) {
    std::fill(output + 1, output + kSetHarmonics, 0.0);
    const HarmonicBits present = NonZeroLevels(levels, n);
    // The wide registers cap the inner harmonics in whole blocks, present
    // or not; the rest as below.
    HarmonicBits done = 0;
    if (wide) {
      below = WideCapInner<false>(levels, support, n - 2, output, nullptr);
      done = WideCovered(n - 2);
    }
    // Most levels are 0 and stay so; whether one is, and whether its index
    // is odd, follow no pattern. So the walks go over the bits of the others,
    // the inner odd indices, the inner even ones, then the rest (each output
    // stands alone), rather than test each harmonic.
    const HarmonicBits inner = present & InnerBits(n) & ~done;
    for (HarmonicBits visit = inner & kOddIndices; visit != 0; visit &= visit - 1) {
      const int32_t h = std::countr_zero(visit);
      CapLevel(levels, h, OddIndexSupport<true>(support, h, n, first), output, below);
    }
    for (HarmonicBits visit = inner & ~kOddIndices; visit != 0; visit &= visit - 1) {
      const int32_t h = std::countr_zero(visit);
      CapLevel(levels, h, EvenIndexSupport<true>(support, h, n, first), output, below);
    }
    for (HarmonicBits visit = present & ~inner & ~done & ~HarmonicBits{1}; visit != 0; visit &= visit - 1) {
      const int32_t h = std::countr_zero(visit);
      CapLevel(levels, h, LocalSupport(support, h, n, first), output, below);
    }
    return below;
  }
  // With bounds every harmonic up to the reach has its support, the inner
  // ones first (in wide blocks or by parity).
  const int32_t reach = SupportReach(n, bounds);
  HarmonicBits done = 0;
  if (wide) {
    below = WideCapInner<true>(levels, support, reach - 2, output, bounds);
    done = WideCovered(reach - 2);
  }
  const HarmonicBits inner = InnerBits(reach) & ~done;
  for (HarmonicBits visit = inner & kOddIndices; visit != 0; visit &= visit - 1) {
    const int32_t h = std::countr_zero(visit);
    const double s = OddIndexSupport<true>(support, h, reach, first);
    CapLevel(levels, h, s, output, below);
    bounds[h] = s;
  }
  for (HarmonicBits visit = inner & ~kOddIndices; visit != 0; visit &= visit - 1) {
    const int32_t h = std::countr_zero(visit);
    const double s = EvenIndexSupport<true>(support, h, reach, first);
    CapLevel(levels, h, s, output, below);
    bounds[h] = s;
  }
  for (HarmonicBits visit = ((HarmonicBits{1} << reach) - 2) & ~inner & ~done; visit != 0; visit &= visit - 1) {
    const int32_t h = std::countr_zero(visit);
    const double s = LocalSupport(support, h, reach, first);
    if (h < n) CapLevel(levels, h, s, output, below);
    bounds[h] = s;
  }
  std::fill(output + n, output + kSetHarmonics, 0.0);
  return below;
}

// The raise of the sub-series of stride r, from its budget. The raise and
// its budget are inlined into one function per kind of fit, where each
// stride's walks know their stride.
template <int32_t r, bool kBounds, bool kLog>
[[gnu::always_inline]] inline void RaiseStride(const HarmonicFitRequest& request, const double* v, const double* a,
                                               int32_t n, double* fitted, double* bounds, RaiseSupports* supports,
                                               HarmonicBits below, KeptCap* log) {
  // Without bounds, a sub-series none of whose harmonics can rise needs no
  // budget.
  if (!kBounds && (kSeriesBits[static_cast<size_t>(r)] & below) == 0) return;
  RaiseSubSeries<kBounds, kLog>(v, a, n, r, SubSeriesBudget<r>(request, fitted, n), fitted, bounds, supports, below,
                                log);
}

// The raises of the strides the request examines, the largest first.
template <bool kBounds, bool kLog>
[[gnu::always_inline]] inline void RaiseStrides(const HarmonicFitRequest& request, const double* v, const double* a,
                                                int32_t n, double* fitted, double* bounds, RaiseSupports* supports,
                                                HarmonicBits below, KeptCap* log) {
  const int32_t largest = LargestStride(request, n);
  const int32_t smallest = std::max(2, request.smallestStride);
  if (smallest <= 5 && largest >= 5) {
    RaiseStride<5, kBounds, kLog>(request, v, a, n, fitted, bounds, supports, below, log);
  }
  if (smallest <= 3 && largest >= 3) {
    RaiseStride<3, kBounds, kLog>(request, v, a, n, fitted, bounds, supports, below, log);
  }
  if (smallest <= 2 && largest >= 2) {
    RaiseStride<2, kBounds, kLog>(request, v, a, n, fitted, bounds, supports, below, log);
  }
}

// The sub-series raise of a fit whose capped levels fitted holds (below:
// the harmonics the cap cut); a kept refit (log, without bounds) logs what
// it raises. Inlined into each kind of fit: a call of its own costs a fit
// of a few harmonics over a tenth more.
template <bool kLog>
[[gnu::always_inline]] inline void RaiseSubSeriesOfFit(const HarmonicFitRequest& request, const double* v, const double* a, int32_t n,
                         double* fitted, double* bounds, HarmonicBits below, KeptCap* log) {
  // Raising only lifts levels, so the harmonics below their level after the
  // cap stay a superset of those that can still rise. The largest stride
  // goes first; stride 4 has no budget of its own (its harmonics belong to
  // stride 2's), so it changes nothing.
  if (request.smallestStride <= 0) return;
  if (bounds == nullptr) {
    RaiseStrides<false, kLog>(request, v, a, n, fitted, nullptr, nullptr, below, log);
    return;
  }
  RaiseSupports supports;
  SetRaiseSupports(fitted, a, n, supports);
  RaiseStrides<true, false>(request, v, a, n, fitted, bounds, &supports, below, nullptr);
}

// The harmonics whose capped level reads a level of `changed`: the level
// itself and two neighbours each side, and harmonics 9 and 12, whose
// support also reads harmonic 1 and each other.
HarmonicBits CapReach(HarmonicBits changed) {
  constexpr HarmonicBits kNine = HarmonicBits{1} << 8;
  constexpr HarmonicBits kTwelve = HarmonicBits{1} << 11;
  HarmonicBits reach = changed | changed << 1 | changed << 2 | changed >> 1 | changed >> 2;
  if ((changed & (HarmonicBits{1} | kNine | kTwelve)) != 0) reach |= kNine | kTwelve;
  return reach;
}

// CapSupportedLevels without bounds, worked out again for the harmonics of
// `redo` alone (harmonic 1 never is cut), over the kept fit with its raises
// undone.
void RecapLevels(const double* levels, int32_t n, HarmonicBits redo, KeptCap& kept) {
  for (HarmonicBits undo = kept.raised; undo != 0; undo &= undo - 1) {
    const int32_t h = std::countr_zero(undo);
    kept.fitted[h] = kept.unraised[h];
  }
  kept.raised = 0;
  const double first = levels[0];
  kept.fitted[0] = first;
  HarmonicBits below = kept.below & ~redo;
  const HarmonicBits inRange = n >= 64 ? ~HarmonicBits{0} : (HarmonicBits{1} << n) - 1;
  for (HarmonicBits visit = redo & inRange & ~HarmonicBits{1}; visit != 0; visit &= visit - 1) {
    const int32_t h = std::countr_zero(visit);
    // As the full cap: a level of 0 stays 0 (and is not cut).
    if (levels[h] != 0.0) {
      CapLevel(levels, h, LocalSupport(levels, h, n, first), kept.fitted, below);
    } else {
      kept.fitted[h] = 0.0;
    }
  }
  kept.below = below;
}

FitRegisters WidestFitRegisters() { return HasWideRegisters() ? FitRegisters::kWide : FitRegisters::kNarrow; }

FitRegisters& ChosenRegisters() {
  static FitRegisters chosen = WidestFitRegisters();
  return chosen;
}

}  // namespace

FitRegisters ChosenFitRegisters() { return ChosenRegisters(); }

FitRegisters ChooseFitRegisters(FitRegisters registers) {
  ChosenRegisters() = std::min(registers, WidestFitRegisters());
  return ChosenRegisters();
}

void CapHarmonicLevels(const double* v, const double* a, int32_t n, double* output, double* bounds) {
  n = std::clamp(n, 0, kSetHarmonics);
  if (n == 0) {
    std::fill_n(output, kSetHarmonics, 0.0);
    return;
  }
  CapSupportedLevels(v, Padded(a, n).data(), n, output, bounds);
}

namespace {

// The fit of FitHarmonicLevels without the sum; answers the count of
// harmonics whose levels it fitted (those past it are 0).
[[gnu::always_inline]] inline int32_t FitLevels(const HarmonicFitRequest& request, double* fitted, double* bounds) {
  if (bounds != nullptr) {
    std::fill_n(bounds, kSetHarmonics, 0.0);
    bounds[0] = kFirstBoundMark;
  }
  const double* alternative = request.alternative != nullptr ? request.alternative : request.levels;
  int32_t n = std::clamp(request.count, 0, kSetHarmonics);
  if (request.alternative == nullptr) {
    n = CountToLastLevel(request.levels, n);
  } else {
    while (n > 0 && !(request.levels[n - 1] > 0.0) && alternative[n - 1] == 0.0) --n;
  }
  if (n == 0) {
    std::fill_n(fitted, kSetHarmonics, 0.0);
    return 0;
  }

  // Only a support that reaches past the levels needs a padded copy, and
  // only where the caller's levels there are not zeros already.
  const double* v = request.levels;
  PaddedLevels padded;
  const double* a = alternative;
  if (!PaddedAlready(alternative, n, SupportReach(n, bounds), request.count)) {
    padded = Padded(alternative, n);
    a = padded.data();
  }
  const HarmonicBits below = CapSupportedLevels(v, a, n, fitted, bounds);
  RaiseSubSeriesOfFit<false>(request, v, a, n, fitted, bounds, below, nullptr);
  return n;
}

}  // namespace

double FitHarmonicLevels(const HarmonicFitRequest& request, double* fitted, double* bounds) {
  const int32_t n = FitLevels(request, fitted, bounds);
  return SumInOrder<1>(fitted, 0, n);
}

void FitHarmonicLevelsWithoutSum(const HarmonicFitRequest& request, double* fitted, double* bounds) {
  FitLevels(request, fitted, bounds);
}

void RefitHarmonicLevels(const HarmonicFitRequest& request, uint64_t changed, KeptCap& kept) {
  const double* v = request.levels;
  const int32_t n = CountToLastLevel(v, std::clamp(request.count, 0, kSetHarmonics));
  if (n == 0) {
    kept.count = 0;
    std::fill_n(kept.fitted, kSetHarmonics, 0.0);
    return;
  }
  // The cap of a harmonic reads the count, its own level and those its
  // support reads: where none of them changed, the kept one stands. The
  // raise then lifts a few levels of the cap in place: the kept ones it
  // lifted last time are set back first.
  if (n != kept.count) {
    kept.below = CapSupportedLevels(v, v, n, kept.fitted, nullptr);
    kept.raised = 0;
    kept.count = n;
  } else {
    RecapLevels(v, n, CapReach(changed), kept);
  }
  RaiseSubSeriesOfFit<true>(request, v, v, n, kept.fitted, nullptr, kept.below, &kept);
}

void FitTwoHarmonicLevels(const double* levels, double* fitted) {
  fitted[0] = levels[0];
  fitted[1] = std::min(levels[1], levels[0]);
}
