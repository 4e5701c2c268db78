#pragma once
// The search for a frame's harmonic sets, one per sounding note: candidates
// are seeded from pairs of the frame's peaks and completed recursively,
// registered with a fitted fundamental and inharmonicity and their
// harmonics matched to peaks; then one candidate per iteration is scored,
// chosen and accepted (SetChoiceSteps), its energy is taken from the peaks
// and the search starts again. After the search the frame's new pitched
// sets go into the frame history that the next frames continue from.
//
// Everything runs on a worker over its own context (the search state below)
// and the block's own peaks, sets and history: no lock, no wait.

#include <cmath>
#include <cstdint>

#include "engine/engine_records.h"
#include "engine/zeroed_pages.h"

struct AnalysisContext;

// Harmonic numbers a seed of peak pairs covers (1 .. 8).
inline constexpr int32_t kSeedHarmonics = 8;
// The 50 Hz buckets of the peak order: 0, 50, ... 15,950 Hz.
inline constexpr int32_t kPeakBuckets = 320;
inline constexpr int32_t kMaxRejectedFundamentals = 128;
// Seeds one seeding pass completes at most. A musical frame completes far
// fewer; a frame of noise peaks would otherwise recurse through every
// combination of choices for hours.
inline constexpr int32_t kMaxCompletedSeeds = 20000;

// One frame's search: its peaks (synthetic peaks may be appended), its sets
// and the frame history, newest record first.
struct FrameSearch {
  SpectralPeak* peaks = nullptr;  // room for kMaxFramePeaks
  int32_t peakCount = 0;
  FrameHarmonicSet* sets = nullptr;  // room for kMaxFrameSets
  int32_t setCount = 0;
  int32_t frame = 0;  // buffer frame
  FrameHistoryRecord* history = nullptr;
  int32_t historyCount = 0;
  // Per set, the levels its candidate held as it was registered (before
  // the scoring lent shares of them to higher candidates); room for
  // kMaxFrameSets, none when the search does not keep them.
  double (*registeredLevels)[kSetHarmonics] = nullptr;
  // Per peak, the strength its sets left it for each harmonic number
  // (index n - 1): the search's own table (room for kMaxFramePeaks).
  const double (*remainingStrengths)[kSetHarmonics] = nullptr;
};

struct RejectedFundamental {
  float pitch;
  float fundamental;  // Hz
};

// The peaks a harmonic series matches, before their strengths weigh them.
struct PeakMatch {
  int32_t peaks[kSetHarmonics];  // -1 none
  float closeness[kSetHarmonics];  // set where matched
  // Of the predicted partials; 255 at or above the Nyquist limit, 0 where
  // not yet named.
  float pitches[kSetHarmonics];
  uint64_t pitched;  // bit k: pitches[k] is named
  uint64_t matched;  // bit k: peaks[k] holds a peak
};

// How a peak's closeness to a predicted partial is measured when a series
// is matched: by pitch alone (PitchCloseness over 1.2 semitones), or as a
// partial (PartialCloseness), where a peak at closeness 0 is no match.
enum class MatchCloseness { kPitch, kPartial };

// What a kept match was made for: its fundamental, inharmonicity, pan and
// closeness while the peaks stay as sorted (generation: the peak sort it
// belongs to; 0 holds nothing). A pan that every peak fits is kept as
// kEveryPeakPan: all such pans match alike. Kept apart from the matches, so
// that the look-up, which misses more often than it hits, reads a small
// table.
inline constexpr int32_t kEveryPeakPan = INT32_MIN;
struct KeptMatchKey {
  uint64_t generation;
  float fundamental;
  float inharmonicity;
  int32_t pan;
  MatchCloseness measure;
};

// The fundamentals a completed seed registers (with and without harmonic 1
// as the hint, each within the analysis limits), as its peaks' strengths
// give them; count 0 when its estimate leaves the limits.
struct SeedFundamentals {
  float fundamentals[2];
  float inharmonicities[2];
  int32_t count;
};

// What a kept seed fit was made for: its frame's search (stamp: the
// search count it belongs to; 0 holds nothing), its peaks and their
// strengths. A peak keeps its index, frequency and pan through a frame's
// search; only its strength falls as sets take its energy.
struct KeptSeedFit {
  uint64_t stamp;
  int16_t peaks[kSeedHarmonics];
  double strengths[kSeedHarmonics];
  SeedFundamentals fit;
};

// What a seeding pass reads of a peak, copied out of the large peak record
// as the pass starts (seeding changes no peak).
struct SeedingPeak {
  double strength;
  // A tenth of the spectrum's level at the peak, which weighs it in a
  // fundamental's estimate: worked out when a seed first takes the peak in
  // the pass (floorKnown), as nothing it reads changes during one.
  double floor;
  float frequency;
  int16_t pan;
  uint8_t useCount[kSeedHarmonics];  // of harmonic numbers 1 .. kSeedHarmonics
  bool floorKnown;
};

// What a peak match reads of a peak, copied out of the large peak record.
struct OrderedPeak {
  float frequency;
  float pitch;
  int16_t pan;
  uint16_t index;  // into the frame's peaks
};

// A completed seed as the seed log keeps it: a peak index or -1 per
// harmonic number 1 .. kSeedHarmonics.
struct LoggedSeed {
  int16_t peaks[kSeedHarmonics];
};

// The seeds that completing one pair seed (ExtendHarmonicSeed from its two
// slots) registered, in their order: seedCount of the seed log from
// firstSeed. The completion reads of the peaks only which of them may take
// a harmonic number (strength 1 or more, the number's use count within its
// limit), and, where the frame's pans do not all fit one another, the
// strengths that weigh its pans; so while none of those changes, a later
// iteration of the frame's search completes the pair to the same seeds.
// stamp: the search the record belongs to (0 holds nothing); key: the pair
// (its peaks and harmonic numbers).
inline constexpr int32_t kPeakWords = kMaxFramePeaks / 64;
struct KeptSeedTree {
  uint64_t stamp;
  uint32_t key;
  int32_t firstSeed;
  int32_t seedCount;
  // The sorted peaks' lowest and highest pans as it was completed: they
  // choose the pan that its choices must fit.
  int16_t lowestPan;
  int16_t highestPan;
  uint64_t choiceReads[kPeakWords];    // peaks whose fitness as a choice it read
  uint64_t strengthReads[kPeakWords];  // peaks whose strength weighed its pans
};

// A worker's search tables, rebuilt for every frame.
struct HarmonicSearchState {
  // The peak indices in ascending frequency (ties by index), and per 50 Hz
  // bucket b the first position whose peak lies at or above 50 b Hz (the
  // peak count when none does).
  uint16_t peakOrder[kMaxFramePeaks] = {};
  // The same peaks in the same order, as a match walks them: a peak's
  // frequency, pitch and pan stay as they are until the peaks are sorted
  // again.
  OrderedPeak orderedPeakKeys[kMaxFramePeaks] = {};
  uint16_t buckets[kPeakBuckets] = {};
  int32_t orderedPeaks = 0;
  // The lowest and the highest pan of the sorted peaks (0 for none).
  int16_t lowestPan = 0;
  int16_t highestPan = 0;
  // The frame's peaks by index as the current seeding pass reads them.
  SeedingPeak seedingPeaks[kMaxFramePeaks] = {};
  // Per peak of the frame being searched (kMaxFramePeaks rows) and per
  // harmonic number (index n - 1): the strength left for that number, and
  // how often an accepted set took the peak as it. Set as the search
  // starts, read and changed only by the search and its acceptance.
  ZeroedPages<double[kSetHarmonics]> remainingStrengths;
  ZeroedPages<uint8_t[kSetHarmonics]> useCounts;
  // The candidates of one iteration, and the order list the scoring keeps
  // (indices into the table, orderedCandidates of them).
  ZeroedPages<HarmonicCandidate> candidates;
  int32_t candidateCount = 0;
  uint16_t candidateOrder[kMaxHarmonicCandidates] = {};
  int32_t orderedCandidates = 0;
  // Per candidate that a seeding pass registered: bit k set where its
  // harmonic k holds a peak. Only the seeding pass reads it, while it alone
  // writes the table.
  uint64_t registeredPeakMasks[kMaxHarmonicCandidates] = {};
  // The same candidates' seed and matched peaks (CandidateHarmonic::seedPeak
  // and ::peak) per harmonic number 1 .. kSeedHarmonics, candidate by
  // candidate, which the seeding compares for every pair it tries, eight
  // candidates at a time: read from the candidates themselves, each
  // comparison would fetch a cache line from a record of nearly 6 KB.
  int16_t registeredSeeds[kSeedHarmonics][kMaxHarmonicCandidates] = {};
  int16_t registeredMatches[kSeedHarmonics][kMaxHarmonicCandidates] = {};
  // The same candidates' matched peaks (CandidateHarmonic::peak), which the
  // look-up of a duplicate compares: 96 bytes a candidate rather than a
  // cache line per harmonic.
  int16_t registeredPeaks[kMaxHarmonicCandidates][kSetHarmonics] = {};
  // The same candidates' fitted totals as the level fit gave them (the
  // score keeps them as floats), for a series registered again.
  double registeredTotals[kMaxHarmonicCandidates] = {};
  // The same candidates' weighted levels (CandidateHarmonic::secondLevel)
  // and pitches, 0 where not yet named, kMaxHarmonicCandidates rows.
  ZeroedPages<double[kSetHarmonics]> registeredWeights;
  ZeroedPages<float[kSetHarmonics]> registeredPitches;
  // Per registered candidate, bit k set where the pitch of its harmonic k
  // is still to be named. A seeding pass (registrationDeferred while it
  // runs) names them and writes the candidates' harmonics as it ends, as
  // a stronger duplicate takes many a slot again before then; any other
  // registration does both at once.
  uint64_t unnamedPitches[kMaxHarmonicCandidates] = {};
  bool registrationDeferred = false;
  // Fundamentals chosen but not taken as new sets in this frame.
  RejectedFundamental rejected[kMaxRejectedFundamentals] = {};
  int32_t rejectedCount = 0;
  // The frame's sets' registered levels (FrameSearch::registeredLevels).
  double setRegisteredLevels[kMaxFrameSets][kSetHarmonics] = {};
  // Seeds completed in the current seeding pass, and the passes that
  // stopped at kMaxCompletedSeeds since the context was made.
  int32_t completedSeeds = 0;
  int64_t seedCapStops = 0;
  // The peak matches of the alternatives and the continued sets
  // (kKeptPeakMatches slots, each with its key), and the count of peak
  // sorts that tells the current ones.
  ZeroedPages<KeptMatchKey> keptKeys;
  ZeroedPages<PeakMatch> keptMatches;
  uint64_t peakSorts = 0;
  // A frame's search sorts its peaks again only to add the peaks of a
  // chosen candidate's harmonics; a kept match of an earlier sort of the
  // search still holds where no added peak can enter its walks. Per peak
  // added: the band of predicted partials whose walk it may enter (the
  // partials outside lie beyond it or above it in both frequency and
  // pitch) and its pan. Per sort of the search (searchSort and the peakSorts after it,
  // up to kTrackedSorts, trackedSort the last whose count is known): the
  // peak count as it was sorted; and whether the sorted peaks' pitches
  // rise with their frequencies, without which an added peak that ends a
  // walk might hide a peak the walk took.
  struct AddedPeak {
    float low;
    float high;
    int16_t pan;
  };
  static constexpr int32_t kTrackedSorts = 64;
  AddedPeak addedPeaks[kMaxFramePeaks] = {};
  int32_t sortedPeakCounts[kTrackedSorts] = {};
  uint64_t searchSort = 0;
  uint64_t trackedSort = 0;
  bool pitchesRise = false;
  // The seeds' fitted fundamentals (kKeptSeedFits slots): a frame's
  // iterations complete mostly the same seeds from the same strengths.
  ZeroedPages<KeptSeedFit> keptSeedFits;
  // The pair completions of the frame's search (kKeptSeedTrees slots),
  // their seeds (kSeedLogSize), the log's length, and the slots that hold
  // a record of this search (liveTreeCount of them; a slot may repeat).
  ZeroedPages<KeptSeedTree> keptSeedTrees;
  ZeroedPages<LoggedSeed> seedLog;
  int32_t seedLogLength = 0;
  ZeroedPages<uint16_t> liveTrees;
  int32_t liveTreeCount = 0;
  // The completion being recorded, if any (ExtendHarmonicSeed adds its
  // seeds and the peaks it reads), and whether its seeds overran the log.
  KeptSeedTree* recordedTree = nullptr;
  bool recordOverrun = false;
  // The search and the peak count that seedingPeaks were copied for.
  uint64_t seedingSearch = 0;
  int32_t seedingPeakCount = 0;
  // What a frame's search keeps (its seed fits, the scoring's traces) is
  // kept only while FindFrameHarmonicSets runs (searching), whose every
  // call starts a new stamp (searches).
  uint64_t searches = 0;
  bool searching = false;
};

// The search tables of a new context; false when memory runs out.
bool NewHarmonicSearchState(HarmonicSearchState& state);

// Seed slots: harmonic numbers 1 .. kSeedHarmonics, each a peak index or -1.
struct HarmonicSeed {
  int32_t peaks[kSeedHarmonics] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

// --- The steps of an iteration that score, choose and accept ----------------

// The candidate an iteration chose: an index into the candidate table (-1
// none, which ends the search) and how it was taken.
inline constexpr int32_t kChoiceMerged = 0;
inline constexpr int32_t kChoiceNewSet = 2;
struct CandidateChoice {
  int32_t candidate = -1;
  int32_t mode = kChoiceMerged;
};

// The engine's own steps (candidate_scoring.h, set_acceptance.h).
void ScoreHarmonicCandidates(AnalysisContext& context, FrameSearch& search);
CandidateChoice ChooseHarmonicCandidate(AnalysisContext& context, FrameSearch& search);
bool AcceptChosenCandidate(AnalysisContext& context, FrameSearch& search, const CandidateChoice& choice);

// Scoring (which also adds the continuations of the previous frame's sets),
// choosing, and accepting a chosen candidate as a new set or into the sets
// found (true when the frame is full, which ends the search). Tests put
// their own steps here and restore the engine's with `setChoiceSteps() = {}`.
struct SetChoiceSteps {
  void (*ScoreCandidates)(AnalysisContext& context, FrameSearch& search) = ScoreHarmonicCandidates;
  CandidateChoice (*ChooseCandidate)(AnalysisContext& context, FrameSearch& search) = ChooseHarmonicCandidate;
  bool (*AcceptCandidate)(AnalysisContext& context, FrameSearch& search,
                          const CandidateChoice& choice) = AcceptChosenCandidate;
};
SetChoiceSteps& setChoiceSteps();

// --- The search ------------------------------------------------------------------

// Searches the frame's sets (MaxNotesRipOption bounds it; 0 searches
// nothing), then moves the history one record toward its old end (the
// oldest is lost) and fills record 0 with the sets of mode 1 accepted as
// new, in set order.
void RecordFrameHarmonicSets(AnalysisContext& context, FrameSearch& search);

// The search alone: fills search.sets and search.setCount.
void FindFrameHarmonicSets(AnalysisContext& context, FrameSearch& search);

// Both steps of a seeding pass below read the peaks as the pass copied
// them (HarmonicSearchState::seedingPeaks).
//
// Completes a seed whose harmonic indices lowest .. highest (0-based) are
// decided: harmonics just below and above are looked for in the peaks, and
// every combination of the choices is completed in turn; a seed that
// cannot grow is registered. Stops once the candidate table is full or the
// seeding pass has completed kMaxCompletedSeeds seeds.
void ExtendHarmonicSeed(AnalysisContext& context, FrameSearch& search, const HarmonicSeed& seed, int32_t lowest,
                        int32_t highest);

// Fits a fundamental and an inharmonicity to a completed seed, matches the
// predicted harmonics to the frame's peaks and registers up to two
// candidates (with and without harmonic 1 as the hint), replacing a weaker
// duplicate; at most kMaxHarmonicCandidates.
void RegisterHarmonicCandidate(AnalysisContext& context, FrameSearch& search, const HarmonicSeed& seed, int16_t pan);

// A harmonic series matched to the frame's peaks.
struct HarmonicMatch {
  int32_t peaks[kSetHarmonics];    // -1 none
  double weighted[kSetHarmonics];  // the peak's strength times its closeness
  float pitches[kSetHarmonics];    // of the predicted partials; 255 at or above the Nyquist limit
  int32_t harmonicCount = 0;       // the highest harmonic matched
  double rawTotal = 0.0;
};

// Matches the predicted partials of a series, up to 16,100 Hz, to the peaks
// of the frame that share its pan: per harmonic the closest peak of the
// window one semitone (at least 10.1 Hz) around it, the first on a tie.
HarmonicMatch MatchHarmonics(HarmonicSearchState& state, const FrameSearch& search, float fundamental,
                             float inharmonicity, int16_t pan, MatchCloseness measure);

// --- Small operations ------------------------------------------------------------

// Rebuilds the peak order and the bucket table for peaks[0 .. count - 1].
void SortPeaksByFrequency(HarmonicSearchState& state, const SpectralPeak* peaks, int32_t count);
// The first position of the peak order whose peak may lie at or above f:
// the bucket of min(trunc(f / 50), 319).
int32_t FirstPeakAtOrAbove(const HarmonicSearchState& state, float frequency);

// True when a rejected fundamental lies within 0.5 semitone or 6 Hz.
bool NoteIsRejected(const HarmonicSearchState& state, float pitch, float fundamental);
// Adds a rejected fundamental while fewer than kMaxRejectedFundamentals are kept.
void RejectFundamental(HarmonicSearchState& state, float pitch, float fundamental);

// One semitone below (direction < 0) or above f, as a distance in Hz, at
// least 10.1 Hz.
float SemitoneTolerance(int32_t direction, float frequency);
// True when the frequencies differ by less than hertzTolerance (6 Hz when
// it is negative) or the pitches by less than pitchTolerance. Inline: the
// scoring compares every pair of a frame's candidates with it.
inline bool SameNote(float pitchA, float pitchB, float frequencyA, float frequencyB, float pitchTolerance,
                     float hertzTolerance) {
  if (hertzTolerance < 0.0f) hertzTolerance = 6.0f;
  return std::fabs(frequencyA - frequencyB) < hertzTolerance || std::fabs(pitchA - pitchB) < pitchTolerance;
}
// 1 - min(1, |a - b| / width): 1 when equal, 0 at width apart.
float PitchCloseness(float a, float b, float width);
