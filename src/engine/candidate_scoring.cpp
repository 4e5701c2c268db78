#include "engine/candidate_scoring.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
#include <span>

#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "document/pitch_conversions.h"
#include "engine/analysis_context.h"
#include "engine/analysis_windows.h"
#include "engine/band_cascade.h"
#include "engine/engine_params.h"
#include "engine/harmonic_fit.h"
#include "engine/partial_estimator.h"
#include "engine/peak_tracks.h"
#include "engine/spectral_measures.h"

namespace {

// Harmonics a continued candidate may have measured in the spectrum.
constexpr int32_t kMeasurableHarmonics = 16;
// No harmonic above this is measured in the spectrum.
constexpr float kMeasureCeiling = 16000.0f;
// A harmonic that sounds: its second level reaches this.
constexpr double kSoundingLevel = 1.0;
// The smallest peak strength a side share divides by.
constexpr double kSmallestShareStrength = 1e-5;
// Candidates related to one harmonic of the candidate being resolved.
constexpr int32_t kMaxRelatedCandidates = kMaxHarmonicCandidates;

float PitchOf(float frequency) { return FrequencyToMidi(frequency, kReferencePitch); }

// The partial of harmonic number k (1-based).
float PartialOf(const HarmonicCandidate& candidate, int32_t k) {
  return PartialFrequency(1, static_cast<float>(k), candidate.inharmonicity, candidate.fundamental);
}

// trunc(x + 0.5001).
double Whole(double x) { return std::trunc(x + 0.5001); }

HarmonicCandidate& CandidateAt(HarmonicSearchState& state, int32_t index) {
  return state.candidates[static_cast<size_t>(index)];
}
HarmonicCandidate& OrderedCandidate(HarmonicSearchState& state, int32_t position) {
  return CandidateAt(state, state.candidateOrder[position]);
}

// The candidate's second levels (kSetHarmonics values).
void SecondLevels(const HarmonicCandidate& candidate, double* levels) {
  for (int32_t k = 0; k < kSetHarmonics; ++k) levels[k] = candidate.harmonics[k].secondLevel;
}

double LevelSum(const HarmonicCandidate& candidate) {
  double sum = 0.0;
  for (int32_t k = 0; k < candidate.harmonicCount; ++k) sum += candidate.harmonics[k].level;
  return sum;
}

// --- History ------------------------------------------------------------------

// Among the pitched sets of the record whose pan is close, the one whose
// fundamental lies nearest the frequency (the first on a tie); null none.
const HistoryEntry* NearestEntry(const FrameHistoryRecord& record, int16_t pan, float frequency) {
  const HistoryEntry* nearest = nullptr;
  float distance = 0.0f;
  const int32_t entries = std::clamp<int32_t>(record.entryCount, 0, kMaxFrameSets);
  for (int32_t i = 0; i < entries; ++i) {
    const HistoryEntry& entry = record.entries[i];
    if (entry.mode != 1 || !PansAreClose(entry.pan, pan)) continue;
    const float d = std::fabs(entry.fundamental - frequency);
    if (nearest == nullptr || d < distance) {
      nearest = &entry;
      distance = d;
    }
  }
  return nearest;
}

// The weight of a traced set r records back: -2 r dB. Those of the records
// most traces reach are worked out once.
double TracedSetWeight(int32_t r) {
  constexpr int32_t kKeptWeights = 64;
  static const std::array<double, kKeptWeights> kWeights = [] {
    std::array<double, kKeptWeights> weights{};
    for (int32_t i = 0; i < kKeptWeights; ++i) weights[static_cast<size_t>(i)] = DbToAmplitude(-2.0 * i);
    return weights;
  }();
  return r < kKeptWeights ? kWeights[static_cast<size_t>(r)] : DbToAmplitude(-2.0 * r);
}

// Collects what a trace asks of a set it reached in record r.
void CollectTracedSet(const HistoryTrace& trace, const HistoryEntry& entry, int32_t r) {
  if (trace.levels != nullptr && r < trace.levelRecords) {
    const double weight = TracedSetWeight(r);
    for (int32_t k = 0; k < kSetHarmonics; ++k)
      trace.levels[k] = std::max(trace.levels[k], weight * entry.harmonics[k].level);
  }
  if (trace.partialFrequencies != nullptr) {
    for (int32_t k = 0; k < kSetHarmonics; ++k)
      trace.partialFrequencies[r][k] =
          PartialFrequency(1, static_cast<float>(k + 1), entry.inharmonicity, entry.fundamental);
  }
}

// --- Measuring a missing harmonic ----------------------------------------------------

// The note's trace at the tight pitch tolerance (TraceCandidateHistory's
// tight age).
HistoryTrace TightTrace(const FrameSearch& search, const HarmonicCandidate& candidate) {
  return {.pan = candidate.pan,
          .pitch = PitchOf(candidate.fundamental),
          .frequency = candidate.fundamental,
          .pitchTolerance = 0.45f,
          .limit = std::min(search.historyCount, kTracedHistoryRecords)};
}

// The partial frequencies of the sets a candidate's tight trace reached,
// traced again when a measurement first needs them: few candidates are
// measured, and the history stays as it is while a frame is scored.
class TracedPartials {
 public:
  TracedPartials(const FrameSearch& search, const HarmonicCandidate& candidate)
      : search_(search), candidate_(candidate) {}

  const float (*Get())[kSetHarmonics] {
    if (!made_) {
      HistoryTrace trace = TightTrace(search_, candidate_);
      trace.partialFrequencies = partials_;
      TraceInHistory(search_.history, search_.historyCount, trace);
      made_ = true;
    }
    return partials_;
  }

 private:
  const FrameSearch& search_;
  const HarmonicCandidate& candidate_;
  float partials_[kTracedHistoryRecords][kSetHarmonics];
  bool made_ = false;
};

// The frequency track of a candidate's harmonic over the span's frames:
// the predicted partial at the frame, the traced sets' partials in the
// frames before it, 0 where nothing is known.
void HarmonicTrack(const HarmonicCandidate& candidate, TracedPartials& partials, int32_t harmonic, int32_t frame,
                   float predicted, FrameSpan frames, double* track) {
  const int32_t traced = std::min<int32_t>(candidate.tightAge, kTracedHistoryRecords);
  std::fill_n(track, kEstimateTrackFrames, 0.0);
  for (int32_t k = 0; k < kEstimateTrackFrames && frames.first + k < frames.end; ++k) {
    const int32_t j = frames.first + k;
    const int32_t back = frame - 1 - j;
    if (j == frame) {
      track[k] = predicted;
    } else if (back >= 0 && back < traced) {
      track[k] = partials.Get()[back][harmonic - 1];
    }
  }
}

// Measures the candidate's harmonic at the predicted frequency on the
// channel of its side, over the frequency's normal window, with the chirp
// of its frequency track.
MeasuredPartial MeasureInSpectrum(AnalysisContext& context, int32_t frame, int32_t side,
                                  const HarmonicCandidate& candidate, TracedPartials& partials, int32_t harmonic,
                                  float frequency) {
  PartialEstimate estimate{};
  const SampleSpan span = AnalysisFrameSpan(context, frame, side, false, frequency);
  estimate.spanStart = span.start;
  estimate.spanEnd = span.end;
  estimate.stage = StageForFrequency(true, frequency);
  double track[kEstimateTrackFrames];
  HarmonicTrack(candidate, partials, harmonic, frame, frequency, SamplesToFrames(span), track);
  // Before the track's first value the frequency stays at that value.
  const double* first = std::find_if(track, track + kEstimateTrackFrames, [](double v) { return v != 0.0; });
  estimate.frequency = first != track + kEstimateTrackFrames ? static_cast<float>(*first) : frequency;
  for (int32_t k = 0; k + 1 < kEstimateTrackFrames; ++k) estimate.track[k] = FrameChirp(track[k], track[k + 1]);
  MeasurePartial(context.sources[static_cast<size_t>(side)], frame, estimate, true, false, true);
  return {frequency, estimate.strength, estimate.phase};
}

// The partial measured at the frequency on the side in this scoring, or a
// new measurement (remembered while the side has room).
MeasuredPartial MeasuredOnce(AnalysisContext& context, int32_t frame, const HarmonicCandidate& candidate,
                             TracedPartials& partials, int32_t harmonic, float frequency) {
  CandidateScoringState& scoring = context.scoring;
  const int32_t side = PanSide(candidate.pan);
  MeasuredPartial* measured = scoring.measured[side];
  int32_t& count = scoring.measuredCount[side];
  for (int32_t i = 0; i < count; ++i)
    if (measured[i].frequency == frequency) return measured[i];
  const MeasuredPartial partial = MeasureInSpectrum(context, frame, side, candidate, partials, harmonic, frequency);
  if (count < kMeasuredPartialsPerSide) measured[count++] = partial;
  return partial;
}

// --- Continuing the previous frame's sets ---------------------------------------------

// Unmatches the continued candidate's harmonics whose peak lies half a
// semitone or more from the partial. A continuation keeps its set's
// frequency; where a tone moves on to a neighbouring note, the fading set
// would otherwise keep taking the new tone's fundamental, frozen at its old
// frequency, and the new tone's upper harmonics would stand as sets of
// their own until the old set fades.
void LeavePeaksOfOtherNotes(const FrameSearch& search, HarmonicCandidate& candidate) {
  int32_t highest = 0;
  for (int32_t k = 0; k < kSetHarmonics; ++k) {
    CandidateHarmonic& harmonic = candidate.harmonics[k];
    if (harmonic.peak < 0) continue;
    if (std::fabs(PitchOf(search.peaks[harmonic.peak].frequency) - harmonic.pitch) >= kOtherNoteSemitones) {
      harmonic.peak = -1;
      harmonic.level = harmonic.secondLevel = candidate.registeredLevels[k] = 0.0;
      continue;
    }
    highest = k + 1;
  }
  candidate.harmonicCount = static_cast<uint8_t>(highest);
}

// --- Fitting and scoring -------------------------------------------------------------

// Step 9: the levels fitted to the second levels (harmonics 1 and 2 less the
// spectrum's level there) and the smoothed levels.
void FitCandidateLevels(AnalysisContext& context, int32_t frame, HarmonicCandidate& candidate) {
  const int32_t n = candidate.harmonicCount;
  // The fit reads the count of levels alone.
  double values[kSetHarmonics];
  for (int32_t k = 0; k < n; ++k) values[k] = candidate.harmonics[k].secondLevel;
  const int32_t side = PanSide(candidate.pan);
  for (int32_t k = 0; k < std::min(n, 2); ++k) {
    const double spectral = SpectralLevelAt(context, frame, side, 1, PartialOf(candidate, k + 1));
    values[k] = std::max(0.0, values[k] - spectral);
  }
  double fitted[kSetHarmonics];
  double smoothed[kSetHarmonics];
  FitHarmonicLevelsWithoutSum(
      {.levels = values, .count = n, .fundamental = candidate.fundamental, .candidate = &candidate}, fitted);
  SmoothCandidateLevels(candidate, smoothed);
  // Both hold 0 past the count.
  for (int32_t k = 0; k < kSetHarmonics; ++k) {
    CandidateHarmonic& harmonic = candidate.harmonics[k];
    harmonic.level = fitted[k];
    harmonic.alternativeLevel = fitted[k];
    harmonic.smoothedLevel = smoothed[k];
  }
}

// Step 11: the sum of the levels, rewarded for continuing.
float FinalScore(HarmonicCandidate& candidate) {
  const int32_t option = MaxNotesRipOption;
  if (option == 12) {
    for (int32_t k = 0; k < candidate.harmonicCount; ++k) {
      CandidateHarmonic& harmonic = candidate.harmonics[k];
      harmonic.level = std::max(harmonic.level, harmonic.alternativeLevel);
    }
    return static_cast<float>(LevelSum(candidate));
  }
  double factor = 1.0;
  if (candidate.age >= FramesForSeconds(0.015)) {
    if (option == 0 || option == 1) {
      factor = candidate.age >= FramesForSeconds(0.05) ? DbToFactor(10) : DbToAmplitude(3.0);
    } else if (option == 8) {
      factor = DbToAmplitude(3.0);
    }
  }
  return static_cast<float>(LevelSum(candidate) * factor);
}

// --- Shared peaks ---------------------------------------------------------------------

// A candidate that takes the same peak as a lower one, and as which
// harmonic j: it lies (the lower's harmonic there) / j times higher.
using RelatedCandidate = CandidateScoringState::RelatedCandidate;

// The scoring tables' map entry of a peak and harmonic number (1-based).
struct MapEntry {
  const uint16_t* positions;
  int32_t count;
};
MapEntry PeakCandidates(const CandidateScoringState& scoring, int32_t peak, int32_t harmonic) {
  const size_t slot = static_cast<size_t>(peak) * kSetHarmonics + static_cast<size_t>(harmonic - 1);
  return {&scoring.positions[slot * kCandidatesPerPeakHarmonic], scoring.counts[slot]};
}

// Per harmonic number v (1-based), its divisors j up to v / 2 as bits
// j - 1: a division per candidate divisor would cost more than the walk.
constexpr std::array<uint64_t, kSetHarmonics + 1> kProperDivisors = [] {
  std::array<uint64_t, kSetHarmonics + 1> divisors{};
  for (int32_t v = 1; v <= kSetHarmonics; ++v)
    for (int32_t j = 1; j <= v / 2; ++j)
      if (v % j == 0) divisors[static_cast<size_t>(v)] |= uint64_t{1} << (j - 1);
  return divisors;
}();

// The candidates other than the one at position x that take X's peak of
// harmonic v as a harmonic j dividing v (j at most v / 2), without repeats.
int32_t CollectRelated(const CandidateScoringState& scoring, int32_t peak, int32_t v, int32_t x,
                       RelatedCandidate* related) {
  int32_t count = 0;
  for (uint64_t divisors = kProperDivisors[static_cast<size_t>(v)] & scoring.peakHarmonics[peak]; divisors != 0;
       divisors &= divisors - 1) {
    const int32_t j = std::countr_zero(divisors) + 1;
    const MapEntry entry = PeakCandidates(scoring, peak, j);
    for (int32_t i = 0; i < entry.count && count < kMaxRelatedCandidates; ++i) {
      const int32_t position = entry.positions[i];
      const bool seen = std::any_of(related, related + count,
                                    [position](const RelatedCandidate& r) { return r.position == position; });
      if (position != x && !seen) related[count++] = {position, j};
    }
  }
  return count;
}

// A young candidate whose harmonics 2 to 8 together stay below -10 dB
// (fundamental above 600 Hz) or -15 dB of its first: most likely the
// overtone of a lower note.
bool YoungAndWeakAboveFirst(const HarmonicCandidate& candidate) {
  if (candidate.age > FramesForSeconds(0.05)) return false;
  double upper = 0.0;
  for (int32_t k = 1; k < std::min<int32_t>(candidate.harmonicCount, 8); ++k) upper += candidate.harmonics[k].level;
  const double limit = DbToFactor(candidate.fundamental > 600.0f ? -10 : -15);
  return upper < limit * candidate.harmonics[0].level;
}

SideShares SharesAt(const FrameSearch& search, const HarmonicCandidate& candidate, int32_t harmonic) {
  const CandidateHarmonic& h = candidate.harmonics[harmonic - 1];
  if (h.peak < 0 || h.peak >= search.peakCount) return {};
  return PeakSideShares(search.peaks[h.peak], h.secondLevel, PartialOf(candidate, harmonic));
}

// The side shares of the order list's candidates for one run of the
// shared-peak resolution. A pair of candidates meets again for every peak
// they share, and one candidate meets many: each share is worked out once,
// since the peaks, second levels and partials stay as they are while the
// run lowers levels.
class KeptShares {
 public:
  KeptShares(CandidateScoringState& scoring, const FrameSearch& search, HarmonicSearchState& state)
      : scoring_(scoring), search_(search), state_(state) {
    static_assert(kSetHarmonics <= 64, "a harmonic per bit of sharesKnown");
    std::fill_n(scoring.sharesKnown, state.orderedCandidates, uint64_t{0});
  }

  // The shares of harmonic number k (1-based) of the candidate at the order
  // position.
  SideShares At(int32_t position, int32_t k) {
    const uint64_t bit = uint64_t{1} << (k - 1);
    uint64_t& known = scoring_.sharesKnown[position];
    SideShares& kept = scoring_.shares[static_cast<size_t>(position) * kSetHarmonics + static_cast<size_t>(k - 1)];
    if ((known & bit) == 0) {
      kept = SharesAt(search_, OrderedCandidate(state_, position), k);
      known |= bit;
    }
    return kept;
  }

  // The matched peaks of the candidate at the order position.
  const int16_t* PeaksAt(int32_t position) const { return scoring_.orderedPeaks[position]; }

 private:
  CandidateScoringState& scoring_;
  const FrameSearch& search_;
  HarmonicSearchState& state_;
};

// The last fit of one candidate's levels and what it was made from, with
// the candidate's levels and its levels held to the smoothed levels side by
// side (they stay as they are while its shared peaks are resolved). Nothing
// is set up before Start: many candidates share no peak with a higher one,
// and the record is large.
struct CandidateFit {
  void Start(const HarmonicCandidate& x) {
    for (int32_t k = 0; k < kSetHarmonics; ++k) {
      const CandidateHarmonic& h = x.harmonics[k];
      level[k] = h.level;
      held[k] = std::min(h.level, h.smoothedLevel);
    }
    // Whether a level is 0 follows no pattern: two harmonics a test.
    const __m128d zero = _mm_setzero_pd();
    uint64_t present = 0;
    for (int32_t k = 0; k < kSetHarmonics; k += 2) {
      const __m128d either = _mm_or_pd(_mm_cmpneq_pd(_mm_loadu_pd(level + k), zero),
                                       _mm_cmpneq_pd(_mm_loadu_pd(held + k), zero));
      present |= static_cast<uint64_t>(_mm_movemask_pd(either)) << k;
    }
    count = static_cast<int32_t>(std::bit_width(present));
    cap.below = 0;
    cap.count = 0;
    made = false;
    written = kSetHarmonics;
    moved = 0;
    started = true;
  }
  bool started = false;
  double level[kSetHarmonics];
  double held[kSetHarmonics];
  // Past the last harmonic whose level or held level is not 0, every
  // level the fit sees is 0 whatever is explained, and the fit leaves
  // such a tail out anyway.
  int32_t count;
  // Below count: the levels of the last fit (none beyond count is read).
  double levels[kSetHarmonics];
  // The last fit, its levels in cap.fitted.
  KeptCap cap;
  bool made;
  // From here up to count, levels holds what was not yet explained when
  // last written.
  int32_t written;
  // Bit k: explained[k] rose since levels[k] was last written.
  uint64_t moved;
};

// Bits 0 .. n - 1 (n below 64).
uint64_t BitsBelow(int32_t n) { return (uint64_t{1} << n) - 1; }

// X's levels as the fit for harmonic v sees them: above v what is not yet
// explained, up to v the level held to the smoothed level. The resolution
// asks for X's harmonics from the highest down, so a fit made before holds
// the held levels up to v already, and above where it last wrote, the
// levels as they were then: only the levels from v up to there, and above
// it those whose explained part rose, are written, each compared to the
// bit with the last fit's as it goes. From one harmonic to the next they
// often stay the same (the level within its smoothed level, nothing
// explained there), and then the last fit stands; else the fit works out
// its cap again only around the levels that changed.
void FitForHarmonic(const HarmonicCandidate& x, int32_t v, const double* explained, CandidateFit& fit) {
  const int32_t n = fit.count;
  const auto unexplained = [&](int32_t k) { return std::max(0.0, fit.level[k] - explained[k]); };
  uint64_t changed = 0;
  if (!fit.made) {
    std::copy_n(fit.held, std::min(v, n), fit.levels);
    for (int32_t k = v; k < n; ++k) fit.levels[k] = unexplained(k);
  } else {
    const auto write = [&](int32_t k) {
      const double level = unexplained(k);
      changed |= uint64_t{std::bit_cast<uint64_t>(level) != std::bit_cast<uint64_t>(fit.levels[k])} << k;
      fit.levels[k] = level;
    };
    const int32_t unwritten = std::min(fit.written, n);
    for (int32_t k = v; k < unwritten; ++k) write(k);
    for (uint64_t moved = fit.moved & ~BitsBelow(std::max(v, unwritten)) & BitsBelow(n); moved != 0;
         moved &= moved - 1)
      write(std::countr_zero(moved));
  }
  fit.moved &= BitsBelow(v);
  fit.written = std::min(fit.written, v);
  if (fit.made && changed == 0) return;
  RefitHarmonicLevels({.levels = fit.levels, .count = n, .fundamental = x.fundamental, .candidate = &x}, changed,
                      fit.cap);
  fit.made = true;
}

// X's matched peaks at harmonics r, 2 r, 3 r, ... per ratio r, laid out to
// meet a higher candidate's harmonics 1, 2, 3, ... eight at a time. X meets
// many higher candidates at few ratios: each ratio's row is made once,
// when first asked for.
class LoweredPeaks {
 public:
  explicit LoweredPeaks(const int16_t* peaks) : peaks_(peaks) {}

  // Bit m - 1 set where X's harmonic m r and Y's harmonic m take the same
  // peak (r at least 2).
  uint64_t SharedWith(const int16_t* yPeaks, int32_t r) {
    const int16_t* row = Row(r);
    const __m128i none = _mm_set1_epi16(-1);
    uint64_t both = 0;
    for (int32_t first = 0; first < kSetHarmonics / r; first += kLanes) {
      const __m128i xs = _mm_load_si128(reinterpret_cast<const __m128i*>(row + first));
      const __m128i ys = _mm_loadu_si128(reinterpret_cast<const __m128i*>(yPeaks + first));
      const __m128i same = _mm_and_si128(_mm_cmpeq_epi16(xs, ys), _mm_cmpgt_epi16(xs, none));
      const uint32_t bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(same, _mm_setzero_si128())));
      both |= static_cast<uint64_t>(bits) << first;
    }
    return both;
  }

 private:
  static constexpr int32_t kLanes = 8;
  // Harmonics m of Y a row covers: up to kSetHarmonics / 2, in whole lanes.
  static constexpr int32_t kRowLength = (kSetHarmonics / 2 + kLanes - 1) / kLanes * kLanes;
  static_assert(kSetHarmonics <= 64 && kRowLength <= kSetHarmonics, "Y's peaks cover every lane read");

  // -1 (no peak) past the last multiple of r, to the end of its lane.
  const int16_t* Row(int32_t r) {
    int16_t* row = rows_[r];
    if ((made_ >> r & 1) == 0) {
      if (r == 2) {
        MakeOctaveRow(row);
      } else {
        const int32_t count = kSetHarmonics / r;
        for (int32_t m = 1; m <= count; ++m) row[m - 1] = peaks_[m * r - 1];
        std::fill(row + count, row + (count + kLanes - 1) / kLanes * kLanes, int16_t{-1});
      }
      made_ |= uint64_t{1} << r;
    }
    return row;
  }

  // The row of ratio 2, the one met most: the odd elements of the peaks, a
  // lane at a time (each pair of peaks as one 32-bit lane, its upper half
  // shifted down with its sign, two registers packed into one).
  void MakeOctaveRow(int16_t* row) const {
    static_assert(kSetHarmonics / 2 % kLanes == 0, "the octave row fills whole lanes");
    for (int32_t first = 0; first < kSetHarmonics / 2; first += kLanes) {
      const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(peaks_ + 2 * first));
      const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(peaks_ + 2 * first + kLanes));
      const __m128i odd = _mm_packs_epi32(_mm_srai_epi32(low, 16), _mm_srai_epi32(high, 16));
      _mm_store_si128(reinterpret_cast<__m128i*>(row + first), odd);
    }
  }

  const int16_t* peaks_;
  alignas(16) int16_t rows_[kSetHarmonics + 1][kRowLength];
  uint64_t made_ = 0;  // bit r: row r is made
};

// A candidate of the order list and its position there.
struct Ordered {
  int32_t position;
  const HarmonicCandidate& candidate;
};

// Whether Y's side shares are capped by X's at harmonic v: Y young and weak.
bool SharesCapped(const HarmonicCandidate& x, const HarmonicCandidate& y, int32_t v) {
  return x.fundamental > 100.0f && (v == 2 || v == 3 || v == 5) && YoungAndWeakAboveFirst(y);
}

// How the shared peaks of X and a higher candidate Y are split.
// SplitSharedLevel takes a = Y's smoothed level at its harmonic m (what Y
// takes of the peak), b and c = Y's side shares there, d = X's fitted level
// at its harmonic m r (what X's own series predicts there), and e = f = X's
// whole share of the peak: so the part of X's harmonic that Y explains is
// what Y takes of the peak beyond X's prediction, on whichever side of the
// peak the two partials lie (a partial a hair's breadth across the peak
// from the other takes no more for it). Only harmonics where both take the
// same peak share anything. The second run blends one third of that
// estimate with two thirds of the same split on the current levels (Y's
// level against X's), as the most Y's alternative level may keep.
//
// The terms of every peak X and Y share, Y lying r times higher, lowest
// first; with capped, Y's side shares capped by X's at harmonic v.
int32_t MakeSharedPeakTerms(KeptShares& shares, LoweredPeaks& lowered, Ordered xAt, Ordered yAt, int32_t v, int32_t r,
                            bool capped, bool secondRun, SharedPeakTerms* terms) {
  const HarmonicCandidate& x = xAt.candidate;
  const HarmonicCandidate& y = yAt.candidate;
  double cap = 0.0;
  if (capped) {
    const SideShares xAtV = shares.At(xAt.position, v);
    cap = xAtV.lower + xAtV.upper;
  }
  // Which harmonics both take follows no pattern: they are marked first,
  // without a branch.
  uint64_t both = lowered.SharedWith(shares.PeaksAt(yAt.position), r);
  int32_t count = 0;
  for (; both != 0; both &= both - 1) {
    const int32_t m = std::countr_zero(both) + 1;
    const int32_t k = m * r;
    const CandidateHarmonic& xh = x.harmonics[k - 1];
    const CandidateHarmonic& yh = y.harmonics[m - 1];
    SideShares ys = shares.At(yAt.position, m);
    if (capped) {
      ys.lower = std::min(ys.lower, cap);
      ys.upper = std::min(ys.upper, cap);
    }
    const SideShares xs = shares.At(xAt.position, k);
    const double xShare = xs.lower + xs.upper;
    // Only the second run reads the split on the current levels.
    terms[count++] = {k, m, SharedSplitTerms(yh.smoothedLevel, ys.lower, ys.upper, xShare, xShare),
                      secondRun ? SplitSharedLevel(yh.level, ys.lower, ys.upper, xh.level, xShare, xShare) : 0.0};
  }
  return count;
}

// The shared-peak terms of the higher candidates X meets during one
// resolution. X meets a higher candidate again for each peak they share,
// and every time the terms are the same, as the shares and the levels the
// terms read stay while X is resolved; capped shares depend on the
// harmonic met and are made anew.
class PairTerms {
 public:
  explicit PairTerms(CandidateScoringState& scoring) : scoring_(scoring), stamp_(++scoring.resolutions) {}

  // The terms of X and Y at the ratio r, met at X's harmonic v.
  std::span<const SharedPeakTerms> Of(KeptShares& shares, LoweredPeaks& lowered, Ordered xAt, Ordered yAt, int32_t v,
                                      int32_t r, bool secondRun) {
    const bool capped = SharesCapped(xAt.candidate, yAt.candidate, v);
    KeptPairTerms& kept = scoring_.keptPairs[static_cast<size_t>(yAt.position)];
    if (!capped && kept.stamp == stamp_ && kept.ratio == r)
      return {&scoring_.pairTerms[static_cast<size_t>(kept.first)], static_cast<size_t>(kept.count)};
    const bool keep = !capped && kept.stamp != stamp_;
    SharedPeakTerms* terms = keep ? &scoring_.pairTerms[static_cast<size_t>(used_)] : scratch_;
    const int32_t count = MakeSharedPeakTerms(shares, lowered, xAt, yAt, v, r, capped, secondRun, terms);
    if (keep) {
      kept = {stamp_, r, used_, count};
      used_ += count;
    }
    return {terms, static_cast<size_t>(count)};
  }

 private:
  CandidateScoringState& scoring_;
  uint64_t stamp_;
  int32_t used_ = 0;
  SharedPeakTerms scratch_[kSetHarmonics / 2];
};

// The harmonics of a candidate up to the last whose smoothed level is not
// 0 (NaN included), two at a time from the top: most high ones are 0.
int32_t SmoothedCount(const HarmonicCandidate& candidate) {
  static_assert(kSetHarmonics % 2 == 0, "harmonics in pairs");
  const __m128d zero = _mm_setzero_pd();
  for (int32_t k = kSetHarmonics; k >= 2; k -= 2) {
    const __m128d pair = _mm_loadh_pd(_mm_load_sd(&candidate.harmonics[k - 2].smoothedLevel),
                                      &candidate.harmonics[k - 1].smoothedLevel);
    const int nonZero = _mm_movemask_pd(_mm_cmpneq_pd(pair, zero));
    if (nonZero != 0) return k - 2 + static_cast<int32_t>(std::bit_width(static_cast<unsigned>(nonZero)));
  }
  return 0;
}

// Resolves the candidate at order position x against the higher candidates
// that share its peaks.
void ResolveCandidate(AnalysisContext& context, KeptShares& shares, int32_t x, bool secondRun,
                      RelatedCandidate* related) {
  HarmonicSearchState& state = context.search;
  HarmonicCandidate& candidate = OrderedCandidate(state, x);
  const int32_t top = SmoothedCount(candidate);
  double explained[kSetHarmonics] = {};
  bool found = false;
  // Started when a higher candidate first shares a peak: many share none.
  CandidateFit fit;
  LoweredPeaks lowered(shares.PeaksAt(x));
  PairTerms pairs(context.scoring);
  // From the highest harmonic down, those on a peak of the frame, but the first.
  for (uint64_t left = context.scoring.matchedHarmonics[x] & BitsBelow(top) & ~uint64_t{1}; left != 0;) {
    const int32_t v = std::bit_width(left);
    left &= ~(uint64_t{1} << (v - 1));
    const int32_t peak = candidate.harmonics[v - 1].peak;
    const int32_t count = CollectRelated(context.scoring, peak, v, x, related);
    bool fitCurrent = false;
    for (int32_t i = 0; i < count; ++i) {
      HarmonicCandidate& higher = OrderedCandidate(state, related[i].position);
      // The fit's input changes only when a part was found since it was made.
      if (!fitCurrent) {
        if (!fit.started) fit.Start(candidate);
        FitForHarmonic(candidate, v, explained, fit);
      }
      const int32_t r = v / related[i].harmonic;
      uint64_t rose = 0;  // bit k: explained[k] rose
      for (const SharedPeakTerms& terms :
           pairs.Of(shares, lowered, {x, candidate}, {related[i].position, higher}, v, r, secondRun)) {
        const double part = SplitWithLevel(terms.explained, fit.cap.fitted[terms.xHarmonic - 1]);
        if (secondRun) {
          double& alternative = higher.harmonics[terms.yHarmonic - 1].alternativeLevel;
          alternative = std::min(alternative, part / 3.0 + 2.0 * terms.current / 3.0);
        } else {
          // Whether a split explains more than the last one follows no
          // pattern either: no branch on it.
          double& known = explained[terms.xHarmonic - 1];
          const bool more = part > known;
          known = more ? part : known;
          rose |= uint64_t{more} << (terms.xHarmonic - 1);
        }
      }
      found |= rose != 0;
      fitCurrent = rose == 0;
      fit.moved |= rose;
    }
  }
  if (!found) return;
  for (int32_t k = 0; k < kSetHarmonics; ++k) {
    double& level = candidate.harmonics[k].level;
    level = std::max(0.0, level - explained[k]);
  }
}

// The traces kept per worker (KeptTrace).
constexpr int32_t kKeptTraceBits = 7;
constexpr size_t kKeptTraces = size_t{1} << kKeptTraceBits;
// The claim windows kept per worker (KeptClaimWindows): a power of two.
constexpr size_t kKeptClaimWindows = 1024;

// TraceCandidateHistory, kept for the frame's search.
void TraceOrTakeKept(AnalysisContext& context, const FrameSearch& search, HarmonicCandidate& candidate) {
  const HarmonicSearchState& state = context.search;
  CandidateScoringState& scoring = context.scoring;
  if (!scoring.keptTraces || !state.searching) {
    TraceCandidateHistory(search, candidate);
    return;
  }
  const uint32_t bits = std::bit_cast<uint32_t>(candidate.fundamental);
  const uint32_t hash = bits * 2654435761u ^ static_cast<uint16_t>(candidate.pan);
  KeptTrace& kept = scoring.keptTraces[(hash * 2654435761u) >> (32 - kKeptTraceBits)];
  if (kept.stamp != state.searches || std::bit_cast<uint32_t>(kept.fundamental) != bits || kept.pan != candidate.pan) {
    TraceCandidateHistory(search, candidate);
    kept = {state.searches, candidate.fundamental, candidate.pan, candidate.age, candidate.tightAge, {}};
    std::copy_n(candidate.historyLevels, kSetHarmonics, kept.historyLevels);
    return;
  }
  candidate.age = kept.age;
  candidate.tightAge = kept.tightAge;
  std::copy_n(kept.historyLevels, kSetHarmonics, candidate.historyLevels);
}

}  // namespace

bool NewCandidateScoringState(CandidateScoringState& state) {
  const size_t entries = static_cast<size_t>(kMaxFramePeaks) * kSetHarmonics;
  state.positions = ZeroedPages<uint16_t>(entries * kCandidatesPerPeakHarmonic);
  state.counts = ZeroedPages<uint8_t>(entries);
  state.shares = ZeroedPages<SideShares>(static_cast<size_t>(kMaxHarmonicCandidates) * kSetHarmonics);
  state.keptTraces = ZeroedPages<KeptTrace>(kKeptTraces);
  state.keptPairs = ZeroedPages<KeptPairTerms>(kMaxHarmonicCandidates);
  state.pairTerms = ZeroedPages<SharedPeakTerms>(kKeptSharedPeakTerms);
  state.claimWindows = ZeroedPages<KeptClaimWindows>(kKeptClaimWindows);
  return state.positions && state.counts && state.shares && state.keptTraces && state.keptPairs && state.pairTerms &&
         state.claimWindows;
}

void ScoreHarmonicCandidates(AnalysisContext& context, FrameSearch& search) {
  HarmonicSearchState& state = context.search;
  ContinuePreviousSets(context, search);
  for (int32_t i = 0; i < state.candidateCount; ++i) {
    HarmonicCandidate& candidate = CandidateAt(state, i);
    candidate.score = static_cast<float>(LevelSum(candidate));
  }
  uint16_t* order = state.candidateOrder;
  state.orderedCandidates = state.candidateCount;
  std::iota(order, order + state.orderedCandidates, uint16_t{0});
  std::stable_sort(order, order + state.orderedCandidates,
                   [&state](uint16_t a, uint16_t b) { return CandidateAt(state, a).score > CandidateAt(state, b).score; });
  RemoveDuplicateCandidates(state);
  std::stable_sort(order, order + state.orderedCandidates, [&state](uint16_t a, uint16_t b) {
    return CandidateAt(state, a).fundamental < CandidateAt(state, b).fundamental;
  });
  BuildPeakCandidateMap(context, search);
  for (int32_t p = 0; p < state.orderedCandidates; ++p) {
    HarmonicCandidate& candidate = OrderedCandidate(state, p);
    if (candidate.age == kCandidateNotTraced) TraceOrTakeKept(context, search, candidate);
  }
  std::fill_n(context.scoring.measuredCount, 3, 0);
  MeasureMissingHarmonics(context, search);
  for (int32_t p = 0; p < state.orderedCandidates; ++p) FitCandidateLevels(context, search.frame, OrderedCandidate(state, p));
  ResolveSharedPeaks(context, search, false);
  if (MaxNotesRipOption == 12) ResolveSharedPeaks(context, search, true);
  for (int32_t p = 0; p < state.orderedCandidates; ++p) {
    HarmonicCandidate& candidate = OrderedCandidate(state, p);
    candidate.score = FinalScore(candidate);
  }
}

void ContinuePreviousSets(AnalysisContext& context, FrameSearch& search) {
  if (search.history == nullptr || search.historyCount < 1) return;
  HarmonicSearchState& state = context.search;
  const FrameHistoryRecord& previous = search.history[0];
  const int32_t entries = std::clamp<int32_t>(previous.entryCount, 0, kMaxFrameSets);
  for (int32_t i = 0; i < entries; ++i) {
    if (previous.entries[i].mode != 1) continue;
    const int32_t index = NewContinuationCandidate(state, previous.entries[i]);
    if (index < 0) return;
    HarmonicCandidate& candidate = CandidateAt(state, index);
    MatchCandidateHarmonics(state, search, candidate);
    LeavePeaksOfOtherNotes(search, candidate);
    double second[kSetHarmonics];
    double fitted[kSetHarmonics];
    SecondLevels(candidate, second);
    FitHarmonicLevelsWithoutSum(
        {.levels = second, .count = candidate.harmonicCount, .fundamental = candidate.fundamental}, fitted);
    for (int32_t k = 0; k < kSetHarmonics; ++k) candidate.harmonics[k].level = fitted[k];
  }
}

int32_t NewContinuationCandidate(HarmonicSearchState& state, const HistoryEntry& entry) {
  if (state.candidateCount >= kMaxHarmonicCandidates) return -1;
  const int32_t index = state.candidateCount++;
  HarmonicCandidate& candidate = CandidateAt(state, index);
  std::memset(static_cast<void*>(&candidate), 0, sizeof candidate);
  candidate.fundamental = entry.fundamental;
  candidate.inharmonicity = entry.inharmonicity;
  candidate.pan = entry.pan;
  candidate.age = kCandidateNotTraced;
  for (CandidateHarmonic& harmonic : candidate.harmonics) {
    harmonic.peak = -1;
    harmonic.seedPeak = -1;
  }
  candidate.harmonics[0].pitch = entry.pitch;
  return index;
}

void MatchCandidateHarmonics(HarmonicSearchState& state, const FrameSearch& search,
                             HarmonicCandidate& candidate) {
  const HarmonicMatch match = MatchHarmonics(state, search, candidate.fundamental, candidate.inharmonicity,
                                             candidate.pan, MatchCloseness::kPartial);
  for (int32_t k = 0; k < kSetHarmonics; ++k) {
    CandidateHarmonic& harmonic = candidate.harmonics[k];
    harmonic.peak = match.peaks[k];
    harmonic.seedPeak = -1;
    harmonic.level = match.weighted[k];
    harmonic.secondLevel = match.weighted[k];
    harmonic.pitch = match.pitches[k];
    candidate.registeredLevels[k] = match.weighted[k];
  }
  candidate.harmonicCount = static_cast<uint8_t>(match.harmonicCount);
}

void RematchOrderedCandidates(AnalysisContext& context, const FrameSearch& search) {
  HarmonicSearchState& state = context.search;
  for (int32_t p = 0; p < state.orderedCandidates; ++p)
    MatchCandidateHarmonics(state, search, OrderedCandidate(state, p));
}

void RemoveDuplicateCandidates(HarmonicSearchState& state) {
  const int32_t count = state.orderedCandidates;
  float pitches[kMaxHarmonicCandidates];
  for (int32_t p = 0; p < count; ++p) pitches[p] = PitchOf(OrderedCandidate(state, p).fundamental);
  for (int32_t p = 0; p < count; ++p) {
    const HarmonicCandidate& kept = OrderedCandidate(state, p);
    if (kept.fundamental == 0.0f) continue;
    for (int32_t q = p + 1; q < count; ++q) {
      HarmonicCandidate& later = OrderedCandidate(state, q);
      if (later.fundamental == 0.0f || !PansAreClose(kept.pan, later.pan)) continue;
      if (SameNote(pitches[p], pitches[q], kept.fundamental, later.fundamental, 0.5f, 6.5f)) later.fundamental = 0.0f;
    }
  }
  uint16_t* order = state.candidateOrder;
  state.orderedCandidates = static_cast<int32_t>(
      std::remove_if(order, order + count, [&state](uint16_t i) { return CandidateAt(state, i).fundamental == 0.0f; }) -
      order);
}

void BuildPeakCandidateMap(AnalysisContext& context, const FrameSearch& search) {
  CandidateScoringState& scoring = context.scoring;
  const HarmonicSearchState& state = context.search;
  const int32_t peaks = std::clamp(search.peakCount, 0, kMaxFramePeaks);
  std::fill_n(scoring.counts.get(), static_cast<size_t>(peaks) * kSetHarmonics, uint8_t{0});
  std::fill_n(scoring.peakHarmonics, peaks, uint64_t{0});
  for (int32_t p = 0; p < state.orderedCandidates; ++p) {
    const HarmonicCandidate& candidate = state.candidates[state.candidateOrder[p]];
    uint64_t matched = 0;
    for (int32_t k = 0; k < kSetHarmonics; ++k) {
      const int32_t peak = candidate.harmonics[k].peak;
      scoring.orderedPeaks[p][k] = static_cast<int16_t>(peak);
      if (peak < 0 || peak >= peaks) continue;
      const uint64_t bit = uint64_t{1} << k;
      matched |= bit;
      scoring.peakHarmonics[peak] |= bit;
      const size_t slot = static_cast<size_t>(peak) * kSetHarmonics + static_cast<size_t>(k);
      uint8_t& count = scoring.counts[slot];
      if (count >= kCandidatesPerPeakHarmonic) continue;
      scoring.positions[slot * kCandidatesPerPeakHarmonic + count++] = static_cast<uint16_t>(p);
    }
    scoring.matchedHarmonics[p] = matched;
  }
}

int32_t TraceInHistory(const FrameHistoryRecord* history, int32_t historyCount, const HistoryTrace& trace) {
  if (trace.levels != nullptr) std::fill_n(trace.levels, kSetHarmonics, 0.0);
  if (trace.partialFrequencies != nullptr)
    std::fill_n(&trace.partialFrequencies[0][0], kTracedHistoryRecords * kSetHarmonics, 0.0f);
  if (history == nullptr) return 0;
  int32_t records = std::min(historyCount, trace.limit > 0 ? trace.limit : FramesForSeconds(0.1));
  if (trace.partialFrequencies != nullptr) records = std::min(records, kTracedHistoryRecords);
  const bool toleranceGiven = trace.pitchTolerance > 0.0f;
  const float tolerance = toleranceGiven ? trace.pitchTolerance : 0.75f;
  int16_t pan = trace.pan;
  float pitch = trace.pitch;
  float frequency = trace.frequency;
  bool gapTaken = false;
  int32_t reached = 0;
  for (int32_t r = 0; r < records; ++r) {
    const HistoryEntry* entry = NearestEntry(history[r], pan, frequency);
    const float entryPitch = entry != nullptr ? entry->pitch : 0.0f;
    if (entry != nullptr && SameNote(entryPitch, pitch, entry->fundamental, frequency, tolerance, -1.0f)) {
      reached = r + 1;
      pan = entry->pan;
      if (!toleranceGiven) {
        pitch = entryPitch;
        frequency = entry->fundamental;
      }
      CollectTracedSet(trace, *entry, r);
      continue;
    }
    if (toleranceGiven || r == 0 || gapTaken) break;
    gapTaken = true;
  }
  return reached;
}

void TraceCandidateHistory(const FrameSearch& search, HarmonicCandidate& candidate) {
  const auto trace = [&search](const HistoryTrace& t) {
    return static_cast<uint8_t>(std::clamp(TraceInHistory(search.history, search.historyCount, t), 0, 255));
  };
  // The levels come from the age's walk over its first 0.1 s: a walk
  // bounded there would take the same steps.
  candidate.age = trace({.pan = candidate.pan,
                         .pitch = PitchOf(candidate.fundamental),
                         .frequency = candidate.fundamental,
                         .limit = search.historyCount,
                         .levels = candidate.historyLevels,
                         .levelRecords = FramesForSeconds(0.1)});
  candidate.tightAge = trace(TightTrace(search, candidate));
}

void MeasureMissingHarmonics(AnalysisContext& context, FrameSearch& search) {
  HarmonicSearchState& state = context.search;
  const int32_t continued = FramesForSeconds(0.1);
  for (int32_t p = 0; p < state.orderedCandidates; ++p) {
    HarmonicCandidate& candidate = OrderedCandidate(state, p);
    if (candidate.age < continued || candidate.age == kCandidateNotTraced) continue;
    TracedPartials partials(search, candidate);
    int32_t sounding = 0;  // the last harmonic met whose second level sounds
    const auto visit = [&](int32_t h) {
      CandidateHarmonic& harmonic = candidate.harmonics[h - 1];
      const bool missing = h % 2 == 0 && harmonic.peak < 0 && harmonic.secondLevel == 0.0;
      if (missing && sounding > 0 && std::abs(h - sounding) <= 2 && candidate.historyLevels[h - 1] != 0.0) {
        const float frequency = PartialOf(candidate, h);
        if (frequency <= kMeasureCeiling) {
          const MeasuredPartial partial = MeasuredOnce(context, search.frame, candidate, partials, h, frequency);
          harmonic.level = partial.strength;
          harmonic.secondLevel = partial.strength;
          harmonic.measurementValue = partial.measurementValue;
          candidate.registeredLevels[h - 1] = partial.strength;
          candidate.harmonicCount = static_cast<uint8_t>(std::max<int32_t>(candidate.harmonicCount, h));
        }
      }
      if (harmonic.secondLevel >= kSoundingLevel) sounding = h;
    };
    for (int32_t h = 1; h <= kMeasurableHarmonics; ++h) visit(h);
    sounding = 0;
    for (int32_t h = kMeasurableHarmonics; h >= 1; --h) visit(h);
  }
}

void SmoothCandidateLevels(const HarmonicCandidate& candidate, double* smoothed) {
  std::fill_n(smoothed, kSetHarmonics, 0.0);
  const int32_t n = std::min<int32_t>(candidate.harmonicCount, kSetHarmonics);
  if (n == 0) return;
  double second[kSetHarmonics];
  SecondLevels(candidate, second);
  double lowered[kSetHarmonics];
  std::copy_n(second, n, lowered);
  const double firstNote = Whole(candidate.harmonics[0].pitch);
  // The partials rise with the harmonic number: none past the first above
  // the limit is lowered, so none there is smoothed either.
  int32_t below = 1;
  for (; below < n && PartialOf(candidate, below + 1) <= UpperAnalysisLimit; ++below) {
    const double pitch = candidate.harmonics[below].pitch;
    const double note = Whole(pitch);
    if (note > firstNote) lowered[below] *= std::min(1.0, std::fabs(pitch - note) / 0.6);
  }
  std::copy_n(lowered, n, smoothed);
  for (int32_t i = 1; i < below; ++i) {
    if (!(lowered[i] < second[i])) continue;
    double neighbours = 0.0;
    for (const int32_t j : {i - 2, i - 1, i + 1, i + 2})
      if (j >= 0 && j < n) neighbours += lowered[j];
    smoothed[i] = std::max(lowered[i], std::min(second[i], neighbours));
  }
}

void ResolveSharedPeaks(AnalysisContext& context, const FrameSearch& search, bool secondRun) {
  KeptShares shares(context.scoring, search, context.search);
  for (int32_t x = context.search.orderedCandidates - 1; x >= 0; --x)
    ResolveCandidate(context, shares, x, secondRun, context.scoring.related);
}

SideShares PeakSideShares(const SpectralPeak& peak, double secondLevel, float partialFrequency) {
  const double share = secondLevel / std::max(peak.strength, kSmallestShareStrength);
  if (partialFrequency < peak.frequency) return {share, 0.0};
  return {0.0, share};
}
