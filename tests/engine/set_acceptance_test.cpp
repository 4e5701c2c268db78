#include "engine/set_acceptance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "engine/engine_params.h"
#include "set_choice_fixture.h"

namespace {

using enginetest::PitchAt;

class SetAcceptanceTest : public enginetest::SetChoiceTest {
 protected:
  void SetUp() override {
    SetChoiceTest::SetUp();
    MaxNotesRipOption = 8;
  }

  // The frame's choice over the ordered candidates.
  CandidateChoice Choose() {
    FrameSearch search = Search();
    return ChooseHarmonicCandidate(*context_, search);
  }

  // A candidate with harmonics 1 .. count at level top / k^2, each on a
  // peak of its own (added).
  int32_t AddToneCandidate(float fundamental, int32_t count, double top) {
    const int32_t index = AddCandidate(fundamental, {});
    HarmonicCandidate& c = Candidate(index);
    for (int32_t k = 1; k <= count; ++k) {
      CandidateHarmonic& h = c.harmonics[k - 1];
      h.level = h.secondLevel = top / (k * k);
      h.peak = AddPeak(PartialFrequency(1, static_cast<float>(k), 0.0f, fundamental), h.level);
    }
    c.harmonicCount = static_cast<uint8_t>(count);
    return index;
  }

  // Takes the candidate as a new set of the frame; false when full.
  bool AcceptAsNew(int32_t index) {
    FrameSearch search = Search();
    const bool room = AcceptHarmonicCandidate(search, Candidate(index), kChoiceNewSet, true);
    setCount_ = search.setCount;
    return room;
  }
  void Merge(int32_t index, bool apply = true) {
    FrameSearch search = Search();
    EXPECT_TRUE(AcceptHarmonicCandidate(search, Candidate(index), kChoiceMerged, apply));
    setCount_ = search.setCount;
  }

  // A frame with no candidates, peaks, sets or history entries yet.
  void ClearFrame() {
    State().candidateCount = 0;
    peakCount_ = 0;
    setCount_ = 0;
    history_[0].entryCount = 0;
  }

  double CandidateSum(int32_t index) {
    double sum = 0.0;
    for (const CandidateHarmonic& h : Candidate(index).harmonics) sum += h.level;
    return sum;
  }
};

// --- Choosing ---------------------------------------------------------------------------

TEST_F(SetAcceptanceTest, TheLastCandidateThatQualifiesInFundamentalOrderIsChosen) {
  struct Entry {
    float fundamental;
    float score;
    uint8_t age;
    uint8_t tightAge;
  };
  struct Case {
    const char* name;
    std::vector<Entry> order;
    int32_t chosen;  // position in the order, -1 none
  };
  // At 44.1 kHz: frames(0.035 s) 3, (0.07 s) 6, (0.15 s) 13, (0.17 s) 15.
  const Case cases[] = {
      {"the first unless a later one qualifies", {{100, 100, 0, 0}, {200, 50, 0, 0}}, 0},
      {"a stronger later one", {{100, 100, 0, 0}, {200, 150, 0, 0}}, 1},
      {"a weak high continued one over a strong low one", {{100, 100, 0, 0}, {700, 20, 20, 10}}, 1},
      {"a weak continued one below 650 Hz", {{100, 100, 0, 0}, {300, 50, 20, 10}}, 1},
      {"10 dB weaker below 650 Hz and younger than 0.15 s", {{100, 100, 0, 0}, {300, 30, 12, 10}}, 0},
      {"20 dB weaker", {{100, 100, 0, 0}, {700, 9, 20, 10}}, 0},
      {"the young overtone of a continued lower one", {{50, 100, 10, 10}, {100, 90, 10, 10}}, 0},
      {"a long continued overtone", {{50, 100, 10, 10}, {100, 90, 20, 10}}, 1},
      // The best score so far stays the strongest one's: a young candidate
      // must beat that, not the weaker continued one taken after it.
      {"a young one weaker than the best after a weaker continued one",
       {{100, 100, 20, 10}, {200, 80, 20, 10}, {300, 90, 0, 0}},
       1},
      {"nothing scores", {{100, 0, 20, 10}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State().candidateCount = 0;
    std::vector<int32_t> indices;
    for (const Entry& e : c.order) {
      const int32_t index = AddCandidate(e.fundamental, {e.score});
      Candidate(index).score = e.score;
      Candidate(index).age = e.age;
      Candidate(index).tightAge = e.tightAge;
      indices.push_back(index);
    }
    for (size_t p = 0; p < indices.size(); ++p) State().candidateOrder[p] = static_cast<uint16_t>(indices[p]);
    State().orderedCandidates = static_cast<int32_t>(indices.size());
    const CandidateChoice choice = Choose();
    EXPECT_EQ(choice.candidate, c.chosen < 0 ? -1 : indices[static_cast<size_t>(c.chosen)]);
  }
}

TEST_F(SetAcceptanceTest, AChosenCandidateIsNewWhenEnoughOfItIsUnexplained) {
  struct Case {
    const char* name;
    double level;         // the candidate's, at 150 Hz, harmonic 1 without a peak
    uint8_t age;
    double setStrength;   // a set far away, 0 none
    int32_t mode;
  };
  const Case cases[] = {
      {"above the threshold", 100.0, 0, 0.0, kChoiceNewSet},
      {"at or below the threshold", 30.0, 0, 0.0, kChoiceMerged},
      {"young, quiet and 35 dB below the frame's sets", 100.0, 0, 1e6, kChoiceMerged},
      {"young and quiet beside weak sets", 100.0, 0, 1000.0, kChoiceNewSet},
      {"quiet but continued", 100.0, 4, 1e6, kChoiceNewSet},
      {"young but above 288", 300.0, 0, 1e9, kChoiceNewSet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State().candidateCount = 0;
    const int32_t index = AddCandidate(150.0f, {c.level});
    Candidate(index).score = static_cast<float>(c.level);
    Candidate(index).age = c.age;
    SetOrder({index});
    setCount_ = 0;
    if (c.setStrength > 0.0) {
      sets_[0] = {};
      sets_[0].fundamental = 3000.0f;
      sets_[0].mode = 1;
      sets_[0].strength = static_cast<float>(c.setStrength);
      setCount_ = 1;
    }
    const CandidateChoice choice = Choose();
    EXPECT_EQ(choice.candidate, index);
    EXPECT_EQ(choice.mode, c.mode);
  }
}

// A low series that sounds only where a plain tone's partials lie is that
// tone heard again, however long it has been continued; a level at its
// bottom or between the tone's partials is a note of its own.
TEST_F(SetAcceptanceTest, AContinuedSeriesHeardOnlyInAnotherSetsPartialsIsMerged) {
  struct Case {
    const char* name;
    uint8_t age;
    int32_t extraHarmonic;  // of the 55 Hz candidate, without a peak; 0 none
    int32_t mode;
  };
  // Harmonics 6 and 12 of 55 Hz are the 330 Hz tone's first two partials;
  // 7 (385 Hz) lies between them.
  const Case cases[] = {
      {"continued, on the tone's partials only", 10, 0, kChoiceMerged},
      {"continued, with a level at its fundamental", 10, 1, kChoiceNewSet},
      {"continued, with a level between the tone's partials", 10, 7, kChoiceNewSet},
      {"young, on the tone's partials only", 0, 0, kChoiceNewSet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State().candidateCount = 0;
    peakCount_ = 0;
    setCount_ = 0;
    const int32_t tone = AddToneCandidate(330.0f, 8, 1e10);
    ASSERT_TRUE(AcceptAsNew(tone));
    const int32_t low = AddCandidate(55.0f, {});
    HarmonicCandidate& candidate = Candidate(low);
    candidate.harmonics[5].peak = Candidate(tone).harmonics[0].peak;
    candidate.harmonics[5].level = 1e10;
    // The second partial's skirt, measured where the candidate found no peak:
    // no set's room explains it.
    candidate.harmonics[11].level = 1e7;
    if (c.extraHarmonic > 0) candidate.harmonics[c.extraHarmonic - 1].level = 1e8;
    candidate.harmonicCount = 12;
    candidate.age = c.age;
    candidate.tightAge = c.age;
    candidate.score = 1e10f;
    SetOrder({low});
    const CandidateChoice choice = Choose();
    EXPECT_EQ(choice.candidate, low);
    EXPECT_EQ(choice.mode, c.mode);
  }
}

// A 440 Hz tone whose second partial (at 880 Hz) is louder than its
// neighbours' sum: the tone's level fit holds only part of it, and the rest
// offers itself as a series of its own. With no series above its first
// harmonic it is the tone's partial, unless it rose above what the tone held
// there in the frames before, past the tone's attack: then it has an onset
// of its own. A tone whose set ran on through a step to this pitch rose
// there itself, and a partial rising with it comes with its attack.
TEST_F(SetAcceptanceTest, ALonePartialOnASetIsTheSetsUnlessItRose) {
  constexpr double kPartial = 3e10;  // the 880 Hz peak's strength
  constexpr double kFirst = 1e10;    // the 440 Hz peak's strength
  const auto held = static_cast<uint8_t>(FramesForSeconds(0.2));
  struct Case {
    const char* name;
    double heldBefore;  // the tone's 880 Hz partial in the last frame; -1 no tone
    double ownSecond;   // the strength at 1760 Hz
    uint8_t toneAge;
    int32_t mode;
    double toneBefore = kFirst;  // the tone's 440 Hz partial in the last frame
  };
  const Case cases[] = {
      {"held at that strength", kPartial, 6e8, held, kChoiceMerged},
      {"held 4 dB weaker", 0.63 * kPartial, 6e8, held, kChoiceMerged},
      {"risen by 6 dB", 0.5 * kPartial, 6e8, held, kChoiceNewSet},
      {"risen by 6 dB in the tone's attack", 0.5 * kPartial, 6e8, 2, kChoiceMerged},
      {"risen by 6 dB with the tone, stepped here", 0.5 * kPartial, 6e8, held, kChoiceMerged, 0.5 * kFirst},
      {"risen by 6 dB, the tone 4 dB", 0.5 * kPartial, 6e8, held, kChoiceNewSet, 0.63 * kFirst},
      {"with a series of its own", kPartial, 1e10, held, kChoiceNewSet},
      {"on a tone that started with it", -1.0, 6e8, 0, kChoiceMerged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearFrame();
    const double strengths[] = {kFirst, kPartial, 1.1e9, c.ownSecond, 4e8, 2.8e8};
    const int32_t tone = AddCandidate(440.0f, {1e10, 1.2e10, 1.1e9, 6e8, 4e8, 2.8e8});
    for (int32_t k = 1; k <= 6; ++k) Candidate(tone).harmonics[k - 1].peak = AddPeak(440.0f * k, strengths[k - 1]);
    for (int32_t p = 0; p < peakCount_; ++p)
      std::fill_n(State().remainingStrengths[static_cast<size_t>(p)], kSetHarmonics, peaks_[p].strength);
    Candidate(tone).age = c.toneAge;
    ASSERT_TRUE(AcceptAsNew(tone));
    if (c.heldBefore >= 0.0) {
      HistoryEntry& before = AddHistoryEntry(0, 440.0f);
      before.harmonics[0].first = {0.0f, 440.0f, PitchAt(440.0f), static_cast<float>(c.toneBefore)};
      before.harmonics[1].first = {0.0f, 880.0f, PitchAt(880.0f), static_cast<float>(c.heldBefore)};
    }
    const int32_t partial = AddCandidate(880.0f, {1.8e10, c.ownSecond},
                                         {Candidate(tone).harmonics[1].peak, Candidate(tone).harmonics[3].peak});
    Candidate(partial).score = 1.8e10f;
    SetOrder({partial});
    const CandidateChoice choice = Choose();
    EXPECT_EQ(choice.candidate, partial);
    EXPECT_EQ(choice.mode, c.mode);
  }
}

// A 98 Hz tone in its attack whose 5th harmonic (a formant) outweighs its
// fundamental: scored apart, that harmonic offers itself as a lone partial
// with the higher score. It waits for the tone, which is chosen first and
// then claims it, unless it is no partial of that tone: the tone is only a
// lower octave of it (its series lies on the partial's own multiples), the
// partial stands far above the tone's series like a note's fundamental, it
// rose since the frames before, where the tone was held past its attack, or
// a set of the frame already claims it (the tone being that set's upper
// octave, built on its even partials).
TEST_F(SetAcceptanceTest, ALonePartialWaitsForTheLowerToneWhoseSeriesItLiesIn) {
  constexpr float kTone = 98.0f;
  constexpr double kFormant = 3e9;  // the tone's 5th harmonic (490 Hz)
  struct Case {
    const char* name;
    float tone;                 // the lower candidate's fundamental
    double neighbours;          // the strength of each of the tone's harmonics 2-4 and 6-8
    double heldBefore;          // the tone's 490 Hz partial in the last frame; -1 none
    uint8_t toneAge;
    bool partialChosen;
    float setBelow = 0.0f;  // a set of the frame with 12 harmonics at this fundamental; 0 none
  };
  const auto held = static_cast<uint8_t>(FramesForSeconds(0.2));
  const Case cases[] = {
      {"a formant within the tone's series", kTone, 1e8, -1.0, 2, false},
      {"a formant that was held as strong", kTone, 1e8, kFormant, held, false},
      {"risen above what the held tone had there", kTone, 1e8, 0.3 * kFormant, held, true},
      {"far above the tone's series", kTone, 1e7, -1.0, 2, true},
      {"over a tone an octave below it", kTone * 2.5f, 0.0, -1.0, 2, true},
      {"claimed by a set an octave below the tone", kTone, 1e8, -1.0, 2, true, kTone / 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearFrame();
    // The tone's harmonics 1-8 on peaks of their own; the lone partial at
    // 490 Hz shares the 5th, or the 2nd of the octave below.
    const int32_t tone = AddCandidate(c.tone, {});
    const int32_t u = static_cast<int32_t>(std::lround(5.0f * kTone / c.tone));
    for (int32_t k = 1; k <= 8; ++k) {
      const double strength = k == 1 ? 5e8 : k == u ? kFormant : k % u == 0 ? 1e9 : c.neighbours;
      if (!(strength > 0.0)) continue;
      CandidateHarmonic& h = Candidate(tone).harmonics[k - 1];
      h.level = h.secondLevel = k == u ? 0.1 * strength : strength;
      h.peak = AddPeak(c.tone * static_cast<float>(k), strength);
    }
    const int32_t set = c.setBelow > 0.0f ? AddToneCandidate(c.setBelow, 12, 1e10) : -1;
    for (int32_t p = 0; p < peakCount_; ++p)
      std::fill_n(State().remainingStrengths[static_cast<size_t>(p)], kSetHarmonics, peaks_[p].strength);
    if (set >= 0) {
      ASSERT_TRUE(AcceptAsNew(set));
    }
    Candidate(tone).harmonicCount = 8;
    Candidate(tone).age = Candidate(tone).tightAge = c.toneAge;
    Candidate(tone).score = 1e9f;
    if (c.heldBefore >= 0.0) {
      HistoryEntry& before = AddHistoryEntry(0, c.tone);
      before.harmonics[u - 1].first = {0.0f, 490.0f, PitchAt(490.0f), static_cast<float>(c.heldBefore)};
    }
    const int32_t partial = AddCandidate(490.0f, {kFormant}, {Candidate(tone).harmonics[u - 1].peak});
    Candidate(partial).score = 3e9f;
    SetOrder({tone, partial});
    const CandidateChoice choice = Choose();
    EXPECT_EQ(choice.candidate, c.partialChosen ? partial : tone);
  }
}

// A held 98 Hz tone's 4th harmonic (392 Hz, a formant) where a flute plays
// 784 Hz: the flute's set takes that peak as its first partial, yet the
// strength left per harmonic number still shows it to the 392 Hz series as
// its second. Sounded by the higher set, it is no series of the partial's
// own: the partial waits for the tone that held it. Where the tone held
// nothing there, the partial rose above what it held, or it stood as a set
// of its own in the frames before (a played note whose level the tone's set
// took for a frame), the partial is chosen as before: a played note under
// the flute keeps its own set.
TEST_F(SetAcceptanceTest, ALonePartialUnderAHigherSetWaitsForTheToneThatHeldIt) {
  constexpr float kTone = 98.0f;
  constexpr double kFormant = 3e9;
  struct Case {
    const char* name;
    double heldBefore;  // the tone's 392 Hz partial in the last frame; -1 none
    bool partialChosen;
    bool ownSetBefore = false;  // a set at 392 Hz in the last frame
  };
  const Case cases[] = {
      {"held as strong before", kFormant, false},
      {"never held by the tone", -1.0, true},
      {"risen above what the tone held", 0.3 * kFormant, true},
      {"held while a set of its own stood", kFormant, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearFrame();
    const int32_t tone = AddCandidate(kTone, {});
    for (int32_t k = 1; k <= 7; ++k) {
      const double strength = k == 1 ? 5e8 : k == 4 ? kFormant : 1e8;
      CandidateHarmonic& h = Candidate(tone).harmonics[k - 1];
      h.level = h.secondLevel = k == 4 ? 0.1 * strength : strength;
      h.peak = AddPeak(kTone * static_cast<float>(k), strength);
    }
    const int32_t flute = AddToneCandidate(8.0f * kTone, 4, 1e10);
    for (int32_t p = 0; p < peakCount_; ++p)
      std::fill_n(State().remainingStrengths[static_cast<size_t>(p)], kSetHarmonics, peaks_[p].strength);
    ASSERT_TRUE(AcceptAsNew(flute));
    Candidate(tone).harmonicCount = 7;
    Candidate(tone).age = Candidate(tone).tightAge = static_cast<uint8_t>(FramesForSeconds(0.2));
    Candidate(tone).score = 1e9f;
    if (c.heldBefore >= 0.0) {
      HistoryEntry& before = AddHistoryEntry(0, kTone);
      before.harmonics[3].first = {0.0f, 392.0f, PitchAt(392.0f), static_cast<float>(c.heldBefore)};
    }
    if (c.ownSetBefore) AddHistoryEntry(0, 4.0f * kTone);
    const int32_t partial = AddCandidate(4.0f * kTone, {kFormant, 0.0},
                                         {Candidate(tone).harmonics[3].peak, Candidate(flute).harmonics[0].peak});
    Candidate(partial).score = 3e9f;
    SetOrder({tone, partial});
    const CandidateChoice choice = Choose();
    EXPECT_EQ(choice.candidate, c.partialChosen ? partial : tone);
  }
}

// A plucked string's fifth harmonic, strong in the attack, is offered as a
// candidate whose second harmonic is the string's tenth: the string's own
// series, so the partial is lone and stays the string's, not a note two
// octaves and a third above. Where that second stands far above the
// string's partials around the tenth, it is a series of its own and the
// candidate becomes a set.
TEST_F(SetAcceptanceTest, ALowTonesPartialWhoseSeriesIsTheTonesMultiplesIsNoNote) {
  constexpr float kTone = 220.0f;
  // The front end's strengths at the string's harmonics 1 to 12 in its attack.
  const double strengths[12] = {3e8, 2.7e7, 5.8e6, 3.6e6, 1.2e7, 3e5, 2.3e5, 5.4e5, 7.7e5, 3.8e6, 6e5, 1e5};
  struct Case {
    const char* name;
    double tenth;
    bool newSet;
    // A set far above both, taken first, that the partial lies on no partial of.
    bool setAboveFirst;
  };
  const Case cases[] = {
      {"second within the string's series", strengths[9], false, false},
      {"second far above the string's partials", 20.0 * strengths[9], true, false},
      {"within the series, another set first", strengths[9], false, true},
      {"far above, another set first", 20.0 * strengths[9], true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearFrame();
    if (c.setAboveFirst) {
      ASSERT_TRUE(AcceptAsNew(AddToneCandidate(5000.0f, 1, 1e6)));
    }
    const int32_t tone = AddCandidate(kTone, {});
    for (int32_t k = 1; k <= 12; ++k) {
      const double strength = k == 10 ? c.tenth : strengths[k - 1];
      CandidateHarmonic& h = Candidate(tone).harmonics[k - 1];
      // The scoring lent the levels at 5 and 10 to the higher candidate.
      h.level = h.secondLevel = k % 5 == 0 ? 0.0 : strength;
      h.peak = AddPeak(kTone * static_cast<float>(k), strength);
    }
    Candidate(tone).harmonicCount = 12;
    Candidate(tone).age = 1;
    for (int32_t p = 0; p < peakCount_; ++p)
      std::fill_n(State().remainingStrengths[static_cast<size_t>(p)], kSetHarmonics, peaks_[p].strength);
    ASSERT_TRUE(AcceptAsNew(tone));
    const int32_t partial = AddCandidate(5.0f * kTone, {strengths[4], c.tenth},
                                         {Candidate(tone).harmonics[4].peak, Candidate(tone).harmonics[9].peak});
    Candidate(partial).age = Candidate(partial).tightAge = 2;
    Candidate(partial).score = 2e7f;
    SetOrder({partial});
    const CandidateChoice choice = Choose();
    ASSERT_EQ(choice.candidate, partial);
    EXPECT_EQ(choice.mode == kChoiceNewSet, c.newSet);
  }
}

TEST_F(SetAcceptanceTest, TheNewSetThresholdFallsWithAgeAndRisesBesideANearSet) {
  struct Case {
    uint8_t age;
    float fundamental;
    double threshold;
  };
  const Case cases[] = {
      {0, 100, 80}, {0, 950, 36}, {0, 1100, 36}, {1, 100, 80}, {1, 950, 28}, {1, 1100, 20},
      {2, 100, 8},  {2, 950, 8},  {2, 1100, 8},  {3, 100, 1},  {3, 950, 1},  {3, 1100, 1},
  };
  for (const Case& c : cases) {
    State().candidateCount = 0;
    const int32_t index = AddCandidate(c.fundamental, {1.0});
    Candidate(index).age = c.age;
    EXPECT_EQ(NewSetThreshold(Candidate(index), nullptr, 0), c.threshold)
        << "age " << int(c.age) << " at " << c.fundamental << " Hz";
  }
  struct Near {
    const char* name;
    float candidate;
    float set;
    uint8_t setAge;
    double threshold;
  };
  const float semitone = std::pow(2.0f, 1.0f / 12.0f);
  const Near near[] = {
      {"a semitone away", 200.0f, 200.0f * semitone, 2, 100.0},
      {"a semitone below", 200.0f, 200.0f / semitone, 2, 100.0},
      {"a new set", 200.0f, 200.0f * semitone, 1, 36.0},
      {"two semitones away", 200.0f, 200.0f * semitone * semitone, 2, 36.0},
      {"half a semitone away", 200.0f, 200.0f * std::sqrt(semitone), 2, 36.0},
      {"less than 5 Hz away", 60.0f, 63.0f, 2, 80.0},
  };
  for (const Near& n : near) {
    SCOPED_TRACE(n.name);
    State().candidateCount = 0;
    const int32_t index = AddCandidate(n.candidate, {1.0});
    FrameHarmonicSet set{};
    set.fundamental = n.set;
    set.age = n.setAge;
    for (int32_t k = 0; k < 10; ++k) set.harmonics[k].level = 100.0;  // 1000 in all
    EXPECT_NEAR(NewSetThreshold(Candidate(index), &set, 1), n.threshold, 1e-9);
  }
  // A young candidate on a set's upper partial needs a tenth of its own
  // level sum (2000 here) unexplained.
  struct Share {
    const char* name;
    float candidate;
    double threshold;
  };
  const Share shares[] = {
      {"on the second partial", 400.0f, 200.0},
      {"on the third partial", 600.0f, 200.0},
      {"between two partials", 500.0f, 36.0},
      {"on the fundamental", 200.0f, 36.0},
  };
  for (const Share& c : shares) {
    SCOPED_TRACE(c.name);
    State().candidateCount = 0;
    const int32_t index = AddCandidate(c.candidate, {2000.0});
    FrameHarmonicSet set{};
    set.fundamental = 200.0f;
    set.age = 10;
    EXPECT_NEAR(NewSetThreshold(Candidate(index), &set, 1), c.threshold, 1e-9);
  }
}

TEST_F(SetAcceptanceTest, UnexplainedEnergyIsWhatTheFramesSetsCannotHold) {
  const int32_t low = AddToneCandidate(220.0f, 10, 1e6);
  ASSERT_TRUE(AcceptAsNew(low));
  // An octave above: every partial is one of the set's.
  const int32_t octave = AddCandidate(440.0f, {});
  for (int32_t k = 1; k <= 5; ++k) {
    CandidateHarmonic& h = Candidate(octave).harmonics[k - 1];
    h.peak = Candidate(low).harmonics[2 * k - 1].peak;
    h.level = Candidate(low).harmonics[2 * k - 1].level;
  }
  Candidate(octave).harmonicCount = 5;
  // A note of its own between the set's partials.
  const int32_t apart = AddToneCandidate(311.1f, 5, 1e6);
  EXPECT_EQ(UnexplainedEnergy(Candidate(octave), sets_.data(), 0), CandidateSum(octave));
  EXPECT_LT(UnexplainedEnergy(Candidate(octave), sets_.data(), setCount_), 0.01 * CandidateSum(octave));
  EXPECT_GT(UnexplainedEnergy(Candidate(apart), sets_.data(), setCount_), 0.8 * CandidateSum(apart));
  // In a stereo read a set on the other side of the image explains nothing.
  const int32_t saved = ChannelBufferCount;
  ChannelBufferCount = 3;
  sets_[0].pan = -32767;
  Candidate(octave).pan = 32767;
  EXPECT_EQ(UnexplainedEnergy(Candidate(octave), sets_.data(), setCount_), CandidateSum(octave));
  ChannelBufferCount = saved;
}

// A lone partial is explained by a set only where it lies on one of the
// set's partials, down to its highest; between them it stays whole.
TEST_F(SetAcceptanceTest, ALonePartialIsExplainedOnlyOnASetsPartial) {
  ASSERT_TRUE(AcceptAsNew(AddToneCandidate(220.0f, 10, 1e6)));
  struct Case {
    const char* name;
    float frequency;
    bool explained;
  };
  const Case cases[] = {
      {"on the fundamental", 220.0f, true},
      {"on the highest partial", 2200.0f, true},
      {"between the first two partials", 330.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t lone = AddToneCandidate(c.frequency, 1, 100.0);
    const double unexplained = UnexplainedEnergy(Candidate(lone), sets_.data(), setCount_);
    if (c.explained) {
      EXPECT_LT(unexplained, 0.5 * CandidateSum(lone));
    } else {
      EXPECT_EQ(unexplained, CandidateSum(lone));
    }
  }
}

// The partials another set holds where a set's partial lies count in that
// set's claim there, and so in the room its fit leaves the candidate, even
// when that other set is too far across the image to explain anything of
// the candidate itself.
TEST_F(SetAcceptanceTest, AnotherSetsPartialsCountInASetsClaim) {
  ASSERT_TRUE(AcceptAsNew(AddToneCandidate(220.0f, 10, 1e6)));
  ASSERT_TRUE(AcceptAsNew(AddToneCandidate(440.0f, 5, 1e6)));
  ASSERT_EQ(setCount_, 2);
  const int32_t saved = ChannelBufferCount;
  ChannelBufferCount = 3;
  sets_[0].pan = -16000;
  sets_[1].pan = 32767;
  const int32_t third = AddToneCandidate(660.0f, 3, 1e6);
  Candidate(third).pan = -32767;
  EXPECT_NE(UnexplainedEnergy(Candidate(third), sets_.data(), 2), UnexplainedEnergy(Candidate(third), sets_.data(), 1));
  ChannelBufferCount = saved;
}

// A set continued for more than a frame claims its history, 5 dB down and
// 2 dB more against a candidate clearly above it: the same as a new set
// holding those levels.
TEST_F(SetAcceptanceTest, AContinuedSetClaimsItsHistoryScaledDown) {
  const int32_t low = AddToneCandidate(220.0f, 10, 1e6);
  ASSERT_TRUE(AcceptAsNew(low));
  const FrameHarmonicSet heard = sets_[0];
  const int32_t octave = AddToneCandidate(440.0f, 5, 1e6);
  const int32_t same = AddToneCandidate(220.5f, 10, 1e6);
  for (const auto& [index, scale] : {std::pair{octave, DbToFactor(-5) * DbToAmplitude(-2.0)},
                                     std::pair{same, DbToFactor(-5)}}) {
    SCOPED_TRACE(Candidate(index).fundamental);
    FrameHarmonicSet remembered = heard;  // continued, nothing heard this frame
    FrameHarmonicSet fresh = heard;       // new, holding the scaled history
    remembered.age = 3;
    fresh.age = 1;
    for (int32_t u = 0; u < kSetHarmonics; ++u) {
      remembered.historyLevels[u] = 4.0 * heard.harmonics[u].level;
      remembered.harmonics[u].level = 0.0;
      fresh.harmonics[u].level = remembered.historyLevels[u] * scale;
    }
    const double claimed = UnexplainedEnergy(Candidate(index), &remembered, 1);
    EXPECT_EQ(claimed, UnexplainedEnergy(Candidate(index), &fresh, 1));
    remembered.age = 1;  // history no longer counts
    EXPECT_NE(claimed, UnexplainedEnergy(Candidate(index), &remembered, 1));
  }
}

// The windows a worker keeps are keyed by the fundamentals and
// inharmonicities to the bit: candidates that differ in either alone, met
// in turn and met again, weigh as with windows made afresh.
TEST_F(SetAcceptanceTest, KeptClaimWindowsGiveTheEnergyOfFreshOnes) {
  ASSERT_TRUE(AcceptAsNew(AddToneCandidate(220.0f, 10, 1e6)));
  ASSERT_TRUE(AcceptAsNew(AddToneCandidate(311.1f, 8, 1e6)));
  sets_[1].inharmonicity = 3e-4f;
  struct Case {
    float fundamental;
    float inharmonicity;
  };
  const Case cases[] = {{440.0f, 0.0f}, {440.0f, 2e-4f}, {660.0f, 0.0f}, {622.2f, 3e-4f}, {110.0f, 1e-3f}};
  for (int32_t pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.fundamental << " Hz, B " << c.inharmonicity << ", pass " << pass);
      const int32_t index = AddToneCandidate(c.fundamental, 12, 1e5);
      Candidate(index).inharmonicity = c.inharmonicity;
      const double fresh = UnexplainedEnergy(Candidate(index), sets_.data(), setCount_);
      EXPECT_EQ(UnexplainedEnergy(Candidate(index), sets_.data(), setCount_, nullptr, -1.0, &context_->scoring), fresh);
    }
  }
}

// --- Accepting ---------------------------------------------------------------------------

TEST_F(SetAcceptanceTest, ACandidateWithin5HzOfASetIsMergedIntoIt) {
  const int32_t first = AddToneCandidate(220.0f, 6, 1e6);
  ASSERT_TRUE(AcceptAsNew(first));
  const float before = sets_[0].strength;
  const int32_t again = AddToneCandidate(223.0f, 6, 1e4);
  EXPECT_TRUE(AcceptAsNew(again));
  EXPECT_EQ(setCount_, 1);
  EXPECT_GT(sets_[0].strength, before);
  EXPECT_NEAR(sets_[0].strength - before, CandidateSum(again), 1e-3 * CandidateSum(again));
}

TEST_F(SetAcceptanceTest, TheFrameIsFullAtTheOptionsSetCount) {
  for (const uint16_t option : {uint16_t{1}, uint16_t{8}, uint16_t{12}}) {
    SCOPED_TRACE(option);
    MaxNotesRipOption = option;
    setCount_ = 0;
    State().candidateCount = 0;
    peakCount_ = 0;
    for (int32_t n = 1; n <= option; ++n) {
      const int32_t index = AddCandidate(100.0f * std::pow(1.2f, static_cast<float>(n)), {10.0});
      EXPECT_EQ(AcceptAsNew(index), n < option) << "set " << n;
    }
    EXPECT_EQ(setCount_, option);
  }
}

TEST_F(SetAcceptanceTest, AMergeWithoutSetsDistributesNothing) {
  const int32_t index = AddToneCandidate(220.0f, 6, 1e6);
  Merge(index);
  EXPECT_EQ(setCount_, 0);
  EXPECT_EQ(CandidateSum(index), 0.0);
}

TEST_F(SetAcceptanceTest, AFullSlotGainsLevelButNoRecord) {
  const int32_t first = AddToneCandidate(220.0f, 6, 1e6);
  ASSERT_TRUE(AcceptAsNew(first));
  SetHarmonic& full = sets_[0].harmonics[0];
  full.measurementCount = kMaxMeasurementRecords;
  const double fullLevel = full.level;
  const double secondLevel = sets_[0].harmonics[1].level;
  const int32_t again = AddToneCandidate(220.5f, 6, 1e4);
  Merge(again);
  EXPECT_GT(full.level, fullLevel);
  EXPECT_EQ(full.measurementCount, kMaxMeasurementRecords);
  EXPECT_GT(sets_[0].harmonics[1].level, secondLevel);
  EXPECT_EQ(sets_[0].harmonics[1].measurementCount, 2);
  EXPECT_EQ(sets_[0].harmonics[1].measurements[1].frequency,
            peaks_[static_cast<size_t>(Candidate(again).harmonics[1].peak)].frequency);
}

// The window of a partial spans several slots of a set; only the slots the
// partial lies close to take any of it.
TEST_F(SetAcceptanceTest, ASlotFarFromThePartialTakesNothing) {
  const int32_t low = AddToneCandidate(100.0f, 10, 1e6);
  ASSERT_TRUE(AcceptAsNew(low));
  std::vector<double> before;
  for (const SetHarmonic& h : sets_[0].harmonics) before.push_back(h.level);
  const int32_t high = AddCandidate(400.0f, {1e3}, {Candidate(low).harmonics[3].peak});
  FrameSearch search = Search();
  ASSERT_TRUE(AcceptHarmonicCandidate(search, Candidate(high), kChoiceMerged, false));
  EXPECT_EQ(sets_[0].harmonics[3].level, before[3]);  // apply false: the sets stay
  const double given = Candidate(high).harmonics[0].level;
  EXPECT_GT(given, 0.0);
  Candidate(high).harmonics[0].level = 1e3;
  Merge(high);
  for (int32_t m = 0; m < 10; ++m) {
    if (m == 3) continue;
    EXPECT_EQ(sets_[0].harmonics[m].level, before[static_cast<size_t>(m)]) << "slot " << m + 1;
  }
  EXPECT_DOUBLE_EQ(sets_[0].harmonics[3].level - before[3], given);
}

// Over random frames: a merge gives each set slot only more level, gives out
// no more of a harmonic than its level, and leaves each candidate level at
// what was given out.
TEST_F(SetAcceptanceTest, AMergeConservesTheCandidatesEnergy) {
  MaxNotesRipOption = 12;
  std::mt19937 random(34);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int32_t merged = 0;
  for (int32_t trial = 0; trial < 300; ++trial) {
    setCount_ = 0;
    peakCount_ = 0;
    State().candidateCount = 0;
    const int32_t sets = 1 + static_cast<int32_t>(unit(random) * 6);
    for (int32_t s = 0; s < sets; ++s) {
      const int32_t index = AddToneCandidate(static_cast<float>(80.0 + 700.0 * unit(random)),
                                             1 + static_cast<int32_t>(unit(random) * 20), 1e6 * unit(random));
      Candidate(index).inharmonicity = unit(random) < 0.3 ? static_cast<float>(1e-4 * unit(random)) : 0.0f;
      AcceptAsNew(index);
    }
    const float base = sets_[0].fundamental * static_cast<float>(1 + static_cast<int32_t>(unit(random) * 4));
    const int32_t index = AddToneCandidate(base * static_cast<float>(1.0 + 0.01 * (unit(random) - 0.5)),
                                           1 + static_cast<int32_t>(unit(random) * 20), 1e6 * unit(random));
    std::vector<double> original;
    for (const CandidateHarmonic& h : Candidate(index).harmonics) original.push_back(h.level);
    std::vector<FrameHarmonicSet> before(sets_.begin(), sets_.begin() + setCount_);
    Merge(index);
    double added = 0.0;
    for (int32_t s = 0; s < setCount_; ++s) {
      double slotGain = 0.0;
      for (int32_t m = 0; m < kSetHarmonics; ++m) {
        const double gain = sets_[s].harmonics[m].level - before[s].harmonics[m].level;
        ASSERT_GE(gain, 0.0) << "trial " << trial;
        slotGain += gain;
      }
      EXPECT_NEAR(sets_[s].strength - before[s].strength, slotGain, 1e-3 * (1.0 + sets_[s].strength));
      added += slotGain;
    }
    double given = 0.0;
    for (int32_t k = 0; k < kSetHarmonics; ++k) {
      const double level = Candidate(index).harmonics[k].level;
      ASSERT_GE(level, 0.0);
      ASSERT_LE(level, original[static_cast<size_t>(k)]) << "trial " << trial;
      given += level;
    }
    EXPECT_NEAR(added, given, 1e-9 * (1.0 + given)) << "trial " << trial;
    merged += given > 0.0;
  }
  EXPECT_GT(merged, 100);
}

// --- Small operations ---------------------------------------------------------------------

TEST_F(SetAcceptanceTest, HarmonicNumberWindows) {
  struct Case {
    float candidate;
    float partial;
    float set;
    float inharmonicity;
    int32_t first;
    int32_t last;
  };
  const Case cases[] = {
      {220, 660, 220, 0, 3, 4},
      {880, 660, 220, 0, 1, 5},
      {50, 1000, 100, 0, 10, 10},
      {50, PartialFrequency(1, 20, 1e-3f, 100), 100, 1e-3f, 20, 20},  // inharmonic: the cubic's root
      {50, PartialFrequency(1, 5, 1e-3f, 100), 100, 1e-3f, 5, 5},     // at most 8 harmonics up: the ratio 5.12
      {50, 50, 100, 0, 1, 1},
      {50, 6000, 100, 0, 1, 0},  // above harmonic 48: empty
  };
  for (const Case& c : cases) {
    const HarmonicRange range = HarmonicNumberWindow(c.candidate, c.partial, c.set, c.inharmonicity);
    EXPECT_EQ(range.first, c.first) << c.partial;
    EXPECT_EQ(range.last, c.last) << c.partial;
  }
  std::mt19937 random(6);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int32_t i = 0; i < 2000; ++i) {
    const double b = std::pow(10.0, -7.0 + 5.0 * unit(random));
    const double n = 8.5 + 39.5 * unit(random);
    const auto partial = static_cast<float>(100.0 * (b * n * n * n + (1.0 - b) * n));
    const double q = static_cast<double>(partial) / 100.0;
    const double e = HarmonicNumberOfPartial(partial, 100.0f, static_cast<float>(b));
    const double fb = static_cast<float>(b);
    ASSERT_NEAR(fb * e * e * e + (1.0 - fb) * e, q, 1e-6) << "b " << b << ", n " << n;
  }
}

TEST_F(SetAcceptanceTest, PanSimilarityAndWindowCloseness) {
  struct Pans {
    int16_t a;
    int16_t b;
    float similarity;
  };
  const Pans pans[] = {{0, 0, 1.0f},          {0, 28672, 1.0f},      {-10000, 20000, 1.0f - 1328.0f / 36862.0f},
                       {-32767, 32767, 0.0f}, {32767, -32767, 0.0f}, {-32767, 0, 1.0f - 4095.0f / 36862.0f}};
  for (const Pans& p : pans) EXPECT_FLOAT_EQ(PanSimilarity(p.a, p.b), p.similarity) << p.a << " " << p.b;
  struct Closeness {
    float a;
    float b;
    float expected;
  };
  const float width = 1.6666667f;
  const Closeness closeness[] = {
      {60.0f, 60.0f, 1.0f},
      {60.0f, 60.0f + width, 0.0f},
      {60.0f, 62.0f, 0.0f},
      {60.0f, 60.0f + width / 2, 0.5f},                  // half way down the Hann window
      {60.0f, 60.0f - width / 4, 0.8535534f},            // cos^2(pi / 8)
  };
  for (const Closeness& c : closeness) EXPECT_NEAR(WindowCloseness(c.a, c.b, width), c.expected, 2e-3) << c.b;
}

}  // namespace
