#pragma once
// Scoring of the frame search's candidates, once per iteration, before one
// is chosen (set_acceptance.h). The scoring links the candidates to the
// frames before: the previous frame's sets continue as candidates of their
// own, every candidate is traced back through the frame history to find
// its age, harmonics that a continued note should have but no peak shows
// are measured in the spectrum, the levels are fitted and smoothed across
// the series, energy that belongs to an overtone candidate is taken from
// the lower candidate that shares its peaks, and the final score rewards
// the candidates that continue.
//
// Everything runs on a worker over its own context and the block's own
// peaks and history: no lock, no wait.

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "engine/engine_records.h"
#include "engine/harmonic_search.h"
#include "engine/set_acceptance.h"
#include "engine/zeroed_pages.h"

struct AnalysisContext;

// Candidates the peak-to-candidate map keeps per peak and harmonic number.
inline constexpr int32_t kCandidatesPerPeakHarmonic = 10;
// Partials a scoring measures per side of the stereo image and remembers.
inline constexpr int32_t kMeasuredPartialsPerSide = 128;

// A harmonic's share of its peak on each side (PeakSideShares).
struct SideShares {
  double lower = 0.0;
  double upper = 0.0;
};

// What SplitSharedLevel works out before it weighs d, side by side.
struct SplitTerms {
  alignas(16) double products[2];  // a b, a c
  double weights[2];               // X, Y
};

// The split of a peak a lower candidate X shares with a higher one, as far
// as it stays while X is resolved: all but X's fitted level.
struct SharedPeakTerms {
  int32_t xHarmonic;  // 1-based
  int32_t yHarmonic;
  SplitTerms explained;  // from the smoothed levels; d is X's fitted level
  double current;        // the split on the current levels (second run only)
};

// The shared-peak terms kept for one higher candidate while one lower
// candidate is resolved: terms[first .. first + count), made for the
// resolution `stamp` at the ratio of fundamentals.
struct KeptPairTerms {
  uint64_t stamp;
  int32_t ratio;
  int32_t first;
  int32_t count;
};
// Shared-peak terms a resolution may keep: each higher candidate's once,
// at most one per harmonic of its lower half.
inline constexpr int32_t kKeptSharedPeakTerms = kMaxHarmonicCandidates * (kSetHarmonics / 2);

// A partial measured in the spectrum during one scoring.
struct MeasuredPartial {
  float frequency;
  double strength;
  float measurementValue;
};

// A candidate's trace through the frame history as TraceCandidateHistory
// gives it, kept with what it was made for: the frame's search (stamp, as
// HarmonicSearchState::searches counts them; 0 holds nothing), the
// fundamental and the pan.
struct KeptTrace {
  uint64_t stamp;
  float fundamental;
  int16_t pan;
  uint8_t age;
  uint8_t tightAge;
  double historyLevels[kSetHarmonics];
};

// The windows of harmonic numbers of one series about each partial of one
// set (HarmonicNumberWindow of the set's partial u in ranges[u - 1]), kept
// with the bits of the fundamentals and inharmonicities they were made from.
struct KeptClaimWindows {
  uint32_t setFundamental;
  uint32_t setInharmonicity;
  uint32_t fundamental;
  uint32_t inharmonicity;
  bool made;
  HarmonicRange ranges[kSetHarmonics];
};

// A worker's scoring tables, rebuilt for every scoring.
struct CandidateScoringState {
  // Per peak and harmonic number, the order-list positions of the
  // candidates that take the peak as that harmonic:
  // positions[(peak x kSetHarmonics + k) x kCandidatesPerPeakHarmonic + i]
  // for i below counts[peak x kSetHarmonics + k].
  ZeroedPages<uint16_t> positions;
  ZeroedPages<uint8_t> counts;
  // Per order position, the candidate's matched peaks (CandidateHarmonic::
  // peak) as the map was built from them, for the shared-peak resolution to
  // compare pair after pair without walking the large records.
  int16_t orderedPeaks[kMaxHarmonicCandidates][kSetHarmonics] = {};
  // Per order position, bit k where the candidate's harmonic k + 1 takes a
  // peak of the frame; per peak, bit k where some candidate takes it as
  // harmonic k + 1: the resolution walks only those.
  uint64_t matchedHarmonics[kMaxHarmonicCandidates] = {};
  uint64_t peakHarmonics[kMaxFramePeaks] = {};
  // Per side of the stereo image (PanSide), the partials measured so far.
  MeasuredPartial measured[3][kMeasuredPartialsPerSide] = {};
  int32_t measuredCount[3] = {};
  // The shared-peak resolution's scratch: the candidates that take one
  // peak of a lower candidate, with the harmonic number they take it as.
  struct RelatedCandidate {
    int32_t position;  // in the order list
    int32_t harmonic;
  } related[kMaxHarmonicCandidates] = {};
  // The shared-peak resolution's side shares per order position and
  // harmonic, worked out once per run: shares[position x kSetHarmonics + k]
  // holds harmonic k + 1's where bit k of sharesKnown[position] is set.
  ZeroedPages<SideShares> shares;
  uint64_t sharesKnown[kMaxHarmonicCandidates] = {};
  // The resolution of one candidate meets a higher candidate again for
  // every peak they share, with the same terms each time: per order
  // position of the higher one, its terms as kept in pairTerms; stamped by
  // the count of resolutions.
  ZeroedPages<KeptPairTerms> keptPairs;
  ZeroedPages<SharedPeakTerms> pairTerms;
  uint64_t resolutions = 0;
  // The traces of the frame's candidates: a fundamental comes back in every
  // iteration of a frame, and the history stays as it is while the frame is
  // searched.
  ZeroedPages<KeptTrace> keptTraces;
  // The claim windows that weighing a chosen candidate against the frame's
  // sets works out (UnexplainedEnergy), kept across frames: a continued set
  // and the candidates that continue a note keep their fundamentals and
  // inharmonicities to the bit, and a window of the same inputs is the same.
  ZeroedPages<KeptClaimWindows> claimWindows;
};

// The scoring tables of a new context; false when memory runs out.
bool NewCandidateScoringState(CandidateScoringState& state);

// Scores the candidate table (context.search) for the frame: adds the
// continuations of the previous frame's sets, fills the order list (the
// candidates left after duplicates are removed, in ascending fundamental)
// and gives every candidate in it its age, levels and final score. The
// default scoring step of the search (setChoiceSteps()).
void ScoreHarmonicCandidates(AnalysisContext& context, FrameSearch& search);

// --- The steps of a scoring ---------------------------------------------------------

// Turns each pitched set of the previous frame (history record 0) into a
// candidate matched to this frame's peaks, its levels the fit of what it
// matched; stops when the table is full.
void ContinuePreviousSets(AnalysisContext& context, FrameSearch& search);

// Appends a candidate for a set of the history (fundamental, inharmonicity
// and pan; nothing matched; not yet traced). Answers its index, or -1 when
// the table is full.
int32_t NewContinuationCandidate(HarmonicSearchState& state, const HistoryEntry& entry);

// Matches every harmonic of the candidate (up to 16,100 Hz) to the closest
// peak by PartialCloseness within a semitone (at least 10.1 Hz) that shares
// its pan; level, second level and registered level become the peak's
// strength times the closeness, and the harmonic count the highest found.
void MatchCandidateHarmonics(HarmonicSearchState& state, const FrameSearch& search,
                             HarmonicCandidate& candidate);

// Matches every candidate of the order list again (no scoring step calls
// it).
void RematchOrderedCandidates(AnalysisContext& context, const FrameSearch& search);

// Walks the order list (sorted by score, highest first) and takes out every
// later candidate that shares the pan of an earlier one and lies within
// 0.5 semitone or 6.5 Hz of it (its fundamental becomes 0 in the table).
void RemoveDuplicateCandidates(HarmonicSearchState& state);

// Enters every candidate of the order list into the peak-to-candidate map
// under each peak and harmonic number it takes; a candidate that finds the
// ten places of a peak and harmonic number taken is left out there. Copies
// the candidates' peaks to the order positions' (orderedPeaks).
void BuildPeakCandidateMap(AnalysisContext& context, const FrameSearch& search);

// What TraceInHistory follows and what it collects.
struct HistoryTrace {
  int16_t pan = 0;
  float pitch = 0.0f;
  float frequency = 0.0f;
  // 0: none given: 0.75 semitone, the trace moves on to each set it finds
  // and may skip one record that holds none (not the first). Given: the
  // pitch and frequency stay and no record may be skipped.
  float pitchTolerance = 0.0f;
  // Records at most; 0 means the frames of 0.1 s.
  int32_t limit = 0;
  // When given: per harmonic, the largest level of the traced sets, a
  // record r back from the newest weighted by -2 r dB.
  double* levels = nullptr;
  // Only the sets of records below this give levels.
  int32_t levelRecords = INT32_MAX;
  // When given: per traced record (at most kTracedHistoryRecords, which
  // then also bounds the trace), the partial frequencies of its set.
  float (*partialFrequencies)[kSetHarmonics] = nullptr;
};

// Follows a note back through the history (newest record first): in each
// record the pitched set of a close pan whose fundamental lies nearest,
// while it is the same note. Answers the number of records reached (the
// last one with a set).
int32_t TraceInHistory(const FrameHistoryRecord* history, int32_t historyCount, const HistoryTrace& trace);

// Gives a candidate registered in this frame its age, tight age (at most
// kTracedHistoryRecords) and history levels.
void TraceCandidateHistory(const FrameSearch& search, HarmonicCandidate& candidate);

// Measures in the spectrum the even harmonics (up to 16) that a candidate
// continued for 0.1 s or more should have but no peak shows, when they lie
// within two harmonic numbers of one that sounds and had a level in the
// history. A frequency measured once on a side is not measured again.
void MeasureMissingHarmonics(AnalysisContext& context, FrameSearch& search);

// The candidate's second levels over its harmonic count, each lowered by
// how close its pitch lies to a whole semitone (above the first harmonic's
// note, up to the upper analysis limit) and then raised again, at most to
// its second level, to the sum of its neighbours' (two each side). Writes
// kSetHarmonics values (0 above the count).
void SmoothCandidateLevels(const HarmonicCandidate& candidate, double* smoothed);

// Lowers each candidate's levels by what the candidates lying a whole
// multiple higher explain at the peaks they share, from the highest
// fundamental down. The second run (the maximum-notes option 12) changes
// no level and lowers the alternative levels of the higher candidates'
// shared harmonics instead. Never raises a level.
void ResolveSharedPeaks(AnalysisContext& context, const FrameSearch& search, bool secondRun);

// std::max(0.0, v) to the bit (0 for NaN and for -0), without a branch:
// the compiler leaves std::max's comparison a jump, and whether a split's
// part is positive follows no pattern. The processor's max answers its
// second operand unless the first is greater.
inline double PositivePart(double v) { return _mm_cvtsd_f64(_mm_max_sd(_mm_set_sd(v), _mm_setzero_pd())); }

inline SplitTerms SharedSplitTerms(double a, double b, double c, double e, double f) {
  return {{a * b, a * c},
          {(c == 0.5) == (f == 0.5) ? e : PositivePart(b - (0.5 - e)),
           (b == 0.5) == (e == 0.5) ? f : PositivePart(c - (0.5 - f))}};
}
// SplitSharedLevel from its terms, both sides in one register: each lane
// steps as PositivePart does, and the a b side's part is added to the a c
// side's.
inline double SplitWithLevel(const SplitTerms& t, double d) {
  const __m128d weighed = _mm_mul_pd(_mm_load_pd(t.weights), _mm_set1_pd(d));
  const __m128d parts = _mm_max_pd(_mm_sub_pd(_mm_load_pd(t.products), weighed), _mm_setzero_pd());
  return _mm_cvtsd_f64(parts) + _mm_cvtsd_f64(_mm_unpackhi_pd(parts, parts));
}

// The part of a shared peak that the higher candidate explains, side by
// side: max(0, a b - X d) + max(0, a c - Y d), X = e when (c = 0.5) equals
// (f = 0.5), else max(0, b - (0.5 - e)); Y = f when (b = 0.5) equals (e =
// 0.5), else max(0, c - (0.5 - f)). Inline: every shared peak of every
// resolved pair takes one.
inline double SplitSharedLevel(double a, double b, double c, double d, double e, double f) {
  return SplitWithLevel(SharedSplitTerms(a, b, c, e, f), d);
}

// A harmonic's share of its peak, on the side of the peak where its
// predicted partial lies: second level / max(strength, 1e-5), on the lower
// side when the partial lies below the peak's frequency.
SideShares PeakSideShares(const SpectralPeak& peak, double secondLevel, float partialFrequency);
