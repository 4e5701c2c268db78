#include "theory/notation_span.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "notation_fixture.h"

namespace {

TEST(NotationSpanTest, ValueOperations)
{
  const NotationSpan a{2, 4};  // steps 2..6
  const NotationSpan b{8, 3};  // steps 8..11

  EXPECT_EQ(a.End(), 6u);
  EXPECT_EQ(a.JoinedWith(b), (NotationSpan{2, 9}));
  EXPECT_TRUE(a.EndsBefore(b));
  EXPECT_FALSE(b.EndsBefore(a));

  // The gap after another span, in both orders and for equal spans.
  EXPECT_EQ(b.GapAfter(a), (NotationSpan{6, 2}));
  EXPECT_EQ(a.GapAfter(b), (NotationSpan{}));
  EXPECT_EQ(a.GapAfter(a), (NotationSpan{}));
  EXPECT_EQ((NotationSpan{6, 1}).GapAfter(a), (NotationSpan{6, 0})) << "adjacent: an empty gap at the end";

  EXPECT_EQ(a.SplitAt(3), (std::pair<NotationSpan, NotationSpan>{{2, 1}, {3, 3}}));

  // Strict containment leaves both ends out.
  EXPECT_FALSE(a.StrictlyContains(2));
  EXPECT_TRUE(a.StrictlyContains(3));
  EXPECT_TRUE(a.StrictlyContains(5));
  EXPECT_FALSE(a.StrictlyContains(6));

  // Running past the end of a unit: begins inside (or at its start) and
  // ends after it.
  const NotationSpan unit{0, 4};
  EXPECT_TRUE(a.RunsPastEndOf(unit));
  EXPECT_TRUE((NotationSpan{0, 5}).RunsPastEndOf(unit));
  EXPECT_FALSE((NotationSpan{0, 4}).RunsPastEndOf(unit)) << "equal to the unit";
  EXPECT_FALSE((NotationSpan{4, 4}).RunsPastEndOf(unit)) << "begins at the unit's end";
  EXPECT_FALSE(unit.RunsPastEndOf(a)) << "begins before the other";

  NotationSpan cleared = a;
  EXPECT_FALSE(cleared.IsClear());
  cleared.Clear();
  EXPECT_TRUE(cleared.IsClear());
  EXPECT_EQ(a.Text(), "<2,4>");
}

TEST(NotationSpanTest, RoundToStepsStaysInRange)
{
  EXPECT_EQ(RoundToSteps(3.49), 3u);
  EXPECT_EQ(RoundToSteps(3.5), 4u);
  EXPECT_EQ(RoundToSteps(-7.0), 0u);
  EXPECT_EQ(RoundToSteps(std::nan("")), 0u);
  EXPECT_EQ(RoundToSteps(std::numeric_limits<double>::infinity()), std::numeric_limits<uint32_t>::max());
}

}  // namespace
