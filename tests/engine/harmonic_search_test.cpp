#include "engine/harmonic_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "document/pitch_conversions.h"
#include "engine/analysis_context.h"
#include "engine/candidate_scoring.h"
#include "engine/engine_params.h"
#include "engine/harmonic_fit.h"
#include "signal_context_fixture.h"

namespace {

// What the search showed the steps that score, choose and accept.
struct SeenCandidate {
  float fundamental;
  float inharmonicity;
  float score;
  int16_t pan;
  int32_t harmonicCount;
  int32_t peaks[kSetHarmonics];
  int32_t seedPeaks[kSeedHarmonics];
  float pitches[kSetHarmonics];
  double levels[kSetHarmonics];
  double weighted[kSetHarmonics];  // CandidateHarmonic::secondLevel
  int32_t registeredSeeds[kSeedHarmonics];    // the seeding's compact copies
  int32_t registeredMatches[kSeedHarmonics];
  int16_t registeredPeaks[kSetHarmonics];  // the duplicate look-up's
};

struct SeamRecord {
  std::vector<std::vector<SeenCandidate>> iterations;  // the table of each iteration
  std::vector<int32_t> completedSeeds;                 // per iteration
  int32_t chooseCalls = 0;
  bool alwaysMerge = false;
  // Per iteration, the peaks whose seeding copy differs from the peak.
  std::vector<int32_t> staleSeedingPeaks;
};

int32_t StaleSeedingPeaks(const HarmonicSearchState& state, const FrameSearch& search) {
  int32_t stale = 0;
  for (int32_t p = 0; p < search.peakCount; ++p) {
    const SpectralPeak& peak = search.peaks[p];
    const SeedingPeak& copy = state.seedingPeaks[p];
    const bool same = copy.strength == peak.strength && copy.frequency == peak.frequency && copy.pan == peak.pan &&
                      std::equal(copy.useCount, copy.useCount + kSeedHarmonics, state.useCounts[static_cast<size_t>(p)]);
    stale += same ? 0 : 1;
  }
  return stale;
}
SeamRecord seam;

// The search's own steps stand in for scoring, choosing and accepting: the
// highest registered score is chosen; it becomes a new set unless it lies
// within 5 Hz of a set already taken.
void RecordTable(AnalysisContext& context, FrameSearch& search) {
  std::vector<SeenCandidate> table;
  for (int32_t i = 0; i < context.search.candidateCount; ++i) {
    const HarmonicCandidate& c = context.search.candidates[static_cast<size_t>(i)];
    SeenCandidate seen{c.fundamental, c.inharmonicity, c.score, c.pan, c.harmonicCount, {}, {}, {}, {}, {}, {}, {}, {}};
    for (int32_t k = 0; k < kSetHarmonics; ++k) {
      seen.peaks[k] = c.harmonics[k].peak;
      seen.pitches[k] = c.harmonics[k].pitch;
      seen.levels[k] = c.harmonics[k].level;
      seen.weighted[k] = c.harmonics[k].secondLevel;
    }
    for (int32_t k = 0; k < kSeedHarmonics; ++k) seen.seedPeaks[k] = c.harmonics[k].seedPeak;
    for (int32_t k = 0; k < kSeedHarmonics; ++k) {
      seen.registeredSeeds[k] = context.search.registeredSeeds[k][i];
      seen.registeredMatches[k] = context.search.registeredMatches[k][i];
    }
    std::copy_n(context.search.registeredPeaks[i], kSetHarmonics, seen.registeredPeaks);
    table.push_back(seen);
  }
  seam.iterations.push_back(std::move(table));
  seam.completedSeeds.push_back(context.search.completedSeeds);
  seam.staleSeedingPeaks.push_back(StaleSeedingPeaks(context.search, search));
}

// Records the table, then gives every candidate's third harmonic that holds
// no peak a level measured in the spectrum alone: a chosen candidate adds
// a peak for it.
void LevelMissingThirdHarmonics(AnalysisContext& context, FrameSearch& search) {
  RecordTable(context, search);
  for (int32_t i = 0; i < context.search.candidateCount; ++i) {
    CandidateHarmonic& third = context.search.candidates[static_cast<size_t>(i)].harmonics[2];
    if (third.peak < 0) {
      third.secondLevel = 300.0;
      third.level = 100.0;
      third.measurementValue = 1.5f;
    }
  }
}

// Every value two runs' tables show, iteration by iteration, bit for bit.
void ExpectSameTables(const SeamRecord& a, const SeamRecord& b) {
  ASSERT_EQ(a.iterations.size(), b.iterations.size());
  ASSERT_EQ(a.completedSeeds, b.completedSeeds);
  const auto same = [](const auto* x, const auto* y, size_t n) { return std::memcmp(x, y, n * sizeof *x) == 0; };
  for (size_t i = 0; i < a.iterations.size(); ++i) {
    ASSERT_EQ(a.iterations[i].size(), b.iterations[i].size()) << "iteration " << i;
    for (size_t c = 0; c < a.iterations[i].size(); ++c) {
      const SeenCandidate& x = a.iterations[i][c];
      const SeenCandidate& y = b.iterations[i][c];
      const bool equal =
          same(&x.fundamental, &y.fundamental, 1) && same(&x.inharmonicity, &y.inharmonicity, 1) &&
          same(&x.score, &y.score, 1) && x.pan == y.pan && x.harmonicCount == y.harmonicCount &&
          same(x.peaks, y.peaks, kSetHarmonics) && same(x.seedPeaks, y.seedPeaks, kSeedHarmonics) &&
          same(x.pitches, y.pitches, kSetHarmonics) && same(x.levels, y.levels, kSetHarmonics) &&
          same(x.weighted, y.weighted, kSetHarmonics);
      ASSERT_TRUE(equal) << "iteration " << i << ", candidate " << c << ": " << x.fundamental << " / "
                         << y.fundamental << " Hz";
    }
  }
}

CandidateChoice ChooseHighest(AnalysisContext& context, FrameSearch& search) {
  ++seam.chooseCalls;
  CandidateChoice choice;
  float best = -1.0f;
  for (int32_t i = 0; i < context.search.candidateCount; ++i) {
    const float score = context.search.candidates[static_cast<size_t>(i)].score;
    if (score > best) {
      best = score;
      choice.candidate = i;
    }
  }
  if (choice.candidate < 0) return choice;
  const float f = context.search.candidates[static_cast<size_t>(choice.candidate)].fundamental;
  choice.mode = kChoiceNewSet;
  for (int32_t s = 0; s < search.setCount; ++s)
    if (std::fabs(search.sets[s].fundamental - f) < 5.0f) choice.mode = kChoiceMerged;
  if (seam.alwaysMerge) choice.mode = kChoiceMerged;
  return choice;
}

bool AcceptAsNewSet(AnalysisContext& context, FrameSearch& search, const CandidateChoice& choice) {
  const int32_t room = std::min<int32_t>(MaxNotesRipOption, kMaxFrameSets);
  if (choice.mode != kChoiceNewSet) return search.setCount >= room;
  const HarmonicCandidate& c = context.search.candidates[static_cast<size_t>(choice.candidate)];
  FrameHarmonicSet& set = search.sets[search.setCount++];
  set = {};
  set.fundamental = c.fundamental;
  set.inharmonicity = c.inharmonicity;
  set.mode = 1;
  set.pan = c.pan;
  set.age = c.age;
  set.acceptanceMark = kChoiceNewSet;
  for (int32_t k = 0; k < kSetHarmonics; ++k) {
    set.harmonics[k].frequency = PartialFrequency(1, static_cast<float>(k + 1), c.inharmonicity, c.fundamental);
    set.harmonics[k].pitch = c.harmonics[k].pitch;
    set.harmonics[k].level = c.harmonics[k].level;
    set.strength += static_cast<float>(c.harmonics[k].level);
  }
  return search.setCount >= room;
}

class HarmonicSearchTest : public enginetest::SignalContextTest {
 protected:
  void SetUp() override {
    SignalContextTest::SetUp();
    MakeContext(44100);
    seam = {};
    setChoiceSteps() = {RecordTable, ChooseHighest, AcceptAsNewSet};
    history_.resize(4);
  }
  void TearDown() override {
    setChoiceSteps() = {};
    SignalContextTest::TearDown();
  }

  int32_t AddPeak(float frequency, double strength) {
    SpectralPeak& peak = peaks_[static_cast<size_t>(peakCount_)];
    peak = {};
    peak.frequency = frequency;
    peak.pitch = FrequencyToMidi(frequency, 440.0f);
    peak.amplitude = static_cast<float>(strength);
    peak.strength = strength;
    return peakCount_++;
  }
  // Peaks scattered at random below highest Hz, up to strongest.
  void AddRandomPeaks(uint32_t seed, int32_t count, float highest, double strongest) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> frequencies(60.0f, highest);
    std::uniform_real_distribution<double> strengths(1.0, strongest);
    for (int32_t i = 0; i < count; ++i) AddPeak(frequencies(random), strengths(random));
  }
  // Harmonics first .. last of a tone, at levels 1000 / k.
  void AddTone(float fundamental, int32_t first, int32_t last, float inharmonicity = 0.0f) {
    for (int32_t k = first; k <= last; ++k)
      AddPeak(PartialFrequency(1, static_cast<float>(k), inharmonicity, fundamental), 1000.0 / k);
  }

  FrameSearch Search() {
    FrameSearch search;
    search.peaks = peaks_.data();
    search.peakCount = peakCount_;
    search.sets = sets_.data();
    search.frame = context_->job.firstFrame + 10;
    search.history = history_.data();
    search.historyCount = static_cast<int32_t>(history_.size());
    return search;
  }
  FrameSearch Run() {
    FrameSearch search = Search();
    RecordFrameHarmonicSets(*context_, search);
    peakCount_ = search.peakCount;
    return search;
  }

  // Searches a frame of four tones (one without its third harmonic) among
  // random peaks whose pans do not all reach one another; gives the tables
  // and the count of peaks the search added.
  std::pair<SeamRecord, int32_t> SearchCrowdedFrame() {
    seam = {};
    peakCount_ = 0;
    AddTone(196.0f, 1, 10);
    AddTone(293.0f, 1, 8, 1e-4f);
    AddTone(55.0f, 2, 12);
    AddTone(440.0f, 1, 2);
    AddTone(440.0f, 4, 8);
    AddRandomPeaks(13, 40, 3000.0f, 300.0);
    std::mt19937 random(17);
    // Apart by more than one pan reaches, all on the middle channel.
    std::uniform_int_distribution<int32_t> pans(-18000, 18000);
    for (int32_t p = 0; p < peakCount_; ++p) peaks_[static_cast<size_t>(p)].pan = static_cast<int16_t>(pans(random));
    const int32_t given = peakCount_;
    Run();
    return {seam, peakCount_ - given};
  }

  // The first iteration's candidates whose fundamental lies near f.
  static std::vector<SeenCandidate> CandidatesNear(float f, float within, size_t iteration = 0) {
    std::vector<SeenCandidate> near;
    if (iteration >= seam.iterations.size()) return near;
    for (const SeenCandidate& c : seam.iterations[iteration])
      if (std::fabs(c.fundamental - f) < within) near.push_back(c);
    return near;
  }

  std::vector<SpectralPeak> peaks_ = std::vector<SpectralPeak>(kMaxFramePeaks);
  int32_t peakCount_ = 0;
  std::vector<FrameHarmonicSet> sets_ = std::vector<FrameHarmonicSet>(kMaxFrameSets);
  std::vector<FrameHistoryRecord> history_;
};

// --- Small operations -------------------------------------------------------------

TEST_F(HarmonicSearchTest, SmallOperations) {
  struct Tolerance {
    int32_t direction;
    float frequency;
    float expected;
  };
  for (const Tolerance& t : {Tolerance{-1, 179.0f, 10.1f}, Tolerance{-1, 181.0f, 181.0f / 17.817154f},
                             Tolerance{1, 169.0f, 10.1f}, Tolerance{1, 171.0f, 171.0f / 16.817154f},
                             Tolerance{-1, 440.0f, 440.0f / 17.817154f}}) {
    EXPECT_FLOAT_EQ(SemitoneTolerance(t.direction, t.frequency), t.expected) << t.direction << " " << t.frequency;
  }

  struct Same {
    float pitchA, pitchB, fa, fb, pitchTolerance, hertzTolerance;
    bool expected;
  };
  for (const Same& s : {Same{69.0f, 69.4f, 440.0f, 452.0f, 0.5f, -1.0f, true},   // by pitch
                        Same{60.0f, 61.0f, 100.0f, 105.0f, 0.5f, -1.0f, true},   // by the 6 Hz of a negative tolerance
                        Same{60.0f, 61.0f, 100.0f, 107.0f, 0.5f, -1.0f, false},
                        Same{60.0f, 61.0f, 100.0f, 105.0f, 0.5f, 4.0f, false}}) {
    EXPECT_EQ(SameNote(s.pitchA, s.pitchB, s.fa, s.fb, s.pitchTolerance, s.hertzTolerance), s.expected)
        << s.fa << " " << s.fb;
  }

  EXPECT_NEAR(PitchCloseness(60.0f, 60.6f, 1.2f), 0.5f, 1e-5f);
  EXPECT_NEAR(PitchCloseness(60.6f, 60.0f, 1.2f), 0.5f, 1e-5f);
  EXPECT_FLOAT_EQ(PitchCloseness(60.0f, 62.0f, 1.2f), 0.0f);

  // Peaks out of frequency order; positions in the order: 30, 50, 120, 15990 Hz.
  for (const float f : {120.0f, 30.0f, 15990.0f, 50.0f}) AddPeak(f, 10.0);
  HarmonicSearchState& state = context_->search;
  SortPeaksByFrequency(state, peaks_.data(), peakCount_);
  EXPECT_EQ(std::vector<uint16_t>(state.peakOrder, state.peakOrder + 4), (std::vector<uint16_t>{1, 3, 0, 2}));
  struct Lookup {
    float frequency;
    int32_t position;
  };
  for (const Lookup& l : {Lookup{0.0f, 0}, Lookup{49.9f, 0}, Lookup{50.0f, 1}, Lookup{100.0f, 2},
                          Lookup{16000.0f, 3}, Lookup{1e30f, 3}, Lookup{-5.0f, 0},
                          Lookup{std::numeric_limits<float>::quiet_NaN(), 0}}) {
    EXPECT_EQ(FirstPeakAtOrAbove(state, l.frequency), l.position) << l.frequency;
  }
  SortPeaksByFrequency(state, peaks_.data(), 2);  // 120 and 30 Hz only
  EXPECT_EQ(FirstPeakAtOrAbove(state, 16000.0f), 2);

  for (int32_t i = 0; i < kMaxRejectedFundamentals + 5; ++i) RejectFundamental(state, 100.0f, 1000.0f + 20.0f * i);
  EXPECT_EQ(state.rejectedCount, kMaxRejectedFundamentals);
  EXPECT_TRUE(NoteIsRejected(state, 99.6f, 3000.0f));  // within half a semitone
  EXPECT_TRUE(NoteIsRejected(state, 50.0f, 1025.0f));  // within 6 Hz
  EXPECT_FALSE(NoteIsRejected(state, 99.4f, 1030.0f));
}

// --- Seeding ------------------------------------------------------------------------

TEST_F(HarmonicSearchTest, TheOptionBoundsTheIterations) {
  struct Case {
    std::string name;
    uint16_t option;
    bool alwaysMerge;
    int32_t sets;
    int32_t chooseCalls;
  };
  for (const Case& c : {Case{"option 0 searches nothing", 0, false, 0, 0},
                        Case{"option 1 stops at its first set", 1, false, 1, 1},
                        Case{"option 1 runs two iterations at most", 1, true, 0, 2}}) {
    SCOPED_TRACE(c.name);
    MaxNotesRipOption = c.option;
    seam = {};
    seam.alwaysMerge = c.alwaysMerge;
    peakCount_ = 0;
    AddTone(220.0f, 1, 10);
    AddTone(311.13f, 1, 10);
    const FrameSearch search = Run();
    EXPECT_EQ(search.setCount, c.sets);
    EXPECT_EQ(seam.chooseCalls, c.chooseCalls);
  }
}

TEST_F(HarmonicSearchTest, ALonePeakSeedsItselfAsHarmonicOne) {
  const int32_t peak = AddPeak(440.0f, 500.0);
  const FrameSearch search = Run();
  ASSERT_EQ(search.setCount, 1);
  EXPECT_NEAR(search.sets[0].fundamental, 440.0f, 0.01f);
  const std::vector<SeenCandidate> near = CandidatesNear(440.0f, 0.01f);
  ASSERT_EQ(near.size(), 1u);
  EXPECT_EQ(near[0].seedPeaks[0], peak);
  EXPECT_EQ(near[0].peaks[0], peak);
  EXPECT_EQ(near[0].harmonicCount, 1);
}

// Which harmonic numbers (n, m) the seeds holding both peaks give them.
std::set<std::pair<int32_t, int32_t>> SeededPairs(const std::vector<SeenCandidate>& table, int32_t lo, int32_t hi) {
  std::set<std::pair<int32_t, int32_t>> pairs;
  for (const SeenCandidate& c : table) {
    const int32_t* begin = c.seedPeaks;
    const int32_t* end = c.seedPeaks + kSeedHarmonics;
    const int32_t* n = std::find(begin, end, lo);
    const int32_t* m = std::find(begin, end, hi);
    if (n != end && m != end) pairs.insert({static_cast<int32_t>(n - begin) + 1, static_cast<int32_t>(m - begin) + 1});
  }
  return pairs;
}

TEST_F(HarmonicSearchTest, PairSeedingFollowsDistanceAndHarmonicNumberRules) {
  using Pairs = std::set<std::pair<int32_t, int32_t>>;
  struct Case {
    std::string name;
    float lo;
    float hi;
    Pairs expected;
  };
  for (const Case& c : {Case{"10 Hz apart is no pair", 400.0f, 410.0f, {}},
                        Case{"an octave seeds as 1 and 2", 400.0f, 800.0f, {{1, 2}}},
                        Case{"a fifth below 3000 Hz seeds as 2 and 3", 1600.0f, 2400.0f, {{2, 3}}},
                        Case{"a fifth above 3000 Hz does not seed", 3200.0f, 4800.0f, {}},
                        Case{"an octave above 3000 Hz seeds as 1 and 2", 3200.0f, 6400.0f, {{1, 2}}},
                        Case{"a twelfth above 3000 Hz seeds as 1 and 3", 3200.0f, 9600.0f, {{1, 3}}}}) {
    SCOPED_TRACE(c.name);
    seam = {};
    peakCount_ = 0;
    const int32_t lo = AddPeak(c.lo, 500.0);
    const int32_t hi = AddPeak(c.hi, 400.0);
    Run();
    ASSERT_FALSE(seam.iterations.empty());
    EXPECT_EQ(SeededPairs(seam.iterations[0], lo, hi), c.expected);
  }
}

// In a stereo read a seed's pan is the strength-weighted mean of its
// peaks' pans, and it takes no peak its pan does not reach: over a frame
// whose pans all reach one another and over one spread from edge to edge.
TEST_F(HarmonicSearchTest, ASeedTakesThePanOfItsPeaksAndOnlyPeaksItsPanReaches) {
  const int32_t saved = ChannelBufferCount;
  ChannelBufferCount = 3;
  for (const bool spread : {false, true}) {
    SCOPED_TRACE(spread ? "spread frame" : "narrow frame");
    seam = {};
    peakCount_ = 0;
    AddTone(200.0f, 1, 6);
    for (int32_t p = 0; p < peakCount_; ++p) peaks_[static_cast<size_t>(p)].pan = p % 2 == 0 ? -12000 : -9000;
    // Beside harmonic 4, out of the tone's reach.
    const int32_t stranger = spread ? AddPeak(803.0f, 400.0) : -1;
    if (spread) peaks_[static_cast<size_t>(stranger)].pan = 20000;
    const std::vector<SpectralPeak> before(peaks_.begin(), peaks_.begin() + peakCount_);
    Run();
    ASSERT_FALSE(seam.iterations.empty());
    const std::vector<SeenCandidate> near = CandidatesNear(200.0f, 5.0f);
    ASSERT_FALSE(near.empty());
    for (const SeenCandidate& c : near) {
      double weighted = 0.0;
      double total = 0.0;
      for (const int32_t p : c.seedPeaks) {
        if (p < 0) continue;
        EXPECT_NE(p, stranger);
        weighted += before[static_cast<size_t>(p)].strength * before[static_cast<size_t>(p)].pan;
        total += before[static_cast<size_t>(p)].strength;
      }
      EXPECT_EQ(c.pan, RoundPan(weighted / total)) << c.fundamental << " Hz";
    }
  }
  ChannelBufferCount = saved;
}

TEST_F(HarmonicSearchTest, PredictedPartialsAbove16100HzEndTheMatch) {
  AddTone(4000.0f, 1, 5);  // harmonic 5 at 20,000 Hz
  Run();
  const std::vector<SeenCandidate> near = CandidatesNear(4000.0f, 1.0f);
  ASSERT_FALSE(near.empty());
  for (const SeenCandidate& c : near) {
    EXPECT_EQ(c.harmonicCount, 4);
    EXPECT_EQ(c.peaks[4], -1);
  }
}

TEST_F(HarmonicSearchTest, AMatchTotalsItsHarmonicsUpToTheHighestMatchedPeakOfItsPan) {
  for (const int32_t k : {1, 2, 4}) AddPeak(200.0f * static_cast<float>(k), 1000.0 / k);  // no third harmonic
  const FrameSearch search = Search();
  SortPeaksByFrequency(context_->search, peaks_.data(), peakCount_);
  const HarmonicMatch match = MatchHarmonics(context_->search, search, 200.0f, 0.0f, 0, MatchCloseness::kPitch);
  EXPECT_EQ(match.harmonicCount, 4);
  EXPECT_EQ(match.weighted[2], 0.0);
  EXPECT_GT(match.weighted[3], 0.0);
  EXPECT_EQ(match.rawTotal, match.weighted[0] + match.weighted[1] + match.weighted[2] + match.weighted[3]);

  // In a stereo read a peak at the image's edge is no harmonic of a series
  // in its centre.
  const int32_t saved = ChannelBufferCount;
  ChannelBufferCount = 3;
  peaks_[2].pan = 32767;
  SortPeaksByFrequency(context_->search, peaks_.data(), peakCount_);
  const HarmonicMatch centre = MatchHarmonics(context_->search, search, 200.0f, 0.0f, 0, MatchCloseness::kPitch);
  ChannelBufferCount = saved;
  EXPECT_EQ(centre.harmonicCount, 2);
  EXPECT_EQ(centre.peaks[3], -1);
}

// A worker keeps the peak matches of the series it matches until the
// peaks are sorted again: a match by pitch must not serve a match as a
// partial of the same series, nor the other way round, and a kept match
// weighs the peaks' strengths as they stand.
TEST_F(HarmonicSearchTest, AKeptMatchServesOnlyItsOwnClosenessAtTheStrengthsAsTheyStand) {
  AddPeak(200.0f, 1000.0);
  AddPeak(400.0f, 500.0);
  // 0.97 semitone above harmonic 3: close by pitch, no partial of it.
  AddPeak(600.0f * std::exp2(0.97f / 12.0f), 300.0);
  const FrameSearch search = Search();
  SortPeaksByFrequency(context_->search, peaks_.data(), peakCount_);
  for (int32_t pass = 0; pass < 2; ++pass) {
    const HarmonicMatch byPitch = MatchHarmonics(context_->search, search, 200.0f, 0.0f, 0, MatchCloseness::kPitch);
    const HarmonicMatch asPartial =
        MatchHarmonics(context_->search, search, 200.0f, 0.0f, 0, MatchCloseness::kPartial);
    EXPECT_EQ(byPitch.peaks[2], 2) << "pass " << pass;
    EXPECT_EQ(asPartial.peaks[2], -1) << "pass " << pass;
    EXPECT_EQ(asPartial.harmonicCount, 2) << "pass " << pass;
    EXPECT_EQ(byPitch.weighted[0], peaks_[0].strength) << "pass " << pass;
    EXPECT_EQ(asPartial.weighted[0], peaks_[0].strength) << "pass " << pass;
    peaks_[0].strength = 10.0;
  }
}

// Series of one fundamental but different pans share a kept match only
// where every peak of the frame lies within reach of both pans: a peak at
// either edge of the stereo image that one pan reaches and the other does
// not must keep the two matches apart, in either order of asking.
TEST_F(HarmonicSearchTest, SeriesOfDifferentPansShareAKeptMatchOnlyWhereEveryPeakFitsBoth) {
  const int32_t saved = ChannelBufferCount;
  ChannelBufferCount = 3;
  AddPeak(200.0f, 1000.0);
  AddPeak(400.0f, 500.0);
  const int32_t left = AddPeak(600.0f, 300.0);
  const int32_t right = AddPeak(800.0f, 250.0);
  peaks_[static_cast<size_t>(left)].pan = -20000;
  peaks_[static_cast<size_t>(right)].pan = 32767;
  const FrameSearch search = Search();
  SortPeaksByFrequency(context_->search, peaks_.data(), peakCount_);
  // Both edge peaks fit 5000, 6000 and 8000; only the left one 0 and 4000,
  // only the right one 9000.
  const int16_t pans[] = {5000, 9000, 6000, 4000, 8000, 0};
  for (int32_t pass = 0; pass < 2; ++pass) {
    for (const int16_t pan : pans) {
      for (const MatchCloseness measure : {MatchCloseness::kPitch, MatchCloseness::kPartial}) {
        const HarmonicMatch match = MatchHarmonics(context_->search, search, 200.0f, 0.0f, pan, measure);
        EXPECT_EQ(match.peaks[2], PansAreClose(-20000, pan) ? left : -1) << "pan " << pan << ", pass " << pass;
        EXPECT_EQ(match.peaks[3], PansAreClose(32767, pan) ? right : -1) << "pan " << pan << ", pass " << pass;
      }
    }
  }
  ChannelBufferCount = saved;
}

// Per harmonic the match takes the closest peak of its pan within a
// semitone (or 10.1 Hz) of the partial, the first in frequency order on a
// tie, whatever peaks of other pans or below the window the walk passes
// on its way up: checked against a plain scan of every peak, over crowded
// stereo frames with repeated frequencies.
TEST_F(HarmonicSearchTest, AMatchTakesTheClosestPeakOfItsPanTheFirstOnATie) {
  const int32_t saved = ChannelBufferCount;
  ChannelBufferCount = 3;
  std::mt19937 random(7);
  std::uniform_real_distribution<float> frequency(40.0f, 9000.0f);
  const int16_t pans[] = {0, 0, 20000, -32767};
  for (int32_t frame = 0; frame < 20; ++frame) {
    peakCount_ = 0;
    for (int32_t p = 0; p < 120; ++p) {
      const float f = p % 7 == 6 ? peaks_[static_cast<size_t>(p - 1)].frequency : frequency(random);
      peaks_[static_cast<size_t>(AddPeak(f, 10.0))].pan = pans[random() % 4];
    }
    const FrameSearch search = Search();
    SortPeaksByFrequency(context_->search, peaks_.data(), peakCount_);
    const float fundamental = 60.0f + 10.0f * static_cast<float>(frame);
    const HarmonicMatch match =
        MatchHarmonics(context_->search, search, fundamental, 0.0f, 0, MatchCloseness::kPitch);
    for (int32_t k = 0; k < kSetHarmonics; ++k) {
      const float partial = PartialFrequency(1, static_cast<float>(k + 1), 0.0f, fundamental);
      if (partial > 16100.0f) break;
      const float pitch = FrequencyToMidi(partial, kReferencePitch);
      int32_t best = -1;
      float closest = -1.0f;
      for (int32_t p = 0; p < peakCount_; ++p) {
        const SpectralPeak& peak = peaks_[static_cast<size_t>(p)];
        const bool above = peak.pitch > pitch + 1.0f && peak.frequency > partial + 10.1f;
        const bool below = peak.pitch < pitch - 1.0f && peak.frequency < partial - 10.1f;
        if (above || below || !PansAreClose(peak.pan, 0)) continue;
        const float c = PitchCloseness(pitch, peak.pitch, 1.2f);
        const bool earlier = best >= 0 && (peak.frequency < peaks_[static_cast<size_t>(best)].frequency ||
                                           (peak.frequency == peaks_[static_cast<size_t>(best)].frequency && p < best));
        if (c > closest || (c == closest && earlier)) {
          closest = c;
          best = p;
        }
      }
      ASSERT_EQ(match.peaks[k], best) << fundamental << " Hz, harmonic " << k + 1;
      ASSERT_EQ(match.pitches[k], partial >= NyquistLimit ? 255.0f : pitch) << fundamental << " Hz, harmonic " << k + 1;
    }
  }
  ChannelBufferCount = saved;
}

// The chosen candidate keeps its peaks' energy here (its levels are 0), so
// only the rejection keeps it out of the second iteration.
TEST_F(HarmonicSearchTest, AFundamentalTakenIntoOtherSetsIsNotSeededAgainInTheFrame) {
  setChoiceSteps().ScoreCandidates = [](AnalysisContext& context, FrameSearch& search) {
    RecordTable(context, search);
    for (int32_t i = 0; i < context.search.candidateCount; ++i)
      for (CandidateHarmonic& h : context.search.candidates[static_cast<size_t>(i)].harmonics) h.level = 0.0;
  };
  seam.alwaysMerge = true;
  AddTone(220.0f, 1, 8);
  AddTone(500.0f, 1, 6);
  Run();
  ASSERT_EQ(seam.iterations.size(), 2u);
  ASSERT_FALSE(seam.iterations[0].empty());
  const SeenCandidate chosen = *std::max_element(
      seam.iterations[0].begin(), seam.iterations[0].end(),
      [](const SeenCandidate& a, const SeenCandidate& b) { return a.score < b.score; });
  const float other = std::fabs(chosen.fundamental - 220.0f) < 1.0f ? 500.0f : 220.0f;
  const float rejected = FrequencyToMidi(chosen.fundamental, 440.0f);
  for (const SeenCandidate& c : seam.iterations[1]) {
    EXPECT_GE(std::fabs(c.fundamental - chosen.fundamental), 6.0f);
    EXPECT_GE(std::fabs(FrequencyToMidi(c.fundamental, 440.0f) - rejected), 0.5f);
  }
  EXPECT_FALSE(CandidatesNear(other, 0.5f, 1).empty());
}

// --- Registration -------------------------------------------------------------------

TEST_F(HarmonicSearchTest, ATwelveHarmonicToneRegistersWithEveryHarmonicOnItsPeak) {
  AddTone(220.0f, 1, 12);
  const FrameSearch search = Run();
  ASSERT_GE(search.setCount, 1);
  EXPECT_NEAR(search.sets[0].fundamental, 220.0f, 0.1f);
  const std::vector<SeenCandidate> near = CandidatesNear(220.0f, 0.1f);
  ASSERT_FALSE(near.empty());
  for (int32_t k = 0; k < 12; ++k) EXPECT_EQ(near[0].peaks[k], k) << "harmonic " << k + 1;
  EXPECT_EQ(near[0].harmonicCount, 12);
}

// A worker keeps the peak matches of the fundamentals it registers; the
// next frame's peaks lie elsewhere in the table, here one place on.
TEST_F(HarmonicSearchTest, AToneRegistersOnItsOwnPeaksAfterAnotherFrameMatchedTheSameTone) {
  AddTone(220.0f, 1, 8);
  Run();
  ASSERT_FALSE(CandidatesNear(220.0f, 0.1f).empty());
  seam = {};
  peakCount_ = 0;
  AddPeak(97.0f, 50.0);
  AddTone(220.0f, 1, 8);
  Run();
  const std::vector<SeenCandidate> near = CandidatesNear(220.0f, 0.1f);
  ASSERT_FALSE(near.empty());
  for (const SeenCandidate& c : near) {
    for (int32_t k = 0; k < 8; ++k) EXPECT_EQ(c.peaks[k], k + 1) << "harmonic " << k + 1;
  }
}

// A registered candidate names the pitch of every predicted partial below
// the Nyquist limit, those without a peak in reach too, also when its
// match was kept from an earlier iteration that did not register it, and
// when it took the slot of a weaker duplicate (among noise peaks many do).
TEST_F(HarmonicSearchTest, EveryRegisteredHarmonicHoldsThePitchOfItsPartial) {
  MaxNotesRipOption = 8;
  const auto checkPitches = [](size_t leastCandidates) {
    ASSERT_GE(seam.iterations.size(), 2u);
    size_t checked = 0;
    for (const std::vector<SeenCandidate>& table : seam.iterations) {
      for (const SeenCandidate& c : table) {
        for (int32_t k = 0; k < kSetHarmonics; ++k) {
          const float partial = PartialFrequency(1, static_cast<float>(k + 1), c.inharmonicity, c.fundamental);
          const float expected = partial >= NyquistLimit ? 255.0f : FrequencyToMidi(partial, kReferencePitch);
          ASSERT_EQ(c.pitches[k], expected) << c.fundamental << " Hz, harmonic " << k + 1;
        }
        ++checked;
      }
    }
    EXPECT_GT(checked, leastCandidates);
  };
  AddTone(220.0f, 1, 6);
  AddTone(1500.0f, 1, 4, 1e-4f);
  AddPeak(7040.0f, 30.0);
  Run();
  checkPitches(2);

  seam = {};
  peakCount_ = 0;
  AddTone(131.0f, 1, 12);
  AddRandomPeaks(11, 40, 4000.0f, 400.0);
  Run();
  checkPitches(100);
}

// The seeding reads compact copies of the peaks, and tells the pairs it
// tried and the duplicates from compact copies of the registered
// candidates' seed and matched peaks: they must stay the peaks' and the
// candidates' own, in every iteration (the peaks lose strength and gain
// uses from one to the next) and where a stronger duplicate took a
// candidate's slot.
TEST_F(HarmonicSearchTest, TheSeedingsCopiesStayThoseOfThePeaksAndTheCandidates) {
  MaxNotesRipOption = 8;
  AddTone(196.0f, 1, 10);
  AddTone(293.0f, 1, 8, 1e-4f);
  AddRandomPeaks(5, 40, 3000.0f, 300.0);
  Run();
  int32_t checked = 0;
  for (const std::vector<SeenCandidate>& table : seam.iterations) {
    for (const SeenCandidate& c : table) {
      for (int32_t k = 0; k < kSeedHarmonics; ++k) {
        ASSERT_EQ(c.registeredSeeds[k], c.seedPeaks[k]) << c.fundamental << " Hz, harmonic " << k + 1;
        ASSERT_EQ(c.registeredMatches[k], c.peaks[k]) << c.fundamental << " Hz, harmonic " << k + 1;
      }
      for (int32_t k = 0; k < kSetHarmonics; ++k)
        ASSERT_EQ(c.registeredPeaks[k], c.peaks[k]) << c.fundamental << " Hz, harmonic " << k + 1;
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
  ASSERT_GE(seam.staleSeedingPeaks.size(), 3u);
  for (const int32_t stale : seam.staleSeedingPeaks) EXPECT_EQ(stale, 0);
}

// A worker keeps the fundamentals it fitted to a seed for the rest of the
// frame's search: a seed completed again in a later iteration, from peaks
// whose strengths the accepted sets left alone, must register exactly as
// if fitted afresh, and the next frame, whose peaks keep their indices and
// strengths at other frequencies, must not find the last frame's fits.
TEST_F(HarmonicSearchTest, KeptSeedFitsRegisterTheCandidatesOfFreshFits) {
  MaxNotesRipOption = 8;
  const auto searchTwoFrames = [this] {
    std::vector<std::vector<SeenCandidate>> tables;
    for (const float shift : {1.0f, 1.07f}) {
      seam = {};
      peakCount_ = 0;
      AddTone(196.0f * shift, 1, 10);
      AddTone(293.0f * shift, 1, 8, 1e-4f);
      std::mt19937 random(7);
      std::uniform_real_distribution<float> frequencies(60.0f, 3000.0f);
      std::uniform_real_distribution<double> strengths(1.0, 300.0);
      for (int32_t i = 0; i < 30; ++i) AddPeak(frequencies(random) * shift, strengths(random));
      Run();
      tables.insert(tables.end(), seam.iterations.begin(), seam.iterations.end());
    }
    return tables;
  };
  const std::vector<std::vector<SeenCandidate>> kept = searchTwoFrames();
  context_->search.keptSeedFits = {};
  const std::vector<std::vector<SeenCandidate>> fresh = searchTwoFrames();
  ASSERT_EQ(kept.size(), fresh.size());
  ASSERT_GE(kept.size(), 6u);
  for (size_t i = 0; i < kept.size(); ++i) {
    ASSERT_EQ(kept[i].size(), fresh[i].size()) << "iteration " << i;
    for (size_t c = 0; c < kept[i].size(); ++c) {
      const SeenCandidate& a = kept[i][c];
      const SeenCandidate& b = fresh[i][c];
      EXPECT_EQ(a.fundamental, b.fundamental) << "iteration " << i << ", candidate " << c;
      EXPECT_EQ(a.inharmonicity, b.inharmonicity) << "iteration " << i << ", candidate " << c;
      EXPECT_EQ(a.score, b.score) << "iteration " << i << ", candidate " << c;
      EXPECT_TRUE(std::equal(a.peaks, a.peaks + kSetHarmonics, b.peaks)) << "iteration " << i << ", candidate " << c;
    }
  }
}

// A worker keeps each pair's completion for the rest of the frame's search
// while the peaks it read stay fit or unfit as choices: every iteration of
// crowded frames must register exactly what fresh completions register,
// in a mono frame, in a stereo frame whose pans do not all reach one
// another (strengths then weigh the pan its choices must fit), and where
// chosen candidates add peaks of their own.
TEST_F(HarmonicSearchTest, KeptPairCompletionsRegisterTheCandidatesOfFreshCompletions) {
  struct Case {
    const char* name;
    int32_t channelBuffers;
    bool addsPeaks;
  };
  const Case cases[] = {{"mono", 1, false}, {"stereo, pans apart", 3, false}, {"stereo, added peaks", 3, true}};
  const int32_t saved = ChannelBufferCount;
  MaxNotesRipOption = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelBufferCount = c.channelBuffers;
    setChoiceSteps().ScoreCandidates = c.addsPeaks ? LevelMissingThirdHarmonics : RecordTable;
    const auto [kept, keptAdded] = SearchCrowdedFrame();
    EXPECT_GT(context_->search.liveTreeCount, 0);
    ZeroedPages<KeptSeedTree> trees = std::move(context_->search.keptSeedTrees);
    const auto [fresh, freshAdded] = SearchCrowdedFrame();
    context_->search.keptSeedTrees = std::move(trees);
    ASSERT_GE(fresh.iterations.size(), 6u);
    EXPECT_EQ(keptAdded, freshAdded);
    EXPECT_EQ(freshAdded > 0, c.addsPeaks);
    ExpectSameTables(kept, fresh);
  }
  ChannelBufferCount = saved;
}

// The peaks, weighted levels and pitches of a match of the candidate's
// own series at the strengths of the seeding pass, checked as the pass
// ends.
void ExpectMatchesOfOwnSeries(AnalysisContext& context, FrameSearch& search) {
  RecordTable(context, search);
  for (int32_t i = 0; i < context.search.candidateCount; ++i) {
    const HarmonicCandidate& c = context.search.candidates[static_cast<size_t>(i)];
    const HarmonicMatch match =
        MatchHarmonics(context.search, search, c.fundamental, c.inharmonicity, c.pan, MatchCloseness::kPitch);
    for (int32_t k = 0; k < kSetHarmonics; ++k) {
      const CandidateHarmonic& h = c.harmonics[k];
      ASSERT_TRUE(h.peak == match.peaks[k] && h.secondLevel == match.weighted[k] && h.pitch == match.pitches[k])
          << "iteration " << seam.iterations.size() << ", " << c.fundamental << " Hz, harmonic " << k + 1;
    }
  }
}

// Many seeds of a frame register the same series again, and a stronger
// duplicate takes many a slot of the table before the seeding pass ends;
// whatever the registration keeps of earlier ones, every candidate a
// seeding pass leaves holds the match of its own series, and the levels
// and score that a fresh fit of its own weighted levels gives, in every
// iteration of a crowded frame.
TEST_F(HarmonicSearchTest, EveryRegisteredCandidateHoldsTheMatchAndFitOfItsOwnSeries) {
  MaxNotesRipOption = 8;
  setChoiceSteps().ScoreCandidates = ExpectMatchesOfOwnSeries;
  AddTone(196.0f, 1, 10);
  AddTone(293.0f, 1, 8, 1e-4f);
  AddTone(55.0f, 2, 12);
  AddRandomPeaks(11, 30, 3000.0f, 300.0);
  Run();
  ASSERT_GE(seam.iterations.size(), 3u);
  for (size_t i = 0; i < seam.iterations.size(); ++i) {
    for (const SeenCandidate& c : seam.iterations[i]) {
      double fitted[kSetHarmonics];
      const double total =
          FitHarmonicLevels({.levels = c.weighted, .count = c.harmonicCount, .fundamental = c.fundamental}, fitted);
      ASSERT_EQ(c.score, static_cast<float>(total)) << "iteration " << i << ", " << c.fundamental << " Hz";
      ASSERT_TRUE(std::equal(fitted, fitted + kSetHarmonics, c.levels))
          << "iteration " << i << ", " << c.fundamental << " Hz";
    }
  }
}

// The peaks a chosen candidate adds sort the frame's peaks again; a match
// kept from before must serve only where no added peak can enter its
// walks: every iteration registers what matches made afresh give. In the
// small frame the tone chosen first adds its third harmonic at 680 Hz,
// within a semitone (though 20 Hz) of the second that the tone at 330 Hz,
// matched before from the same strengths, lacks; the crowded frame is
// stereo.
TEST_F(HarmonicSearchTest, KeptMatchesOutliveAddedPeaksOnlyWhereTheyCannotEnterTheirWalks) {
  const int32_t saved = ChannelBufferCount;
  MaxNotesRipOption = 8;
  setChoiceSteps().ScoreCandidates = LevelMissingThirdHarmonics;
  const auto searchSmallFrame = [this] {
    seam = {};
    peakCount_ = 0;
    AddTone(680.0f / 3.0f, 1, 2);
    AddTone(680.0f / 3.0f, 4, 6);
    for (const float f : {330.0f, 990.0f}) AddPeak(f, 30.0);
    const int32_t given = peakCount_;
    Run();
    return std::make_pair(seam, peakCount_ - given);
  };
  for (const bool small : {true, false}) {
    SCOPED_TRACE(small ? "small frame" : "crowded frame");
    ChannelBufferCount = small ? 1 : 3;
    const auto search = [&] { return small ? searchSmallFrame() : SearchCrowdedFrame(); };
    const auto [kept, keptAdded] = search();
    ZeroedPages<KeptMatchKey> keys = std::move(context_->search.keptKeys);
    const auto [fresh, freshAdded] = search();
    context_->search.keptKeys = std::move(keys);
    ASSERT_GE(fresh.iterations.size(), 2u);
    EXPECT_GT(freshAdded, 0);
    ExpectSameTables(kept, fresh);
  }
  ChannelBufferCount = saved;
}

// Where the frame's pans do not all reach one another, a seed's choices
// must fit its strength-weighted pan: a kept completion gives way once
// those strengths move the pan, though every peak stays fit as a choice.
// The pair 200 + 400 Hz first leans right, reaching the peak at 600 Hz;
// the chosen candidate then takes nearly all of 400 Hz alone, which turns
// the pair's pan left, out of that peak's reach.
TEST_F(HarmonicSearchTest, AKeptCompletionGivesWayWhereStrengthsMoveThePanItsChoicesFit) {
  const int32_t saved = ChannelBufferCount;
  ChannelBufferCount = 3;
  MaxNotesRipOption = 2;
  setChoiceSteps().ChooseCandidate = [](AnalysisContext& context, FrameSearch& search) {
    CandidateChoice choice = ChooseHighest(context, search);
    if (choice.candidate < 0) return choice;
    HarmonicCandidate& c = context.search.candidates[static_cast<size_t>(choice.candidate)];
    c.fundamental = 200.0f;
    c.inharmonicity = 0.0f;
    for (CandidateHarmonic& h : c.harmonics) {
      h = CandidateHarmonic{};
      h.peak = -1;
    }
    CandidateHarmonic& second = c.harmonics[1];
    second.level = search.peaks[1].strength - 5.0;
    second.peak = 1;
    second.pitch = FrequencyToMidi(400.0f, 440.0f);
    return choice;
  };
  const auto searchFrame = [this] {
    seam = {};
    peakCount_ = 0;
    const struct {
      float frequency;
      double strength;
      int16_t pan;
    } peaks[] = {{200.0f, 100.0, -14000}, {400.0f, 1000.0, 14000}, {600.0f, 50.0, 18000}};
    for (const auto& p : peaks) peaks_[static_cast<size_t>(AddPeak(p.frequency, p.strength))].pan = p.pan;
    Run();
    return seam;
  };
  const SeamRecord kept = searchFrame();
  ASSERT_GE(kept.iterations.size(), 2u);
  EXPECT_LT(peaks_[1].strength, 10.0);
  ZeroedPages<KeptSeedTree> trees = std::move(context_->search.keptSeedTrees);
  const SeamRecord fresh = searchFrame();
  context_->search.keptSeedTrees = std::move(trees);
  ExpectSameTables(kept, fresh);
  ChannelBufferCount = saved;
}

// A worker keeps the history traces of a frame's candidates for the rest
// of the frame's search: each iteration must see the traces fresh ones
// would give, and the next frame, whose history holds this frame's sets,
// must not find this frame's traces.
TEST_F(HarmonicSearchTest, KeptTracesGiveTheAgesAndLevelsOfFreshTraces) {
  MaxNotesRipOption = 8;
  struct Trace {
    float fundamental;
    uint8_t age;
    uint8_t tightAge;
    std::vector<double> levels;
  };
  static std::vector<Trace> traces;
  setChoiceSteps().ScoreCandidates = [](AnalysisContext& context, FrameSearch& search) {
    ScoreHarmonicCandidates(context, search);
    for (int32_t p = 0; p < context.search.orderedCandidates; ++p) {
      const HarmonicCandidate& c = context.search.candidates[context.search.candidateOrder[p]];
      traces.push_back({c.fundamental, c.age, c.tightAge, {c.historyLevels, c.historyLevels + kSetHarmonics}});
    }
  };
  const auto searchTwoFrames = [this] {
    traces.clear();
    history_.assign(4, FrameHistoryRecord{});
    for (int32_t frame = 0; frame < 2; ++frame) {
      peakCount_ = 0;
      AddTone(196.0f, 1, 10);
      AddTone(293.0f, 1, 8);
      Run();
    }
    return traces;
  };
  const std::vector<Trace> kept = searchTwoFrames();
  context_->scoring.keptTraces = {};
  const std::vector<Trace> fresh = searchTwoFrames();
  ASSERT_EQ(kept.size(), fresh.size());
  int32_t continued = 0;
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i].fundamental, fresh[i].fundamental) << "candidate " << i;
    EXPECT_EQ(kept[i].age, fresh[i].age) << kept[i].fundamental << " Hz";
    EXPECT_EQ(kept[i].tightAge, fresh[i].tightAge) << kept[i].fundamental << " Hz";
    EXPECT_EQ(kept[i].levels, fresh[i].levels) << kept[i].fundamental << " Hz";
    continued += fresh[i].age > 0 ? 1 : 0;
  }
  EXPECT_GT(continued, 0);
}

TEST_F(HarmonicSearchTest, AnInharmonicToneRegistersItsInharmonicity) {
  AddTone(300.0f, 1, 12, 1e-4f);
  const FrameSearch search = Run();
  ASSERT_GE(search.setCount, 1);
  EXPECT_NEAR(search.sets[0].fundamental, 300.0f, 0.3f);
  EXPECT_NEAR(search.sets[0].inharmonicity, 1e-4f, 1e-5f);
}

TEST_F(HarmonicSearchTest, AMissingFundamentalIsFound) {
  AddTone(150.0f, 2, 10);
  const FrameSearch search = Run();
  ASSERT_GE(search.setCount, 1);
  EXPECT_NEAR(search.sets[0].fundamental, 150.0f, 0.5f);
  const std::vector<SeenCandidate> near = CandidatesNear(150.0f, 0.5f);
  ASSERT_FALSE(near.empty());
  EXPECT_EQ(near[0].peaks[0], -1);
  for (int32_t k = 1; k < 10; ++k) EXPECT_EQ(near[0].peaks[k], k - 1) << "harmonic " << k + 1;
}

// --- Iteration ----------------------------------------------------------------------

TEST_F(HarmonicSearchTest, TheEnergyOfAnAcceptedSetLeavesItsPeaks) {
  MaxNotesRipOption = 8;
  AddTone(220.0f, 1, 12);
  AddTone(311.13f, 1, 12);
  const FrameSearch search = Run();
  ASSERT_GE(search.setCount, 2);
  std::vector<float> firstTwo = {search.sets[0].fundamental, search.sets[1].fundamental};
  std::sort(firstTwo.begin(), firstTwo.end());
  EXPECT_NEAR(firstTwo[0], 220.0f, 0.2f);
  EXPECT_NEAR(firstTwo[1], 311.13f, 0.2f);
  // Every peak of the 220 Hz tone was spent as its own harmonic number.
  for (int32_t k = 0; k < 12; ++k) {
    EXPECT_LT(peaks_[k].strength, 1.0) << "harmonic " << k + 1;
    EXPECT_GE(context_->search.useCounts[static_cast<size_t>(k)][k], 1) << "harmonic " << k + 1;
  }
}

// A harmonic measured only in the spectrum becomes a peak of its own that
// takes the harmonic's energy but never seeds.
TEST_F(HarmonicSearchTest, AHarmonicMeasuredOnlyInTheSpectrumBecomesAPeakThatNeverSeeds) {
  setChoiceSteps().ScoreCandidates = LevelMissingThirdHarmonics;
  MaxNotesRipOption = 2;
  AddPeak(200.0f, 1000.0);
  AddPeak(400.0f, 500.0);  // nothing at 600 Hz
  const FrameSearch search = Run();
  ASSERT_EQ(peakCount_, 3);
  const SpectralPeak& synthetic = peaks_[2];
  EXPECT_NEAR(synthetic.frequency, 600.0f, 0.5f);
  EXPECT_DOUBLE_EQ(search.remainingStrengths[2][2], 200.0);  // 300 less the harmonic's level
  EXPECT_DOUBLE_EQ(synthetic.strength, 200.0);
  EXPECT_EQ(context_->search.useCounts[2][0], 255);
  EXPECT_EQ(synthetic.measurements[0].value, 1.5f);
  EXPECT_EQ(synthetic.measurementCount, 0);
  ASSERT_EQ(seam.iterations.size(), 2u);
  for (const SeenCandidate& c : seam.iterations[1])
    for (const int32_t seedPeak : c.seedPeaks) EXPECT_NE(seedPeak, 2);
}

TEST_F(HarmonicSearchTest, TheHistoryKeepsOnlyPitchedSetsTakenAsNew) {
  for (int32_t r = 0; r < 4; ++r) {
    history_[r].entryCount = 1;
    history_[r].entries[0].fundamental = 1000.0f + r;
  }
  // The steps append four scripted sets: pitched new, band, pitched
  // merged, pitched new with two measurements.
  setChoiceSteps().ChooseCandidate = [](AnalysisContext& context, FrameSearch&) {
    return CandidateChoice{context.search.candidateCount > 0 ? 0 : -1, kChoiceNewSet};
  };
  setChoiceSteps().AcceptCandidate = [](AnalysisContext&, FrameSearch& search, const CandidateChoice&) {
    struct Scripted {
      float fundamental;
      uint8_t mode;
      uint8_t mark;
    };
    constexpr Scripted kScript[] = {{220.0f, 1, 2}, {300.0f, 5, 2}, {400.0f, 1, 0}, {330.0f, 1, 3}};
    FrameHarmonicSet& set = search.sets[search.setCount];
    set = {};
    set.fundamental = kScript[search.setCount].fundamental;
    set.mode = kScript[search.setCount].mode;
    set.acceptanceMark = kScript[search.setCount].mark;
    set.harmonics[0].level = 7.0;
    set.harmonics[0].measurementCount = 2;
    set.harmonics[0].measurements[1] = {0.5f, 330.0f, 64.0f, 9.0f};
    return ++search.setCount == 4;
  };
  MaxNotesRipOption = 8;
  for (const float f : {100.0f, 710.0f, 1330.0f, 2950.0f}) AddPeak(f, 500.0);  // four unrelated lone peaks
  Run();
  const FrameHistoryRecord& newest = history_[0];
  ASSERT_EQ(newest.entryCount, 2);
  EXPECT_EQ(newest.entries[0].fundamental, 220.0f);
  EXPECT_EQ(newest.entries[1].fundamental, 330.0f);
  EXPECT_EQ(newest.entries[1].pitch, FrequencyToMidi(330.0f, kReferencePitch));
  EXPECT_EQ(newest.entries[1].mode, 1);
  EXPECT_EQ(newest.entries[1].harmonics[0].level, 7.0f);
  EXPECT_EQ(newest.entries[1].harmonics[0].second.frequency, 330.0f);
  EXPECT_EQ(newest.entries[1].harmonics[1].first.value, kAbsentMeasurement.value);
  EXPECT_EQ(newest.entries[1].harmonics[1].second.strength, kAbsentMeasurement.strength);
  for (int32_t r = 1; r < 4; ++r) {
    ASSERT_EQ(history_[r].entryCount, 1);
    EXPECT_EQ(history_[r].entries[0].fundamental, 1000.0f + (r - 1)) << "record " << r;
  }
}

// A frame full of noise peaks: the seeding stops at its caps instead of
// trying every combination.
TEST_F(HarmonicSearchTest, NoisePeaksStopAtTheSeedCaps) {
  std::mt19937 random(33);
  std::uniform_real_distribution<float> frequencies(40.0f, 4200.0f);
  std::uniform_real_distribution<double> strengths(1.0, 1000.0);
  while (peakCount_ < kMaxFramePeaks) AddPeak(frequencies(random), strengths(random));
  Run();
  ASSERT_FALSE(seam.iterations.empty());
  for (size_t i = 0; i < seam.iterations.size(); ++i) {
    EXPECT_LE(seam.completedSeeds[i], kMaxCompletedSeeds);
    EXPECT_LE(seam.iterations[i].size(), static_cast<size_t>(kMaxHarmonicCandidates));
  }
  const bool full = seam.iterations[0].size() == static_cast<size_t>(kMaxHarmonicCandidates);
  EXPECT_TRUE(context_->search.seedCapStops > 0 || full);
}

}  // namespace
