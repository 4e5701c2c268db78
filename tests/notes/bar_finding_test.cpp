// Bar and beat finding on Rips built in memory from short notes with sharp
// attacks (the first beat of every bar louder), the bar scores on hand-made
// envelopes, the bounds of the search and the regular fills.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "../support/harmonic_record_builder.h"
#include "../support/note_track_fixture.h"
#include "document/bar_grid.h"
#include "document/document_state.h"
#include "document/level_helpers.h"
#include "document/track_timing.h"
#include "notes/bar_finding.h"
#include "notes/engine_progress.h"
#include "notes/theory_hooks.h"
#include "platform/clocks.h"

namespace {

// 512-sample frames of 0.0116 s.
constexpr int32_t kRate = 44100;
constexpr float kDownbeat = 20000.0f;
constexpr float kBeat = 6000.0f;

class BarFindingTest : public NoteTrackTest {
 protected:
  void SetUp() override
  {
    NoteTrackTest::SetUp();
    TrackAt(0)->waveFormat.sampleRate = kRate;
    SetAnalysisFrameTiming(0);
    documentState().fileValues.tempo = 120;
  }

  void TearDown() override
  {
    FreeOnsetEnvelopeCache();
    BarSearchClock() = ClockMilliseconds;
    notes::theoryHooks() = {};
    documentState().fileValues.tempo = 120;
    NoteTrackTest::TearDown();
  }

  static double Spf() { return TrackAt(0)->secondsPerFrame; }

  static void SetLength(double seconds) { TrackAt(0)->frameCount = static_cast<int32_t>(seconds / Spf()) + 1; }

  static void SetSignature(uint16_t numerator, uint16_t denominator)
  {
    TrackAt(0)->timeSignatureNumerator = numerator;
    TrackAt(0)->timeSignatureDenominator = denominator;
  }

  // A short note at `start` whose `frames` frames fall from `level`, with
  // two harmonics.
  static uint32_t AddHit(float start, float level, float hertz = 220.0f, bool percussion = false, int32_t frames = 8)
  {
    std::vector<float> levels;
    for (int32_t k = 0; k < frames; ++k) levels.push_back(level * std::pow(0.7f, static_cast<float>(k)));
    RecordCurves curves(Steady(static_cast<size_t>(frames), hertz));
    curves.Levels(levels).Harmonics(2);
    if (percussion) curves.Percussion();
    const uint32_t n = AddNote(0, start, start + static_cast<float>(frames * Spf()));
    Note(0, n).analysis = BuildHarmonicRecord(curves);
    Note(0, n).analysisCount = 1;
    return n;
  }

  // Notes on every beat between the bar lines, the first of each bar
  // louder; the Rip runs one second past the last line.
  static void AddBars(const std::vector<double>& lines, int32_t beats)
  {
    for (size_t b = 0; b + 1 < lines.size(); ++b) {
      const double length = lines[b + 1] - lines[b];
      for (int32_t i = 0; i < beats; ++i) {
        AddHit(static_cast<float>(lines[b] + i * length / beats), i == 0 ? kDownbeat : kBeat);
      }
    }
    SetLength(lines.back() + 1.0);
  }

  // Bar line 0 (the origin) and every bar end.
  static std::vector<float> FoundLines()
  {
    std::vector<float> lines{TrackAt(0)->gridOrigin};
    for (int32_t i = 0; i < TrackAt(0)->barCount; ++i) lines.push_back(TrackAt(0)->barEnds[i]);
    return lines;
  }

  static void KeepBars(float origin, const std::vector<float>& ends) { SetBars(0, origin, ends); }
};

// --- Whole searches ------------------------------------------------------------

struct MetreCase {
  const char* name;
  uint16_t numerator;
  std::vector<double> lines;  // the true bar lines
  size_t barsPerFoundBar;     // 2: the search groups two bars
};

std::vector<double> RegularLines(double first, double length, int32_t bars)
{
  std::vector<double> lines;
  for (int32_t i = 0; i <= bars; ++i) lines.push_back(first + i * length);
  return lines;
}

std::vector<double> DriftingLines(double first, double fromBpm, double toBpm, int32_t bars)
{
  std::vector<double> lines{first};
  for (int32_t i = 0; i < bars; ++i) {
    const double bpm = fromBpm + (toBpm - fromBpm) * i / (bars - 1);
    lines.push_back(lines.back() + 4.0 * 60.0 / bpm);
  }
  return lines;
}

class MetreSearchTest : public BarFindingTest, public ::testing::WithParamInterface<MetreCase> {};

// Every found bar line lies within one frame of a true one, from the first
// downbeat to the end of the notes. The path score sums four bars, so a bar
// twice as long whose beats also land on onsets can win: the drifting Rip
// is found in two-bar groups, whose lengths follow the tempo.
TEST_P(MetreSearchTest, BarLinesFallOnTheDownbeatsWithinOneFrame)
{
  const MetreCase& c = GetParam();
  SetSignature(c.numerator, 4);
  AddBars(c.lines, c.numerator);
  ASSERT_EQ(WVFindBarsAndBeats(0, 0, 0, false), 1);
  std::vector<double> expected;
  for (size_t i = 0; i < c.lines.size(); i += c.barsPerFoundBar) expected.push_back(c.lines[i]);
  const std::vector<float> found = FoundLines();
  ASSERT_EQ(found.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(found[i], expected[i], Spf()) << "bar line " << i;
  EXPECT_EQ(TrackAt(0)->timeSignatureNumerator, c.numerator);
  EXPECT_EQ(TrackAt(0)->timeSignatureDenominator, 4);
}

INSTANTIATE_TEST_SUITE_P(Metres, MetreSearchTest,
                         ::testing::Values(MetreCase{"FourFourAt120", 4, RegularLines(0.5, 2.0, 10), 1},
                                           MetreCase{"ThreeFourAt100", 3, RegularLines(0.3, 1.8, 10), 1},
                                           MetreCase{"FourFourDrifting116To124", 4,
                                                     DriftingLines(0.4, 116.0, 124.0, 16), 2}),
                         [](const ::testing::TestParamInfo<MetreCase>& info) { return std::string(info.param.name); });

// --- Bar scores ------------------------------------------------------------------

// A hand-made envelope around a bar of 24 frames that ends at frame 48:
// its start (24), its end, and onsets at the beats and sub-beats of the
// metres. The onset at 36 is stronger than the bar's end and is pulled
// half-way down; the one at 32 is negative and stays as it is.
std::vector<float> HandMadeEnvelope()
{
  std::vector<float> envelope(64, 0.0f);
  envelope[24] = 0.5f;
  envelope[48] = 1.0f;
  envelope[36] = 2.0f;
  envelope[42] = 0.25f;
  envelope[30] = 0.75f;
  envelope[40] = 0.3f;
  envelope[32] = -0.2f;
  envelope[29] = 0.6f;
  return envelope;
}

struct ScoreCase {
  int32_t numerator;
  int64_t period;
  bool withStart;
  double expected;
};

TEST(BarScoreTest, ScoresTheBarEndAndTheBeatsOfEachMetre)
{
  // With the start: s = 4 x 0.5 + 1 = 3 and the parent of the first level
  // is max(1, 0.5) = 1; norm = 1 + each level's weights.
  const ScoreCase cases[] = {
      // 5/4: the bar ends (and start) alone.
      {5, 24, true, 3.0},
      {5, 24, false, 1.0},
      // 4/4 and 12/8, quarters: 42 (0.25), 36 (2 pulled to 1.5), 30 (0.75);
      // (3 + 0.25/4 + 1.5/2 + 0.75/4) / 2.
      {4, 24, true, 2.0},
      {12, 24, true, 2.0},
      {4, 24, false, 1.0},
      // 3/4, thirds: 40 (0.3), 32 (-0.2); (3 + 0.1 - 0.2/3) / (5/3).
      {3, 24, true, (3.0 + 0.1 - 0.2 / 3.0) / (5.0 / 3.0)},
      // 6/8, halves: 36 (1.5); (3 + 0.75) / 1.5.
      {6, 24, true, 2.5},
      // 4/4 over 26 frames ending at 48: 41.5 rounds away from zero to 42,
      // 35 is empty and 28.5 rounds to 29 (0.6, pulled half-way to its
      // empty parent); the start at 22 is empty.
      {4, 26, true, (1.0 + 0.25 / 4 + 0.3 / 4) / 2.0},
  };
  const std::vector<float> envelope = HandMadeEnvelope();
  for (const ScoreCase& c : cases) {
    BarSearchHypothesis hypothesis;
    hypothesis.envelope = envelope.data();
    hypothesis.envelopeLength = static_cast<uint32_t>(envelope.size());
    hypothesis.timeSignature.Set(c.numerator, 4);
    EXPECT_NEAR(ScoreBarPeriod(hypothesis, c.period, 48, c.withStart), c.expected, 1e-6)
        << c.numerator << "/4 over " << c.period << (c.withStart ? " with its start" : "");
  }
}

TEST(BarScoreTest, NeverNegativeAndReadsNothingOutsideTheEnvelope)
{
  const std::vector<float> envelope{-3.0f, 1.0f, 0.0f, -2.0f};
  BarSearchHypothesis hypothesis;
  hypothesis.envelope = envelope.data();
  hypothesis.envelopeLength = static_cast<uint32_t>(envelope.size());
  hypothesis.timeSignature.Set(5, 4);
  EXPECT_EQ(ScoreBarPeriod(hypothesis, 3, 3, true), 0.0);  // 4 x -3 - 2
  hypothesis.timeSignature.Set(4, 4);
  EXPECT_EQ(ScoreBarPeriod(hypothesis, 8, 1000, true), 0.0);
  EXPECT_GT(ScoreBarPeriod(hypothesis, 8, 1, false), 0.0);  // the beats before frame 0 read 0
}

TEST(BarScoreTest, BeatLessThanHalfAFrameBeforeTheStartReadsFrameZero)
{
  const std::vector<float> envelope{1.0f, 2.0f};
  BarSearchHypothesis hypothesis;
  hypothesis.envelope = envelope.data();
  hypothesis.envelopeLength = static_cast<uint32_t>(envelope.size());
  hypothesis.timeSignature.Set(4, 4);
  // 4/4 over 5 frames ending at 1: the sub-beat at -0.25 reads frame 0
  // (min(1, 1.5) / 4); -1.5 and -2.75 lie before it. Norm 1 + 1/4 + 1/2 + 1/4.
  EXPECT_DOUBLE_EQ(ScoreBarPeriod(hypothesis, 5, 1, false), (2.0 + 1.0 / 4.0) / 2.0);
}

// --- Onset envelope ------------------------------------------------------------

// The rise of a note whose two layers sum to 1500, 750, 375 and 150 over
// its four frames, seen from frame k: the look-ahead at 44.1 kHz is
// trunc(0.025 / 0.0116 + 0.5) = 2 frames, weighted 0, -4 and -8 dB.
double ExpectedRise(int32_t k)
{
  const double sums[] = {1500.0, 750.0, 375.0, 150.0};
  const double previous = k > 0 ? sums[k - 1] : 0.0;
  double rise = 0.0;
  for (int32_t j = k; j <= std::min(k + 2, 3); ++j) rise += (sums[j] - previous) * DecibelsToFactor5(-4 * (j - k));
  return rise;
}

TEST_F(BarFindingTest, EnvelopeAddsEachHarmonicsRiseOverTheLookAhead)
{
  SetLength(2.0);
  const float start = static_cast<float>(43 * Spf());
  const uint32_t n = AddNote(0, start, start + static_cast<float>(4 * Spf()));
  Note(0, n).analysis = BuildHarmonicRecord(RecordCurves(Steady(4, 220.0f)).Levels({1000, 500, 250, 100}).Layers(2));
  Note(0, n).analysisCount = 1;
  AddNote(0, 1.0f, 1.2f);  // no analysis: adds nothing
  const OnsetEnvelope envelope = BuildOnsetEnvelope();
  ASSERT_EQ(envelope.values.size(), static_cast<size_t>(TrackAt(0)->frameCount));
  for (int32_t k = 0; k < 4; ++k) EXPECT_NEAR(envelope.At(43 + k), ExpectedRise(k), 1e-2) << "note frame " << k;
  EXPECT_EQ(envelope.At(42), 0.0f);
  EXPECT_EQ(envelope.At(47), 0.0f);
  EXPECT_EQ(envelope.At(-1), 0.0f);
}

struct WeightCase {
  bool percussion;
  float hertz;
  double weight;
};

TEST_F(BarFindingTest, HighPercussionWeighsMinusFiveDecibels)
{
  const WeightCase cases[] = {
      {false, 4000.0f, 1.0}, {true, 4000.0f, 0.5623413252}, {true, 1000.0f, 1.0}, {true, 100.0f, 1.0}};
  SetLength(2.0);
  AddHit(0.5f, 1000.0f);
  const double reference = BuildOnsetEnvelope().At(SecondsToFrame(0, 0.5));
  for (const WeightCase& c : cases) {
    WVFreeTrackNotes(*TrackAt(0), 0);
    AddHit(0.5f, 1000.0f, c.hertz, c.percussion);
    EXPECT_NEAR(BuildOnsetEnvelope().At(SecondsToFrame(0, 0.5)) / reference, c.weight, 1e-6)
        << (c.percussion ? "percussion at " : "pitched at ") << c.hertz << " Hz";
  }
}

TEST_F(BarFindingTest, NotesPartlyOutsideTheRipAddOnlyTheirFramesInside)
{
  SetLength(1.0);
  const int32_t frames = TrackAt(0)->frameCount;
  AddHit(static_cast<float>(-2 * Spf()), 1000.0f);
  AddHit(static_cast<float>((frames - 2) * Spf()), 1000.0f);
  const OnsetEnvelope envelope = BuildOnsetEnvelope();
  EXPECT_LT(envelope.At(0), 0.0f);  // the falling third frame of the first note
  EXPECT_GT(envelope.At(frames - 2), 0.0f);
}

TEST_F(BarFindingTest, ARipWithoutAnalysisFramesIsLeftAlone)
{
  TrackAt(0)->frameCount = 0;
  KeepBars(0.25f, {1.0f, 2.0f, 3.0f});
  AddHit(0.5f, 1000.0f);
  EXPECT_TRUE(BuildOnsetEnvelope().values.empty());
  EXPECT_EQ(WVFindBarsAndBeats(0, 0, 0, false), 0);
  EXPECT_EQ(WVFindBarsAndBeats(0, 0, 0, true), 0);
  EXPECT_EQ(FoundLines(), (std::vector<float>{0.25f, 1.0f, 2.0f, 3.0f}));
}

// --- Starting points and kept bars ---------------------------------------------

struct SignatureCase {
  uint16_t numerator;
  uint16_t denominator;
  uint16_t writtenNumerator;
  uint16_t writtenDenominator;
  double firstBar;  // one bar at 90 BPM
};

// Without notes one bar line is placed: the grid origin at the frame of
// 0.15 s and bar line 1 one 90-BPM bar later. An unset numerator or
// denominator is searched and written back as 4.
TEST_F(BarFindingTest, WithoutNotesOneBarAt90BpmFollowsTheOrigin)
{
  const SignatureCase cases[] = {
      {0, 0, 4, 4, 8.0 / 3.0}, {3, 0, 3, 4, 2.0}, {6, 8, 6, 8, 4.0 / 3.0}, {5, 4, 5, 4, 10.0 / 3.0}};
  SetLength(10.0);
  for (const SignatureCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.numerator << "/" << c.denominator);
    SetSignature(c.numerator, c.denominator);
    KeepBars(0.0f, {});
    ASSERT_EQ(WVFindBarsAndBeats(0, 0, 0, false), 1);
    const double origin = SecondsToFrame(0, 0.15) * Spf();
    const std::vector<float> lines = FoundLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NEAR(lines[0], origin, 1e-6);
    EXPECT_NEAR(lines[1], origin + c.firstBar, Spf() / 2);
    EXPECT_EQ(TrackAt(0)->timeSignatureNumerator, c.writtenNumerator);
    EXPECT_EQ(TrackAt(0)->timeSignatureDenominator, c.writtenDenominator);
  }
}

// Two kept bars at the downbeats 2.5 and 4.5 with a wrong origin: the phase
// refinement moves the origin to the downbeat a whole bar earlier, unless
// the flags keep the phase; the search goes on from the kept bars.
TEST_F(BarFindingTest, TwoKeptBarsMoveTheOriginUnlessThePhaseIsKept)
{
  AddBars(RegularLines(0.5, 2.0, 8), 4);
  for (const uint32_t flags : {0u, kBarsKeepPhase}) {
    KeepBars(0.0f, {2.5f, 4.5f, 9.0f});
    ASSERT_EQ(WVFindBarsAndBeats(2, 0, flags, false), 1);
    const std::vector<float> lines = FoundLines();
    EXPECT_NEAR(lines[0], flags == 0 ? 0.5 : 0.0, Spf()) << "flags " << flags;
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[1], 2.5f);
    EXPECT_EQ(lines[2], 4.5f);
    for (size_t i = 3; i < lines.size(); ++i) EXPECT_NEAR(lines[i], 0.5 + 2.0 * i, Spf()) << "bar line " << i;
  }
}

// With one kept bar the start of the bar that ends at it is searched.
TEST_F(BarFindingTest, OneKeptBarFindsTheStartOfItsBar)
{
  AddBars(RegularLines(0.5, 2.0, 6), 4);
  KeepBars(0.0f, {2.5f});
  ASSERT_EQ(WVFindBarsAndBeats(1, 0, 0, false), 1);
  const std::vector<float> lines = FoundLines();
  EXPECT_NEAR(lines[0], 0.5, Spf());
  ASSERT_EQ(lines.size(), 7u);
  for (size_t i = 2; i < lines.size(); ++i) EXPECT_NEAR(lines[i], 0.5 + 2.0 * i, Spf()) << "bar line " << i;
}

// An envelope that scores nothing (notes without analysis): the bars keep
// the last kept bar's length.
TEST_F(BarFindingTest, WithoutOnsetsTheBarsKeepTheLastLength)
{
  SetLength(13.0);
  AddNote(0, 10.0f, 11.0f);
  KeepBars(0.0f, {1.5f, 3.0f});
  ASSERT_EQ(WVFindBarsAndBeats(2, 0, kBarsKeepPhase, false), 1);
  const std::vector<float> lines = FoundLines();
  ASSERT_EQ(lines.size(), 9u);
  for (size_t i = 3; i < lines.size(); ++i) EXPECT_NEAR(lines[i] - lines[i - 1], 1.5, Spf()) << "bar " << i;
}

// --- The limited search and the progress ---------------------------------------

int32_t& FakeNow()
{
  static int32_t now = 0;
  return now;
}

int32_t& FakeStep()
{
  static int32_t step = 0;
  return step;
}

// Every read of the clock moves it on by the step.
int32_t SteppingClock() { return FakeNow() += FakeStep(); }

struct LimitCase {
  int32_t millisecondsPerRead;
  int32_t newBars;
};

// A drag's search places at least 4 new bars and at most 16, stopping after
// the fourth once 100 ms have passed.
TEST_F(BarFindingTest, TheLimitedSearchPlacesFourToSixteenBars)
{
  const LimitCase cases[] = {{0, 16}, {40, 6}, {1000, 4}};
  AddBars(RegularLines(0.5, 2.0, 40), 4);
  BarSearchClock() = SteppingClock;
  for (const LimitCase& c : cases) {
    FakeStep() = c.millisecondsPerRead;
    KeepBars(0.5f, {2.5f, 4.5f});
    ASSERT_EQ(WVFindBarsAndBeats(2, 0, kBarsLimitedSearch | kBarsKeepPhase, true), 1);
    EXPECT_EQ(TrackAt(0)->barCount, 2 + c.newBars) << c.millisecondsPerRead << " ms per read";
  }
  EXPECT_EQ(OnsetEnvelopeCacheLength(), static_cast<uint32_t>(TrackAt(0)->frameCount));  // built, left in place
}

std::vector<int32_t>& Reported()
{
  static std::vector<int32_t> values;
  return values;
}

int32_t& ScoreBarsAtRebuild()
{
  static int32_t bars = -1;
  return bars;
}

TEST_F(BarFindingTest, ReportsProgressAndRebuildsTheScoreFromTheKeptBars)
{
  Reported().clear();
  document::interactionHooks().ProgressUpdate = [](int32_t percent) { Reported().push_back(percent); };
  notes::theoryHooks().RebuildFromBars = [] { return ScoreBarsAtRebuild() = TrackAt(-1)->barCount; };
  AddBars(RegularLines(0.5, 2.0, 5), 4);
  KeepBars(0.5f, {2.5f, 4.5f, 6.5f, 8.5f});
  ASSERT_EQ(WVFindBarsAndBeats(2, 0, 0, false), 1);
  EXPECT_EQ(ScoreBarsAtRebuild(), 2);
  ASSERT_FALSE(Reported().empty());
  EXPECT_TRUE(std::is_sorted(Reported().begin(), Reported().end()));
  EXPECT_EQ(Reported().back(), 100);
  EXPECT_EQ(EngineProgressPercent.load(), 100);
}

// --- The table's end -------------------------------------------------------------

enum class Run { Search, FillAtTempo, Extend };

struct FillCase {
  const char* name;
  Run run;
  int32_t tempo;
  std::vector<float> kept;  // bar ends, origin 0
  float noteEnd;
  int32_t bars;             // expected bar count
  double step;              // expected length of every new bar
};

// Every way of adding bars stops at the table's 3072 entries, leaving later
// notes after the last line; a last bar of 0 s is extended at the Rip tempo
// and a tempo of 0 counts as 120.
TEST_F(BarFindingTest, AddedBarsStopAtTheTablesEnd)
{
  const FillCase cases[] = {
      {"search of a 40-minute Rip", Run::Search, 120, {0.6f, 1.2f}, 2400.0f, kMaxBars, 0.6},
      {"fill at 400 BPM", Run::FillAtTempo, 400, {}, 2400.0f, kMaxBars, 0.6},
      {"fill at tempo 0", Run::FillAtTempo, 0, {}, 9.0f, 5, 2.0},
      {"extend a zero-length bar", Run::Extend, 120, {1.0f, 1.0f}, 10.0f, 7, 2.0},
      {"extend a zero-length bar at 400 BPM", Run::Extend, 400, {1.0f, 1.0f}, 2400.0f, kMaxBars, 0.6},
      {"extend the last bar", Run::Extend, 120, {1.0f, 2.5f}, 6.0f, 5, 1.5},
  };
  SetSignature(4, 4);
  SetLength(2401.0);
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.name);
    WVFreeTrackNotes(*TrackAt(0), 0);
    AddNote(0, c.noteEnd - 0.5f, c.noteEnd);
    documentState().fileValues.tempo = c.tempo;
    KeepBars(0.0f, c.kept);
    const int32_t kept = static_cast<int32_t>(c.kept.size());
    switch (c.run) {
      case Run::Search:
        ASSERT_EQ(WVFindBarsAndBeats(kept, 0, kBarsKeepPhase, false), 1);
        break;
      case Run::FillAtTempo:
        ASSERT_EQ(WVFillBarsAtTempo(kept, 0), 1);
        break;
      case Run::Extend:
        WVExtendBarsRegularly(kept);
        break;
    }
    const TrackRecord& track = *TrackAt(0);
    ASSERT_EQ(track.barCount, c.bars);
    const double tolerance = c.run == Run::Search ? Spf() : 1e-3;
    for (int32_t i = kept; i < track.barCount; ++i) {
      ASSERT_NEAR(track.barEnds[i] - BarLineOf(track, i), c.step, tolerance) << "bar " << i;
    }
  }
}

// --- Without callers --------------------------------------------------------------

// Notes every 0.5 s from 0; counting starts after the first 2-s bar (at
// 2.5 s, note 5), the sixteenth counted note is note 20 and the one after it
// starts at 10.5 s: six bars from 0 reach it.
TEST_F(BarFindingTest, BarsToReachTheOnsetAfterSixteenCountedNotes)
{
  struct Case {
    int32_t noteCount;
    float level;  // of every note: -1 counts, others count only at their own index
    int32_t firstBar;
    int32_t expected;
  };
  const Case cases[] = {{30, -1.0f, 0, 6}, {30, -1.0f, 8, 8}, {20, -1.0f, 0, 0}, {30, 100.0f, 2, 2}};
  for (const Case& c : cases) {
    WVFreeTrackNotes(*TrackAt(0), 0);
    BarSearchHypothesis hypothesis;
    hypothesis.timeSignature.Set(4, 4);
    for (int32_t n = 0; n < c.noteCount; ++n) {
      Note(0, AddNote(0, 0.5f * n, 0.5f * n + 0.25f)).level = c.level;
      hypothesis.onsetTimes.push_back(0.5f * n);
      hypothesis.instrumentEnabled.push_back(1);
    }
    EXPECT_EQ(BarsToReachOnset(hypothesis, c.firstBar, 0.0f, 120.0), c.expected)
        << c.noteCount << " notes of level " << c.level << " from bar " << c.firstBar;
  }
}

// --- Two tasks ------------------------------------------------------------------

// A search on another task (the wave-data task after a load) while the main
// task builds and frees the drag's envelope cache: each run has its own
// search record and the cache changes only between runs, so every run
// finds the same bars.
TEST_F(BarFindingTest, SearchesAndCacheChangesOnTwoTasksFollowOneAnother)
{
  AddBars(RegularLines(0.5, 2.0, 4), 4);
  ASSERT_EQ(WVFindBarsAndBeats(0, 0, 0, false), 1);
  const std::vector<float> expected = FoundLines();
  std::vector<std::vector<float>> found;
  std::atomic<bool> done{false};
  std::thread searches([&] {
    for (int32_t run = 0; run < 3; ++run) {
      WVFindBarsAndBeats(0, 0, 0, true);
      found.push_back(FoundLines());
    }
    done = true;
  });
  while (!done) {
    CacheOnsetEnvelope();
    FreeOnsetEnvelopeCache();
  }
  searches.join();
  for (const std::vector<float>& lines : found) EXPECT_EQ(lines, expected);
}

}  // namespace
