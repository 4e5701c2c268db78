/*
 * Follows tempo finding from note onsets up to a bar length: a cursor walks the onset list and
 * proposes intervals, nearby periods are merged into candidates, and an estimate over a stretch of
 * time chooses among them with the help of a period estimator. The tests feed it short made-up
 * note patterns whose right beat and bar are known. The estimator sits in a shared state, so tests
 * release it, reset it or clear its seed where an earlier estimate would bend the result. The last
 * test checks that missing onsets still give a bar longer than zero.
 */
#include <algorithm>
#include <cmath>

#include "document/document_state.h"
#include "dormant/bar_estimate.h"
#include "dormant/bar_tracker.h"
#include "dormant/onset_cursor.h"
#include "dormant/onset_list.h"
#include "dormant/period_candidates.h"
#include "tempo_fixture.h"

namespace {

using namespace dormant;

class OnsetMatchingTest : public TempoTest {
 protected:

  static void Notes(const std::vector<std::pair<float, float>>& spans)
  {
    TrackAt(0)->noteArrays[0].count = 0;
    for (const auto& [start, end] : spans) AddPitched(start, end, 60.0f);
    // The onset list is built from the notes, so it has to be filled again whenever they change.
    FillOnsetList();
  }

  static std::vector<double> Ends(const OnsetCursor& cursor)
  {
    std::vector<double> ends;
    for (const BeatInterval& candidate : cursor.candidates) ends.push_back(candidate.end);
    // Sorted, so the checks do not depend on the order in which candidates were proposed.
    std::sort(ends.begin(), ends.end());
    return ends;
  }

  // Eighth-note clicks over three bars at 120 BPM from 0.
  static void EighthClicks()
  {
    std::vector<std::pair<float, float>> clicks;
    // 24 clicks of 0.05 s, the last at 5.75, fill 6 s; eight of them make a bar of 2 s.
    for (int i = 0; i < 24; ++i) clicks.emplace_back(0.25f * static_cast<float>(i), 0.25f * static_cast<float>(i) + 0.05f);
    Notes(clicks);
  }
};

TEST_F(OnsetMatchingTest, CursorAndNoteSpans)
{
  Notes({{0.5f, 1.0f}, {1.0f, 1.5f}, {2.5f, 3.0f}});  // a gap from 1.5 to 2.5
  OnsetCursor cursor;
  cursor.Init(0.0);
  EXPECT_EQ(cursor.index, 0u);
  EXPECT_DOUBLE_EQ(cursor.current, 0.5);
  cursor.Next();
  EXPECT_DOUBLE_EQ(cursor.LastGap(), 0.5);
  EXPECT_DOUBLE_EQ(cursor.Elapsed(), 1.0);
  // The first of these two steps reaches 2.5, the second finds nothing more: the end flag is set
  // and the current onset stays at 2.5.
  cursor.Next();
  cursor.Next();
  EXPECT_EQ(cursor.atEnd, 1);
  EXPECT_DOUBLE_EQ(cursor.current, 2.5);
  EXPECT_FALSE(cursor.Seek(2.5));
  // Seeking also leaves the end state: the cursor stands at the first onset after 1.2, which is
  // 2.5, with 1.0 as the one before.
  cursor.SeekTo(1.2);
  EXPECT_EQ(cursor.index, 2u);
  EXPECT_DOUBLE_EQ(cursor.previous, 1.0);
  // The note at 1.0 ends at 1.5, and ending exactly at the given time does not count as after it.
  EXPECT_TRUE(cursor.PreviousEndsAfter(1.4));
  EXPECT_FALSE(cursor.PreviousEndsAfter(1.5));

  const struct {
    double target;
    int32_t none, inGap;
    double start, end;
  } spans[] = {
      {0.2, 0, 1, 0.0, 0.5},      // before the first note: from the grid origin
      {0.99995, 0, 0, 1.0, 1.5},  // within 0.0001 of a start: inside that note
      {0.7, 0, 0, 0.5, 1.0},
      {2.0, 0, 1, 1.5, 2.5},
      {3.0, 1, 0, 0.0, 0.0},      // not before the last note's end
  };
  for (const auto& c : spans) {
    NoteSpan span;
    span.Init(0.0, c.target);
    EXPECT_EQ(span.none, c.none) << c.target;
    EXPECT_EQ(span.inGap, c.inGap) << c.target;
    // Where no span was found there are no bounds to compare.
    if (c.none == 0) {
      EXPECT_NEAR(span.spanStart, c.start, 1e-6) << c.target;
      EXPECT_NEAR(span.spanEnd, c.end, 1e-6) << c.target;
    }
  }
}

TEST_F(OnsetMatchingTest, CandidatesSplitLongRanges)
{
  const struct {
    float length;  // in beats of 0.5 s
    std::vector<double> ends;
  } cases[] = {
      {1.5f, {0.25, 0.5, 0.75}},            // thirds
      {1.2f, {0.3, 0.6}},                   // halves
      {2.6f, {1.3 / 3, 2.6 / 3, 1.3}},      // three parts
  };
  for (const auto& c : cases) {
    // With a beat of 0.5 s the lengths are 0.75, 0.6 and 1.3 s. The parts are therefore 0.25, 0.3
    // and about 0.433 s, and each candidate ends after a whole number of parts.
    Notes({{0.0f, 0.5f * c.length}});
    // Drops the shared state, so that one length cannot influence the next.
    TempoFinderState::Release();
    OnsetCursor cursor;
    cursor.Init(0.0);
    cursor.origin = 0.0;
    cursor.MatchAt(0.1, 0.5);
    const std::vector<double> ends = Ends(cursor);
    ASSERT_EQ(ends.size(), c.ends.size()) << c.length;
    for (size_t i = 0; i < ends.size(); ++i) EXPECT_NEAR(ends[i], c.ends[i], 1e-5) << c.length;
  }
  // A note after the span starting where it ends adds no second candidate there.
  Notes({{0.0f, 0.75f}, {0.75f, 0.80f}});
  OnsetCursor cursor;
  cursor.Init(0.0);
  cursor.origin = 0.0;
  cursor.MatchAt(0.3, 0.5);
  const std::vector<double> ends = Ends(cursor);
  EXPECT_EQ(std::count_if(ends.begin(), ends.end(), [](double e) { return std::fabs(e - 0.75) <= 1e-4; }), 1);

  EXPECT_EQ(NoteLimitForBar(2.0), 128);
  // Faster tempos get a coarser subdivision, and 180 itself already belongs to the coarsest of the
  // three.
  EXPECT_EQ(SubdivisionForTempo(89.0), 32);
  EXPECT_EQ(SubdivisionForTempo(179.0), 16);
  EXPECT_EQ(SubdivisionForTempo(180.0), 8);
  SetTimeSignature(0, 0);
  TempoFinderState::Release();
  EXPECT_EQ(NoteLimitForBar(2.0), 128);  // 0/0 read as 4/4
}

TEST_F(OnsetMatchingTest, RatiosMultiplesAndMerging)
{
  const struct {
    double period, unit, ratio;
  } ratios[] = {{0.6, 0.5, 1.25}, {0.62, 0.5, 1.25}, {0.25, 0.5, 0.5}, {0.5, 0.0, 0.0}, {0.7, 0.5, 1.5}};
  // Ratios are rounded to quarters: 0.6 / 0.5 = 1.2 becomes 1.25 and 0.7 / 0.5 = 1.4 becomes 1.5.
  // A unit of zero gives 0 instead of a division by it.
  for (const auto& c : ratios) EXPECT_DOUBLE_EQ(QuantisedRatio(c.period, c.unit), c.ratio) << c.period;
  EXPECT_DOUBLE_EQ(NearestMultipleDistance(RatioMultiples(false), 7.5), 0.5);
  EXPECT_DOUBLE_EQ(NearestMultipleDistance(RatioMultiples(false), 20.0), 12.0);

  PeriodCandidates list;
  // The first three lie close enough to merge, while 1.0 opens a second candidate.
  for (const double interval : {0.50, 0.52, 0.56, 1.0}) AddPeriodCandidate(list, {interval, 1, 0, 0, 0, 0});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].count, 3);
  // Each merged interval weighs the same: 1.58 / 3 is about 0.527, whereas averaging pair by pair
  // would give 0.535.
  EXPECT_NEAR(list[0].period, (0.50 + 0.52 + 0.56) / 3, 1e-12);
}

TEST_F(OnsetMatchingTest, EstimateFromEighthClicks)
{
  TempoFinderState& state = TempoFinderState::Instance();
  const auto [fast, slow] = TempoBeatLimits(90.0);
  // Starts from a tempo of 90 BPM, a beat of about 0.667 s and a bar of four such beats, although
  // the clicks will be at 120.
  state.estimator.AddEstimate(60.0 / 90.0, 4 * 60.0 / 90.0, 4, true);
  state.estimator.SetLimits(fast, slow, 4 * fast, 4 * slow, 4);

  // Seven onsets in the stretch are too few, eight enough.
  std::vector<std::pair<float, float>> few;
  for (int i = 1; i <= 8; ++i) few.emplace_back(0.25f * static_cast<float>(i), 0.25f * static_cast<float>(i) + 0.05f);
  Notes(few);
  BarEstimate estimate;
  estimate.Init(0.0, 2.0);  // the onset at 2.0 is not before the end: seven
  EXPECT_EQ(estimate.tooFew, 1);
  estimate.Init(0.0, 2.1);
  EXPECT_EQ(estimate.tooFew, 0);

  EighthClicks();
  estimate.Init(0.0, 6.0);
  ASSERT_EQ(estimate.tooFew, 0);
  ASSERT_FALSE(estimate.candidates.empty());
  double shortest = 10.0;
  double longest = 0.0;
  for (const PeriodCandidate& c : estimate.candidates) {
    shortest = std::min(shortest, c.period);
    longest = std::max(longest, c.period);
  }
  // The clicks are 0.25 s apart, so the shortest period is one gap and the longest seven, 7 * 0.25
  // = 1.75.
  EXPECT_NEAR(shortest, 0.25, 1e-6);
  EXPECT_NEAR(longest, 1.75, 1e-6);
  for (size_t k = 1; k < estimate.candidates.size(); ++k) {
    // Candidates are ranked by rising score, so the best one comes first.
    EXPECT_LE(estimate.candidates[k - 1].score, estimate.candidates[k].score);
  }
  for (const PeriodCandidate& c : estimate.chosen) {
    const bool inWindow = (c.period >= 0.5 && c.period <= 1.0) || (c.period * 4 >= 2.0 && c.period * 4 <= 4.0);
    EXPECT_TRUE(inWindow) << c.period;
  }
  // The second value is the bar length. It comes to eight clicks, 2 s, despite the starting
  // estimate of 90 BPM.
  EXPECT_NEAR(estimate.Run(4).second, 2.0, 0.02);

  // By the estimate of 0.5 s the 0.5 s period is chosen.
  state.seeded = 0;
  state.estimator.Reset();
  state.estimator.AddEstimate(0.5, 2.0, 4, false);
  const PeriodCandidates chosen =
      ChooseByEstimator(estimate.candidates, state.estimator, 4, false);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_NEAR(chosen[0].period, 0.5, 0.03);
}

TEST_F(OnsetMatchingTest, TheEstimatorDecidesOverAFirstInconsistentCandidate)
{
  PeriodEstimator estimator;
  estimator.AddEstimate(0.5, 2.0, 4, false);
  estimator.SetLimits(0.3, 1.2, 1.2, 4.8, 4);
  // The period ranked first, 0.75, is one and a half times the estimated beat of 0.5. The second
  // equals that beat and has to win in spite of its rank.
  PeriodCandidates ranked{{0.75, 1, 0, 0, 0.5, 0}, {0.5, 1, 0, 0, 1.0, 0}};
  const PeriodCandidates chosen = ChooseByEstimator(ranked, estimator, 4, false);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_DOUBLE_EQ(chosen[0].period, 0.5);
  // A NaN score would compare false with everything and make ranking by it meaningless.
  EXPECT_TRUE(std::isfinite(chosen[0].finalScore));
}

TEST_F(OnsetMatchingTest, KeepBestPrefersTheBarThatHoldsTheClicks)
{
  EighthClicks();
  TempoFinderState::Instance().seeded = 0;
  BarEstimate estimate;
  estimate.Init(0.0, 6.0);
  // Both offers describe four beats, but the second bar is twice as long; the later offer must not
  // replace the 2 s bar.
  estimate.KeepBest(BeatInterval::Make(0.0, 2.0), 0.5);
  estimate.KeepBest(BeatInterval::Make(0.0, 4.0), 1.0);
  EXPECT_DOUBLE_EQ(estimate.best.interval.length, 2.0);
  estimate.KeepBest(BeatInterval::Make(0.0, 0.0), 0.7);  // an empty match is passed over
  EXPECT_DOUBLE_EQ(estimate.best.interval.length, 2.0);
  estimate.KeepBest(BeatInterval::Make(0.0, 2.0), 0.6);
  // An offer with the same interval as the best one is blended in, not ignored: (0.5 + 0.6) / 2 =
  // 0.55.
  EXPECT_DOUBLE_EQ(estimate.best.period, 0.55);
}

TEST_F(OnsetMatchingTest, NoOnsetsAndEmptyMatchesNeverGiveAZeroBar)
{
  FillOnsetList();  // no notes
  OnsetCursor cursor;
  cursor.Init(1.0);
  EXPECT_EQ(cursor.atEnd, 1);
  EXPECT_DOUBLE_EQ(cursor.current, 1.0);
  // Without onsets the match simply runs from the start at 1.0 to the requested time.
  cursor.MatchAt(3.0, 0.5);
  EXPECT_DOUBLE_EQ(cursor.result.start, 1.0);
  EXPECT_DOUBLE_EQ(cursor.result.end, 3.0);
  NoteSpan span;
  span.Init(1.0, 3.0);
  EXPECT_EQ(span.none, 1);

  OnsetBarMeasurer measurer;
  BarTracker tracker(measurer);
  uint32_t bar = 0;
  tracker.Start(bar, true);
  EXPECT_GT(tracker.CurrentBar().length, 0.0);

  // Every match of a stretch empty (the onsets lie before the start): the
  // fallback from the mean periods.
  Notes({{0.0f, 0.05f}, {0.1f, 0.15f}, {0.2f, 0.25f}, {0.3f, 0.35f}, {0.4f, 0.45f},
         {0.5f, 0.55f}, {0.6f, 0.65f}, {0.7f, 0.75f}, {0.8f, 0.85f}});
  BarEstimate estimate;
  // All nine onsets fall in this stretch, so it has enough of them to collect candidates.
  estimate.Init(-0.5, 1.4);
  // The last note ends at 0.85, so moving the start behind it leaves candidates but nothing to
  // match them against.
  estimate.start = 0.9;  // nothing after it
  const auto [interval, length] = estimate.Run(4);
  EXPECT_GT(length, 0.0);
}

}  // namespace
