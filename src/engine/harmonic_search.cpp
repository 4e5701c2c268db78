#include "engine/harmonic_search.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numeric>

#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "document/pitch_conversions.h"
#include "engine/analysis_context.h"
#include "engine/engine_params.h"
#include "engine/fundamental_fit.h"
#include "engine/harmonic_fit.h"
#include "engine/peak_tracks.h"
#include "engine/spectral_measures.h"

namespace {

// Peak indices are kept in 16 bits.
static_assert(kMaxFramePeaks <= INT16_MAX);

// Pair seeding: peaks closer than this form no pair.
constexpr float kSmallestPairDistance = 15.0f;
// Above this a peak seeds only as a low harmonic.
constexpr float kHighSeedFrequency = 3000.0f;
// Seeds reach no harmonic whose window starts above this.
constexpr float kSeedCeiling = 16000.0f;
// The harmonic match ends at a predicted partial above this.
constexpr float kMatchCeiling = 16100.0f;
// A peak that an accepted set took twice as one harmonic number seeds no more as it.
constexpr uint8_t kSeedUseLimit = 1;
constexpr float kMatchReach = 10.1f;  // Hz, also one semitone in pitch
// A bit per set harmonic.
constexpr uint64_t kAllHarmonics = kSetHarmonics == 64 ? ~uint64_t{0} : (uint64_t{1} << kSetHarmonics) - 1;

bool StereoLayout() { return ChannelBufferCount == 3; }

// Whether two pans may belong to one set: always with one channel buffer.
bool PanFits(int16_t a, int16_t b) { return ChannelBufferCount == 1 || PansAreClose(a, b); }

bool WithinAnalysisLimits(float f) { return f >= LowerAnalysisLimit && f <= UpperAnalysisLimit; }

float PitchOf(float frequency) { return FrequencyToMidi(frequency, kReferencePitch); }

uint8_t RaisedUseCount(uint8_t count) { return count == 255 ? count : static_cast<uint8_t>(count + 1); }

// Every peak's share of the search: all its strength free for every
// harmonic number, never used.
void ResetPeakSearchState(HarmonicSearchState& state, FrameSearch& search) {
  for (int32_t i = 0; i < search.peakCount; ++i) {
    std::fill_n(state.remainingStrengths[static_cast<size_t>(i)], kSetHarmonics, search.peaks[i].strength);
    std::fill_n(state.useCounts[static_cast<size_t>(i)], kSetHarmonics, uint8_t{0});
  }
  search.remainingStrengths = state.remainingStrengths.get();
}

// --- Seed completion --------------------------------------------------------------

// A harmonic the seed may grow by: its slot and the frequency window the
// peak has to lie in.
struct SeedTarget {
  bool exists = false;
  int32_t slot = 0;
  float low = 0.0f;
  float high = 0.0f;
};

// Frequency of the seed's slot (its peak's).
float SlotFrequency(const HarmonicSearchState& state, const HarmonicSeed& seed, int32_t slot) {
  return state.seedingPeaks[seed.peaks[slot]].frequency;
}

// The harmonic just beyond the seed's range in one direction, predicted
// linearly from the seed's two outermost filled slots on that side.
SeedTarget TargetBeyond(const HarmonicSearchState& state, const HarmonicSeed& seed, int32_t lowest, int32_t highest,
                        int32_t direction) {
  SeedTarget target;
  target.slot = direction < 0 ? lowest - 1 : highest + 1;
  if (target.slot < 0 || target.slot >= kSeedHarmonics) return target;
  int32_t outer = -1;
  int32_t inner = -1;
  for (int32_t k = 0; k < kSeedHarmonics; ++k) {
    const int32_t slot = direction < 0 ? k : kSeedHarmonics - 1 - k;
    if (seed.peaks[slot] < 0) continue;
    if (outer < 0) {
      outer = slot;
    } else {
      inner = slot;
      break;
    }
  }
  if (outer < 0) return target;
  const float outerFrequency = SlotFrequency(state, seed, outer);
  // One peak alone stands at harmonic number slot + 1.
  const float spacing = inner < 0 ? outerFrequency / static_cast<float>(outer + 1)
                                  : std::fabs(outerFrequency - SlotFrequency(state, seed, inner)) /
                                        static_cast<float>(std::abs(outer - inner));
  const float predicted = outerFrequency + spacing * static_cast<float>(target.slot - outer);
  target.exists = true;
  target.low = predicted - SemitoneTolerance(-1, spacing);
  target.high = predicted + SemitoneTolerance(1, spacing);
  if (direction < 0) {
    target.high = std::min(target.high, outerFrequency - 6.0f);
  } else {
    target.low = std::max(target.low, outerFrequency + 6.0f);
  }
  return target;
}

// The seed's pan: the strength-weighted mean of its peaks' in a stereo
// layout, else 0.
int16_t SeedPan(const HarmonicSearchState& state, const HarmonicSeed& seed) {
  if (!StereoLayout()) return 0;
  double weighted = 0.0;
  double total = 0.0;
  for (const int32_t p : seed.peaks) {
    if (p < 0) continue;
    const SeedingPeak& peak = state.seedingPeaks[p];
    weighted += peak.strength * peak.pan;
    total += peak.strength;
  }
  return total > 0.0 ? RoundPan(weighted / total) : int16_t{0};
}

// Up to 16 peaks of the target's window that may take its harmonic number.
struct SeedChoices {
  int32_t peaks[16];
  int32_t count = 0;
};

void MarkPeak(uint64_t* words, int32_t p) { words[p >> 6] |= uint64_t{1} << (p & 63); }

// reads, where given, gains every peak whose fitness as a choice was read.
SeedChoices CollectChoices(const HarmonicSearchState& state, const SeedTarget& target, int16_t pan,
                           uint64_t* reads) {
  SeedChoices choices;
  for (int32_t i = FirstPeakAtOrAbove(state, target.low); i < state.orderedPeaks && choices.count < 16; ++i) {
    const OrderedPeak& key = state.orderedPeakKeys[i];
    if (key.frequency > target.high) break;
    if (key.frequency < target.low || !PanFits(key.pan, pan)) continue;
    if (reads != nullptr) MarkPeak(reads, key.index);
    const SeedingPeak& peak = state.seedingPeaks[key.index];
    if (peak.strength < 1.0 || peak.useCount[target.slot] > kSeedUseLimit) continue;
    choices.peaks[choices.count++] = key.index;
  }
  return choices;
}

bool SeedingMustStop(const HarmonicSearchState& state) {
  return state.candidateCount >= kMaxHarmonicCandidates || state.completedSeeds >= kMaxCompletedSeeds;
}

// --- Registration -----------------------------------------------------------------

// The peak matches kept per worker (KeptMatchKey).
constexpr int32_t kKeptPeakMatchBits = 12;
constexpr size_t kKeptPeakMatches = size_t{1} << kKeptPeakMatchBits;

// The predicted partials a match may walk, lowest first: up to the
// match's ceiling and no further than the first whose window begins past
// the last peak, as its walk ends the match. Their pitches are logarithms,
// worked out in one batch.
struct WalkedPartials {
  float frequencies[kSetHarmonics];
  float pitches[kSetHarmonics];
  int32_t windowStarts[kSetHarmonics];  // the first position each window may hold
  int32_t count = 0;
};

void PredictWalkedPartials(const HarmonicSearchState& state, float fundamental, float inharmonicity,
                           WalkedPartials& partials) {
  for (int32_t k = 0; k < kSetHarmonics; ++k) {
    const float predicted = PartialFrequency(1, static_cast<float>(k + 1), inharmonicity, fundamental);
    if (predicted > kMatchCeiling) break;
    const float reach = std::max(kMatchReach, predicted / 17.817154f);
    const int32_t windowStart = FirstPeakAtOrAbove(state, predicted - reach);
    if (windowStart >= state.orderedPeaks) break;
    partials.frequencies[k] = predicted;
    partials.windowStarts[k] = windowStart;
    partials.count = k + 1;
  }
  FrequenciesToMidi(partials.frequencies, partials.count, kReferencePitch, partials.pitches);
}

// The peak of the window around partial k that lies closest to it (the
// first on a tie), or -1; start is where the walk begins, and is moved to
// where the next harmonic's walk may begin: past the leading peaks passed
// over here, as every later walk passes them over too. A peak of another
// pan fits no harmonic; one below this partial's window in frequency and
// pitch lies below every higher partial's window (the partials of a series
// and their pitches rise with the harmonic number; where they are not
// numbers, as for a fundamental of 0 or below, no comparison holds and
// nothing is passed over as below).
int32_t ClosestPeak(const HarmonicSearchState& state, const WalkedPartials& partials, int32_t k, int16_t pan,
                    MatchCloseness measure, int32_t& start, float& closeness) {
  const float predicted = partials.frequencies[k];
  const float pitch = partials.pitches[k];
  start = std::max(start, partials.windowStarts[k]);
  int32_t best = -1;
  closeness = -1.0f;
  for (int32_t i = start; i < state.orderedPeaks; ++i) {
    const OrderedPeak& peak = state.orderedPeakKeys[i];
    if (peak.pitch > pitch + 1.0f && peak.frequency > predicted + kMatchReach) break;
    const bool below = peak.pitch < pitch - 1.0f && peak.frequency < predicted - kMatchReach;
    if (below || !PanFits(peak.pan, pan)) {
      if (i == start) start = i + 1;
      continue;
    }
    const float c = measure == MatchCloseness::kPitch ? PitchCloseness(pitch, peak.pitch, 1.2f)
                                                      : PartialCloseness(peak.pitch, pitch, peak.frequency, predicted);
    if (c > closeness) {
      closeness = c;
      best = peak.index;
    }
  }
  return best;
}

// MatchHarmonics's choice of peaks, before their strengths weigh them. The
// pitches are filled for the partials the walks may reach (NamePitches
// fills the rest); the closeness only where a peak matched.
void MatchPeaks(const HarmonicSearchState& state, float fundamental, float inharmonicity, int16_t pan,
                MatchCloseness measure, PeakMatch& match) {
  WalkedPartials partials;
  PredictWalkedPartials(state, fundamental, inharmonicity, partials);
  std::fill_n(match.peaks, kSetHarmonics, -1);
  match.matched = 0;
  int32_t start = 0;
  // Once the walks have passed every peak, no higher harmonic finds one.
  for (int32_t k = 0; k < partials.count && start < state.orderedPeaks; ++k) {
    float closeness = 0.0f;
    const int32_t peak = ClosestPeak(state, partials, k, pan, measure, start, closeness);
    if (peak < 0 || (measure == MatchCloseness::kPartial && closeness <= 0.0f)) continue;
    match.peaks[k] = peak;
    match.closeness[k] = closeness;
    match.matched |= uint64_t{1} << k;
  }
  for (int32_t k = 0; k < partials.count; ++k)
    match.pitches[k] = !(partials.frequencies[k] >= NyquistLimit) ? partials.pitches[k] : 255.0f;
  std::fill(match.pitches + partials.count, match.pitches + kSetHarmonics, 0.0f);
  match.pitched = (uint64_t{1} << partials.count) - 1;
}

// The pitches of the predicted partials of a series at the harmonics of
// `harmonics` (bit k for harmonic k + 1) into pitches[k]; 255 at or above
// the Nyquist limit.
void NamePartials(float fundamental, float inharmonicity, uint64_t harmonics, float* pitches) {
  float frequencies[kSetHarmonics] = {};
  int32_t named[kSetHarmonics];
  int32_t count = 0;
  for (uint64_t bits = harmonics & kAllHarmonics; bits != 0; bits &= bits - 1) {
    const int32_t k = std::countr_zero(bits);
    const float predicted = PartialFrequency(1, static_cast<float>(k + 1), inharmonicity, fundamental);
    if (predicted >= NyquistLimit) {
      pitches[k] = 255.0f;
    } else {
      frequencies[count] = predicted;
      named[count++] = k;
    }
  }
  float logs[kSetHarmonics];
  FrequenciesToMidi(frequencies, count, kReferencePitch, logs);
  for (int32_t i = 0; i < count; ++i) pitches[named[i]] = logs[i];
}

// Fills the pitches MatchPeaks left out.
void NamePitches(PeakMatch& match, float fundamental, float inharmonicity) {
  NamePartials(fundamental, inharmonicity, ~match.pitched, match.pitches);
  match.pitched = ~uint64_t{0};
}

// The match with each peak weighed by its strength as it stands now
// (without the pitches). The total is kept in a local: the returned
// record might share memory with the peaks as far as the compiler knows,
// which would store and reload it at every harmonic.
HarmonicMatch WeighMatch(const FrameSearch& search, const PeakMatch& peaks) {
  HarmonicMatch match;
  std::copy_n(peaks.peaks, kSetHarmonics, match.peaks);
  std::fill_n(match.weighted, kSetHarmonics, 0.0);
  double total = 0.0;
  for (uint64_t bits = peaks.matched; bits != 0; bits &= bits - 1) {
    const int32_t k = std::countr_zero(bits);
    match.weighted[k] = search.peaks[peaks.peaks[k]].strength * peaks.closeness[k];
    total += match.weighted[k];
  }
  match.rawTotal = total;
  match.harmonicCount = static_cast<int32_t>(std::bit_width(peaks.matched));
  return match;
}

// The slot of the kept peak matches a series' match goes to, and whether
// it holds that match now; no slot without the table or before the peaks
// are first sorted.
struct KeptMatchSlot {
  KeptMatchKey* key = nullptr;
  PeakMatch* match = nullptr;
  bool current = false;
  int32_t keyPan = 0;
};
// The pan a kept match is keyed by: kEveryPeakPan where the pan fits the
// lowest and the highest of the sorted peaks' pans, and so every one
// between; a stereo frame's seeds of one series differ mostly in pan
// alone, and with every peak in reach they match the same peaks.
int32_t MatchKeyPan(const HarmonicSearchState& state, int16_t pan) {
  return PanFits(state.lowestPan, pan) && PanFits(state.highestPan, pan) ? kEveryPeakPan : pan;
}

// Whether a match kept from an earlier sort of the frame's search holds
// with the peaks added since: each of them lies out of its pan's reach or
// outside the band of every predicted partial the match walks (which rise
// with the harmonic number for a fundamental above 0).
bool KeptMatchOutlivesAddedPeaks(const HarmonicSearchState& state, const KeptMatchKey& key) {
  if (!state.pitchesRise || state.trackedSort != state.peakSorts || key.generation < state.searchSort ||
      key.generation >= state.peakSorts || !(key.fundamental > 0.0f))
    return false;
  for (int32_t p = state.sortedPeakCounts[key.generation - state.searchSort]; p < state.orderedPeaks; ++p) {
    const HarmonicSearchState::AddedPeak& added = state.addedPeaks[p];
    if (key.pan != kEveryPeakPan && !PanFits(added.pan, static_cast<int16_t>(key.pan))) continue;
    for (int32_t k = 0; k < kSetHarmonics; ++k) {
      const float predicted = PartialFrequency(1, static_cast<float>(k + 1), key.inharmonicity, key.fundamental);
      if (predicted > kMatchCeiling || predicted > added.high) break;
      if (!(predicted < added.low)) return false;
    }
  }
  return true;
}

KeptMatchSlot FindKeptMatch(HarmonicSearchState& state, float fundamental, float inharmonicity, int16_t pan,
                            MatchCloseness measure) {
  if (!state.keptKeys || !state.keptMatches || state.peakSorts == 0) return {};
  const int32_t keyPan = MatchKeyPan(state, pan);
  const uint32_t hash = (std::bit_cast<uint32_t>(fundamental) * 2654435761u ^
                         std::bit_cast<uint32_t>(inharmonicity) * 40503u ^ static_cast<uint32_t>(keyPan)) +
                        static_cast<uint32_t>(measure);
  const size_t slot = (hash * 2654435761u) >> (32 - kKeptPeakMatchBits);
  KeptMatchKey& key = state.keptKeys[slot];
  const bool same = std::bit_cast<uint32_t>(key.fundamental) == std::bit_cast<uint32_t>(fundamental) &&
                    std::bit_cast<uint32_t>(key.inharmonicity) == std::bit_cast<uint32_t>(inharmonicity) &&
                    key.pan == keyPan && key.measure == measure;
  if (same && key.generation != state.peakSorts && KeptMatchOutlivesAddedPeaks(state, key))
    key.generation = state.peakSorts;
  const bool current = same && key.generation == state.peakSorts;
  return {&key, &state.keptMatches[slot], current, keyPan};
}

// The peak match of a series. One fundamental comes back from many seeds
// and in every iteration of a frame, a continued set in every iteration;
// which peak each of its harmonics takes, and how closely, depends only on
// the peaks' frequencies, pitches, pans and order, which stay as they are
// until the peaks are sorted again. So the match is kept (in the table,
// else in scratch), and only the weights are taken afresh from the peaks'
// strengths.
PeakMatch& KeptPeakMatch(HarmonicSearchState& state, float fundamental, float inharmonicity, int16_t pan,
                         MatchCloseness measure, PeakMatch& scratch) {
  const KeptMatchSlot kept = FindKeptMatch(state, fundamental, inharmonicity, pan, measure);
  if (kept.key == nullptr) {
    MatchPeaks(state, fundamental, inharmonicity, pan, measure, scratch);
    return scratch;
  }
  if (!kept.current) {
    MatchPeaks(state, fundamental, inharmonicity, pan, measure, *kept.match);
    *kept.key = {state.peakSorts, fundamental, inharmonicity, kept.keyPan, measure};
  }
  return *kept.match;
}

// Fills the pitches of the registered candidate in the slot that its match
// left out (HarmonicSearchState::unnamedPitches): from its match where that
// is still kept, named there first, so that the series' next registration
// in the frame finds them.
void NameRegisteredPitches(HarmonicSearchState& state, int32_t slot) {
  uint64_t& unnamed = state.unnamedPitches[slot];
  if (unnamed == 0) return;
  const HarmonicCandidate& candidate = state.candidates[static_cast<size_t>(slot)];
  const KeptMatchSlot kept =
      FindKeptMatch(state, candidate.fundamental, candidate.inharmonicity, candidate.pan, MatchCloseness::kPitch);
  float named[kSetHarmonics];
  const float* pitches = named;
  if (kept.current) {
    NamePitches(*kept.match, candidate.fundamental, candidate.inharmonicity);
    pitches = kept.match->pitches;
  } else {
    NamePartials(candidate.fundamental, candidate.inharmonicity, unnamed, named);
  }
  float* registered = state.registeredPitches[static_cast<size_t>(slot)];
  for (; unnamed != 0; unnamed &= unnamed - 1) {
    const int32_t k = std::countr_zero(unnamed);
    registered[k] = pitches[k];
  }
}

// The registered candidate the alternative duplicates (every harmonic of
// it with a peak has the same peak), searched from the last; -1 none. Its
// peak mask must lie within the match's; exact when the two are equal.
int32_t FindDuplicate(const HarmonicSearchState& state, const PeakMatch& match, bool& exact) {
  for (int32_t r = state.candidateCount - 1; r >= 0; --r) {
    const uint64_t mask = state.registeredPeakMasks[r];
    if ((mask & ~match.matched) != 0) continue;
    const int16_t* peaks = state.registeredPeaks[r];
    bool same = true;
    for (uint64_t bits = mask; bits != 0 && same; bits &= bits - 1) {
      const int32_t k = std::countr_zero(bits);
      same = peaks[k] == match.peaks[k];
    }
    if (!same) continue;
    exact = mask == match.matched;
    return r;
  }
  return -1;
}

// Writes the fields of the candidate outside its harmonics.
void WriteCandidateSeries(HarmonicCandidate& candidate, const HarmonicMatch& match, const double* fitted,
                          double fittedTotal, float fundamental, float inharmonicity, int16_t pan) {
  candidate.fundamental = fundamental;
  candidate.inharmonicity = inharmonicity;
  candidate.score = static_cast<float>(fittedTotal);
  std::copy_n(fitted, kSetHarmonics, candidate.registeredLevels);
  candidate.age = kCandidateNotTraced;
  candidate.tightAge = 0;
  candidate.pan = pan;
  candidate.harmonicCount = static_cast<uint8_t>(match.harmonicCount);
}

// Writes every field of the registered candidate's harmonics (those the
// scoring fills later as 0) from the slot's rows, once: a registration
// that cleared the record first would write it twice. Each harmonic goes
// out in three 16-byte stores rather than a store per field. The seed
// peaks go in after the harmonics, over the few that have them, rather
// than as a choice at every harmonic.
void WriteCandidateHarmonics(HarmonicSearchState& state, int32_t slot) {
  static_assert(sizeof(CandidateHarmonic) == 48 && offsetof(CandidateHarmonic, smoothedLevel) == 8 &&
                offsetof(CandidateHarmonic, alternativeLevel) == 16 && offsetof(CandidateHarmonic, secondLevel) == 24 &&
                offsetof(CandidateHarmonic, peak) == 32 && offsetof(CandidateHarmonic, seedPeak) == 36 &&
                offsetof(CandidateHarmonic, pitch) == 40 && offsetof(CandidateHarmonic, measurementValue) == 44);
  const auto row = static_cast<size_t>(slot);
  HarmonicCandidate& candidate = state.candidates[row];
  const double* fitted = candidate.registeredLevels;
  const double* weighted = state.registeredWeights[row];
  const int16_t* peaks = state.registeredPeaks[slot];
  const float* pitches = state.registeredPitches[row];
  const __m128i noSeedPeak = _mm_set1_epi32(-1);
  for (int32_t k = 0; k < kSetHarmonics; ++k) {
    auto* harmonic = reinterpret_cast<double*>(&candidate.harmonics[k]);
    // level, smoothedLevel 0; alternativeLevel 0, secondLevel
    _mm_storeu_pd(harmonic, _mm_load_sd(fitted + k));
    _mm_storeu_pd(harmonic + 2, _mm_loadh_pd(_mm_setzero_pd(), weighted + k));
    // peak, seedPeak -1, pitch, measurementValue 0
    const __m128i peak = _mm_unpacklo_epi32(_mm_cvtsi32_si128(peaks[k]), noSeedPeak);
    const __m128i pitch = _mm_cvtsi32_si128(std::bit_cast<int32_t>(pitches[k]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(harmonic + 4), _mm_unpacklo_epi64(peak, pitch));
  }
  for (int32_t k = 0; k < kSeedHarmonics; ++k) candidate.harmonics[k].seedPeak = state.registeredSeeds[k][slot];
  std::fill_n(candidate.historyLevels, kSetHarmonics, 0.0);
}

// Names the registered candidate's pitches and writes its harmonics.
void CompleteRegistration(HarmonicSearchState& state, int32_t slot) {
  NameRegisteredPitches(state, slot);
  WriteCandidateHarmonics(state, slot);
}

// Whether an alternative's total replaces its duplicate's score: it must
// lie above an exact duplicate's, at least level with a partial one's.
bool Beats(double total, double score, bool exact) { return exact ? total > score : total >= score; }

// Whether a seeding pass registered the duplicate (an exact one) with this
// very fundamental and inharmonicity: its peaks then lie at the same
// closeness, and with the strengths of the pass its level fit is the one
// this alternative's would give.
bool RegisteredSameSeries(const HarmonicSearchState& state, int32_t duplicate, bool exact, float fundamental,
                          float inharmonicity) {
  if (!state.registrationDeferred || !exact) return false;
  const HarmonicCandidate& candidate = state.candidates[static_cast<size_t>(duplicate)];
  return std::bit_cast<uint32_t>(candidate.fundamental) == std::bit_cast<uint32_t>(fundamental) &&
         std::bit_cast<uint32_t>(candidate.inharmonicity) == std::bit_cast<uint32_t>(inharmonicity);
}

// The level fit of an alternative: the duplicate's own where it fitted the
// same series in this pass, else fitted afresh.
double AlternativeFit(const HarmonicSearchState& state, const HarmonicMatch& match, int32_t duplicate, bool exact,
                      float fundamental, float inharmonicity, double* fitted) {
  if (duplicate >= 0 && RegisteredSameSeries(state, duplicate, exact, fundamental, inharmonicity)) {
    std::copy_n(state.candidates[static_cast<size_t>(duplicate)].registeredLevels, kSetHarmonics, fitted);
    return state.registeredTotals[duplicate];
  }
  // The weights are 0 past the match's harmonics.
  return FitHarmonicLevels({.levels = match.weighted, .count = match.harmonicCount, .fundamental = fundamental},
                           fitted);
}

// Enters one alternative fundamental of a seed into the candidate table.
// The level fit is left out where the raw total already loses to the
// duplicate or the table is full: it changes nothing there.
void RegisterAlternative(HarmonicSearchState& state, const FrameSearch& search, const HarmonicSeed& seed,
                         float fundamental, float inharmonicity, int16_t pan) {
  PeakMatch scratch;
  PeakMatch& peaks = KeptPeakMatch(state, fundamental, inharmonicity, pan, MatchCloseness::kPitch, scratch);
  const HarmonicMatch match = WeighMatch(search, peaks);
  bool exact = false;
  const int32_t duplicate = FindDuplicate(state, peaks, exact);
  if (duplicate < 0 && state.candidateCount >= kMaxHarmonicCandidates) return;
  const double score = duplicate >= 0 ? state.candidates[static_cast<size_t>(duplicate)].score : 0.0;
  if (duplicate >= 0 && !Beats(match.rawTotal, score, exact)) return;
  double fitted[kSetHarmonics];
  const double fittedTotal = AlternativeFit(state, match, duplicate, exact, fundamental, inharmonicity, fitted);
  if (duplicate >= 0 && !Beats(fittedTotal, score, exact)) return;
  const int32_t slot = duplicate >= 0 ? duplicate : state.candidateCount++;
  const auto row = static_cast<size_t>(slot);
  state.registeredPeakMasks[slot] = peaks.matched;
  state.registeredTotals[slot] = fittedTotal;
  for (int32_t k = 0; k < kSeedHarmonics; ++k) {
    state.registeredSeeds[k][slot] = static_cast<int16_t>(seed.peaks[k]);
    state.registeredMatches[k][slot] = static_cast<int16_t>(match.peaks[k]);
  }
  for (int32_t k = 0; k < kSetHarmonics; ++k) state.registeredPeaks[slot][k] = static_cast<int16_t>(match.peaks[k]);
  std::copy_n(match.weighted, kSetHarmonics, state.registeredWeights[row]);
  std::copy_n(peaks.pitches, kSetHarmonics, state.registeredPitches[row]);
  state.unnamedPitches[slot] = ~peaks.pitched & kAllHarmonics;
  WriteCandidateSeries(state.candidates[row], match, fitted, fittedTotal, fundamental, inharmonicity, pan);
  if (!state.registrationDeferred) CompleteRegistration(state, slot);
}

// The fundamentals of a completed seed, fitted to its peaks' frequencies,
// strengths and floors.
SeedFundamentals FitSeedFundamentals(AnalysisContext& context, const FrameSearch& search, const HarmonicSeed& seed) {
  HarmonicSearchState& state = context.search;
  // The fits below read the seed's harmonics alone.
  static_assert(kFitHarmonics == kSeedHarmonics);
  float frequencies[kFitHarmonics] = {};
  double levels[kFitHarmonics] = {};
  double floors[kFitHarmonics] = {};
  for (int32_t k = 0; k < kSeedHarmonics; ++k) {
    if (seed.peaks[k] < 0) continue;
    SeedingPeak& peak = state.seedingPeaks[seed.peaks[k]];
    frequencies[k] = peak.frequency;
    levels[k] = peak.strength;
    if (!peak.floorKnown) {
      peak.floor = 0.1 * SpectralLevelAt(context, search.frame, PanSide(peak.pan), 0, peak.frequency);
      peak.floorKnown = true;
    }
    floors[k] = peak.floor;
  }
  SeedFundamentals fit{};
  float estimate = EstimateFundamentalFromHarmonics(frequencies, levels, floors).frequency;
  if (!WithinAnalysisLimits(estimate)) return fit;
  // The second estimate weighs harmonics 1 and 2 as the fit of the two
  // allows them, so that a loud harmonic 2 over a weak harmonic 1 cannot
  // pull it; the others keep their measured levels.
  double lowFit[2];
  FitTwoHarmonicLevels(levels, lowFit);
  double balanced[kFitHarmonics];
  std::copy_n(levels, kFitHarmonics, balanced);
  balanced[0] = lowFit[0];
  balanced[1] = lowFit[1];
  estimate = EstimateFundamentalFromHarmonics(frequencies, balanced, floors).frequency;
  if (!WithinAnalysisLimits(estimate)) return fit;
  double fitted[kSetHarmonics];
  FitHarmonicLevelsWithoutSum({.levels = levels, .count = kSeedHarmonics, .fundamental = estimate}, fitted);

  const auto add = [&fit](float fundamental, float inharmonicity) {
    if (!WithinAnalysisLimits(fundamental)) return;
    fit.fundamentals[fit.count] = fundamental;
    fit.inharmonicities[fit.count] = inharmonicity;
    ++fit.count;
  };
  float unhinted = 0.0f;
  const float unhintedInharmonicity = ChooseFundamental(unhinted, frequencies, fitted, floors, true);
  if (seed.peaks[0] >= 0) {
    float hinted = frequencies[0];
    const float hintedInharmonicity = ChooseFundamental(hinted, frequencies, fitted, floors, true);
    if (hinted != unhinted || hintedInharmonicity != unhintedInharmonicity) add(hinted, hintedInharmonicity);
  }
  add(unhinted, unhintedInharmonicity);
  return fit;
}

// The seed fits kept per worker (KeptSeedFit).
constexpr int32_t kKeptSeedFitBits = 10;
constexpr size_t kKeptSeedFits = size_t{1} << kKeptSeedFitBits;

// FitSeedFundamentals, kept for the frame's search: a seed completed again
// from peaks of the same strengths fits the same fundamentals.
SeedFundamentals KeptFundamentals(AnalysisContext& context, const FrameSearch& search, const HarmonicSeed& seed) {
  HarmonicSearchState& state = context.search;
  if (!state.keptSeedFits || !state.searching) return FitSeedFundamentals(context, search, seed);
  int16_t peaks[kSeedHarmonics];
  double strengths[kSeedHarmonics];
  uint64_t hash = 0;
  for (int32_t k = 0; k < kSeedHarmonics; ++k) {
    const int32_t p = seed.peaks[k];
    peaks[k] = static_cast<int16_t>(p);
    strengths[k] = p >= 0 ? state.seedingPeaks[p].strength : 0.0;
    hash = (hash ^ static_cast<uint16_t>(p)) * 0x100000001b3u;
    hash ^= std::bit_cast<uint64_t>(strengths[k]) * 0x9e3779b97f4a7c15u;
  }
  KeptSeedFit& kept = state.keptSeedFits[(hash * 0x9e3779b97f4a7c15u) >> (64 - kKeptSeedFitBits)];
  const bool current = kept.stamp == state.searches &&
                       std::memcmp(kept.peaks, peaks, sizeof peaks) == 0 &&
                       std::memcmp(kept.strengths, strengths, sizeof strengths) == 0;
  if (!current) {
    kept.fit = FitSeedFundamentals(context, search, seed);
    kept.stamp = state.searches;
    std::copy_n(peaks, kSeedHarmonics, kept.peaks);
    std::copy_n(strengths, kSeedHarmonics, kept.strengths);
  }
  return kept.fit;
}

// --- Kept pair completions ----------------------------------------------------------

// Pair keys hold a peak index in 9 bits.
static_assert(kMaxFramePeaks <= 512 && kMaxFramePeaks % 64 == 0);
constexpr int32_t kKeptSeedTreeBits = 10;
constexpr size_t kKeptSeedTrees = size_t{1} << kKeptSeedTreeBits;
constexpr size_t kLiveTreeRoom = 2 * kKeptSeedTrees;
constexpr size_t kSeedLogSize = size_t{1} << 16;

// The harmonic numbers (bit n - 1) a peak may take as a seed's choice.
uint32_t ChoiceFitness(double strength, const uint8_t* useCount) {
  if (strength < 1.0) return 0;
  uint32_t fitness = 0;
  for (int32_t k = 0; k < kSeedHarmonics; ++k) {
    if (useCount[k] <= kSeedUseLimit) fitness |= uint32_t{1} << k;
  }
  return fitness;
}

// Whether a seeding pass about to copy the peaks sees a change that the
// reads of a completion do not show: a peak that moved or changed pan, or
// one added since the last pass that may take a harmonic number (the
// peaks added for a chosen candidate never seed).
bool PeaksChangedBeyondReads(const HarmonicSearchState& state, const FrameSearch& search) {
  if (search.peakCount < state.seedingPeakCount) return true;
  for (int32_t p = 0; p < search.peakCount; ++p) {
    const SpectralPeak& peak = search.peaks[p];
    if (p >= state.seedingPeakCount) {
      if (ChoiceFitness(peak.strength, state.useCounts[static_cast<size_t>(p)]) != 0) return true;
      continue;
    }
    const SeedingPeak& copy = state.seedingPeaks[p];
    if (std::bit_cast<uint32_t>(copy.frequency) != std::bit_cast<uint32_t>(peak.frequency) || copy.pan != peak.pan)
      return true;
  }
  return false;
}

// Drops the kept completions that read a peak whose fitness as a choice,
// or whose strength where it weighed the pans, changed since the last
// seeding pass of the search copied the peaks.
void DropChangedTrees(HarmonicSearchState& state, const FrameSearch& search) {
  if (state.liveTreeCount == 0) return;
  const bool everything = PeaksChangedBeyondReads(state, search);
  uint64_t choiceChanges[kPeakWords] = {};
  uint64_t strengthChanges[kPeakWords] = {};
  for (int32_t p = 0; p < state.seedingPeakCount && !everything; ++p) {
    const SpectralPeak& peak = search.peaks[p];
    const SeedingPeak& copy = state.seedingPeaks[p];
    if (std::bit_cast<uint64_t>(copy.strength) != std::bit_cast<uint64_t>(peak.strength)) MarkPeak(strengthChanges, p);
    if (ChoiceFitness(copy.strength, copy.useCount) != ChoiceFitness(peak.strength, state.useCounts[static_cast<size_t>(p)]))
      MarkPeak(choiceChanges, p);
  }
  int32_t live = 0;
  for (int32_t i = 0; i < state.liveTreeCount; ++i) {
    KeptSeedTree& tree = state.keptSeedTrees[state.liveTrees[i]];
    if (tree.stamp != state.searches) continue;
    bool stale = everything;
    for (int32_t w = 0; w < kPeakWords; ++w) {
      stale |= ((tree.choiceReads[w] & choiceChanges[w]) | (tree.strengthReads[w] & strengthChanges[w])) != 0;
    }
    if (stale) {
      tree.stamp = 0;
    } else {
      state.liveTrees[live++] = state.liveTrees[i];
    }
  }
  state.liveTreeCount = live;
}

// Adds a completed seed to the completion being recorded.
void LogSeed(HarmonicSearchState& state, const HarmonicSeed& seed) {
  if (static_cast<size_t>(state.seedLogLength) >= kSeedLogSize) {
    state.recordOverrun = true;
    return;
  }
  LoggedSeed& logged = state.seedLog[static_cast<size_t>(state.seedLogLength++)];
  for (int32_t k = 0; k < kSeedHarmonics; ++k) logged.peaks[k] = static_cast<int16_t>(seed.peaks[k]);
  ++state.recordedTree->seedCount;
}

// Registers a kept completion's seeds as ExtendHarmonicSeed would: each
// with its pan from the strengths as they stand, and none once the caps
// stop the seeding.
void RegisterLoggedSeeds(AnalysisContext& context, FrameSearch& search, const KeptSeedTree& tree) {
  HarmonicSearchState& state = context.search;
  for (int32_t i = 0; i < tree.seedCount; ++i) {
    if (SeedingMustStop(state)) return;
    const LoggedSeed& logged = state.seedLog[static_cast<size_t>(tree.firstSeed + i)];
    HarmonicSeed seed;
    std::copy_n(logged.peaks, kSeedHarmonics, seed.peaks);
    ++state.completedSeeds;
    RegisterHarmonicCandidate(context, search, seed, SeedPan(state, seed));
  }
}

// Completes the pair seed afresh into the slot's record. A completion the
// caps cut short is not kept: completed again it may go further.
void RecordSeedTree(AnalysisContext& context, FrameSearch& search, const HarmonicSeed& seed, int32_t lowest,
                    int32_t highest, uint32_t key, size_t slot) {
  HarmonicSearchState& state = context.search;
  KeptSeedTree& tree = state.keptSeedTrees[slot];
  const bool listed = tree.stamp == state.searches;
  tree = {.stamp = 0,
          .key = key,
          .firstSeed = state.seedLogLength,
          .seedCount = 0,
          .lowestPan = state.lowestPan,
          .highestPan = state.highestPan,
          .choiceReads = {},
          .strengthReads = {}};
  state.recordedTree = &tree;
  state.recordOverrun = false;
  ExtendHarmonicSeed(context, search, seed, lowest, highest);
  state.recordedTree = nullptr;
  const bool keep = !state.recordOverrun && !SeedingMustStop(state) && (listed || static_cast<size_t>(state.liveTreeCount) < kLiveTreeRoom);
  if (!keep) {
    state.seedLogLength = tree.firstSeed;
    return;
  }
  if (!listed) state.liveTrees[static_cast<size_t>(state.liveTreeCount++)] = static_cast<uint16_t>(slot);
  tree.stamp = state.searches;
}

// Completes the pair seed (two slots filled, lowest and highest) as
// ExtendHarmonicSeed does. Most pairs of a frame's later iterations read
// no peak that the sets accepted since changed: their kept completion
// gives the same seeds in the same order.
void CompleteSeedPair(AnalysisContext& context, FrameSearch& search, const HarmonicSeed& seed, int32_t lowest,
                      int32_t highest) {
  HarmonicSearchState& state = context.search;
  if (!state.searching || !state.keptSeedTrees || !state.seedLog || !state.liveTrees) {
    ExtendHarmonicSeed(context, search, seed, lowest, highest);
    return;
  }
  const uint32_t key = static_cast<uint32_t>(seed.peaks[lowest]) | static_cast<uint32_t>(seed.peaks[highest]) << 9 |
                       static_cast<uint32_t>(lowest) << 18 | static_cast<uint32_t>(highest) << 21;
  const size_t slot = (key * 2654435761u) >> (32 - kKeptSeedTreeBits);
  const KeptSeedTree& tree = state.keptSeedTrees[slot];
  if (tree.stamp == state.searches && tree.key == key && tree.lowestPan == state.lowestPan &&
      tree.highestPan == state.highestPan) {
    RegisterLoggedSeeds(context, search, tree);
    return;
  }
  RecordSeedTree(context, search, seed, lowest, highest, key, slot);
}

// --- The iteration ----------------------------------------------------------------

// Whether a candidate of the table was already seeded (or, with the option
// 8, matched) with lo as harmonic n and hi as harmonic m: eight candidates
// at a time, the last eight cut to the table.
bool SeedTried(const HarmonicSearchState& state, int32_t lo, int32_t n, int32_t hi, int32_t m) {
  static_assert(kMaxHarmonicCandidates % 8 == 0);
  const bool matchedToo = MaxNotesRipOption == 8;
  const __m128i low = _mm_set1_epi16(static_cast<int16_t>(lo));
  const __m128i high = _mm_set1_epi16(static_cast<int16_t>(hi));
  const auto pairs = [&](const int16_t (*columns)[kMaxHarmonicCandidates], int32_t i) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns[n - 1] + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns[m - 1] + i));
    return _mm_and_si128(_mm_cmpeq_epi16(a, low), _mm_cmpeq_epi16(b, high));
  };
  for (int32_t i = 0; i < state.candidateCount; i += 8) {
    __m128i found = pairs(state.registeredSeeds, i);
    if (matchedToo) found = _mm_or_si128(found, pairs(state.registeredMatches, i));
    const int32_t left = state.candidateCount - i;
    const uint32_t inTable = left >= 8 ? 0xFFFFu : (1u << (2 * left)) - 1;
    if ((static_cast<uint32_t>(_mm_movemask_epi8(found)) & inTable) != 0) return true;
  }
  return false;
}

// One trial fundamental g of the pair lo, hi (the same peak for a lone
// peak): seeds and completes it when its harmonic numbers fit.
void SeedPairTrial(AnalysisContext& context, FrameSearch& search, int32_t lo, int32_t hi, float g, bool second,
                   int32_t e) {
  if (!WithinAnalysisLimits(g)) return;
  const SeedingPeak& low = context.search.seedingPeaks[lo];
  const SeedingPeak& high = context.search.seedingPeaks[hi];
  const auto harmonicNumber = [g](float f) { return std::max(0, static_cast<int32_t>(std::trunc(f / g + 0.5001f))); };
  const int32_t n = harmonicNumber(low.frequency);
  if ((second && n != 2) || n < 1 || n > kSeedHarmonics) return;
  if (low.useCount[n - 1] > kSeedUseLimit) return;
  const bool highPeak = low.frequency > kHighSeedFrequency;
  if (highPeak && n > (second ? 2 : 1)) return;
  if (e == 2 && n % 2 == 0) return;
  const float miss = low.frequency - static_cast<float>(n) * g;
  if (std::fabs(miss) > SemitoneTolerance(miss < 0.0f ? -1 : 1, g)) return;
  const int32_t m = harmonicNumber(high.frequency);
  if ((second && m != n + 2) || m < 1 || m > kSeedHarmonics) return;
  if (high.useCount[m - 1] > kSeedUseLimit || (highPeak && m > (second ? 4 : 3))) return;
  if (SeedTried(context.search, lo, n, hi, m)) return;
  HarmonicSeed seed;
  seed.peaks[n - 1] = lo;
  seed.peaks[m - 1] = hi;
  CompleteSeedPair(context, search, seed, n - 1, m - 1);
}

void CopySeedingPeaks(HarmonicSearchState& state, const FrameSearch& search) {
  for (int32_t p = 0; p < search.peakCount; ++p) {
    const SpectralPeak& peak = search.peaks[p];
    SeedingPeak& copy = state.seedingPeaks[p];
    copy.strength = peak.strength;
    copy.frequency = peak.frequency;
    copy.pan = peak.pan;
    std::copy_n(state.useCounts[static_cast<size_t>(p)], kSeedHarmonics, copy.useCount);
    copy.floorKnown = false;
  }
}

// Seeds candidates from every pair of peaks with strength left (a peak
// with itself included) and completes them.
void SeedPeakPairs(AnalysisContext& context, FrameSearch& search) {
  HarmonicSearchState& state = context.search;
  const SeedingPeak* peaks = state.seedingPeaks;
  for (int32_t p = 0; p < search.peakCount; ++p) {
    if (peaks[p].strength < 1.0) continue;
    for (int32_t q = p; q < search.peakCount; ++q) {
      if (peaks[q].strength < 1.0) continue;
      const SeedingPeak& a = peaks[p];
      const SeedingPeak& b = peaks[q];
      float d = std::fabs(b.frequency - a.frequency);
      if (q != p && (d < kSmallestPairDistance || UpperLimitFromUser || !PanFits(a.pan, b.pan))) continue;
      const int32_t lo = b.frequency < a.frequency ? q : p;
      const int32_t hi = lo == p ? q : p;
      if (q == p) d = a.frequency;
      const int32_t e = std::max(0, static_cast<int32_t>(std::trunc(d / peaks[lo].frequency + 0.5001f)));
      if (e > 2) continue;
      const float g = e == 2 ? d / 2.0f : d;
      SeedPairTrial(context, search, lo, hi, g, false, e);
      if (q != p && e != 2) SeedPairTrial(context, search, lo, hi, g / 2.0f, true, e);
      if (state.completedSeeds >= kMaxCompletedSeeds) {
        ++state.seedCapStops;
        return;
      }
    }
  }
}

// The seeding pass. Nearly half the candidates it registers give way to a
// stronger duplicate before it ends, so the pitches their matches left out
// (a logarithm each) are named, and the harmonics written, only for those
// that remain.
void SeedFromPeakPairs(AnalysisContext& context, FrameSearch& search) {
  HarmonicSearchState& state = context.search;
  state.completedSeeds = 0;
  if (state.seedingSearch == state.searches) DropChangedTrees(state, search);
  CopySeedingPeaks(state, search);
  state.seedingSearch = state.searches;
  state.seedingPeakCount = search.peakCount;
  state.registrationDeferred = true;
  SeedPeakPairs(context, search);
  state.registrationDeferred = false;
  for (int32_t slot = 0; slot < state.candidateCount; ++slot) CompleteRegistration(state, slot);
}

// The band of predicted partials whose walk a peak may enter, with its
// pan: a partial below the band lies beyond the peak by more than the
// match's reach in frequency and by more than a semitone in pitch, one
// above it the other way round (with room for rounding); a peak whose
// frequency or pitch is not a number may enter every walk.
HarmonicSearchState::AddedPeak AddedPeakReach(const SpectralPeak& peak) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  if (!std::isfinite(peak.frequency) || !std::isfinite(peak.pitch)) return {-kInf, kInf, peak.pan};
  constexpr float kReachWithRoom = kMatchReach + 0.1f;
  return {std::min(peak.frequency - kReachWithRoom, MidiToFrequency(peak.pitch - 1.0f, kReferencePitch) * 0.999f),
          std::max(peak.frequency + kReachWithRoom, MidiToFrequency(peak.pitch + 1.0f, kReferencePitch) * 1.001f),
          peak.pan};
}

// Sorts the peaks again after peaks from `before` on were added, keeping
// what lets the matches of the search's earlier sorts outlive them.
void SortAddedPeaks(HarmonicSearchState& state, const FrameSearch& search, int32_t before) {
  const bool tracked = state.trackedSort == state.peakSorts;
  SortPeaksByFrequency(state, search.peaks, search.peakCount);
  const uint64_t since = state.peakSorts - state.searchSort;
  if (!tracked || since >= HarmonicSearchState::kTrackedSorts) return;
  for (int32_t p = before; p < search.peakCount; ++p) state.addedPeaks[p] = AddedPeakReach(search.peaks[p]);
  state.sortedPeakCounts[since] = search.peakCount;
  state.trackedSort = state.peakSorts;
  state.pitchesRise = true;
  for (int32_t i = 1; i < state.orderedPeaks && state.pitchesRise; ++i)
    state.pitchesRise = state.orderedPeakKeys[i - 1].pitch <= state.orderedPeakKeys[i].pitch;
}

// Gives the chosen candidate's harmonics that were measured only in the
// spectrum a peak of their own, which never seeds.
void AppendSyntheticPeaks(AnalysisContext& context, FrameSearch& search, HarmonicCandidate& candidate) {
  const int32_t before = search.peakCount;
  for (int32_t k = 0; k < kSetHarmonics && search.peakCount < kMaxFramePeaks; ++k) {
    CandidateHarmonic& harmonic = candidate.harmonics[k];
    if (harmonic.secondLevel == 0.0 || harmonic.peak >= 0) continue;
    SpectralPeak& peak = search.peaks[search.peakCount];
    std::memset(static_cast<void*>(&peak), 0, sizeof peak);
    peak.frequency = PartialFrequency(1, static_cast<float>(k + 1), candidate.inharmonicity, candidate.fundamental);
    peak.pitch = harmonic.pitch;
    peak.strength = harmonic.secondLevel;
    peak.pan = candidate.pan;
    peak.measurements[0] = {harmonic.measurementValue, peak.frequency, peak.pitch,
                            static_cast<float>(harmonic.secondLevel)};
    const auto p = static_cast<size_t>(search.peakCount);
    std::fill_n(context.search.remainingStrengths[p], kSetHarmonics, peak.strength);
    std::fill_n(context.search.useCounts[p], kSetHarmonics, uint8_t{255});
    harmonic.peak = search.peakCount++;
  }
  if (search.peakCount != before) SortAddedPeaks(context.search, search, before);
}

// Takes the level of harmonic k from its peak and, in proportion to how
// close they lie to the partial, from the peaks beside it.
// strengthBefore holds each peak's strength before the chosen candidate's
// energy is taken: a peak loses the most that one harmonic takes of it
// (one candidate may take a peak as two neighbouring harmonic numbers), on
// top of what earlier sets took, so that sets taking the peak as different
// harmonic numbers cannot take the same energy twice.
void RemoveHarmonicEnergy(HarmonicSearchState& state, FrameSearch& search, const HarmonicCandidate& candidate,
                          int32_t k, const double* strengthBefore) {
  const CandidateHarmonic& harmonic = candidate.harmonics[k];
  if (harmonic.peak >= search.peakCount) return;
  const float partial = PartialFrequency(1, static_cast<float>(k + 1), candidate.inharmonicity, candidate.fundamental);
  const SpectralPeak& own = search.peaks[harmonic.peak];
  const float c = PartialCloseness(own.pitch, harmonic.pitch, own.frequency, partial);
  if (c == 0.0f) return;
  int32_t position = FirstPeakAtOrAbove(state, own.frequency);
  while (position < state.orderedPeaks && state.peakOrder[position] != harmonic.peak) ++position;
  if (position == state.orderedPeaks) return;
  // Returns false where the walk in this direction ends.
  const auto take = [&](int32_t i) {
    const size_t p = state.peakOrder[i];
    SpectralPeak& peak = search.peaks[p];
    const float w = state.peakOrder[i] == harmonic.peak
                        ? 1.0f
                        : std::min(1.0f, PartialCloseness(peak.pitch, harmonic.pitch, peak.frequency, partial) / c);
    if (w == 0.0f) return false;
    const double taken = w * harmonic.level;
    double& remaining = state.remainingStrengths[p][k];
    remaining = std::max(0.0, remaining - taken);
    const double left = std::max(0.0, strengthBefore[p] - taken);
    peak.strength = std::min({peak.strength, remaining, left});
    uint8_t& uses = state.useCounts[p][k];
    uses = RaisedUseCount(uses);
    return true;
  };
  for (int32_t i = position - 1; i >= 0 && take(i); --i) {
  }
  for (int32_t i = position; i < state.orderedPeaks && take(i); ++i) {
  }
}

}  // namespace

bool NewHarmonicSearchState(HarmonicSearchState& state) {
  state.candidates = ZeroedPages<HarmonicCandidate>(kMaxHarmonicCandidates);
  state.keptKeys = ZeroedPages<KeptMatchKey>(kKeptPeakMatches);
  state.keptMatches = ZeroedPages<PeakMatch>(kKeptPeakMatches, PageUse::Whole);
  state.keptSeedFits = ZeroedPages<KeptSeedFit>(kKeptSeedFits);
  state.keptSeedTrees = ZeroedPages<KeptSeedTree>(kKeptSeedTrees);
  state.seedLog = ZeroedPages<LoggedSeed>(kSeedLogSize);
  state.liveTrees = ZeroedPages<uint16_t>(kLiveTreeRoom);
  state.remainingStrengths = ZeroedPages<double[kSetHarmonics]>(kMaxFramePeaks);
  state.useCounts = ZeroedPages<uint8_t[kSetHarmonics]>(kMaxFramePeaks);
  state.registeredWeights = ZeroedPages<double[kSetHarmonics]>(kMaxHarmonicCandidates);
  state.registeredPitches = ZeroedPages<float[kSetHarmonics]>(kMaxHarmonicCandidates);
  return state.candidates && state.keptKeys && state.keptMatches && state.keptSeedFits && state.keptSeedTrees &&
         state.seedLog && state.liveTrees && state.remainingStrengths && state.useCounts && state.registeredWeights &&
         state.registeredPitches;
}

SetChoiceSteps& setChoiceSteps() {
  static SetChoiceSteps steps;
  return steps;
}

namespace {

// The search of FindFrameHarmonicSets.
void SearchFrame(AnalysisContext& context, FrameSearch& search) {
  HarmonicSearchState& state = context.search;
  search.peakCount = std::clamp(search.peakCount, 0, kMaxFramePeaks);
  ResetPeakSearchState(state, search);
  state.rejectedCount = 0;
  SortPeaksByFrequency(state, search.peaks, search.peakCount);
  state.searchSort = state.peakSorts;
  state.trackedSort = state.peakSorts;
  state.sortedPeakCounts[0] = search.peakCount;
  search.setCount = 0;
  search.registeredLevels = state.setRegisteredLevels;
  const int32_t option = MaxNotesRipOption;
  for (int32_t iteration = 0; iteration < 2 * (option - search.setCount); ++iteration) {
    state.candidateCount = 0;
    SeedFromPeakPairs(context, search);
    const SetChoiceSteps& steps = setChoiceSteps();
    steps.ScoreCandidates(context, search);
    const CandidateChoice choice = steps.ChooseCandidate(context, search);
    if (choice.candidate < 0 || choice.candidate >= state.candidateCount) return;
    HarmonicCandidate& chosen = state.candidates[static_cast<size_t>(choice.candidate)];
    if (choice.mode == kChoiceMerged) RejectFundamental(state, PitchOf(chosen.fundamental), chosen.fundamental);
    if (steps.AcceptCandidate(context, search, choice)) return;
    AppendSyntheticPeaks(context, search, chosen);
    double strengthBefore[kMaxFramePeaks];
    for (int32_t p = 0; p < search.peakCount; ++p) strengthBefore[p] = search.peaks[p].strength;
    for (int32_t k = 0; k < kSetHarmonics; ++k) {
      if (chosen.harmonics[k].peak >= 0) RemoveHarmonicEnergy(state, search, chosen, k, strengthBefore);
    }
  }
}

}  // namespace

void FindFrameHarmonicSets(AnalysisContext& context, FrameSearch& search) {
  HarmonicSearchState& state = context.search;
  ++state.searches;
  state.seedLogLength = 0;
  state.liveTreeCount = 0;
  state.searching = true;
  SearchFrame(context, search);
  state.searching = false;
}

void RecordFrameHarmonicSets(AnalysisContext& context, FrameSearch& search) {
  FindFrameHarmonicSets(context, search);
  FrameHistoryRecord* history = search.history;
  if (history == nullptr || search.historyCount <= 0) return;
  // Only the entries in use move: the rest of a record is never read.
  for (int32_t i = search.historyCount - 1; i > 0; --i) {
    FrameHistoryRecord& to = history[i];
    const FrameHistoryRecord& from = history[i - 1];
    to.entryCount = from.entryCount;
    std::copy_n(from.entries, std::clamp<int32_t>(from.entryCount, 0, kMaxFrameSets), to.entries);
  }
  FrameHistoryRecord& newest = history[0];
  newest.entryCount = 0;
  for (int32_t s = 0; s < search.setCount; ++s) {
    const FrameHarmonicSet& set = search.sets[s];
    if (set.mode != 1 || set.acceptanceMark < kChoiceNewSet) continue;
    HistoryEntry& entry = newest.entries[newest.entryCount++];
    entry.fundamental = set.fundamental;
    entry.pitch = PitchOf(set.fundamental);
    entry.strength = set.strength;
    entry.inharmonicity = set.inharmonicity;
    entry.pan = set.pan;
    entry.mode = 1;
    for (int32_t k = 0; k < kSetHarmonics; ++k) {
      const SetHarmonic& from = set.harmonics[k];
      HistoryHarmonic& to = entry.harmonics[k];
      to.level = static_cast<float>(from.level);
      to.pitch = from.pitch;
      to.first = from.measurementCount > 0 ? from.measurements[0] : kAbsentMeasurement;
      to.second = from.measurementCount > 1 ? from.measurements[1] : kAbsentMeasurement;
    }
  }
}

void ExtendHarmonicSeed(AnalysisContext& context, FrameSearch& search, const HarmonicSeed& seed, int32_t lowest,
                        int32_t highest) {
  HarmonicSearchState& state = context.search;
  if (SeedingMustStop(state)) return;
  const SeedTarget down = TargetBeyond(state, seed, lowest, highest, -1);
  const SeedTarget up = TargetBeyond(state, seed, lowest, highest, 1);
  const bool downOpen = down.exists && down.high > LowerAnalysisLimit;
  const bool upOpen = up.exists && up.low < kSeedCeiling;
  if (!downOpen && !upOpen) {
    ++state.completedSeeds;
    if (state.recordedTree != nullptr) LogSeed(state, seed);
    RegisterHarmonicCandidate(context, search, seed, SeedPan(state, seed));
    return;
  }
  // The seed's pan lies between its peaks' pans: where the frame's pans all
  // fit one another, any of them reaches every peak the choices may take.
  const bool panWeighed = !PanFits(state.lowestPan, state.highestPan);
  const int16_t pan = panWeighed ? SeedPan(state, seed) : state.lowestPan;
  uint64_t* reads = nullptr;
  if (state.recordedTree != nullptr) {
    reads = state.recordedTree->choiceReads;
    if (panWeighed) {
      for (const int32_t p : seed.peaks) {
        if (p >= 0) MarkPeak(state.recordedTree->strengthReads, p);
      }
    }
  }
  SeedChoices downChoices;
  SeedChoices upChoices;
  if (downOpen) downChoices = CollectChoices(state, down, pan, reads);
  if (upOpen) upChoices = CollectChoices(state, up, pan, reads);
  // Leaving the harmonic above empty is no choice when the seed's two
  // highest slots are empty already and a peak offers itself.
  const bool upMayStayEmpty =
      upChoices.count == 0 || highest == lowest || seed.peaks[highest] >= 0 || seed.peaks[highest - 1] >= 0;
  const int32_t newLowest = down.exists ? lowest - 1 : lowest;
  const int32_t newHighest = up.exists ? highest + 1 : highest;
  for (int32_t d = 0; d <= downChoices.count; ++d) {
    for (int32_t u = 0; u <= upChoices.count; ++u) {
      if (u == upChoices.count && !upMayStayEmpty) continue;
      if (SeedingMustStop(state)) return;
      HarmonicSeed grown = seed;
      if (down.exists) grown.peaks[down.slot] = d < downChoices.count ? downChoices.peaks[d] : -1;
      if (up.exists) grown.peaks[up.slot] = u < upChoices.count ? upChoices.peaks[u] : -1;
      ExtendHarmonicSeed(context, search, grown, newLowest, newHighest);
    }
  }
}

void RegisterHarmonicCandidate(AnalysisContext& context, FrameSearch& search, const HarmonicSeed& seed, int16_t pan) {
  HarmonicSearchState& state = context.search;
  const SeedFundamentals fit = KeptFundamentals(context, search, seed);
  for (int32_t i = 0; i < fit.count; ++i) {
    const float fundamental = fit.fundamentals[i];
    // With nothing rejected yet, the pitch is not needed.
    if (state.rejectedCount > 0 && NoteIsRejected(state, PitchOf(fundamental), fundamental)) continue;
    RegisterAlternative(state, search, seed, fundamental, fit.inharmonicities[i], pan);
  }
}

HarmonicMatch MatchHarmonics(HarmonicSearchState& state, const FrameSearch& search, float fundamental,
                             float inharmonicity, int16_t pan, MatchCloseness measure) {
  PeakMatch scratch;
  PeakMatch& peaks = KeptPeakMatch(state, fundamental, inharmonicity, pan, measure, scratch);
  NamePitches(peaks, fundamental, inharmonicity);
  HarmonicMatch match = WeighMatch(search, peaks);
  std::copy_n(peaks.pitches, kSetHarmonics, match.pitches);
  return match;
}

void SortPeaksByFrequency(HarmonicSearchState& state, const SpectralPeak* peaks, int32_t count) {
  count = std::clamp(count, 0, kMaxFramePeaks);
  ++state.peakSorts;
  std::iota(state.peakOrder, state.peakOrder + count, uint16_t{0});
  std::sort(state.peakOrder, state.peakOrder + count, [peaks](uint16_t a, uint16_t b) {
    return peaks[a].frequency < peaks[b].frequency || (peaks[a].frequency == peaks[b].frequency && a < b);
  });
  state.orderedPeaks = count;
  state.lowestPan = count > 0 ? INT16_MAX : int16_t{0};
  state.highestPan = count > 0 ? INT16_MIN : int16_t{0};
  for (int32_t i = 0; i < count; ++i) {
    const SpectralPeak& peak = peaks[state.peakOrder[i]];
    state.orderedPeakKeys[i] = {peak.frequency, peak.pitch, peak.pan, state.peakOrder[i]};
    state.lowestPan = std::min(state.lowestPan, peak.pan);
    state.highestPan = std::max(state.highestPan, peak.pan);
  }
  int32_t position = 0;
  for (int32_t b = 0; b < kPeakBuckets; ++b) {
    const float edge = 50.0f * static_cast<float>(b);
    while (position < count && peaks[state.peakOrder[position]].frequency < edge) ++position;
    state.buckets[b] = static_cast<uint16_t>(position);
  }
}

int32_t FirstPeakAtOrAbove(const HarmonicSearchState& state, float frequency) {
  // Past the sign test the quotient is not negative, where truncation is
  // the floor: no rounding call.
  const float quotient = frequency / 50.0f;
  if (!(quotient >= 0.0f)) return 0;
  return state.buckets[static_cast<int32_t>(std::min(quotient, static_cast<float>(kPeakBuckets - 1)))];
}

bool NoteIsRejected(const HarmonicSearchState& state, float pitch, float fundamental) {
  for (int32_t i = 0; i < state.rejectedCount; ++i) {
    const RejectedFundamental& r = state.rejected[i];
    if (SameNote(pitch, r.pitch, fundamental, r.fundamental, 0.5f, -1.0f)) return true;
  }
  return false;
}

void RejectFundamental(HarmonicSearchState& state, float pitch, float fundamental) {
  if (state.rejectedCount < kMaxRejectedFundamentals) state.rejected[state.rejectedCount++] = {pitch, fundamental};
}

float SemitoneTolerance(int32_t direction, float frequency) {
  return std::max(10.1f, frequency / (direction < 0 ? 17.817154f : 16.817154f));
}

float PitchCloseness(float a, float b, float width) { return 1.0f - std::min(1.0f, std::fabs(a - b) / width); }
