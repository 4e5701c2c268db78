#include "engine/set_acceptance.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "document/pitch_conversions.h"
#include "engine/analysis_context.h"
#include "engine/engine_params.h"
#include "engine/harmonic_fit.h"
#include "engine/spectral_measures.h"

namespace {

// A candidate and a set are the same note within these.
constexpr float kSameNotePitch = 0.0078125f;
constexpr float kSameNoteHertz = 5.0f;
// Candidate harmonics that count for one partial of a set.
constexpr int32_t kCountedHarmonics = 6;
// What is left of a harmonic's level once the sets explain it is counted
// only above this fraction of the level. Levels are explained energies
// (some 1e10 for a loud partial), and a closeness weight falls just short
// of 1 even for partials a thousandth of a semitone apart: without the
// floor that rounding alone would exceed the thresholds above.
constexpr double kExplainedRemainder = 1e-3;
// A candidate with no more unexplained energy than this, young and far
// weaker than the frame's sets, is merged even above the threshold.
constexpr double kQuietNewcomerEnergy = 288.0;
// The harmonics at the bottom of a series that a tone of its own sounds in:
// a level under kNoLevelShare of the candidate's level sum there is none.
constexpr int32_t kLowestPartials = 3;
constexpr double kNoLevelShare = 1e-3;
// A candidate harmonic within this many semitones of a set's partial lies
// on it (the search's matching window).
constexpr float kOnPartialSemitones = 1.0f;
// A partial that rose by more than this (the note passes' reattack) since
// the frames before has an onset of its own.
constexpr int32_t kRiseDb = 5;
// A tone's partials that appear within this many seconds of its start
// belong to its attack.
constexpr double kToneAttack = 0.1;
// The harmonics 2 to kOwnSeries show whether a candidate has a series of
// its own.
constexpr int32_t kOwnSeries = 8;

float PitchOf(float frequency) { return FrequencyToMidi(frequency, kReferencePitch); }

bool StereoLayout() { return ChannelBufferCount == 3; }

// The partial of harmonic number k (1-based).
float CandidatePartial(const HarmonicCandidate& candidate, int32_t k) {
  return PartialFrequency(1, static_cast<float>(k), candidate.inharmonicity, candidate.fundamental);
}
float SetPartial(const FrameHarmonicSet& set, int32_t k) {
  return PartialFrequency(1, static_cast<float>(k), set.inharmonicity, set.fundamental);
}

double CandidateLevelSum(const HarmonicCandidate& candidate) {
  double sum = 0.0;
  for (const CandidateHarmonic& harmonic : candidate.harmonics) sum += harmonic.level;
  return sum;
}
double SetLevelSum(const FrameHarmonicSet& set) {
  double sum = 0.0;
  for (const SetHarmonic& harmonic : set.harmonics) sum += harmonic.level;
  return sum;
}

bool SameNoteAsSet(const HarmonicCandidate& candidate, const FrameHarmonicSet& set) {
  return SameNote(PitchOf(set.fundamental), PitchOf(candidate.fundamental), set.fundamental, candidate.fundamental,
                  kSameNotePitch, kSameNoteHertz);
}

// The frame is full at min(MaxNotesRipOption, 96) sets.
int32_t FrameRoom() { return std::min<int32_t>(MaxNotesRipOption, kMaxFrameSets); }

// --- Choosing ----------------------------------------------------------------------------

// Whether an earlier (lower) candidate of the order list, continued for
// 0.035 s or more, has a harmonic within 0.75 semitone of this candidate's
// pitch: this one may be its overtone.
bool OvertoneOfContinuedCandidate(const HarmonicSearchState& state, int32_t position) {
  const HarmonicCandidate& candidate = state.candidates[state.candidateOrder[position]];
  const float pitch = PitchOf(candidate.fundamental);
  for (int32_t q = 0; q < position; ++q) {
    const HarmonicCandidate& lower = state.candidates[state.candidateOrder[q]];
    if (lower.age < FramesForSeconds(0.035) || !(lower.fundamental > 0.0f)) continue;
    const double n = std::trunc(candidate.fundamental / lower.fundamental + 0.5001);
    if (n < 2.0 || n > kSetHarmonics) continue;
    if (std::fabs(lower.harmonics[static_cast<int32_t>(n) - 1].pitch - pitch) < 0.75f) return true;
  }
  return false;
}

// Whether a candidate that does not beat the best score so far is passed
// over.
bool Skipped(const HarmonicSearchState& state, int32_t position, double best) {
  const HarmonicCandidate& candidate = state.candidates[state.candidateOrder[position]];
  const double score = candidate.score;
  if (score <= best * DbToFactor(-20)) return true;
  if (candidate.fundamental < 650.0f && score <= best * DbToFactor(-10) &&
      candidate.age < FramesForSeconds(0.15)) {
    return true;
  }
  const bool weakOrYoung = score <= best * DbToAmplitude(-3.0) || candidate.age < FramesForSeconds(0.17);
  if (candidate.tightAge < FramesForSeconds(0.07)) return weakOrYoung;
  return candidate.fundamental < 140.0f && OvertoneOfContinuedCandidate(state, position) && weakOrYoung;
}

// A young candidate with little unexplained energy that is far weaker than
// the sets already found stays merged.
bool QuietNewcomer(const HarmonicCandidate& candidate, double unexplained, const FrameSearch& search) {
  if (unexplained > kQuietNewcomerEnergy || candidate.age >= FramesForSeconds(0.05)) return false;
  double strengths = 0.0;
  for (int32_t s = 0; s < search.setCount; ++s) strengths += search.sets[s].strength;
  return CandidateLevelSum(candidate) <= DbToAmplitude(-35.0) * strengths;
}

// Whether a partial that set holds a level at lies within
// kOnPartialSemitones of this pitch at this frequency.
bool LiesOnPartialOf(const FrameHarmonicSet& set, float frequency, float pitch) {
  if (!(set.fundamental > 0.0f)) return false;
  const double e = std::round(HarmonicNumberOfPartial(frequency, set.fundamental, set.inharmonicity));
  for (double n = std::max(1.0, e - 1.0); n <= std::min<double>(kSetHarmonics, e + 1.0); n += 1.0) {
    const SetHarmonic& partial = set.harmonics[static_cast<int32_t>(n) - 1];
    if (partial.level > 0.0 && std::fabs(partial.pitch - pitch) < kOnPartialSemitones) return true;
  }
  return false;
}

// A continued candidate with no level at its fundamental and lowest
// partials, whose every level lies on a partial another set of the frame
// holds: those sets' partials heard as the harmonics of a lower tone. The
// room the sets' fits leave it is shared out by closeness alone, so it keeps
// some unexplained energy frame after frame and would stay a set on the
// continuation threshold of 1, a second note under a plain tone.
bool HeardOnlyInOtherSetsPartials(const HarmonicCandidate& candidate, const FrameSearch& search) {
  const double sum = CandidateLevelSum(candidate);
  if (!(sum > 0.0)) return false;
  const double none = kNoLevelShare * sum;
  for (int32_t k = 1; k <= kLowestPartials; ++k)
    if (candidate.harmonics[k - 1].level > none) return false;
  for (int32_t k = kLowestPartials + 1; k <= kSetHarmonics; ++k) {
    const CandidateHarmonic& harmonic = candidate.harmonics[k - 1];
    if (!(harmonic.level > none)) continue;
    const float frequency = CandidatePartial(candidate, k);
    const bool onASet = std::any_of(search.sets, search.sets + search.setCount, [&](const FrameHarmonicSet& set) {
      return !SameNoteAsSet(candidate, set) && LiesOnPartialOf(set, frequency, harmonic.pitch);
    });
    if (!onASet) return false;
  }
  return true;
}

// The harmonic number (2 or above) of the series' partial lying within
// half a semitone of a fundamental; 0 none.
// pitchOf() gives the fundamental's pitch, asked only when a partial lies near.
template <typename PitchOfFundamental>
int32_t UpperPartialAt(float fundamental, float seriesFundamental, float inharmonicity,
                       PitchOfFundamental pitchOf) {
  if (!(seriesFundamental > 0.0f)) return 0;
  const double e = std::round(HarmonicNumberOfPartial(fundamental, seriesFundamental, inharmonicity));
  if (e < 2.0 || e > kSetHarmonics) return 0;
  const float partial = PartialFrequency(1, static_cast<float>(e), inharmonicity, seriesFundamental);
  return std::fabs(PitchOf(partial) - pitchOf()) < kOtherNoteSemitones ? static_cast<int32_t>(e) : 0;
}
int32_t UpperPartialAt(float fundamental, float seriesFundamental, float inharmonicity) {
  return UpperPartialAt(fundamental, seriesFundamental, inharmonicity, [fundamental] { return PitchOf(fundamental); });
}

// Whether the candidate's fundamental lies within half a semitone of
// partial 2 or above of a set of the frame.
bool OnAnUpperPartial(const HarmonicCandidate& candidate, const FrameHarmonicSet* sets, int32_t setCount) {
  return std::any_of(sets, sets + setCount, [&candidate](const FrameHarmonicSet& set) {
    return UpperPartialAt(candidate.fundamental, set.fundamental, set.inharmonicity) != 0;
  });
}

// What the spectrum shows for the candidate's harmonic k (1-based): its
// peak's strength as far as the sets of the frame left it for that
// harmonic number.
double ShownStrength(const FrameSearch& search, const HarmonicCandidate& candidate, int32_t k) {
  const int32_t peak = candidate.harmonics[k - 1].peak;
  if (peak < 0 || peak >= search.peakCount) return 0.0;
  return search.remainingStrengths[peak][k - 1];
}

// What the lone-partial test asks of the candidate and each set of the
// frame for every harmonic it weighs, worked out at the first question.
class SetRelations {
 public:
  SetRelations(const FrameSearch& search, const HarmonicCandidate& candidate) : candidate_(candidate) {
    std::fill_n(upperPartials_, search.setCount, kUnknown);
    std::fill_n(sameNotes_, search.setCount, kUnknown);
  }

  // UpperPartialAt of the candidate on set s when the set lies below it, else 0.
  int32_t UpperPartialOfLower(const FrameHarmonicSet& set, int32_t s) {
    if (upperPartials_[s] == kUnknown) {
      upperPartials_[s] = static_cast<int8_t>(
          set.fundamental < candidate_.fundamental
              ? UpperPartialAt(candidate_.fundamental, set.fundamental, set.inharmonicity, [this] { return Pitch(); })
              : 0);
    }
    return upperPartials_[s];
  }

  // SameNoteAsSet of the candidate and set s.
  bool SameNoteAsSet(const FrameHarmonicSet& set, int32_t s) {
    if (sameNotes_[s] == kUnknown) {
      sameNotes_[s] = ::SameNote(PitchOf(set.fundamental), Pitch(), set.fundamental, candidate_.fundamental,
                                 kSameNotePitch, kSameNoteHertz);
    }
    return sameNotes_[s] != 0;
  }

  // The candidate's pitch.
  float Pitch() {
    if (!pitched_) pitch_ = PitchOf(candidate_.fundamental);
    pitched_ = true;
    return pitch_;
  }

 private:
  static constexpr int8_t kUnknown = -1;

  const HarmonicCandidate& candidate_;
  float pitch_ = 0.0f;
  bool pitched_ = false;
  int8_t upperPartials_[kMaxFrameSets];
  int8_t sameNotes_[kMaxFrameSets];
};

// Whether the candidate's harmonic k lies on a partial of a set of the
// frame above it: a higher note's sound, which the strength left per
// harmonic number still shows to any lower series it falls in.
bool OnAHigherSetsPartial(const FrameSearch& search, const HarmonicCandidate& candidate, int32_t k,
                          SetRelations& relations) {
  const float frequency = CandidatePartial(candidate, k);
  const float pitch = candidate.harmonics[k - 1].pitch;
  for (int32_t s = 0; s < search.setCount; ++s) {
    const FrameHarmonicSet& set = search.sets[s];
    if (set.fundamental > candidate.fundamental && !relations.SameNoteAsSet(set, s) &&
        LiesOnPartialOf(set, frequency, pitch)) {
      return true;
    }
  }
  return false;
}

// The front end's strength at the candidate's harmonic k (1-based).
double MeasuredStrength(const FrameSearch& search, const HarmonicCandidate& candidate, int32_t k) {
  const int32_t peak = candidate.harmonics[k - 1].peak;
  if (peak < 0 || peak >= search.peakCount) return 0.0;
  return search.peaks[peak].measurements[0].strength;
}

// Whether a tone's partials around its harmonic n (two either side, the
// reach of its level fit's support, leaving out the multiples of u, where a
// partial on its harmonic u has its own) show together at least a tenth of
// the strength a partial at n shows: the partial lies within the tone's
// series, as a formant's strongest harmonic does, rather than standing far
// above it like another note's. strengthAt(k) is the front end's strength
// at the tone's harmonic k.
template <typename StrengthAt>
bool WithinToneSeries(int32_t n, int32_t u, double partial, StrengthAt strengthAt) {
  double neighbours = 0.0;
  for (int32_t k = std::max(1, n - 2); k <= std::min(kSetHarmonics, n + 2); ++k)
    if (k % u != 0) neighbours += strengthAt(k);
  return neighbours >= DbToFactor(-20) * partial;
}

// The front end's strength at a set's harmonic k (1-based) where its level
// fit holds a level.
double HeldStrength(const FrameHarmonicSet& set, int32_t k) {
  const SetHarmonic& slot = set.harmonics[k - 1];
  return slot.level > 0.0 ? static_cast<double>(slot.measurements[0].strength) : 0.0;
}

// Whether the candidate, lying on a lower set's partial u, has its harmonic
// k on that set's partial k u and within the set's series there: the set's
// own sound, which every partial of a tone continues at its multiples (a
// plucked string's fifth harmonic shows the tenth as its second). A note of
// its own there stands far above the set's neighbouring partials. From u = 3
// on, the four neighbours the series test weighs are all clear of the
// candidate's own series; on an octave (u = 2) two of them are its
// harmonics, so an octave is judged by its series as before.
bool OnALowerSetsMultiple(const FrameSearch& search, const HarmonicCandidate& candidate, int32_t k,
                          SetRelations& relations) {
  const double strength = MeasuredStrength(search, candidate, k);
  const float pitch = candidate.harmonics[k - 1].pitch;
  for (int32_t s = 0; s < search.setCount; ++s) {
    const FrameHarmonicSet& set = search.sets[s];
    const int32_t u = relations.UpperPartialOfLower(set, s);
    if (u < 3 || k * u > kSetHarmonics) continue;
    const auto strengthAt = [&set](int32_t m) { return HeldStrength(set, m); };
    if (std::fabs(PitchOf(SetPartial(set, k * u)) - pitch) < kOnPartialSemitones &&
        WithinToneSeries(k * u, u, strength, strengthAt)) {
      return true;
    }
  }
  return false;
}

// A candidate whose harmonics 2 to 8 together show less than a tenth of its
// first: one partial with no series of its own. The harmonics a lower set it
// lies on sounds at their multiples are left out, and with besideHigherSets
// those a higher set of the frame sounds.
bool LonePartial(const FrameSearch& search, const HarmonicCandidate& candidate, bool besideHigherSets,
                 SetRelations& relations) {
  double upper = 0.0;
  for (int32_t k = 2; k <= kOwnSeries; ++k) {
    const bool others = OnALowerSetsMultiple(search, candidate, k, relations) ||
                        (besideHigherSets && OnAHigherSetsPartial(search, candidate, k, relations));
    if (!others) upper += ShownStrength(search, candidate, k);
  }
  return upper < DbToFactor(-20) * ShownStrength(search, candidate, 1);
}

// The candidate's LonePartial answers, each worked out at the first
// question: the tests of one choice ask them again for every tone.
class LoneAnswers {
 public:
  LoneAnswers(const FrameSearch& search, const HarmonicCandidate& candidate)
      : search_(search), candidate_(candidate), relations_(search, candidate) {}

  bool Lone(bool besideHigherSets) {
    int8_t& answer = answers_[besideHigherSets ? 1 : 0];
    if (answer < 0) answer = LonePartial(search_, candidate_, besideHigherSets, relations_) ? 1 : 0;
    return answer != 0;
  }

  float CandidatePitch() { return relations_.Pitch(); }

 private:
  const FrameSearch& search_;
  const HarmonicCandidate& candidate_;
  SetRelations relations_;
  int8_t answers_[2] = {-1, -1};
};

// The history records a candidate of age `from` meets in the 0.1 s before
// it appeared.
int32_t HistoryEnd(const FrameSearch& search, int32_t from) {
  return search.history == nullptr ? from : std::min(search.historyCount, from + FramesForSeconds(0.1));
}

// The pitched set of a history record within half a semitone of pitch;
// none when the record holds no such set.
const HistoryEntry* SetAtPitch(const FrameHistoryRecord& record, float pitch) {
  const int32_t entries = std::clamp<int32_t>(record.entryCount, 0, kMaxFrameSets);
  const HistoryEntry* entry = std::find_if(record.entries, record.entries + entries, [pitch](const HistoryEntry& e) {
    return e.mode == 1 && std::fabs(e.pitch - pitch) < kOtherNoteSemitones;
  });
  return entry == record.entries + entries ? nullptr : entry;
}

// The strongest the series' partial u was measured within half a semitone
// of pitch over 0.1 s of history records from `from` on; -1 when the
// series is in none of them.
double StrongestHeldPartial(const FrameSearch& search, float fundamental, int32_t u, float pitch, int32_t from) {
  double strongest = -1.0;
  const float tonePitch = PitchOf(fundamental);
  for (int32_t r = from; r < HistoryEnd(search, from); ++r) {
    const HistoryEntry* entry = SetAtPitch(search.history[r], tonePitch);
    if (entry == nullptr) continue;
    const MeasurementRecord& measured = entry->harmonics[u - 1].first;
    const bool atPitch =
        measured.frequency > 0.0f && std::fabs(PitchOf(measured.frequency) - pitch) < kOtherNoteSemitones;
    strongest = std::max(strongest, atPitch ? static_cast<double>(measured.strength) : 0.0);
  }
  return strongest;
}

// Whether a set stood at the candidate's pitch in the 0.1 s before it
// appeared: a note of its own there, whose level a tone's set may have
// taken into its partial for a frame.
bool StoodAsASet(const FrameSearch& search, const HarmonicCandidate& candidate, float pitch) {
  for (int32_t r = candidate.age; r < HistoryEnd(search, candidate.age); ++r)
    if (SetAtPitch(search.history[r], pitch) != nullptr) return true;
  return false;
}

// Whether a candidate's harmonics 2 to 8 other than the multiples of u
// show together at least a tenth of the strength a lone partial at its
// harmonic u shows: a series of its own, not a lower octave or twelfth of
// the note whose partials lie at those multiples.
bool SeriesBesidesMultiplesOf(const FrameSearch& search, const HarmonicCandidate& candidate, int32_t u,
                              double partial) {
  double others = 0.0;
  for (int32_t k = 2; k <= kOwnSeries; ++k)
    if (k % u != 0) others += MeasuredStrength(search, candidate, k);
  return others >= DbToFactor(-20) * partial;
}

// Whether the tone's first partial, now at `first`, rose by more than the
// reattack rise above what a history record from `from` on measured there
// with the tone at its pitch: the tone itself attacks, as one that steps to
// a new pitch does while its set runs on.
bool ToneRoseSince(const FrameSearch& search, float fundamental, double first, int32_t from) {
  const float pitch = PitchOf(fundamental);
  for (int32_t r = from; r < HistoryEnd(search, from); ++r) {
    const HistoryEntry* entry = SetAtPitch(search.history[r], pitch);
    const double before = entry == nullptr ? 0.0 : entry->harmonics[0].first.strength;
    if (before > 0.0 && first > DbToFactor(kRiseDb) * before) return true;
  }
  return false;
}

// A tone (a set of the frame or a candidate) and the lone partial judged
// against it.
struct ToneAndPartial {
  float fundamental;
  float inharmonicity;
  int32_t age;
  double partial;  // the front end's strength at the lone partial
};

// Whether a lone partial lying on an upper partial of a tone is that tone's
// partial. One that rose by more than the reattack rise above what the tone
// held there before the partial appeared is a note of its own; the tone's
// level fit may refuse part of a partial it held (a second harmonic louder
// than its neighbours' sum, a low tone's strongest formant harmonic), but
// that part is no note. Where the tone holds nothing to compare with (it
// started with the partial, or the partial came with its attack), the
// partial is the tone's when it lies within the tone's series; so is a
// risen one within the series when the tone itself rose as much since then.
// Only a partial the tone held in the frames before, where no set of its
// own stood, is judged a lone partial beside the higher sets' partials.
template <typename StrengthAt>
bool PartialOfTone(const FrameSearch& search, const HarmonicCandidate& candidate, const ToneAndPartial& tone,
                   LoneAnswers& lone, StrengthAt strengthAt) {
  const int32_t u = UpperPartialAt(candidate.fundamental, tone.fundamental, tone.inharmonicity,
                                   [&lone] { return lone.CandidatePitch(); });
  if (u == 0) return false;
  const float pitch = lone.CandidatePitch();
  const double held = StrongestHeldPartial(search, tone.fundamental, u, pitch, candidate.age);
  const bool heldInsteadOfASet = held > 0.0 && !StoodAsASet(search, candidate, pitch);
  if (!heldInsteadOfASet && !lone.Lone(false)) return false;
  if (held < 0.0 || tone.age < FramesForSeconds(kToneAttack)) return WithinToneSeries(u, u, tone.partial, strengthAt);
  if (tone.partial <= DbToFactor(kRiseDb) * held) return true;
  return ToneRoseSince(search, tone.fundamental, strengthAt(1), candidate.age) &&
         WithinToneSeries(u, u, tone.partial, strengthAt);
}

// A lone partial that is the partial of a set of the frame. Lone beside the
// higher sets' partials is the least it must be; PartialOfTone asks for the
// plain test where the tone did not hold the partial.
bool PartialOfASet(const FrameSearch& search, const HarmonicCandidate& candidate, LoneAnswers& lone) {
  if (!lone.Lone(true)) return false;
  const double partial = MeasuredStrength(search, candidate, 1);
  return std::any_of(search.sets, search.sets + search.setCount, [&](const FrameHarmonicSet& set) {
    const auto strengthAt = [&set](int32_t k) { return HeldStrength(set, k); };
    return PartialOfTone(search, candidate, {set.fundamental, set.inharmonicity, set.age, partial}, lone, strengthAt);
  });
}

// Whether the candidate is the same note as a set of the frame.
bool InTheFrame(const FrameSearch& search, const HarmonicCandidate& candidate) {
  return std::any_of(search.sets, search.sets + search.setCount,
                     [&candidate](const FrameHarmonicSet& set) { return SameNoteAsSet(candidate, set); });
}

// Whether a lone partial would be the partial of a lower candidate of the
// order list, not yet a set of the frame, that shows its fundamental weaker
// than the partial and has a series of its own, the partial lying among
// that series' harmonics 2 to 8: the partial waits until that tone is
// chosen. A low tone whose formant harmonics outweigh its fundamental would
// otherwise see them chosen first and become sets, with no set yet in the
// frame to claim them; chosen after the tone, they are its partials. A
// partial that a set of the frame already claims waits for nothing: held
// back, it would leave the lower candidate (often that set's upper octave,
// built on the set's own partials) to be chosen with the partial unclaimed
// and to become a set that takes the set's partials.
bool WaitsForItsTone(const FrameSearch& search, const HarmonicSearchState& state, int32_t position) {
  const HarmonicCandidate& candidate = state.candidates[state.candidateOrder[position]];
  LoneAnswers lone(search, candidate);
  if (!lone.Lone(true) || PartialOfASet(search, candidate, lone)) return false;
  const double partial = MeasuredStrength(search, candidate, 1);
  for (int32_t q = 0; q < position; ++q) {
    const HarmonicCandidate& tone = state.candidates[state.candidateOrder[q]];
    const double fundamental = MeasuredStrength(search, tone, 1);
    if (!(tone.score > 0.0) || !(fundamental > 0.0 && fundamental < partial) || InTheFrame(search, tone)) continue;
    const int32_t u = UpperPartialAt(candidate.fundamental, tone.fundamental, tone.inharmonicity,
                                     [&lone] { return lone.CandidatePitch(); });
    if (u == 0 || u > kOwnSeries || !SeriesBesidesMultiplesOf(search, tone, u, partial)) continue;
    const auto strengthAt = [&search, &tone](int32_t k) { return MeasuredStrength(search, tone, k); };
    if (PartialOfTone(search, candidate, {tone.fundamental, tone.inharmonicity, tone.age, partial}, lone,
                      strengthAt))
      return true;
  }
  return false;
}

// --- Unexplained energy ------------------------------------------------------------------

// The level factors below are worked out once: they are asked for every
// partial of every set each time a candidate is chosen, and std::pow is dear.
double TwoDbDown() {
  static const double factor = DbToAmplitude(-2.0);
  return factor;
}

// A set's history level at harmonic u, as it counts against a candidate:
// only for a set continued for more than a frame, -5 dB, and another -2 dB
// when the candidate lies clearly above the set.
double ScaledHistoryLevel(const FrameHarmonicSet& set, int32_t u, float candidateFundamental) {
  if (set.age <= 1) return 0.0;
  static const double continued = DbToFactor(-5);
  static const double continuedBelow = continued * TwoDbDown();
  const double scale = 0.9f * candidateFundamental > set.fundamental ? continuedBelow : continued;
  return set.historyLevels[u - 1] * scale;
}

double PanWeight(int16_t a, int16_t b) { return StereoLayout() ? PanSimilarity(a, b) : 1.0; }

// A candidate harmonic that counts for a set's partial, with its weight.
struct CountedHarmonic {
  int32_t k;  // 1-based
  double weight;
};

// The real root of b n^3 + (1 - b) n = q for 0 < b < 1, where the cubic
// rises monotonically: Cardano's formula for n^3 + p n - q / b = 0, p = (1
// - b) / b > 0, with the second cube root taken as -p / (3 u), which keeps
// its precision when p is large.
double InharmonicHarmonicNumber(double b, double q) {
  const double p = (1.0 - b) / b;
  const double half = q / (2.0 * b);
  const double u = std::cbrt(half + std::sqrt(half * half + p * p * p / 27.0));
  return u - p / (3.0 * u);
}

// HarmonicNumberOfPartial of a set with a fundamental, inharmonic telling
// whether its inharmonicity lies inside (0, 1).
double NumberOfPartial(float partialFrequency, float setFundamental, float setInharmonicity, bool inharmonic) {
  const double ratio = static_cast<double>(partialFrequency) / setFundamental;
  return inharmonic && setFundamental < partialFrequency / 8.0f ? InharmonicHarmonicNumber(setInharmonicity, ratio)
                                                                 : ratio;
}

// HarmonicNumberWindow of many partials against one candidate fundamental
// and one set, with what does not depend on the partial worked out once.
class HarmonicWindows {
 public:
  HarmonicWindows() = default;
  HarmonicWindows(float candidateFundamental, float setFundamental, float setInharmonicity)
      : setFundamental_(setFundamental),
        setInharmonicity_(setInharmonicity),
        inharmonic_(setInharmonicity > 0.0f && setInharmonicity < 1.0f),
        reach_(setFundamental > 0.0f ? std::min(2.0, 0.5 * candidateFundamental / setFundamental) : 0.0) {}

  HarmonicRange Around(float partialFrequency) const {
    if (!(setFundamental_ > 0.0f)) return {};
    const double e = NumberOfPartial(partialFrequency, setFundamental_, setInharmonicity_, inharmonic_);
    const double first = std::max(1.0, std::trunc(e - reach_ + 0.5));
    const double last = std::min(static_cast<double>(kSetHarmonics), std::trunc(e + reach_ + 0.5));
    if (!(first <= last)) return {};
    return {static_cast<int32_t>(first), static_cast<int32_t>(last)};
  }

 private:
  // Left unset by default: a frame's array of them is filled only as far as
  // its sets go.
  float setFundamental_;
  float setInharmonicity_;
  bool inharmonic_;
  double reach_;
};

// The claim windows of a series about a set's partials (KeptClaimWindows):
// from the worker's kept ones when it keeps them, else made afresh.
class ClaimWindows {
 public:
  explicit ClaimWindows(CandidateScoringState* kept) : kept_(kept) {}

  // Valid until the next call.
  const HarmonicRange* Of(const FrameHarmonicSet& set, float fundamental, float inharmonicity) {
    if (kept_ == nullptr || !kept_->claimWindows) {
      Make(set, fundamental, inharmonicity, made_);
      return made_;
    }
    const uint32_t key[] = {std::bit_cast<uint32_t>(set.fundamental), std::bit_cast<uint32_t>(set.inharmonicity),
                            std::bit_cast<uint32_t>(fundamental), std::bit_cast<uint32_t>(inharmonicity)};
    uint32_t hash = 0;
    for (const uint32_t word : key) hash = (hash ^ word) * 2654435761u;
    KeptClaimWindows& slot = kept_->claimWindows[(hash ^ hash >> 16) & (kept_->claimWindows.size() - 1)];
    if (!slot.made || slot.setFundamental != key[0] || slot.setInharmonicity != key[1] ||
        slot.fundamental != key[2] || slot.inharmonicity != key[3]) {
      slot.setFundamental = key[0];
      slot.setInharmonicity = key[1];
      slot.fundamental = key[2];
      slot.inharmonicity = key[3];
      slot.made = true;
      Make(set, fundamental, inharmonicity, slot.ranges);
    }
    return slot.ranges;
  }

 private:
  static void Make(const FrameHarmonicSet& set, float fundamental, float inharmonicity, HarmonicRange* ranges) {
    const HarmonicWindows windows(set.fundamental, fundamental, inharmonicity);
    for (int32_t u = 1; u <= kSetHarmonics; ++u) ranges[u - 1] = windows.Around(SetPartial(set, u));
  }

  CandidateScoringState* kept_;
  HarmonicRange made_[kSetHarmonics];
};

// What set s claims at each of its partials: its own level or history,
// and what the other sets' harmonics in the partial's window bring. Each
// other set in turn: its windows are needed one set at a time, and each
// claim still adds the sets up in their order.
void SetClaims(const HarmonicCandidate& candidate, const FrameHarmonicSet* sets, int32_t setCount, int32_t s,
               ClaimWindows& windows, double* claims) {
  const FrameHarmonicSet& set = sets[s];
  for (int32_t u = 1; u <= kSetHarmonics; ++u)
    claims[u - 1] = std::max(set.harmonics[u - 1].level, ScaledHistoryLevel(set, u, candidate.fundamental));
  if (setCount < 2) return;  // no other set to bring anything
  float reach[kSetHarmonics];
  for (int32_t u = 1; u <= kSetHarmonics; ++u) {
    const float partial = SetPartial(set, u);
    reach[u - 1] = partial + SemitoneTolerance(1, partial);
  }
  for (int32_t q = 0; q < setCount; ++q) {
    if (q == s) continue;
    const FrameHarmonicSet& other = sets[q];
    const double panWeight = PanWeight(set.pan, other.pan);
    const HarmonicRange* otherWindows = nullptr;  // when first needed
    for (int32_t u = 1; u <= kSetHarmonics; ++u) {
      if (other.fundamental > reach[u - 1]) continue;
      if (otherWindows == nullptr) otherWindows = windows.Of(set, other.fundamental, other.inharmonicity);
      const HarmonicRange range = otherWindows[u - 1];
      const float pitch = set.harmonics[u - 1].pitch;
      for (int32_t m = range.first; m <= range.last; ++m) {
        const SetHarmonic& harmonic = other.harmonics[m - 1];
        if (!(harmonic.level > 0.0) || candidate.harmonics[m - 1].peak < 0) continue;
        const double level =
            std::max(harmonic.level, other.age >= 2 ? ScaledHistoryLevel(other, m, candidate.fundamental) : 0.0);
        claims[u - 1] += PitchCloseness(pitch, harmonic.pitch, 1.2f) * level * panWeight;
      }
    }
  }
}

// The support the level fit of set s gives its partials: the claims, and
// where the candidate brings nothing, at least what the set held as it was
// registered. The scoring lends a share of a set's harmonic to any higher
// candidate that takes its peak, down to what the set's neighbouring
// harmonics allow; the lone partials that took them are merged back later,
// so the claims alone would judge the candidate against neighbours emptied
// only for the moment, and one harmonic at twice its neighbours would become
// a note of its own.
void FitSupport(const double* claims, const int32_t* countedCount, const double* registered, double* support) {
  for (int32_t u = 0; u < kSetHarmonics; ++u) {
    const bool reached = countedCount[u] > 0;
    support[u] = registered == nullptr || reached ? claims[u] : std::max(claims[u], registered[u]);
  }
}

// The candidate's history levels as they count against the sets: -2 dB
// once it has continued, else -3 dB.
void ScaledCandidateHistory(const HarmonicCandidate& candidate, double* history) {
  static const double threeDbDown = DbToAmplitude(-3.0);
  const double historyScale = candidate.age > 1 ? TwoDbDown() : threeDbDown;
  for (int32_t k = 0; k < kSetHarmonics; ++k) history[k] = candidate.historyLevels[k] * historyScale;
}

// Lowers the remaining levels r by the room set s's level fit leaves the
// candidate at the set's partials; history is ScaledCandidateHistory's.
void LowerByRoomInSet(const HarmonicCandidate& candidate, const double* history, const FrameHarmonicSet* sets,
                      int32_t setCount, int32_t s, const double* registered, double setWeight, ClaimWindows& windows,
                      double* remaining) {
  const FrameHarmonicSet& set = sets[s];
  double setClaims[kSetHarmonics];
  double claims[kSetHarmonics];
  CountedHarmonic counted[kSetHarmonics][kCountedHarmonics];
  int32_t countedCount[kSetHarmonics] = {};
  SetClaims(candidate, sets, setCount, s, windows, setClaims);
  const HarmonicRange* candidateWindows = windows.Of(set, candidate.fundamental, candidate.inharmonicity);
  for (int32_t u = 1; u <= kSetHarmonics; ++u) {
    const float pitch = set.harmonics[u - 1].pitch;
    const HarmonicRange range = candidateWindows[u - 1];
    double own = 0.0;
    for (int32_t k = range.first; k <= range.last && countedCount[u - 1] < kCountedHarmonics; ++k) {
      const CandidateHarmonic& harmonic = candidate.harmonics[k - 1];
      if (harmonic.peak < 0) continue;
      const double weight = WindowCloseness(pitch, harmonic.pitch, 1.6666667f) * setWeight;
      if (weight == 0.0) continue;
      counted[u - 1][countedCount[u - 1]++] = {k, weight};
      own += weight * std::max(history[k - 1], harmonic.level);
    }
    claims[u - 1] = setClaims[u - 1] + own;
  }
  double support[kSetHarmonics];
  FitSupport(claims, countedCount, registered, support);
  double fitted[kSetHarmonics];
  FitHarmonicLevelsWithoutSum(
      {.levels = claims, .count = kSetHarmonics, .fundamental = set.fundamental, .alternative = support}, fitted);
  for (int32_t u = 0; u < kSetHarmonics; ++u) {
    if (countedCount[u] == 0) continue;
    const double room = std::max(0.0, fitted[u] - setClaims[u]);
    double weights = 0.0;
    for (int32_t i = 0; i < countedCount[u]; ++i) weights += counted[u][i].weight;
    for (int32_t i = 0; i < countedCount[u]; ++i) {
      const CountedHarmonic& c = counted[u][i];
      const double left = std::max(0.0, candidate.harmonics[c.k - 1].level - c.weight * room / weights);
      remaining[c.k - 1] = std::min(remaining[c.k - 1], left);
    }
  }
}

// --- Accepting -----------------------------------------------------------------------------

// The first measurement record a candidate harmonic brings to a set's
// slot: its peak's, or one made of its own values.
MeasurementRecord HarmonicRecord(const FrameSearch& search, const HarmonicCandidate& candidate, int32_t k) {
  const CandidateHarmonic& harmonic = candidate.harmonics[k - 1];
  if (harmonic.peak >= 0 && harmonic.peak < search.peakCount) return search.peaks[harmonic.peak].measurements[0];
  return {harmonic.measurementValue, CandidatePartial(candidate, k), harmonic.pitch,
          static_cast<float>(harmonic.secondLevel)};
}

void AppendSet(FrameSearch& search, const HarmonicCandidate& candidate, int32_t mode) {
  if (search.registeredLevels != nullptr)
    std::copy_n(candidate.registeredLevels, kSetHarmonics, search.registeredLevels[search.setCount]);
  FrameHarmonicSet& set = search.sets[search.setCount++];
  std::memset(static_cast<void*>(&set), 0, sizeof set);
  set.fundamental = candidate.fundamental;
  set.inharmonicity = candidate.inharmonicity;
  set.mode = 1;
  set.pan = candidate.pan;
  set.age = candidate.age;
  set.acceptanceMark = static_cast<uint8_t>(mode);
  std::copy_n(candidate.historyLevels, kSetHarmonics, set.historyLevels);
  double strength = 0.0;
  for (int32_t k = 1; k <= kSetHarmonics; ++k) {
    const CandidateHarmonic& harmonic = candidate.harmonics[k - 1];
    SetHarmonic& slot = set.harmonics[k - 1];
    slot.frequency = CandidatePartial(candidate, k);
    slot.pitch = harmonic.pitch;
    slot.pan = candidate.pan;
    slot.level = harmonic.level;
    slot.measurements[0] = HarmonicRecord(search, candidate, k);
    slot.measurementCount = 1;
    strength += harmonic.level;
  }
  set.strength = static_cast<float>(strength);
}

// The slots of a set whose partials lie in the window of a candidate
// harmonic, with their closeness to it; with levelled, only slots that
// hold a level.
struct WindowSlots {
  int32_t first = 1;
  int32_t count = 0;
  double closeness[kSetHarmonics];
  double total = 0.0;  // E
};
WindowSlots SlotsNear(const FrameHarmonicSet& set, const HarmonicCandidate& candidate, int32_t k, bool levelled) {
  WindowSlots slots;
  const float partial = CandidatePartial(candidate, k);
  const HarmonicRange range = HarmonicNumberWindow(candidate.fundamental, partial, set.fundamental, set.inharmonicity);
  slots.first = range.first;
  slots.count = std::max(0, range.last - range.first + 1);
  for (int32_t i = 0; i < slots.count; ++i) {
    const int32_t m = range.first + i;
    const SetHarmonic& slot = set.harmonics[m - 1];
    const bool counts = !levelled || slot.level > 0.0;
    slots.closeness[i] =
        counts ? PartialCloseness(slot.pitch, candidate.harmonics[k - 1].pitch, SetPartial(set, m), partial) : 0.0;
    slots.total += slots.closeness[i];
  }
  return slots;
}

// The share of amount the slot of closeness c gets when the window's
// closenesses add up to e (not 0).
double ShareOfAmount(double amount, double c, double e) { return amount * c * (e > 1.0 ? c / e : 1.0); }

// Levels a set's slots would hold with the amounts offered in proportion
// to closeness (of the levelled slots when ranking).
void OfferAmounts(const FrameHarmonicSet& set, const HarmonicCandidate& candidate, const double* amounts,
                  bool levelled, double* levels, double* overlap) {
  for (int32_t m = 0; m < kSetHarmonics; ++m) levels[m] = set.harmonics[m].level;
  for (int32_t k = 1; k <= kSetHarmonics; ++k) {
    if (!(candidate.harmonics[k - 1].level > 0.0)) continue;
    const WindowSlots slots = SlotsNear(set, candidate, k, levelled);
    if (slots.total == 0.0) continue;
    for (int32_t i = 0; i < slots.count; ++i) {
      const int32_t m = slots.first + i - 1;
      levels[m] += ShareOfAmount(amounts[k - 1], slots.closeness[i], slots.total);
      if (overlap != nullptr) *overlap += set.harmonics[m].level * slots.closeness[i];
    }
  }
}

double FitSetLevels(const FrameHarmonicSet& set, const double* levels, double* fitted) {
  return FitHarmonicLevels({.levels = levels, .count = kSetHarmonics, .fundamental = set.fundamental}, fitted);
}

struct RankedSet {
  int32_t set;
  double rank;  // the level the set's fit refuses of the candidate
  bool sameNote;
};

// The sets that overlap the candidate, the same note first, then the ones
// whose fit refuses least (the higher fundamental first on a tie).
int32_t RankSets(const FrameSearch& search, const HarmonicCandidate& candidate, const double* amounts,
                 RankedSet* ranked) {
  int32_t count = 0;
  for (int32_t s = 0; s < search.setCount; ++s) {
    const FrameHarmonicSet& set = search.sets[s];
    double levels[kSetHarmonics];
    double overlap = 0.0;
    OfferAmounts(set, candidate, amounts, true, levels, &overlap);
    if (!(overlap > 0.0)) continue;
    double fitted[kSetHarmonics];
    FitSetLevels(set, levels, fitted);
    double refused = 0.0;
    for (int32_t m = 0; m < kSetHarmonics; ++m) refused += levels[m] - fitted[m];
    ranked[count++] = {s, std::max(0.0, refused - 0.1), SameNoteAsSet(candidate, set)};
  }
  std::stable_sort(ranked, ranked + count, [&search](const RankedSet& a, const RankedSet& b) {
    if (a.sameNote != b.sameNote) return a.sameNote;
    if (a.rank != b.rank) return a.rank < b.rank;
    return search.sets[a.set].fundamental > search.sets[b.set].fundamental;
  });
  return count;
}

// Gives set s what its level fit accepts of the amounts, slot by slot of
// each candidate harmonic's window, and takes it from the amounts.
void DistributeToSet(FrameSearch& search, const HarmonicCandidate& candidate, int32_t s, bool apply,
                     double* amounts) {
  FrameHarmonicSet& set = search.sets[s];
  double levels[kSetHarmonics];
  double fitted[kSetHarmonics];
  OfferAmounts(set, candidate, amounts, false, levels, nullptr);
  FitSetLevels(set, levels, fitted);
  for (int32_t k = 1; k <= kSetHarmonics; ++k) {
    if (!(candidate.harmonics[k - 1].level > 0.0)) continue;
    const WindowSlots slots = SlotsNear(set, candidate, k, false);
    if (slots.total == 0.0) continue;
    for (int32_t i = 0; i < slots.count; ++i) {
      const int32_t m = slots.first + i - 1;
      // A slot takes at most what was offered to it, less what its fit
      // refuses: a slot the partial lies far from takes nothing.
      const double offered = ShareOfAmount(amounts[k - 1], slots.closeness[i], slots.total);
      const double refused = std::max(0.0, levels[m] - fitted[m]);
      const double given = std::clamp(offered - refused, 0.0, amounts[k - 1]);
      amounts[k - 1] -= given;
      if (!apply || given == 0.0) continue;
      SetHarmonic& slot = set.harmonics[m];
      slot.level += given;
      set.strength = static_cast<float>(set.strength + given);
      if (slot.measurementCount < kMaxMeasurementRecords)
        slot.measurements[slot.measurementCount++] = HarmonicRecord(search, candidate, k);
    }
  }
}

// Shares the candidate's levels out among the frame's sets; each candidate
// level becomes the part the sets took.
void MergeCandidate(FrameSearch& search, HarmonicCandidate& candidate, bool apply) {
  double amounts[kSetHarmonics];
  for (int32_t k = 0; k < kSetHarmonics; ++k) amounts[k] = std::max(0.0, candidate.harmonics[k].level);
  RankedSet ranked[kMaxFrameSets];
  const int32_t count = RankSets(search, candidate, amounts, ranked);
  for (int32_t i = 0; i < count; ++i) {
    if (std::all_of(amounts, amounts + kSetHarmonics, [](double a) { return a == 0.0; })) break;
    DistributeToSet(search, candidate, ranked[i].set, apply, amounts);
  }
  for (int32_t k = 0; k < kSetHarmonics; ++k) {
    double& level = candidate.harmonics[k].level;
    level = std::max(0.0, level - amounts[k]);
  }
}

}  // namespace

CandidateChoice ChooseHarmonicCandidate(AnalysisContext& context, FrameSearch& search) {
  const HarmonicSearchState& state = context.search;
  CandidateChoice choice;
  double best = 0.0;
  for (int32_t p = 0; p < state.orderedCandidates; ++p) {
    const double score = state.candidates[state.candidateOrder[p]].score;
    const bool couldTakeTheChoice = score > best || !Skipped(state, p, best);
    // Whether a candidate waits for its tone matters only where it could take
    // the choice; both tests only read the search.
    if (!couldTakeTheChoice || WaitsForItsTone(search, state, p)) continue;
    choice.candidate = state.candidateOrder[p];
    best = std::max(best, score);
  }
  if (choice.candidate < 0) return choice;
  const HarmonicCandidate& chosen = state.candidates[static_cast<size_t>(choice.candidate)];
  const double threshold = NewSetThreshold(chosen, search.sets, search.setCount);
  // Past the threshold only, the exact amount matters (QuietNewcomer).
  const double unexplained =
      UnexplainedEnergy(chosen, search.sets, search.setCount, search.registeredLevels, threshold, &context.scoring);
  LoneAnswers chosenLone(search, chosen);
  if (unexplained > threshold && !QuietNewcomer(chosen, unexplained, search) &&
      !PartialOfASet(search, chosen, chosenLone) &&
      !(chosen.age > 2 && HeardOnlyInOtherSetsPartials(chosen, search))) {
    choice.mode = kChoiceNewSet;
  }
  return choice;
}

double NewSetThreshold(const HarmonicCandidate& candidate, const FrameHarmonicSet* sets, int32_t setCount) {
  if (candidate.age > 2) return 1.0;
  const float pitch = PitchOf(candidate.fundamental);
  double near = 0.0;
  for (int32_t s = 0; s < setCount; ++s) {
    const FrameHarmonicSet& set = sets[s];
    const float apart = std::fabs(PitchOf(set.fundamental) - pitch);
    if (set.age < FramesForSeconds(0.025) || apart < 0.6666667f || apart >= 2.0f ||
        std::fabs(set.fundamental - candidate.fundamental) < 5.0f) {
      continue;
    }
    near = std::max(near, DbToFactor(-20) * SetLevelSum(set));
  }
  // A young series whose fundamental is a set's upper partial is mostly that
  // partial: it must hold a tenth of its own levels unexplained to be a note.
  if (OnAnUpperPartial(candidate, sets, setCount))
    near = std::max(near, DbToFactor(-20) * CandidateLevelSum(candidate));
  const float f = candidate.fundamental;
  double floor = f < 125.0f ? 80.0 : 36.0;
  if (candidate.age == 2) {
    floor = 8.0;
  } else if (candidate.age == 1 && f > 1000.0f) {
    floor = 20.0;
  } else if (candidate.age == 1 && f > 900.0f) {
    floor = 28.0;
  }
  return std::max(near, floor);
}

double UnexplainedEnergy(const HarmonicCandidate& candidate, const FrameHarmonicSet* sets, int32_t setCount,
                         const double (*registeredLevels)[kSetHarmonics], double enough, CandidateScoringState* kept) {
  double remaining[kSetHarmonics];
  for (int32_t k = 0; k < kSetHarmonics; ++k) remaining[k] = candidate.harmonics[k].level;
  const auto unexplained = [&candidate, &remaining] {
    double sum = 0.0;
    for (int32_t k = 0; k < kSetHarmonics; ++k)
      if (remaining[k] > kExplainedRemainder * candidate.harmonics[k].level) sum += remaining[k];
    return sum;
  };
  double history[kSetHarmonics];
  ScaledCandidateHistory(candidate, history);
  ClaimWindows windows(kept);
  for (int32_t s = 0; s < setCount; ++s) {
    const double weight = PanWeight(sets[s].pan, candidate.pan);
    if (weight == 0.0) continue;
    const double* registered = registeredLevels != nullptr ? registeredLevels[s] : nullptr;
    LowerByRoomInSet(candidate, history, sets, setCount, s, registered, weight, windows, remaining);
    // Each set only lowers what remains, and each term of the sum only
    // falls or drops out, so the sum so far bounds the final one.
    if (s + 1 < setCount && unexplained() <= enough) return unexplained();
  }
  return unexplained();
}

bool AcceptHarmonicCandidate(FrameSearch& search, HarmonicCandidate& candidate, int32_t mode, bool apply) {
  if (InTheFrame(search, candidate) || mode != kChoiceNewSet) {
    MergeCandidate(search, candidate, apply);
    return true;
  }
  if (!apply) return true;
  if (search.setCount >= FrameRoom()) return false;
  AppendSet(search, candidate, mode);
  return search.setCount < FrameRoom();
}

bool AcceptChosenCandidate(AnalysisContext& context, FrameSearch& search, const CandidateChoice& choice) {
  HarmonicCandidate& candidate = context.search.candidates[static_cast<size_t>(choice.candidate)];
  return !AcceptHarmonicCandidate(search, candidate, choice.mode, true);
}

HarmonicRange HarmonicNumberWindow(float candidateFundamental, float partialFrequency, float setFundamental,
                                   float setInharmonicity) {
  return HarmonicWindows(candidateFundamental, setFundamental, setInharmonicity).Around(partialFrequency);
}

double HarmonicNumberOfPartial(float partialFrequency, float setFundamental, float setInharmonicity) {
  if (!(setFundamental > 0.0f)) return 0.0;
  return NumberOfPartial(partialFrequency, setFundamental, setInharmonicity,
                         setInharmonicity > 0.0f && setInharmonicity < 1.0f);
}

float PanSimilarity(int16_t a, int16_t b) {
  const float apart = std::fabs(static_cast<float>(a) - static_cast<float>(b));
  return 1.0f - std::max(0.0f, apart - 28672.0f) / 36862.0f;
}

float WindowCloseness(float a, float b, float width) {
  const float apart = std::fabs(a - b);
  if (!(apart < width)) return 0.0f;
  if (apart == 0.0f) return 1.0f;
  // The table exists once a pool has started; nothing is close before.
  if (HannWindowTable.empty()) return 0.0f;
  const double half = static_cast<double>(HannWindowTable.size()) / 2.0;
  const double position = std::trunc(half - apart / width * half);
  const double last = static_cast<double>(HannWindowTable.size() - 1);
  return static_cast<float>(HannWindowTable[static_cast<size_t>(std::clamp(position, 0.0, last))]);
}
