/*
 * Checks how a track's metre and bar grid are read when they are unset, broken or overrun, and how
 * a time or a cursor finds its bar. Each test writes the metre or the bar end times of track 0
 * through the fixture and then asks the lookups about that same track. The answers must stay
 * usable for any caller that divides by a bar length or indexes with a bar number.
 */
#include <cmath>
#include <limits>

#include "dormant/grid_lookups.h"
#include "dormant_fixture.h"

namespace {

using dormant::BarCursor;
using dormant::BarHoldingTime;
using dormant::BarLengthAt;

using GridLookupsTest = DormantTest;

TEST_F(GridLookupsTest, UnsetMetreReadsAsFourFour)
{
  const struct {
    // Each half is defaulted to 4 on its own, so 3/0 reads as 3/4 and 0/8 as 4/8. The beat count
    // is not simply the numerator: 6/8 counts two beats, 5/4 five.
    uint16_t numerator, denominator;
    int32_t wantNumerator, wantDenominator, beats;
  } cases[] = {{0, 0, 4, 4, 4}, {3, 0, 3, 4, 3}, {0, 8, 4, 8, 4}, {6, 8, 6, 8, 2}, {5, 4, 5, 4, 5}};
  for (const auto& c : cases) {
    SetTimeSignature(c.numerator, c.denominator);
    const TimeSignatureValue value = dormant::TrackTimeSignature(*TrackAt(0));
    EXPECT_EQ(value.Numerator(), c.wantNumerator);
    EXPECT_EQ(value.Denominator(), c.wantDenominator);
    EXPECT_EQ(dormant::TrackBeatsPerBar(*TrackAt(0)), c.beats) << c.numerator << "/" << c.denominator;
  }
}

TEST_F(GridLookupsTest, BarLengthsStayUsableAsDivisors)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The list holds bar ends after an origin of 0.5, so bar 0 lasts 3.0 - 0.5 = 2.5 and bar 1 lasts
  // 1.5. The NaN spoils two bars, the one ending on it and the one starting from it. Index -3 is
  // clamped to bar 0 and 99 to the last bar, whose own length is unusable here.
  SetBars(0, 0.5f, {3.0f, 4.5f, 4.5f, nan, 9.0f});
  const struct {
    int32_t bar;
    float length;
  } cases[] = {{0, 2.5f}, {1, 1.5f}, {-3, 2.5f}, {2, 2.0f} /* zero length */, {3, 2.0f} /* NaN */,
               {4, 2.0f} /* after NaN */, {99, 2.0f}};
  for (const auto& c : cases) EXPECT_EQ(BarLengthAt(*TrackAt(0), c.bar), c.length) << "bar " << c.bar;

  SetBars(0, 0.0f, {1.0f, 2.5f});
  EXPECT_EQ(BarLengthAt(*TrackAt(0), 7), 1.5f);  // past the grid: the last bar
  SetBars(0, 0.0f, {});
  EXPECT_EQ(BarLengthAt(*TrackAt(0), 0), dormant::kFallbackBarLength);
}

TEST_F(GridLookupsTest, BarHoldingTimeClampsIntoTheGrid)
{
  SetBars(0, 1.0f, {3.0f, 5.0f, 7.0f});
  const struct {
    float time;
    int32_t hint, bar;
  } cases[] = {{0.0f, 0, 0}, {1.0f, 2, 0}, {3.0f, 0, 1}, {4.9f, 2, 1}, {6.0f, -5, 2}, {50.0f, 0, 2},
               {std::nanf(""), 1, 0}};
  // The hint may lie on either side of the answer or outside the grid without changing it: 4.9
  // with hint 2 still gives bar 1. A time on a bar line belongs to the bar it opens, so 3.0 gives
  // 1.
  for (const auto& c : cases) EXPECT_EQ(BarHoldingTime(*TrackAt(0), c.time, c.hint), c.bar) << c.time;
  SetBars(0, 0.0f, {});
  EXPECT_EQ(BarHoldingTime(*TrackAt(0), 3.0f, 4), 0);
}

TEST_F(GridLookupsTest, CursorStopsAtTheLastBar)
{
  SetRegularBars(0, 3, 2.0f);
  BarCursor cursor(*TrackAt(0));
  // The bars end at 2, 4 and 6. The end at 2 passes the test and the one at 4 does not, so the
  // cursor stops on bar 1.
  EXPECT_EQ(cursor.AdvanceWhile([](float end) { return end <= 3.0f; }), 1);
  EXPECT_EQ(cursor.AdvanceWhile([](float) { return true; }), 2);
  EXPECT_TRUE(cursor.AtLastBar());
  EXPECT_EQ(cursor.BarEnd(), 6.0f);

  SetBars(0, 0.5f, {});
  // Without bars the start index 5 is not kept: the cursor stays at 0 and its bar end is the
  // origin.
  BarCursor empty(*TrackAt(0), 5);
  EXPECT_EQ(empty.AdvanceWhile([](float) { return true; }), 0);
  EXPECT_EQ(empty.BarEnd(), 0.5f);
}

}  // namespace
