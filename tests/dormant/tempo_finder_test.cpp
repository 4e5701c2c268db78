/*
 * Checks how the tempo finder turns a tempo and a list of onsets into bar lengths.
 * TempoFinderState is one shared instance whose estimator and flags steer the windows, the
 * blending, BarFit and BarTracker, so the tests set it through Instance() and release it to start
 * afresh. Notes go into the track first, FillOnsetList then builds the onset list, and
 * BarFit::Init reads that list. The BarTracker tests swap the onset measurement for a scripted
 * measurer, so an expected bar end is a known start plus a known answer.
 */
#include <cmath>
#include <limits>
#include <tuple>

#include "document/bar_grid.h"
#include "document/document_state.h"
#include "document/scripting_hooks.h"
#include "dormant/bar_fit.h"
#include "dormant/bar_tracker.h"
#include "dormant/onset_list.h"
#include "dormant/tempo_finder_state.h"
#include "tempo_fixture.h"

namespace {

using namespace dormant;

// A measurer that answers as told and records what it is asked.
class ScriptedMeasurer : public BarMeasurer {
 public:
  void Init(double start, double span) override { inits.emplace_back(start, span); }
  bool TooFew() const override { return tooFew; }
  double Run(int32_t targetBeats) override
  {
    runs.push_back(targetBeats);
    return runAnswer;
  }
  double BestPeriod() const override { return bestPeriod; }
  double FindBarFromPeriod(double bar, double beat) override
  {
    fromPeriods.emplace_back(bar, beat);
    return periodAnswer;
  }
  BeatInterval MatchAt(double origin, double target, double beat) override
  {
    matches.emplace_back(origin, target, beat);
    return match;
  }

  bool tooFew = false;
  // Run, the periods and the match answer with different lengths, so a bar's end tells which path
  // the tracker took: from 0.5, an end at 2.6 means Run and one at 2.4 means FindBarFromPeriod.
  double runAnswer = 2.1;
  double bestPeriod = 0.52;
  double periodAnswer = 1.9;
  BeatInterval match = BeatInterval::Make(0.0, 2.05);
  std::vector<std::pair<double, double>> inits;
  std::vector<int32_t> runs;
  std::vector<std::pair<double, double>> fromPeriods;
  std::vector<std::tuple<double, double, double>> matches;
};

class TempoFinderTest : public TempoTest {
 protected:
  void TearDown() override
  {
    // The hooks are global, so a hook set by one test would still be called during the next.
    document::scriptingHooks() = {};
    TempoTest::TearDown();
  }
  // Goes through Instance() on each call, so a test that has released the state looks at the
  // current estimator.
  static PeriodEstimator& Estimator() { return TempoFinderState::Instance().estimator; }
};

TEST_F(TempoFinderTest, PeriodsAndWindowsFromTheTempo)
{
  // fast and slow are the beat periods 30 BPM above and below the tempo: for 120 they are 60/150 =
  // 0.4 and 60/90. They follow the tempo alone, so 6/8 keeps them although its beat is 0.75. At 30
  // and 20 BPM the lower tempo is zero or negative, and the slow limit is infinite.
  const struct {
    uint16_t numerator, denominator;
    int32_t tempo;
    double beat, bar, fast, slow;
  } cases[] = {
      {4, 4, 120, 0.5, 2.0, 0.4, 60.0 / 90.0},
      {6, 8, 120, 0.75, 1.5, 0.4, 60.0 / 90.0},
      {0, 0, 120, 0.5, 2.0, 0.4, 60.0 / 90.0},
      {4, 4, 0, 0.5, 2.0, 0.4, 60.0 / 90.0},  // 0 reads as 120
      {4, 4, 30, 2.0, 8.0, 1.0, std::numeric_limits<double>::infinity()},
      {4, 4, 20, 3.0, 12.0, 1.2, std::numeric_limits<double>::infinity()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.numerator << "/" << c.denominator << " at " << c.tempo);
    TempoFinderState::Release();
    SetTimeSignature(c.numerator, c.denominator);
    documentState().fileValues.tempo = c.tempo;
    TempoWindow window;
    TempoWindow::InitFromTempo(window);
    EXPECT_FLOAT_EQ(window.beatPeriod, static_cast<float>(c.beat));
    EXPECT_FLOAT_EQ(window.barPeriod, static_cast<float>(c.bar));
    EXPECT_DOUBLE_EQ(Estimator().beatLow, c.fast);
    // Compared exactly, since EXPECT_DOUBLE_EQ would also take the largest finite double for
    // infinity.
    EXPECT_EQ(Estimator().beatHigh, c.slow);
    // An infinite beat limit must not turn into NaN on its way to the bar limit, because every
    // comparison with NaN is false.
    EXPECT_FALSE(std::isnan(Estimator().barHigh));
  }
  // A beat of 0.75 s covers three eighths in these metres, so a bar has numerator / 3 beats: 9/8
  // gives 3 * 0.75 = 2.25.
  const TimeSignatureValue nine = TimeSignatureValue::Create(9, 8);
  EXPECT_DOUBLE_EQ(BarPeriodForBeat(TimeSignatureValue::Create(6, 8), 0.75), 1.5);
  EXPECT_DOUBLE_EQ(BarPeriodForBeat(nine, 0.75), 2.25);
  EXPECT_DOUBLE_EQ(BarPeriodForBeat(TimeSignatureValue::Create(12, 8), 0.75), 3.0);
  EXPECT_DOUBLE_EQ(BeatPeriodForTempo(nine, 120.0).second, 0.5);
}

TEST_F(TempoFinderTest, EstimatorWindowsMeansAndBlending)
{
  PeriodEstimator& estimator = Estimator();
  estimator.AddEstimate(0.5, 3.0, 4, true);  // the bar value is not read while seeded
  // The seeded window is built on four beats of 0.5 s, 2.0 s less and plus 15 percent, while the
  // mean still reports the 3.0 passed in.
  EXPECT_DOUBLE_EQ(estimator.barLow, 1.7);
  EXPECT_DOUBLE_EQ(estimator.barHigh, 2.3);
  EXPECT_DOUBLE_EQ(estimator.MeanBarPeriod(), 3.0);
  // With true as second argument even 9.0 passes; with false the limits of 1.7 and 2.3 apply.
  EXPECT_TRUE(estimator.InBarWindow(9.0, true));
  EXPECT_FALSE(estimator.InBarWindow(9.0, false));
  EXPECT_TRUE(estimator.NearBarCentre(2.1));
  EXPECT_FALSE(estimator.NearBarCentre(2.25));
  EXPECT_TRUE(estimator.InBeatWindow(0.52));
  EXPECT_FALSE(estimator.InBeatWindow(0.55));

  estimator.AddEstimate(0.5, 2.0, 4, false);
  estimator.AddEstimate(0.6, 2.4, 4, false);
  // Measured estimates replace the seeded one instead of joining it: the means are (0.5 + 0.6) / 2
  // = 0.55 and (2.0 + 2.4) / 2 = 2.2, without the 3.0 from before.
  EXPECT_DOUBLE_EQ(estimator.beatLow, 0.55 * 0.9);
  EXPECT_DOUBLE_EQ(estimator.barHigh, 2.2 * 1.15);
  const std::vector<double> five{1, 2, 3, 4, 5};
  // The second value is how many entries were averaged, capped at the size of the list; an empty
  // list gives 0.0 and 0 instead of a division by zero.
  EXPECT_EQ(PeriodEstimator::MeanOfFirst(five, 1), (std::pair<double, size_t>{1.0, 1}));
  EXPECT_EQ(PeriodEstimator::MeanOfFirst(five, 3), (std::pair<double, size_t>{2.0, 3}));
  EXPECT_EQ(PeriodEstimator::MeanOfFirst(five, 7), (std::pair<double, size_t>{3.0, 5}));
  EXPECT_EQ(PeriodEstimator::MeanOfFirst({}, 3), (std::pair<double, size_t>{0.0, 0}));

  TempoFinderState& state = TempoFinderState::Instance();
  // Each blend averages the bar length with four times the beat, after both were drawn towards
  // their history. The new value weighs 2 against the mean of one or two old ones, and 3 against
  // the mean of the first three in the longest case, where the trailing 9.0 must have no effect.
  // With one old entry the beat becomes 1.7 / 3 and the bar 6.8 / 3, so the blend is about 2.267
  // instead of 2.4.
  const struct {
    std::vector<double> beats, bars;
    int32_t seeded, refine;
    double blended;
  } blends[] = {
      {{0.5}, {2.0}, 0, 0, 2.4},                                       // refining off: the bar
      {{0.5}, {2.0}, 1, 1, (4 * 0.6 + 2.4) / 2},                       // seeded
      {{}, {}, 0, 1, (4 * 0.6 + 2.4) / 2},                             // no history
      {{0.5}, {2.0}, 0, 1, (4 * (2 * 0.6 + 0.5) / 3 + (2 * 2.4 + 2.0) / 3) / 2},
      {{0.5, 0.7}, {2.0, 2.8}, 0, 1, (4 * (0.6 * 2 + 0.6) / 3 + (2.4 * 2 + 2.4) / 3) / 2},
      {{0.5, 0.7, 0.6, 9.0}, {2.0, 2.8, 2.4, 9.0}, 0, 1, (4 * (0.6 * 3 + 0.6) / 4 + (2.4 * 3 + 2.4) / 4) / 2},
  };
  for (const auto& c : blends) {
    estimator.beatHistory = c.beats;
    estimator.barHistory = c.bars;
    state.seeded = c.seeded;
    state.refineEnabled = c.refine;
    EXPECT_NEAR(BlendBarLength(2.4, 0.6), c.blended, 1e-12) << c.beats.size();
  }
  BeatInterval interval = BeatInterval::Make(1.0, 3.5);
  SetDeviation(interval);
  // The interval is 2.5 s long, so its deviation is the distance from 2.5 to the blended length
  // held in the shared state.
  EXPECT_NEAR(interval.deviation, std::fabs(2.5 - state.blendedBarLength), 1e-12);
}

// Onsets at these times (notes of 0.1 s), in the onset list.
void Onsets(const std::vector<float>& times)
{
  // Notes are appended to what the track already holds, so a test that wants only its new onsets
  // sets the note count to 0 first.
  for (const float t : times) DormantTest::AddPitched(t, t + 0.1f, 60.0f);
  FillOnsetList();
}

std::vector<std::vector<uint32_t>> Levels(const BarFit& fit)
{
  return {fit.grids[0].positions, fit.grids[1].positions, fit.grids[2].positions};
}

TEST_F(TempoFinderTest, PositionsAndLevelsOfTheMetres)
{
  using Positions = std::vector<uint32_t>;
  // Positions count from 1, in eighths of the bar. A metre with only two ranks of beats leaves
  // level 0 empty, and in each case the three levels together hold every position once.
  const struct {
    uint16_t numerator, denominator;
    Positions level0, level1, level2;
  } cases[] = {
      {2, 4, {}, {1, 3}, {2, 4}},
      {3, 4, {}, {1, 3, 5}, {2, 4, 6}},
      {4, 4, {1, 5}, {3, 7}, {2, 4, 6, 8}},
      {6, 8, {}, {1, 4}, {2, 3, 5, 6}},
      {9, 8, {}, {1, 4, 7}, {2, 3, 5, 6, 8, 9}},
      {12, 8, {1, 7}, {4, 10}, {2, 3, 5, 6, 8, 9, 11, 12}},
  };
  for (const auto& c : cases) {
    TempoFinderState::Release();
    SetTimeSignature(c.numerator, c.denominator);
    BarFit fit;
    fit.Init(BeatInterval::Make(0.0, 2.0));
    EXPECT_EQ(Levels(fit), (std::vector<Positions>{c.level0, c.level1, c.level2})) << c.numerator << "/" << c.denominator;
  }
  // Metres without splits: no positions, no windows, no division.
  for (const uint16_t numerator : {5, 7}) {
    // Emptying the notes and refilling the list gives the first Init no onsets at all; the second
    // then meets one onset that no position can take, and fails.
    TrackAt(0)->noteArrays[0].count = 0;
    FillOnsetList();
    TempoFinderState::Release();
    SetTimeSignature(numerator, numerator == 5 ? 4 : 8);
    TempoFinderState::Instance().seeded = 0;
    BarFit fit;
    EXPECT_TRUE(fit.Init(BeatInterval::Make(0.0, 2.0)));  // no onsets: good
    EXPECT_EQ(fit.w, 0.0);
    Onsets({0.0f});
    EXPECT_FALSE(fit.Init(BeatInterval::Make(0.0, 2.0)));
  }
}

TEST_F(TempoFinderTest, WindowsCatchTheNearestOnset)
{
  TempoFinderState::Instance().seeded = 0;
  Onsets({0.05f, 1.0f});
  BarFit fit;
  fit.Init(BeatInterval::Make(0.0, 2.0));
  // The half width is a quarter of the distance between positions: 2.0 / 8 / 4 = 0.0625. An onset
  // at 0.05 is therefore caught by the first position, and one at 0.07 is not.
  EXPECT_DOUBLE_EQ(fit.w, 0.0625);
  EXPECT_EQ(fit.grids[0].windows[0].empty, 0);
  EXPECT_NEAR(fit.grids[0].windows[0].bestTime, 0.05, 1e-6);

  TrackAt(0)->noteArrays[0].count = 0;
  Onsets({0.07f, 1.0f});
  // The same object is fitted again, so Init has to clear the windows of the previous run.
  fit.Init(BeatInterval::Make(0.0, 2.0));
  EXPECT_EQ(fit.grids[0].windows[0].empty, 1);
  // Only 0.07 is left over; the onset at 1.0 lies exactly on position 5.
  EXPECT_EQ(fit.unassigned, 1u);

  // Two onsets in one window: the nearer stays, the other is free again.
  TrackAt(0)->noteArrays[0].count = 0;
  Onsets({0.20f, 0.24f});  // both in the window of position 2 (0.25 s)
  fit.Init(BeatInterval::Make(0.0, 2.0));
  // Both onsets lie between 0.1875 and 0.3125; 0.24 is 0.01 from the position and displaces 0.20,
  // which is 0.05 away.
  EXPECT_NEAR(fit.grids[2].windows[0].bestTime, 0.24, 1e-6);
  EXPECT_EQ(fit.onsets[0].state, 0);
  EXPECT_EQ(fit.onsets[1].state, 2);

  // Without onsets a fit is good only when not seeded.
  TrackAt(0)->noteArrays[0].count = 0;
  FillOnsetList();
  EXPECT_TRUE(fit.Init(BeatInterval::Make(0.0, 2.0)));
  TempoFinderState::Instance().seeded = 1;
  EXPECT_FALSE(fit.Init(BeatInterval::Make(0.0, 2.0)));

  BeatGrid a;
  BeatGrid b;
  // The grids are filled in by hand, with equal widths and counts, so only the distance sums
  // decide: 0.01 apart still counts as equivalent, 0.02 does not.
  a.w = b.w = 0.0625;
  a.filled = b.filled = 3;
  a.distanceSum = 0.10;
  b.distanceSum = 0.11;
  EXPECT_TRUE(BeatGrid::Equivalent(a, b));
  b.distanceSum = 0.12;
  EXPECT_FALSE(BeatGrid::Equivalent(a, b));
  EXPECT_TRUE(BeatGrid::Better(a, b));   // equal counts: the smaller sum
  EXPECT_FALSE(BeatGrid::Better(b, a));
  // Divided by the width, b's sum is 0.12 / 0.125 = 0.96 against a's 0.10 / 0.0625 = 1.6, so b
  // wins despite its larger raw sum.
  b.w = 0.125;  // normalised: 0.12 at twice the width is half as far
  EXPECT_TRUE(BeatGrid::Better(b, a));
}

TEST_F(TempoFinderTest, TheRightBarFitsBetter)
{
  TempoFinderState::Instance().seeded = 0;
  Onsets({0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 1.75f});
  BarFit right;
  BarFit stretched;
  right.Init(BeatInterval::Make(0.0, 2.0));
  // At 2.5 s the positions are 0.3125 apart and drift off the onsets: the third lies at 0.625,
  // midway between 0.5 and 0.75.
  stretched.Init(BeatInterval::Make(0.0, 2.5));
  EXPECT_TRUE(right.good);
  EXPECT_EQ(right.unassigned, 0u);
  EXPECT_TRUE(BarFit::IsBetterThan(right, stretched));
  EXPECT_FALSE(BarFit::IsBetterThan(stretched, right));
  // The comparison is strict, so a fit never beats itself and a tie keeps the candidate already
  // held.
  EXPECT_FALSE(BarFit::IsBetterThan(right, right));
}

TEST_F(TempoFinderTest, StartSeedsMeasuresAndLeavesOneBar)
{
  // Static because the hook's lambda captures nothing, and cleared because a static outlives one
  // run of the test.
  static std::vector<std::tuple<uint32_t, int32_t, int32_t>> shifts;
  shifts.clear();
  document::scriptingHooks().ShiftBarObjects = [](uint32_t key, int32_t bar, int32_t count) {
    shifts.emplace_back(key, bar, count);
  };
  SetBars(0, 0.5f, {2.5f, 4.5f, 6.5f});
  // A leftover history entry that Start has to drop before it adds its own measurement.
  Estimator().beatHistory = {9.0};
  ScriptedMeasurer measurer;
  BarTracker tracker(measurer);
  uint32_t bar = 0;
  tracker.Start(bar, true);
  EXPECT_TRUE(Estimator().beatHistory.size() == 1 && Estimator().beatHistory[0] == 0.52);  // reset, then the measure
  // The seed is the tracker's own 90 BPM, although the fixture sets the document to 120.
  EXPECT_DOUBLE_EQ(Estimator().beatSeed, 60.0 / 90.0);
  EXPECT_NEAR(Estimator().barSeed, 4 * 60.0 / 90.0, 1e-12);
  ASSERT_EQ(measurer.inits.size(), 1u);
  EXPECT_DOUBLE_EQ(measurer.inits[0].first, 0.5);
  // The look-ahead spans three bars of the seeded length: 3 * 4 * 60 / 90 = 8.0.
  EXPECT_NEAR(measurer.inits[0].second, 8.0, 1e-12);
  EXPECT_EQ(measurer.runs, std::vector<int32_t>{4});
  EXPECT_EQ(TempoFinderState::Instance().seeded, 0);
  EXPECT_EQ(TempoFinderState::Instance().hasOnsetEstimate, 1);
  EXPECT_DOUBLE_EQ(tracker.BeatPeriod(), 0.52);
  EXPECT_NEAR(tracker.CurrentBar().end, 2.6, 1e-6);
  // The later bar lines are removed, and the one that stays ends at 0.5 + 2.1 = 2.6.
  EXPECT_EQ(TrackAt(0)->barCount, 1);
  EXPECT_NEAR(TrackAt(0)->barEnds[0], 2.6f, 1e-6f);
  EXPECT_FALSE(shifts.empty());

  // Seeding at bar 0 from the tempo: the limits at 90 BPM.
  TempoFinderState::Release();
  ScriptedMeasurer fresh;
  fresh.tooFew = true;
  BarTracker seededOnly(fresh);
  bar = 0;
  seededOnly.Start(bar, true);
  // The limits lie 30 BPM to either side of 90, which gives beats of 60/120 and 60/60 s and bars
  // of four times that.
  EXPECT_DOUBLE_EQ(Estimator().beatLow, 0.5);
  EXPECT_DOUBLE_EQ(Estimator().beatHigh, 1.0);
  EXPECT_DOUBLE_EQ(Estimator().barLow, 2.0);
  EXPECT_DOUBLE_EQ(Estimator().barHigh, 4.0);
  ASSERT_EQ(fresh.fromPeriods.size(), 1u);  // too few: from the mean periods
  EXPECT_NEAR(fresh.fromPeriods[0].first, 4 * 60.0 / 90.0, 1e-12);
  EXPECT_NEAR(fresh.fromPeriods[0].second, 60.0 / 90.0, 1e-12);
  EXPECT_NEAR(TrackAt(0)->barEnds[0], 0.5f + 1.9f, 1e-6f);
}

TEST_F(TempoFinderTest, GridStartsContinuationAndNextBar)
{
  SetRegularBars(0, 3, 2.0f);
  ScriptedMeasurer measurer;
  BarTracker tracker(measurer);
  // Measuring begins where the given bar ends, at 2.0, and looks ahead three times its length.
  tracker.StartAtBar(0);
  ASSERT_EQ(measurer.inits.size(), 1u);
  EXPECT_DOUBLE_EQ(measurer.inits[0].first, 2.0);
  EXPECT_DOUBLE_EQ(measurer.inits[0].second, 6.0);
  EXPECT_NEAR(tracker.CurrentBar().end, 4.1, 1e-12);

  tracker.Continue(BeatInterval::Make(4.0, 6.2), 2);
  EXPECT_EQ(tracker.BarIndex(), 2u);
  // Continue starts at the end of the interval it is given, and the span follows that interval's
  // length: 3 * 2.2 = 6.6.
  EXPECT_DOUBLE_EQ(measurer.inits[1].first, 6.2);
  EXPECT_NEAR(measurer.inits[1].second, 6.6, 1e-12);

  // Before the origin, too few onsets keep the length.
  measurer.tooFew = true;
  // The result is the 2.1 that the earlier measurements gave, not the 3.0 passed in, and the mean
  // periods are not consulted.
  EXPECT_NEAR(tracker.Advance(-1.0, 3.0), 2.1, 1e-12);
  EXPECT_TRUE(measurer.fromPeriods.empty());

  // A starting bar of no length counts as 2 s.
  SetBars(0, 0.0f, {2.0f, 2.0f});
  measurer.tooFew = false;
  tracker.StartAtBar(1);
  // Bar 1 starts and ends at 2.0; with 2 s in place of its zero length, measuring starts at 4.0
  // and spans 6.0.
  EXPECT_DOUBLE_EQ(measurer.inits.back().first, 4.0);
  EXPECT_DOUBLE_EQ(measurer.inits.back().second, 6.0);

  // NextBar keeps a match near the target and falls back past it.
  SetRegularBars(0, 3, 2.0f);
  TempoWindow window;
  TempoWindow::InitFromTempo(window);
  BeatInterval interval;
  measurer.match = BeatInterval::Make(2.0, 4.1);
  TempoWindow::NextBar(interval, window, 1, measurer);
  EXPECT_DOUBLE_EQ(interval.end, 4.1);
  EXPECT_EQ(std::get<0>(measurer.matches.back()), 2.0);
  EXPECT_EQ(std::get<1>(measurer.matches.back()), 4.0);
  // This match ends 2.5 s past the target of 4.0, so the bar takes the window's own period, from
  // 2.0 to 4.0.
  measurer.match = BeatInterval::Make(2.0, 6.5);
  TempoWindow::NextBar(interval, window, 1, measurer);
  EXPECT_DOUBLE_EQ(interval.start, 2.0);
  EXPECT_DOUBLE_EQ(interval.end, 4.0);
}

TEST_F(TempoFinderTest, OnsetListFollowsNotationStartsAndDropsDeletedNotes)
{
  AddInstrument(0, 3, 0x2);
  AddPitched(1.0f, 2.0f, 60.0f);
  AddPitched(0.5f, 2.0f, 60.0f, -1, 3);  // muted: still an onset
  AddPitched(1.0f, 1.5f, 60.0f);
  At(0).start = 9.0f;  // the notation time counts
  FillOnsetList();
  // Note 1 comes first at 0.5; notes 0 and 2 share 1.0 and keep their index order.
  EXPECT_EQ(OnsetList(), (std::vector<uint32_t>{1, 0, 2}));
  // Cutting the count leaves indices 1 and 2 in the list without a note; StartAtBar has to remove
  // them before it measures.
  TrackAt(0)->noteArrays[0].count = 1;
  ScriptedMeasurer measurer;
  BarTracker tracker(measurer);
  tracker.StartAtBar(0);
  EXPECT_EQ(OnsetList(), std::vector<uint32_t>{0});
}

}  // namespace
