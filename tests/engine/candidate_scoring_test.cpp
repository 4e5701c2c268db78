/*
 * Checks how harmonic candidates of one analysis frame are scored: duplicates, continuation from
 * the history, tracing, level smoothing and the splitting of peaks that several candidates share.
 * A test fills the context with peaks, candidates and history entries, runs one scoring step or
 * the whole scoring, and reads levels, ages and the order list back from the same context. The
 * order list must stand before the peak-to-candidate map is built, and the map before shared peaks
 * are resolved, because the map holds positions in that list. Expected values come from small
 * worked tables or, for the shared peaks, from a plain reference resolution run on the same random
 * frames.
 */
#include "engine/candidate_scoring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "document/level_helpers.h"
#include "engine/engine_params.h"
#include "engine/harmonic_fit.h"
#include "set_choice_fixture.h"

namespace {

using enginetest::PitchAt;

// All tests work on one context and one peak list, so a loop over cases must set candidateCount
// and peakCount_ back to 0 before it adds anything. Otherwise the indices of the last case stay in
// use.
class CandidateScoringTest : public enginetest::SetChoiceTest {
 protected:
  // A random frame of 4 to 15 peaks and 2 to 31 candidates that take some
  // of them, in the order list by fundamental and entered in the
  // peak-to-candidate map. Answers the candidate count.
  int32_t RandomSharingFrame(std::mt19937& random) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    peakCount_ = 0;
    State().candidateCount = 0;
    // The draws lie in [0, 1) and the cast cuts off the fraction: a draw of 0.99 gives 4 + 11 = 15
    // peaks. In the same way a peak index drawn below stays under the peak count.
    const int32_t peaks = 4 + static_cast<int32_t>(unit(random) * 12);
    for (int32_t p = 0; p < peaks; ++p) AddPeak(static_cast<float>(100.0 + 3000.0 * unit(random)), 1e6 * unit(random));
    const int32_t candidates = 2 + static_cast<int32_t>(unit(random) * 30);
    for (int32_t i = 0; i < candidates; ++i) {
      const int32_t index = AddCandidate(static_cast<float>(50.0 + 1000.0 * unit(random)), {});
      HarmonicCandidate& c = Candidate(index);
      c.harmonicCount = static_cast<uint8_t>(1 + unit(random) * kSetHarmonics);
      c.age = static_cast<uint8_t>(unit(random) * 8);
      for (int32_t k = 0; k < c.harmonicCount; ++k) {
        CandidateHarmonic& h = c.harmonics[k];
        // With up to 31 candidates on at most 15 peaks, many harmonics draw the same peak, which
        // is the sharing the resolution tests need. The other harmonics keep no peak.
        if (unit(random) < 0.6) h.peak = static_cast<int32_t>(unit(random) * peaks);
        // The second level stays below the peak's strength, so a harmonic's share of its peak
        // stays below 1, and the level and smoothed level stay below the second level. A strength
        // of 800 with draws of 0.5, 0.5 and 0.25 gives 400, 200 and 100. Without a peak all of
        // them are 0.
        h.secondLevel = h.peak >= 0 ? peaks_[static_cast<size_t>(h.peak)].strength * unit(random) : 0.0;
        h.level = h.secondLevel * unit(random);
        h.smoothedLevel = h.secondLevel * unit(random);
        // Both levels start equal, so a later difference shows which run of the resolution changed
        // which.
        h.alternativeLevel = h.level;
      }
    }
    std::vector<uint16_t> order(static_cast<size_t>(candidates));
    for (int32_t i = 0; i < candidates; ++i) order[static_cast<size_t>(i)] = static_cast<uint16_t>(i);
    std::sort(order.begin(), order.end(),
              [&](uint16_t a, uint16_t b) { return Candidate(a).fundamental < Candidate(b).fundamental; });
    std::copy(order.begin(), order.end(), State().candidateOrder);
    State().orderedCandidates = candidates;
    // This comes after the sort because the map stores positions in the order list, not candidate
    // indices. A change of the order would make the map point at other candidates.
    BuildPeakCandidateMap(*context_, Search());
    return candidates;
  }

  // The order list after scoring, as fundamentals.
  std::vector<float> OrderedFundamentals() {
    std::vector<float> fundamentals;
    for (int32_t p = 0; p < State().orderedCandidates; ++p)
      fundamentals.push_back(Candidate(State().candidateOrder[p]).fundamental);
    return fundamentals;
  }
};

// Sums the levels of the harmonics in use. Dividing a score by this sum leaves the reward factor
// alone.
double LevelSum(const HarmonicCandidate& c) {
  double sum = 0.0;
  for (int32_t k = 0; k < c.harmonicCount; ++k) sum += c.harmonics[k].level;
  return sum;
}

// --- Duplicates -------------------------------------------------------------------

TEST_F(CandidateScoringTest, OfTwoCandidatesOfOneNoteOnlyTheStrongerStays) {
  struct Case {
    const char* name;
    float first;
    float second;
    int16_t secondPan;
    bool bothStay;
  };
  // The distances are about 0.39, 0.54, 0.39 and 0.34 semitones. Half a semitone is 6.4 Hz at 220
  // Hz but 59 Hz at 2000 Hz, so 7 Hz separates two notes low down while 40 Hz does not higher up.
  const Case cases[] = {
      {"5 Hz apart", 220.0f, 225.0f, 0, false},
      {"7 Hz and more than half a semitone apart", 220.0f, 227.0f, 0, true},
      {"5 Hz apart on the far side of the image", 220.0f, 225.0f, 30000, true},
      {"40 Hz but less than half a semitone apart", 2000.0f, 2040.0f, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State().candidateCount = 0;
    const int32_t weak = AddCandidate(c.first, {10.0});
    const int32_t strong = AddCandidate(c.second, {20.0}, {}, c.secondPan);
    Candidate(weak).score = 10.0f;
    Candidate(strong).score = 20.0f;
    // Replaces the pan given on creation: the stronger candidate sits at 0 and the weaker at minus
    // secondPan, so the two of the third case lie 30000 apart.
    Candidate(strong).pan = 0;
    Candidate(weak).pan = static_cast<int16_t>(-c.secondPan);
    SetOrder({strong, weak});
    RemoveDuplicateCandidates(State());
    ASSERT_EQ(State().orderedCandidates, c.bothStay ? 2 : 1);
    EXPECT_EQ(State().candidateOrder[0], strong);
    // A removed candidate leaves the order list and has its fundamental set to 0, but its slot in
    // the candidate table stays, so the indices of the others remain valid.
    EXPECT_EQ(Candidate(weak).fundamental, c.bothStay ? c.first : 0.0f);
  }
}

// --- Continuation -------------------------------------------------------------------

TEST_F(CandidateScoringTest, ThePreviousFrameSetsContinueMatchedToThisFramesPeaks) {
  // Both sets go into record 0, the newest one, and become candidates 0 and 1 in this order.
  AddHistoryEntry(0, 220.0f);
  AddHistoryEntry(0, 500.0f);
  AddTonePeaks(220.0f, 5, 1e6);
  AddPeak(330.0f, 1e6);  // nothing of 500 Hz is left
  FrameSearch search = Search();
  MaxNotesRipOption = 8;
  ScoreHarmonicCandidates(*context_, search);
  ASSERT_EQ(State().candidateCount, 2);
  const HarmonicCandidate& sounding = Candidate(0);
  EXPECT_EQ(sounding.harmonicCount, 5);
  // The tone's five peaks were added first, so harmonic k + 1 must hold peak k. The stray peak at
  // 330 Hz has index 5 and must not be taken.
  for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(sounding.harmonics[k].peak, k) << k;
  EXPECT_GT(sounding.score, 0.0f);
  // Only the newest record holds the note, hence an age of one record.
  EXPECT_EQ(sounding.age, 1);
  const HarmonicCandidate& gone = Candidate(1);
  EXPECT_EQ(gone.harmonicCount, 0);
  EXPECT_EQ(gone.score, 0.0f);
  // A continued set that matches no peak scores 0 but keeps its place in the order list.
  EXPECT_EQ(OrderedFundamentals(), (std::vector<float>{220.0f, 500.0f}));
}

// The score is divided by the level sum of the kept candidate, so the factor can be compared
// whatever levels the peaks give. Option 1 needs 4 records for the higher reward and gets the
// lower one with 3, option 8 gets the lower one with 4, and option 1024 gets none.
TEST_F(CandidateScoringTest, ContinuingCandidatesAreRewardedByOptionAndAge) {
  struct Case {
    uint16_t option;
    int32_t records;  // of the history that hold the note
    double factor;
  };
  // frames(0.015 s) = 1 and frames(0.05 s) = 4 at 44.1 kHz.
  const Case cases[] = {
      {1, 4, DbToFactor(10)}, {1, 3, DbToAmplitude(3.0)}, {0, 5, DbToFactor(10)},
      {8, 4, DbToAmplitude(3.0)}, {8, 0, 1.0},           {1024, 4, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "option " << c.option << ", " << c.records << " records");
    State().candidateCount = 0;
    peakCount_ = 0;
    for (FrameHistoryRecord& record : history_) record.entryCount = 0;
    // Fills records 0 to records - 1 without a gap, newest first, so the traced age must equal the
    // number of records.
    for (int32_t r = 0; r < c.records; ++r) AddHistoryEntry(r, 220.0f);
    AddTonePeaks(220.0f, 6, 1e6);
    MaxNotesRipOption = c.option;
    FrameSearch search = Search();
    // A candidate of this frame that the continuation (if any) duplicates.
    const int32_t own = AddCandidate(220.0f, {});
    MatchCandidateHarmonics(State(), search, Candidate(own));
    // Marks the age as still unknown, so that scoring has to trace it. With 0 records there is no
    // continuation, and the expected age of 0 can come only from tracing this candidate.
    Candidate(own).age = kCandidateNotTraced;
    ScoreHarmonicCandidates(*context_, search);
    // The continuation and the candidate made here have the same fundamental, so one of them must
    // go as a duplicate.
    ASSERT_EQ(State().orderedCandidates, 1);
    const HarmonicCandidate& kept = Candidate(State().candidateOrder[0]);
    EXPECT_EQ(kept.age, c.records);
    // Guards the division below against a sum of 0.
    ASSERT_GT(LevelSum(kept), 0.0);
    EXPECT_NEAR(kept.score / LevelSum(kept), c.factor, 1e-5);
  }
}

TEST_F(CandidateScoringTest, OptionTwelveResolvesSharedPeaksTwice) {
  // The upper candidate's partials sit on the peaks, the lower one's a
  // little off: the shared peaks belong more to the upper one.
  AddTonePeaks(220.0f, 6, 1e6);
  for (const uint16_t option : {uint16_t{8}, uint16_t{12}}) {
    SCOPED_TRACE(option);
    MaxNotesRipOption = option;
    State().candidateCount = 0;
    FrameSearch search = Search();
    const int32_t low = AddCandidate(219.8f, {});
    const int32_t high = AddCandidate(440.0f, {});
    for (const int32_t i : {low, high}) {
      HarmonicCandidate& c = Candidate(i);
      MatchCandidateHarmonics(State(), search, c);
      c.age = kCandidateNotTraced;
    }
    ScoreHarmonicCandidates(*context_, search);
    ASSERT_EQ(State().orderedCandidates, 2);
    const HarmonicCandidate& upper = Candidate(high);
    // The first run leaves the alternative levels alone and only the second one lowers them, so an
    // alternative level below the level proves that a second run took place.
    bool alternativeLowered = false;
    for (int32_t k = 0; k < upper.harmonicCount; ++k)
      alternativeLowered |= upper.harmonics[k].alternativeLevel < upper.harmonics[k].level;
    EXPECT_EQ(alternativeLowered, option == 12);
  }
}

// --- Tracing ---------------------------------------------------------------------------

TEST_F(CandidateScoringTest, TracingFollowsTheNoteBackThroughTheHistory) {
  const float f = 220.0f;
  const float up04 = f * std::pow(2.0f, 0.4f / 12.0f);  // 0.4 semitone above
  const float up08 = f * std::pow(2.0f, 0.8f / 12.0f);
  struct Case {
    const char* name;
    std::vector<std::vector<float>> records;  // fundamentals per record, newest first
    std::vector<int16_t> pans;                // of the records' first sets (0 when absent)
    float tolerance;
    int32_t limit;
    int32_t reached;
  };
  // One empty record between two holding the note is bridged and counted, so f, gap, f, f reaches
  // 4. Two in a row, a gap at the newest record, or any gap with a tolerance given end the trace.
  // Without a given tolerance each record is compared with the one before: 0.4 and then 0.8
  // semitone are two steps of 0.4. With 0.45 given, the comparison stays at the start note and 0.8
  // is too far. The pan is followed likewise: 25000 and then 30000 passes, 30000 straight from 0
  // does not.
  const Case cases[] = {
      {"every record", {{f}, {f}, {f}}, {}, 0.0f, 8, 3},
      {"a gap in the middle", {{f}, {}, {f}, {f}}, {}, 0.0f, 8, 4},
      {"two gaps end it", {{f}, {}, {}, {f}}, {}, 0.0f, 8, 1},
      {"no gap at the first record", {{}, {f}, {f}}, {}, 0.0f, 8, 0},
      {"no gap with a tolerance given", {{f}, {}, {f}}, {}, 0.45f, 8, 1},
      {"another note is a gap", {{f}, {330.0f}, {f}}, {}, 0.0f, 8, 3},
      {"up to the limit", {{f}, {f}, {f}, {f}}, {}, 0.0f, 2, 2},
      {"a glide is followed", {{up04}, {up08}}, {}, 0.0f, 8, 2},
      {"a given tolerance stays at the note", {{up04}, {up08}}, {}, 0.45f, 8, 1},
      {"the pan is followed", {{f}, {f}}, {25000, 30000}, 0.0f, 8, 2},
      {"a pan too far away", {{f}, {f}}, {30000, 30000}, 0.0f, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (FrameHistoryRecord& record : history_) record.entryCount = 0;
    for (size_t r = 0; r < c.records.size(); ++r) {
      for (const float fundamental : c.records[r]) {
        // An empty inner list adds no entry and so makes the record a gap. Records beyond the pan
        // list sit at 0.
        const int16_t pan = r < c.pans.size() ? c.pans[r] : int16_t{0};
        AddHistoryEntry(static_cast<int32_t>(r), fundamental, pan);
      }
    }
    const HistoryTrace trace{.pan = 0, .pitch = PitchAt(f), .frequency = f, .pitchTolerance = c.tolerance,
                             .limit = c.limit};
    EXPECT_EQ(TraceInHistory(history_.data(), static_cast<int32_t>(history_.size()), trace), c.reached);
  }
}

TEST_F(CandidateScoringTest, TracingCollectsTheHistoryLevelsAndPartials) {
  AddHistoryEntry(0, 220.0f, 0, 1.0f);
  AddHistoryEntry(1, 220.0f, 0, 2.0f).inharmonicity = 1e-4f;
  // Neither array is initialized, so the 0 expected for record 2 further down must be written by
  // the trace itself, which covers the records it did not reach. The level kept is the larger of
  // the two after weighting, not their sum: the older 2.0 still exceeds the newer 1.0.
  double levels[kSetHarmonics];
  float partials[kTracedHistoryRecords][kSetHarmonics];
  const HistoryTrace trace{.pitch = PitchAt(220.0f), .frequency = 220.0f, .levels = levels,
                           .partialFrequencies = partials};
  EXPECT_EQ(TraceInHistory(history_.data(), 8, trace), 2);
  // The older record counts 2 dB less.
  EXPECT_NEAR(levels[0], 2.0 * DbToAmplitude(-2.0), 1e-6);
  EXPECT_FLOAT_EQ(partials[0][2], 660.0f);
  // Harmonic 3 is raised by the inharmonicity times (3 * 3 - 1): 1e-4 * 8 = 8e-4, which moves 660
  // Hz to about 660.53 Hz.
  EXPECT_FLOAT_EQ(partials[1][2], 660.0f * (1.0f + 8e-4f));
  EXPECT_EQ(partials[2][2], 0.0f);
}

// The age follows the note through every record; the history levels come
// from its first 0.1 s alone, however loud the sets beyond.
TEST_F(CandidateScoringTest, ACandidatesAgeSpansTheHistoryItsLevelsTheFirstTenthOfASecond) {
  const int32_t levelRecords = FramesForSeconds(0.1);
  // Makes the history three records longer than the stretch that counts for the levels, so that
  // the two limits can be told apart.
  history_.resize(static_cast<size_t>(levelRecords + 3));
  for (int32_t r = 0; r < static_cast<int32_t>(history_.size()); ++r)
    AddHistoryEntry(r, 220.0f, 0, r < levelRecords ? 1.0f : 1e6f);
  HarmonicCandidate& candidate = Candidate(AddCandidate(220.0f, {}));
  TraceCandidateHistory(Search(), candidate);
  EXPECT_EQ(candidate.age, levelRecords + 3);
  // The newest record carries full weight, so 1.0 is expected exactly. A single set of 1e6 from
  // beyond the stretch would swamp it even after its reduction for age.
  EXPECT_EQ(candidate.historyLevels[0], 1.0);
}

// A note continued for 0.1 s whose second harmonic no peak shows: the
// harmonic is measured in the signal, once per frequency and side.
TEST_F(CandidateScoringTest, AContinuedNotesMissingEvenHarmonicIsMeasuredInTheSignal) {
  // The signal does contain harmonic 2, with amplitude 2000. Only the peak list below leaves it
  // out, so a level for it can come from nowhere but the signal.
  Fill(0, [](int32_t i) {
    double x = 0.0;
    for (int32_t k = 1; k <= 4; ++k) x += 4000.0 / k * std::sin(testsignal::kTwoPi * 220.0 * k * i / SampleRate);
    return x;
  });
  // The cascade has to run after the signal is filled in and before the measurement, which needs
  // its results.
  RunBandCascade(*context_);
  for (const int32_t k : {1, 3, 4}) AddPeak(220.0f * k, 1e9 / (k * k));
  // Peaks 0, 1 and 2 are harmonics 1, 3 and 4, so harmonic 2 gets peak -1 and level 0. The age is
  // exactly the shortest one that qualifies, and the history levels tell that the note had sounded
  // there.
  const auto addContinued = [this] {
    const int32_t index = AddCandidate(220.0f, {1e9, 0.0, 1e8, 6e7}, {0, -1, 1, 2});
    HarmonicCandidate& c = Candidate(index);
    c.age = static_cast<uint8_t>(FramesForSeconds(0.1));
    std::fill_n(c.historyLevels, kSetHarmonics, 1e8);
    return index;
  };
  const int32_t first = addContinued();
  const int32_t second = addContinued();
  Candidate(second).age = static_cast<uint8_t>(FramesForSeconds(0.1) - 1);  // not yet long enough
  const int32_t third = addContinued();
  SetOrder({first, second, third});
  FrameSearch search = Search();
  MeasureMissingHarmonics(*context_, search);
  const CandidateHarmonic& measured = Candidate(first).harmonics[1];
  EXPECT_GT(measured.level, 1e8);
  EXPECT_EQ(measured.secondLevel, measured.level);
  EXPECT_EQ(Candidate(first).registeredLevels[1], measured.level);
  // Harmonic 6 lies next to harmonic 4 but holds nothing.
  EXPECT_LT(Candidate(first).harmonics[5].level, 1e-3 * measured.level);
  EXPECT_EQ(Candidate(second).harmonics[1].level, 0.0);
  // The third candidate takes every measurement from the first's.
  int32_t measuredHarmonics = 0;
  for (int32_t k = 0; k < 16; ++k) {
    EXPECT_EQ(Candidate(third).harmonics[k].level, Candidate(first).harmonics[k].level) << k;
    // An odd k is an even harmonic number. Only even harmonics without a peak that received a
    // level are counted.
    measuredHarmonics += k % 2 == 1 && Candidate(first).harmonics[k].peak < 0 && Candidate(first).harmonics[k].level > 0.0;
  }
  // The count equals the first candidate's measurements alone. Had the third candidate been
  // measured afresh, it would be twice as high.
  EXPECT_EQ(context_->scoring.measuredCount[0], measuredHarmonics);
}

// --- Levels -------------------------------------------------------------------------------

TEST_F(CandidateScoringTest, SmoothingLowersPartialsOnWholeSemitonesAndRaisesThemToTheirNeighbours) {
  const int32_t index = AddCandidate(220.0f, {10.0, 8.0, 6.0, 40.0, 2.0});
  HarmonicCandidate& c = Candidate(index);
  // Pitches 0.3, 0.1, 0 and 0.5 semitone from a whole note above the first.
  const float pitches[] = {57.0f, 69.3f, 75.9f, 81.0f, 85.5f};
  // The lowered levels follow the distance to the nearest whole semitone divided by 0.6: 8 * 0.3 /
  // 0.6 = 4, 6 * 0.1 / 0.6 = 1, 40 * 0 = 0 and 2 * 0.5 / 0.6 = 1.6667. The first harmonic keeps
  // its 10 although it lies on a whole semitone.
  for (int32_t k = 0; k < 5; ++k) c.harmonics[k].pitch = pitches[k];
  double smoothed[kSetHarmonics];
  SmoothCandidateLevels(c, smoothed);
  // Lowered: 10, 4, 1, 0, 1.6667; raised to min(own, neighbours' sum).
  const double expected[] = {10.0, 8.0, 6.0, 4.0 + 1.0 + 10.0 / 6.0, 10.0 / 6.0};
  // The neighbours are up to two harmonics on either side, at their lowered levels. Harmonic 4
  // gets 4 + 1 + 1.6667, well under its own 40. Harmonic 2 would get 10 + 1 + 0 = 11 and stops at
  // its own 8. Harmonic 5 has only 1 + 0 around it, less than its lowered 1.6667, and so stays
  // there.
  for (int32_t k = 0; k < 5; ++k) EXPECT_NEAR(smoothed[k], expected[k], 1e-4) << "harmonic " << k + 1;
  // The array starts uninitialized, so the smoothing must also clear the entries past the
  // candidate's last harmonic.
  for (int32_t k = 5; k < kSetHarmonics; ++k) EXPECT_EQ(smoothed[k], 0.0);
}

// Only the partials up to the upper analysis limit (4300 Hz) are lowered:
// harmonics 5 and 6 of 1000 Hz keep their levels, and harmonic 4 is raised
// to the sum of its neighbours, the two above the limit among them.
TEST_F(CandidateScoringTest, SmoothingStopsLoweringAtTheUpperAnalysisLimit) {
  const int32_t index = AddCandidate(1000.0f, {10.0, 8.0, 6.0, 4.0, 2.0, 1.0});
  HarmonicCandidate& c = Candidate(index);
  // Every pitch on a whole semitone: every partial below the limit is
  // lowered to 0.
  const float pitches[] = {83.0f, 95.0f, 102.0f, 107.0f, 111.0f, 114.0f};
  for (int32_t k = 0; k < 6; ++k) c.harmonics[k].pitch = pitches[k];
  double smoothed[kSetHarmonics];
  SmoothCandidateLevels(c, smoothed);
  const double expected[] = {10.0, 8.0, 6.0, 3.0, 2.0, 1.0};
  // Harmonic 4 gets 0 + 0 + 2 + 1 = 3. Harmonic 3 would get 10 + 0 + 0 + 2 = 12 and stops at its
  // own 6.
  for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(smoothed[k], expected[k]) << "harmonic " << k + 1;
}

// The branch-free max of a split answers what std::max(0.0, v) does, bit
// for bit, also where the comparison is false both ways.
TEST_F(CandidateScoringTest, ThePositivePartIsTheMaxWithZero) {
  const double values[] = {1.5, -1.5, 0.0, -0.0, 4.9e-324, -4.9e-324, std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                           -std::numeric_limits<double>::quiet_NaN()};
  for (const double v : values) {
    SCOPED_TRACE(v);
    // Compares bits because == holds for 0.0 and -0.0 and fails for two NaNs. std::max(0.0, v)
    // returns its first argument unless 0.0 < v, so -0.0 and NaN must both give +0.0.
    EXPECT_EQ(std::bit_cast<uint64_t>(PositivePart(v)), std::bit_cast<uint64_t>(std::max(0.0, v)));
  }
}

TEST_F(CandidateScoringTest, SplittingASharedPeak) {
  struct Case {
    double a, b, c, d, e, f;
    double part;
  };
  const Case cases[] = {
      {10.0, 0.5, 0.0, 4.0, 0.5, 0.0, 3.0},  // same side: what the higher one takes beyond the prediction
      {10.0, 0.5, 0.3, 4.0, 0.2, 0.1, 7.2},  // Y = max(0, c - (0.5 - f))
      {10.0, 0.4, 0.5, 5.0, 0.3, 0.2, 7.0},  // X = max(0, b - (0.5 - e))
      {1.0, 0.5, 0.0, 4.0, 0.5, 0.0, 0.0},   // never negative
  };
  // The second row is 10 * (0.5 + 0.3) - 4 * (0.2 + 0) = 7.2 and the third is 10 * (0.4 + 0.5) - 5
  // * (0.2 + 0.2) = 7. The last would be 0.5 - 2 and stops at 0.
  for (const Case& c : cases) EXPECT_NEAR(SplitSharedLevel(c.a, c.b, c.c, c.d, c.e, c.f), c.part, 1e-12);
  SpectralPeak peak{};
  peak.frequency = 440.0f;
  peak.strength = 200.0;
  // The share is the level over the peak's strength, 50 / 200. A partial below the peak's
  // frequency puts it on the lower side, one exactly at it on the upper side.
  EXPECT_EQ(PeakSideShares(peak, 50.0, 439.0f).lower, 0.25);
  EXPECT_EQ(PeakSideShares(peak, 50.0, 440.0f).upper, 0.25);
  // A peak without strength must still give a finite share.
  peak.strength = 0.0;
  EXPECT_EQ(PeakSideShares(peak, 1e-5, 441.0f).upper, 1.0);
}

TEST_F(CandidateScoringTest, APeakAndHarmonicNumberMapsAtMostTenCandidates) {
  const int32_t peak = AddPeak(220.0f, 100.0);
  for (int32_t i = 0; i < 12; ++i) AddCandidate(220.0f + 0.01f * i, {1.0}, {peak});
  // Position and index are the same here, so the positions read back below can be compared with i.
  SetOrder({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  BuildPeakCandidateMap(*context_, Search());
  const CandidateScoringState& scoring = context_->scoring;
  // Each peak has kSetHarmonics slots, one per harmonic number. The peak is harmonic 1 of all
  // these candidates, so the first slot of its group is the one filled. The candidates that come
  // first in the order list are kept and the last two are dropped.
  const size_t slot = static_cast<size_t>(peak) * kSetHarmonics;
  ASSERT_EQ(scoring.counts[slot], kCandidatesPerPeakHarmonic);
  for (int32_t i = 0; i < kCandidatesPerPeakHarmonic; ++i)
    EXPECT_EQ(scoring.positions[slot * kCandidatesPerPeakHarmonic + static_cast<size_t>(i)], i);
}

// Over random frames of candidates sharing a few peaks, the first run only
// lowers levels and leaves the alternative levels, the second run only
// lowers alternative levels; nothing goes below 0.
TEST_F(CandidateScoringTest, ResolvingSharedPeaksNeverRaisesALevel) {
  std::mt19937 random(20261213);
  int32_t lowered = 0;
  for (int32_t trial = 0; trial < 300; ++trial) {
    const int32_t candidates = RandomSharingFrame(random);
    const FrameSearch search = Search();

    std::vector<HarmonicCandidate> before;
    // The candidates lie next to each other in the table, so a plain range copies them.
    before.assign(&Candidate(0), &Candidate(0) + candidates);
    ResolveSharedPeaks(*context_, search, false);
    for (int32_t i = 0; i < candidates; ++i) {
      // Runs over all harmonics, not just those in use, to catch a write past a candidate's
      // harmonicCount.
      for (int32_t k = 0; k < kSetHarmonics; ++k) {
        const CandidateHarmonic& now = Candidate(i).harmonics[k];
        const CandidateHarmonic& was = before[static_cast<size_t>(i)].harmonics[k];
        ASSERT_LE(now.level, was.level) << "trial " << trial;
        ASSERT_GE(now.level, 0.0);
        ASSERT_EQ(now.alternativeLevel, was.alternativeLevel);
        lowered += now.level < was.level;
      }
    }
    // Taken again because the second run starts from the levels the first one left.
    before.assign(&Candidate(0), &Candidate(0) + candidates);
    ResolveSharedPeaks(*context_, search, true);
    for (int32_t i = 0; i < candidates; ++i) {
      for (int32_t k = 0; k < kSetHarmonics; ++k) {
        const CandidateHarmonic& now = Candidate(i).harmonics[k];
        const CandidateHarmonic& was = before[static_cast<size_t>(i)].harmonics[k];
        ASSERT_EQ(now.level, was.level) << "trial " << trial;
        ASSERT_LE(now.alternativeLevel, was.alternativeLevel);
        ASSERT_GE(now.alternativeLevel, 0.0);
      }
    }
  }
  EXPECT_GT(lowered, 0);  // the frames did share peaks
}

// The shared-peak resolution worked out plainly: every fit and every split
// made anew each time a pair of candidates meets. Counts the meetings of a
// pair met before at X's harmonic v and those where Y's shares are capped.
struct PlainResolution {
  AnalysisContext& context;
  const FrameSearch& search;
  int32_t metAgain = 0;
  int32_t capped = 0;

  // Takes a position in the order list, as the map holds them, not an index into the candidate
  // table.
  HarmonicCandidate& At(int32_t position) {
    return context.search.candidates[context.search.candidateOrder[position]];
  }

  // A harmonic without a valid peak gets default shares. Otherwise the partial's computed
  // frequency, inharmonicity included, decides the side of the peak it counts on.
  SideShares Shares(const HarmonicCandidate& c, int32_t k) const {
    const CandidateHarmonic& h = c.harmonics[k - 1];
    if (h.peak < 0 || h.peak >= search.peakCount) return {};
    return PeakSideShares(search.peaks[h.peak], h.secondLevel,
                          PartialFrequency(1, static_cast<float>(k), c.inharmonicity, c.fundamental));
  }

  // The candidates the map holds under X's peak of harmonic v as a harmonic
  // j dividing v, lowest j first, with j.
  std::vector<std::pair<int32_t, int32_t>> Related(int32_t x, int32_t peak, int32_t v) const {
    const CandidateScoringState& scoring = context.scoring;
    std::vector<std::pair<int32_t, int32_t>> related;
    // Stopping at v / 2 keeps the ratio v / j at 2 or more. For v = 6 the divisors 1, 2 and 3 give
    // ratios 6, 3 and 2.
    for (int32_t j = 1; j <= v / 2; ++j) {
      if (v % j != 0) continue;
      const size_t slot = static_cast<size_t>(peak) * kSetHarmonics + static_cast<size_t>(j - 1);
      for (int32_t i = 0; i < scoring.counts[slot]; ++i) {
        const int32_t y = scoring.positions[slot * kCandidatesPerPeakHarmonic + static_cast<size_t>(i)];
        // A candidate can hold the same peak under several harmonic numbers; only the lowest one
        // counts, and X itself is left out.
        if (y != x && std::none_of(related.begin(), related.end(), [y](const auto& r) { return r.first == y; }))
          related.emplace_back(y, j);
      }
    }
    return related;
  }

  bool YoungAndWeak(const HarmonicCandidate& y) const {
    double upper = 0.0;
    // Adds up harmonics 2 to 8 at most. If the first harmonic's level is 0 the strict comparison
    // below fails, so such a candidate does not count as weak.
    for (int32_t k = 1; k < std::min<int32_t>(y.harmonicCount, 8); ++k) upper += y.harmonics[k].level;
    return y.age <= FramesForSeconds(0.05) &&
           upper < DbToFactor(y.fundamental > 600.0f ? -10 : -15) * y.harmonics[0].level;
  }

  // Goes down X's harmonics and splits each peak shared with a candidate Y at r times X's harmonic
  // spacing. The first run gathers in explained what Y accounts for and takes it off X at the end.
  // The second run only lowers Y's alternative levels.
  void Resolve(int32_t x, bool secondRun) {
    HarmonicCandidate& lower = At(x);
    int32_t top = 0;
    int32_t count = 0;
    for (int32_t k = 0; k < kSetHarmonics; ++k) {
      const CandidateHarmonic& h = lower.harmonics[k];
      if (h.smoothedLevel != 0.0) top = k + 1;
      if (h.level != 0.0 || std::min(h.level, h.smoothedLevel) != 0.0) count = k + 1;
    }
    double explained[kSetHarmonics] = {};
    std::set<std::pair<int32_t, int32_t>> met;
    // Starts at the highest harmonic with a smoothed level and ends at 2, since harmonic 1 has no
    // divisor up to half of itself.
    for (int32_t v = top; v >= 2; --v) {
      const int32_t peak = lower.harmonics[v - 1].peak;
      if (peak < 0 || peak >= search.peakCount) continue;
      for (const auto& [y, j] : Related(x, peak, v)) {
        HarmonicCandidate& higher = At(y);
        const int32_t r = v / j;
        metAgain += !met.emplace(y, r).second;
        double levels[kSetHarmonics] = {};
        for (int32_t k = 0; k < count; ++k) {
          const CandidateHarmonic& h = lower.harmonics[k];
          // Harmonics up to v enter the fit at the lower of their two levels. Those above v enter
          // less what higher values of v have already explained, so the fit changes as v goes
          // down, and a pair met again needs a new one.
          levels[k] = k < v ? std::min(h.level, h.smoothedLevel) : std::max(0.0, h.level - explained[k]);
        }
        double fitted[kSetHarmonics];
        FitHarmonicLevels({.levels = levels, .count = count, .fundamental = lower.fundamental, .candidate = &lower},
                          fitted);
        // Only a ratio-prone harmonic 2, 3 or 5 of an X above 100 Hz brings the cap, and only
        // against a young, weak Y.
        const bool capping =
            lower.fundamental > 100.0f && (v == 2 || v == 3 || v == 5) && YoungAndWeak(higher);
        capped += capping;
        const SideShares atV = Shares(lower, v);
        // Harmonic m of Y falls on harmonic m * r of X: with r = 3 these are X's 3, 6 and 9 for
        // Y's 1, 2 and 3. Pairs that do not hold the same peak are skipped.
        for (int32_t m = 1; m * r <= kSetHarmonics; ++m) {
          const int32_t k = m * r;
          const CandidateHarmonic& xh = lower.harmonics[k - 1];
          const CandidateHarmonic& yh = higher.harmonics[m - 1];
          if (xh.peak < 0 || xh.peak != yh.peak) continue;
          SideShares ys = Shares(higher, m);
          if (capping) {
            // Each side of Y's share is limited to X's whole share at v, which keeps a doubtful Y
            // from claiming more of a peak than X has there.
            ys.lower = std::min(ys.lower, atV.lower + atV.upper);
            ys.upper = std::min(ys.upper, atV.lower + atV.upper);
          }
          const SideShares xs = Shares(lower, k);
          const double share = xs.lower + xs.upper;
          const double part = SplitSharedLevel(yh.smoothedLevel, ys.lower, ys.upper, fitted[k - 1], share, share);
          if (secondRun) {
            const double current = SplitSharedLevel(yh.level, ys.lower, ys.upper, xh.level, share, share);
            double& alternative = higher.harmonics[m - 1].alternativeLevel;
            // One third comes from the fitted split and two thirds from the split at the current
            // levels: 30 and 60 give 10 + 40 = 50. The minimum lets the value only fall, however
            // often the pair meets.
            alternative = std::min(alternative, part / 3.0 + 2.0 * current / 3.0);
          } else {
            // Several candidates may explain the same harmonic. The largest part counts, not the
            // sum, so that the same level is not taken off twice.
            explained[k - 1] = std::max(explained[k - 1], part);
          }
        }
      }
    }
    // The second run never writes to explained, so it ends here and leaves X's levels as they are.
    if (std::all_of(explained, explained + kSetHarmonics, [](double e) { return e == 0.0; })) return;
    for (int32_t k = 0; k < kSetHarmonics; ++k)
      lower.harmonics[k].level = std::max(0.0, lower.harmonics[k].level - explained[k]);
  }

  void Run(bool secondRun) {
    // Goes from the highest fundamental down. The order matters because YoungAndWeak reads levels
    // that an earlier step may have lowered.
    for (int32_t x = context.search.orderedCandidates - 1; x >= 0; --x) Resolve(x, secondRun);
  }
};

// Over random frames where young candidates are often weak above their
// first harmonic, both runs of the resolution give the plain resolution's
// levels and alternative levels to the bit.
TEST_F(CandidateScoringTest, ResolvingSharedPeaksGivesThePlainResolutionsLevels) {
  std::mt19937 random(20261218);
  int32_t metAgain = 0;
  int32_t capped = 0;
  for (int32_t trial = 0; trial < 200; ++trial) {
    const int32_t candidates = RandomSharingFrame(random);
    // Cuts harmonics 2 to 8 of every other candidate to a hundredth, so that many pass the
    // weakness test and the capping is exercised.
    for (int32_t i = 0; i < candidates; i += 2)
      for (int32_t k = 1; k < 8; ++k) Candidate(i).harmonics[k].level *= 0.01;
    const FrameSearch search = Search();
    const std::vector<HarmonicCandidate> start(&Candidate(0), &Candidate(0) + candidates);
    PlainResolution plain{*context_, search};
    for (const bool secondRun : {false, true}) {
      const std::vector<HarmonicCandidate> before(&Candidate(0), &Candidate(0) + candidates);
      plain.Run(secondRun);
      const std::vector<HarmonicCandidate> expected(&Candidate(0), &Candidate(0) + candidates);
      // The plain run worked on the live table. Its result is saved and the table put back, so
      // both resolutions start from the same levels. The second run then builds on the first run's
      // result.
      std::copy(before.begin(), before.end(), &Candidate(0));
      ResolveSharedPeaks(*context_, search, secondRun);
      for (int32_t i = 0; i < candidates; ++i) {
        for (int32_t k = 0; k < kSetHarmonics; ++k) {
          const CandidateHarmonic& got = Candidate(i).harmonics[k];
          const CandidateHarmonic& want = expected[static_cast<size_t>(i)].harmonics[k];
          // The comparison is bit for bit, so even a different order of additions in one of the
          // two would show.
          ASSERT_EQ(std::bit_cast<uint64_t>(got.level), std::bit_cast<uint64_t>(want.level))
              << "trial " << trial << ", second run " << secondRun << ", candidate " << i << ", harmonic " << k + 1;
          ASSERT_EQ(std::bit_cast<uint64_t>(got.alternativeLevel), std::bit_cast<uint64_t>(want.alternativeLevel))
              << "trial " << trial << ", second run " << secondRun << ", candidate " << i << ", harmonic " << k + 1;
        }
      }
    }
    metAgain += plain.metAgain;
    capped += plain.capped;
  }
  // The frames met pairs again and capped shares.
  EXPECT_GT(metAgain, 0);
  // Without these counts the comparison could pass on frames that never reach the repeated
  // meetings or the caps.
  EXPECT_GT(capped, 0);
}

// A lower candidate and one r times higher share a single peak, as the
// lower one's harmonic m r and the higher one's m: wherever the two lie in
// their series, the resolution finds the peak and lowers the lower one's
// harmonic there.
TEST_F(CandidateScoringTest, ASharedPeakIsFoundWhereverItLiesInTheSeries) {
  struct Case {
    int32_t r;
    int32_t m;
  };
  // The shared harmonic m * r is 2, 18, 48, 48, 45 and 48, so both ends of the series are covered,
  // with small and large ratios.
  for (const Case c : {Case{2, 1}, Case{2, 9}, Case{2, 24}, Case{3, 16}, Case{5, 9}, Case{48, 1}}) {
    SCOPED_TRACE(testing::Message() << "r " << c.r << ", m " << c.m);
    peakCount_ = 0;
    State().candidateCount = 0;
    const float fundamental = 60.0f;
    const int32_t v = c.m * c.r;
    const int32_t peak = AddPeak(PartialFrequency(1, static_cast<float>(v), 0.0f, fundamental), 100.0);
    const auto takePeak = [&](int32_t index, int32_t harmonic) {
      HarmonicCandidate& candidate = Candidate(index);
      CandidateHarmonic& h = candidate.harmonics[harmonic - 1];
      h.peak = peak;
      // Half of the peak's strength of 100 goes to each candidate. The smoothed level must not be
      // 0, since the plain resolution above starts at the highest harmonic that has one.
      h.level = h.secondLevel = h.smoothedLevel = 50.0;
      candidate.harmonicCount = static_cast<uint8_t>(harmonic);
    };
    const int32_t lower = AddCandidate(fundamental, {});
    const int32_t higher = AddCandidate(fundamental * static_cast<float>(c.r), {});
    takePeak(lower, v);
    takePeak(higher, c.m);
    SetOrder({lower, higher});
    const FrameSearch search = Search();
    BuildPeakCandidateMap(*context_, search);
    ResolveSharedPeaks(*context_, search, false);
    EXPECT_LT(Candidate(lower).harmonics[v - 1].level, 50.0);
    // The first run takes level only from the lower candidate.
    EXPECT_EQ(Candidate(higher).harmonics[c.m - 1].level, 50.0);
  }
}

// A run keeps what it works out of the candidates' second levels only
// while it lasts: a run over changed second levels resolves as one on a
// fresh scoring state does.
TEST_F(CandidateScoringTest, AResolutionRunSeesTheSecondLevelsOfItsOwnTime) {
  std::mt19937 random(20261216);
  int32_t differing = 0;
  for (int32_t trial = 0; trial < 100; ++trial) {
    const int32_t candidates = RandomSharingFrame(random);
    const FrameSearch search = Search();
    const std::vector<HarmonicCandidate> start(&Candidate(0), &Candidate(0) + candidates);
    // Leaves the scoring state used, so that anything kept from this run would show in the next
    // one.
    ResolveSharedPeaks(*context_, search, false);
    const std::vector<HarmonicCandidate> firstRun(&Candidate(0), &Candidate(0) + candidates);

    std::vector<HarmonicCandidate> changed = start;
    for (HarmonicCandidate& c : changed)
      for (CandidateHarmonic& h : c.harmonics) h.secondLevel *= 0.25;
    const auto resolve = [&] {
      std::copy(changed.begin(), changed.end(), &Candidate(0));
      ResolveSharedPeaks(*context_, search, false);
      return std::vector<HarmonicCandidate>(&Candidate(0), &Candidate(0) + candidates);
    };
    const std::vector<HarmonicCandidate> again = resolve();
    // The new state has no map, so it must be allocated and the map built again before the run
    // that serves as the reference.
    context_->scoring = CandidateScoringState{};
    ASSERT_TRUE(NewCandidateScoringState(context_->scoring));
    BuildPeakCandidateMap(*context_, search);
    const std::vector<HarmonicCandidate> fresh = resolve();
    for (int32_t i = 0; i < candidates; ++i) {
      for (int32_t k = 0; k < kSetHarmonics; ++k) {
        const double level = again[static_cast<size_t>(i)].harmonics[k].level;
        ASSERT_EQ(level, fresh[static_cast<size_t>(i)].harmonics[k].level) << "trial " << trial;
        // Counts levels that differ from the first run's. If there were none, equal results would
        // not show that the changed second levels were read.
        differing += level != firstRun[static_cast<size_t>(i)].harmonics[k].level;
      }
    }
  }
  EXPECT_GT(differing, 0);  // the changed second levels did change levels
}

}  // namespace
