// Timbre scoring of single notes: the window comparison, the training-data
// search, the candidate choice with its feature penalties and voice
// tie-break, the note features, and whole notes scored against a small
// training store of two spectral shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "document/level_helpers.h"
#include "timbre_fixture.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr uint16_t kSax = 12;
constexpr uint16_t kCello = 14;

TimbreVector Vector(std::vector<float> levels, uint8_t noteNumber = 69)
{
  TimbreVector v;
  v.harmonicCount = static_cast<uint8_t>(levels.size());
  std::copy(levels.begin(), levels.end(), v.levels);
  v.noteNumber = noteNumber;
  return v;
}

float Similarity(const TimbreVector& a, const TimbreVector& b)
{
  return TimbreSimilarity(a, b, TimbreVectorLevelSum(a));
}

using TimbreScoringTest = TimbreTest;

// --- Comparing windows ------------------------------------------------------------

TEST(TimbreSimilarity, IdenticalWindowsScoreThePitchWeight)
{
  const TimbreVector a = Vector({1000, 500, 333, 250});
  EXPECT_EQ(Similarity(a, a), 1.0f);
  const TimbreVector b = Vector({1000, 500, 333, 250}, 71);
  EXPECT_FLOAT_EQ(Similarity(a, b), PitchDistanceWeight(2.0f));
}

TEST(TimbreSimilarity, WithoutAnAnchorOrLevelNothingIsSimilar)
{
  // a's first harmonics are where b has none: no level comparison exists.
  const TimbreVector a = Vector({0, 0, 0, 0, 0, 0, 800});
  const TimbreVector b = Vector({1000, 500, 0, 0, 0, 0, 800});
  EXPECT_EQ(Similarity(a, b), 0.0f);
  EXPECT_EQ(TimbreSimilarity(Vector({0, 0}), Vector({0, 0}), 0.0f), 0.0f);
}

TEST(TimbreSimilarity, LevelAndPhaseDistancesFollowTheFormula)
{
  // Anchored at harmonic 1 (h = 1) the distance is 250; at harmonic 2
  // (h = 2) it is 1000. S = 1500.
  TimbreVector a = Vector({1000, 500});
  TimbreVector b = Vector({1000, 250});
  const float levelsOnly = (1800.0f - 250.0f) / 1800.0f;
  EXPECT_FLOAT_EQ(Similarity(a, b), levelsOnly);
  // Harmonic 2's offsets half a period (pi / 2) apart: P = 0.5 x 500 / 1500.
  a.phaseOffsets[1] = 0.2f;
  b.phaseOffsets[1] = 0.2f + static_cast<float>(std::numbers::pi / 2.0);
  EXPECT_NEAR(Similarity(a, b), (1800.0f - 250.0f * (1.0f + 1.0f / 6.0f)) / 1800.0f, 1e-5);
  // A whole period apart is no difference.
  b.phaseOffsets[1] = 0.2f + static_cast<float>(std::numbers::pi);
  EXPECT_NEAR(Similarity(a, b), levelsOnly, 1e-5);
}

TEST(TimbreSimilarity, PhaseOffsetsCountUpToTheLastSharedHarmonic)
{
  // As in the formula above (distance 250), with harmonic 41 in both, its
  // offsets half a period apart and silent harmonics between: P = 0.5 x 500
  // / 2000, S = 2000.
  std::vector<float> levels(41, 0.0f);
  levels[0] = 1000.0f;
  levels[1] = 500.0f;
  levels[40] = 500.0f;
  TimbreVector a = Vector(levels);
  levels[1] = 250.0f;
  TimbreVector b = Vector(levels);
  b.phaseOffsets[40] = static_cast<float>(std::numbers::pi / 41.0);
  EXPECT_NEAR(Similarity(a, b), (2400.0f - 250.0f * 1.125f) / 2400.0f, 1e-5);
}

TEST(TimbreSimilarity, SixthHarmonicAnchorsAndUnsharedHarmonicsCount)
{
  // Only harmonic 6 anchors (scale 10), where it meets exactly; harmonic 7
  // differs by 500 and harmonic 10, which only one side has, counts a third.
  const struct {
    std::vector<float> a;
    std::vector<float> b;
    float distance;
  } cases[] = {
      // a's 300 beyond b's harmonics counts as it is.
      {{0, 0, 0, 0, 0, 1000, 500, 0, 0, 300}, {0, 0, 0, 0, 0, 100, 100}, 500.0f + 300.0f / 3.0f},
      // b's 20 and 30 beyond a's harmonics count scaled.
      {{0, 0, 0, 0, 0, 1000}, {0, 0, 0, 0, 0, 100, 20, 0, 0, 30}, 200.0f + 300.0f / 3.0f},
  };
  for (const auto& c : cases) {
    const TimbreVector a = Vector(c.a);
    const float s = 1.2f * TimbreVectorLevelSum(a);
    EXPECT_NEAR(Similarity(a, Vector(c.b)), (s - c.distance) / s, 1e-6) << c.a.size() << " against " << c.b.size();
  }
}

TEST(TimbreWeights, PitchDistanceAndTeachingLevel)
{
  const struct {
    float semitones;
    float weight;
  } distances[] = {{0, 1}, {1, 0.99f}, {3, 0.8990909f}, {4, 0.8166667f}, {4.5f, 0}};
  for (const auto& c : distances) EXPECT_NEAR(PitchDistanceWeight(c.semitones), c.weight, 1e-6) << c.semitones;
  const float levels[] = {1, 0.6f, 0.7f, 0.8f, 0.9f, 1, 1};  // levels 0 .. 6
  for (int32_t level = 0; level <= 6; ++level) EXPECT_FLOAT_EQ(TeachingLevelWeight(level), levels[level]) << level;
}

// --- Choosing candidates ----------------------------------------------------------

TEST(SelectTopCandidates, FloorOrderAndTies)
{
  InstrumentCandidate candidates[kInstrumentCandidateCount];
  float scores[kMaxInstrumentModels] = {};
  float levels[kMaxInstrumentModels] = {};
  scores[4] = 0.09f;
  SelectTopCandidates(candidates, scores, levels);
  EXPECT_EQ(candidates[0].instrument, kNoInstrument);

  scores[7] = 0.5f;
  levels[7] = 2.5f;
  scores[3] = 0.5f;
  levels[3] = 4.4f;
  scores[11] = 0.7f;
  SelectTopCandidates(candidates, scores, levels);
  const uint16_t order[] = {11, 3, 7, kNoInstrument};
  for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(candidates[c].instrument, order[c]) << c;
  EXPECT_EQ(candidates[1].level, 4);
  EXPECT_EQ(candidates[2].level, 3);
  EXPECT_EQ(candidates[2].score, 0.5f);
  EXPECT_EQ(scores[3], 0.0f);
}

TEST_F(TimbreScoringTest, FeaturePenaltiesFollowTheRowsLimitsAndFlags)
{
  InstrumentModel row;
  row.maxAttackRatio = 2;
  row.maxVibratoDepth = 0.5f;
  row.maxPitchSpread = 1;
  row.maxTimbreChange = 0.3f;
  row.minDuration = 0.1f;
  row.maxSpreadRate = 10;
  const NoteFeatures calm{1, 0, 0.5f, 0.1f, 1, 0, 0};
  const struct {
    const char* what;
    int32_t flags;
    NoteFeatures features;
    float factor;
  } cases[] = {
      {"within every limit", 0, calm, 1},
      {"attack 2.6 over 2", 0, {2.6f, 0, 0.5f, 0.1f, 1, 0, 0}, 0.8f},
      {"attack far over", 0, {9, 0, 0.5f, 0.1f, 1, 0, 0}, 0.6f},
      {"vibrato 0.55 over 0.5", 0, {1, 0.55f, 0.5f, 0.1f, 1, 0, 0}, 0.75f},
      {"no vibrato where expected", ModelExpectsVibrato, calm, 0.8f},
      {"spread 1.2 over 1", 0, {1, 0, 1.2f, 0.1f, 1, 0, 0}, 0.95f},
      {"steady where movement is expected", ModelExpectsMovement, {1, 0, 0.1f, 0.02f, 1, 0, 0}, 0.7f * 0.88f},
      {"change 0.5 over 0.3", 0, {1, 0, 0.5f, 0.5f, 1, 0, 0}, 0.9f},
      {"0.06 s under 0.1 s", 0, {1, 0, 0.5f, 0.1f, 0.06f, 0, 0}, 0.96f},
      {"spread rate 10.3 over 10, 0.08 s", 0, {1, 0, 0.824f, 0.1f, 0.08f, 0, 0}, 0.8f * 0.98f},
      {"unexplained spread", ModelSteadyUnlessVibrato, {1, 0.1f, 0.9f, 0.1f, 1, 0, 0}, 0.6f},
      {"spread explained by vibrato", ModelSteadyUnlessVibrato, {1, 0.3f, 0.9f, 0.1f, 1, 0, 0}, 1},
      {"inharmonic", 0, {1, 0, 0.5f, 0.1f, 1, 0.0001f, 0.01f}, 0.84f},
      {"inharmonic with no expected value", 0, {1, 0, 0.5f, 0.1f, 1, 0.0001f, 0}, 0.8f},
      {"inharmonic allowed", ModelInharmonicOk, {1, 0, 0.5f, 0.1f, 1, 0.0001f, 0}, 1},
  };
  for (const auto& c : cases) {
    row.flags = c.flags;
    EXPECT_NEAR(FeaturePenaltyFactor(row, c.features), c.factor, 1e-4) << c.what;
  }
}

TEST_F(TimbreScoringTest, VoiceTieBreakFavoursTheVoiceOnACloseCall)
{
  const struct {
    const char* what;
    InstrumentCandidate before[3];
    InstrumentCandidate after[3];
  } cases[] = {
      {"voice within 0.1 of a rival", {{kSax, 0, 0.8f}, {kFlute, 0, 0.78f}, {1, 0, 0.75f}},
       {{1, 0, 0.85f}, {kFlute, 0, 0.78f}, {kSax, 0, 0.8f}}},
      {"voice far behind a rival", {{kSax, 0, 0.8f}, {2, 0, 0.6f}, {kFlute, 0, 0.5f}},
       {{kSax, 0, 0.8f}, {2, 0, 0.6f}, {kFlute, 0, 0.5f}}},
      {"voice just ahead of a rival", {{1, 0, 0.8f}, {kSax, 0, 0.75f}, {kFlute, 0, 0.5f}},
       {{kSax, 0, 0.75f}, {1, 0, 0.7f}, {kFlute, 0, 0.5f}}},
      {"voice well ahead of a rival", {{2, 0, 0.9f}, {kSax, 0, 0.75f}, {kFlute, 0, 0.5f}},
       {{2, 0, 0.8f}, {kSax, 0, 0.75f}, {kFlute, 0, 0.5f}}},
      {"no rival", {{kFlute, 0, 0.8f}, {1, 0, 0.79f}, {kSax, 0, 0.5f}},
       {{kFlute, 0, 0.8f}, {1, 0, 0.79f}, {kSax, 0, 0.5f}}},
  };
  for (const auto& c : cases) {
    InstrumentCandidate candidates[kInstrumentCandidateCount];
    std::copy(c.before, c.before + 3, candidates);
    ApplyVoiceTieBreak(candidates);
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(candidates[i].instrument, c.after[i].instrument) << c.what << ", candidate " << i;
      EXPECT_FLOAT_EQ(candidates[i].score, c.after[i].score) << c.what << ", candidate " << i;
    }
  }
}

// --- Note features --------------------------------------------------------------

TEST_F(TimbreScoringTest, NoteFeaturesTellOnsetsGlidesAndVibrato)
{
  const size_t n = Frames(1.0);
  std::vector<float> sharp;
  std::vector<float> swell;
  std::vector<float> vibrato;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) * Hop();
    sharp.push_back(static_cast<float>(i < 3 ? 8000.0 : 2000.0 + 6000.0 * std::exp(-t / 0.02)));
    swell.push_back(static_cast<float>(4000.0 * t));
    // 0.6 s of vibrato, then held until a last small dip: only a run of
    // swings that has ended counts.
    const double swing = t < 0.6 ? 0.3 * std::sin(kTwoPi * 5.5 * t) : i + 2 == n ? -0.01 : 0.0;
    vibrato.push_back(static_cast<float>(440.0 * std::pow(2.0, swing / 12.0)));
  }
  const auto steady = Steady(n, 440.0f);
  const auto level = Steady(n, 2000.0f);
  const auto glide = [&] {
    std::vector<float> pitch;
    for (size_t i = 0; i < n; ++i) pitch.push_back(static_cast<float>(440.0 * std::pow(2.0, i * Hop())));
    return pitch;
  }();

  EXPECT_FLOAT_EQ(AttackRatio(*Note(steady, sharp, Falling)), 4.0f);
  EXPECT_LT(AttackRatio(*Note(steady, swell, Falling)), 0.5f);
  EXPECT_EQ(PitchSpread(*Note(steady, level, Falling)), 0.0f);
  // 12 semitones a second; the three-frame means of a 0.3 s stretch span 22 frames.
  EXPECT_NEAR(PitchSpread(*Note(glide, level, Falling)), 22 * Hop() * 12, 0.01);
  EXPECT_EQ(VibratoDepth(*Note(steady, level, Falling)), 0.0f);
  EXPECT_NEAR(VibratoDepth(*Note(vibrato, level, Falling)), 0.29f, 0.02f);
}

// --- Whole notes ----------------------------------------------------------------

TEST_F(TimbreScoringTest, PercussionNotesAreDrumsOrPercussionByTheirFirstHarmonic)
{
  const struct {
    float hertz;
    uint16_t instrument;
  } cases[] = {{4000, kInstrumentPercussion}, {2000, kInstrumentDrums}};
  for (const auto& c : cases) {
    auto note = BuildHarmonicRecord(RecordCurves(Steady(5, c.hertz)).Percussion());
    note->candidates[3] = {kFlute, 2, 0.5f};
    ComputeNoteTimbre(*note, -1);
    EXPECT_EQ(note->candidates[0].instrument, c.instrument) << c.hertz;
    EXPECT_EQ(note->candidates[0].level, 5);
    EXPECT_EQ(note->candidates[0].score, 1.0f);
    EXPECT_EQ(note->candidates[3].instrument, kNoInstrument);
  }
}

TEST_F(TimbreScoringTest, NotesOfTaughtShapesFindTheirInstrument)
{
  const auto level = Steady(Frames(0.4), 2500.0f);
  auto falling = Note(Steady(level.size(), 445.0f), level, Falling);
  ComputeNoteTimbre(*falling, -1);
  EXPECT_EQ(falling->candidates[0].instrument, kNoInstrument) << "nothing taught";

  TeachTwoShapes();
  ComputeNoteTimbre(*falling, -1);
  EXPECT_EQ(falling->candidates[0].instrument, kFlute);
  EXPECT_GT(falling->candidates[0].score, 0.9f);
  EXPECT_EQ(falling->candidates[0].level, 5);
  EXPECT_GT(GlobalTimbreStore().groups[0]->matchScore, 0.0f);
  EXPECT_EQ(GlobalTimbreStore().groups[1]->matchScore, 0.0f);

  auto steep = Note(Steady(level.size(), 435.0f), level, Steep);
  ComputeNoteTimbre(*steep, -1);
  EXPECT_EQ(steep->candidates[0].instrument, kTrumpet);

  // Leaving the Flute's group out (the self-test) leaves only the Trumpet.
  ComputeNoteTimbre(*falling, 0);
  EXPECT_NE(falling->candidates[0].instrument, kFlute);
}

TEST_F(TimbreScoringTest, ShortNotesUseOneFrameWindowsAndUnsteadyOnesGetNone)
{
  TeachTwoShapes();
  auto single = Note({440.0f}, {3000.0f}, Falling);
  ComputeNoteTimbre(*single, -1);
  EXPECT_EQ(single->candidates[0].instrument, kFlute);

  // Seven quiet frames and three loud ones: every frame lies outside the band of
  // usual levels (mean - 0.5 sd .. mean + 1.4 sd).
  auto level = Then(Steady(7, 1000.0f), Steady(3, 5000.0f));
  auto unsteady = Note(Steady(10, 440.0f), level, Falling);
  unsteady->candidates[0] = {kTrumpet, 1, 0.5f};
  ComputeNoteTimbre(*unsteady, -1);
  EXPECT_EQ(unsteady->candidates[0].instrument, kNoInstrument);
}

TEST_F(TimbreScoringTest, LowNotesScoreWithoutAnInharmonicityLimit)
{
  // No inharmonicity is plausible below 110 Hz: the ratio is 0, not infinite.
  const auto level = Steady(Frames(0.3), 3000.0f);
  auto low = Note(Steady(level.size(), 82.4f), level, Falling);
  low->inharmonicity = 0.001f;
  TimbreVector v;
  int32_t position = 0;
  ASSERT_TRUE(ComputeWindowTimbre(v, *low, position, 2, -1.0f, -1.0f));
  EXPECT_EQ(v.inharmonicityRatio, 0.0f);
  EXPECT_EQ(v.noteNumber, 40);

  auto high = Note(Steady(level.size(), 310.0f), level, Falling);
  high->inharmonicity = 0.002f;
  ASSERT_TRUE(ComputeWindowTimbre(v, *high, position, 2, -1.0f, -1.0f));
  EXPECT_NEAR(v.inharmonicityRatio, 0.002f / 0.004f, 1e-4);

  Teach(*Note(Steady(level.size(), 82.4f), level, Falling), 7, 40);  // Bass
  ComputeNoteTimbre(*low, -1);
  EXPECT_EQ(low->candidates[0].instrument, 7);
  EXPECT_TRUE(std::isfinite(low->candidates[0].score));
  EXPECT_GT(low->candidates[0].score, 0.5f);
}

TEST_F(TimbreScoringTest, SearchKeepsToTheInstrumentsRangeAndRows)
{
  TimbreStore store;
  const auto add = [&](int32_t instrument, uint8_t noteNumber) {
    AddTaughtWindow(store, instrument, noteNumber, 5, {1000, 500, 250});
  };
  float scores[kMaxInstrumentModels];
  int32_t groups[kMaxInstrumentModels];
  int32_t best = 0;
  const auto search = [&](uint8_t noteNumber) {
    return SearchTimbreDescriptions(Vector({1000, 500, 250}, noteNumber), &best, -1, scores, groups, nullptr, false,
                                    &store, -1, false);
  };

  // Descriptions of instruments without a model row are never compared.
  add(600, 75);
  add(200, 75);
  EXPECT_EQ(search(75), 0.0f);
  EXPECT_EQ(best, -1);

  // Cello: full weight up to 67, half up to 81, nothing above.
  add(kCello, 75);
  EXPECT_FLOAT_EQ(search(75), 0.5f);
  EXPECT_EQ(best, 2);
  EXPECT_EQ(groups[kCello], 2);
  add(kCello, 86);
  EXPECT_EQ(search(86), 0.0f);
  add(kCello, 60);
  EXPECT_FLOAT_EQ(search(60), 1.0f);
  EXPECT_EQ(best, 4);

  // An instrument the track lacks takes part only when all are included.
  RemoveTrackInstrument(kCello, false, 0);
  EXPECT_EQ(search(60), 0.0f);
  EXPECT_FLOAT_EQ(SearchTimbreDescriptions(Vector({1000, 500, 250}, 60), &best, -1, scores, groups, nullptr, false,
                                           &store, -1, true),
                  1.0f);
}

TEST_F(TimbreScoringTest, SearchPrefersHigherTeachingLevels)
{
  TimbreStore store;
  const auto add = [&](int32_t instrument, uint8_t level, float second) {
    AddTaughtWindow(store, instrument, 69, level, {1000, second});
  };
  add(kTrumpet, 5, 300);  // a close match at level 5: (1800 - 200) / 1800
  add(kTrumpet, 4, 500);  // a perfect one at level 4: 0.9
  add(kFlute, 2, 500);    // a perfect one at level 2: 0.7
  const float close = 1600.0f / 1800.0f;
  const TimbreVector query = Vector({1000, 500});
  float levels[kMaxInstrumentModels];
  int32_t best = 0;
  const auto search = [&](int32_t instrument, bool levelMode) {
    return SearchTimbreDescriptions(query, &best, instrument, nullptr, nullptr, levels, levelMode, &store, -1, true);
  };

  EXPECT_FLOAT_EQ(search(-1, false), 0.9f);
  EXPECT_EQ(best, 1);
  EXPECT_EQ(levels[kTrumpet], 4);
  EXPECT_EQ(levels[kFlute], 0) << "level 2 cannot beat 0.9 and is not searched";
  EXPECT_FLOAT_EQ(search(kFlute, false), 0.7f);
  EXPECT_EQ(best, 2);
  // Level mode: an instrument's highest teaching level wins over a closer match.
  EXPECT_FLOAT_EQ(search(kTrumpet, true), close);
  EXPECT_EQ(best, 0);
  EXPECT_EQ(levels[kTrumpet], 5);
}

TEST_F(TimbreScoringTest, SearchTiesGoToTheFirstTaughtWindowInTableOrder)
{
  TimbreStore store;
  const auto add = [&](uint8_t noteNumber, uint8_t level) {
    AddTaughtWindow(store, kCello, noteNumber, level, {1000, 500});
  };
  add(62, 5);  // too far from the query's 66 to be compared
  add(67, 5);  // a semitone above the query ...
  add(65, 5);  // ... and one below: the same similarity, later in the table
  float scores[kMaxInstrumentModels];
  int32_t groups[kMaxInstrumentModels];
  int32_t best = 0;
  EXPECT_FLOAT_EQ(SearchTimbreDescriptions(Vector({1000, 500}, 66), &best, -1, scores, groups, nullptr, false, &store,
                                           -1, false),
                  0.99f);
  EXPECT_EQ(best, 1);
  EXPECT_EQ(groups[kCello], 1);
}

}  // namespace
