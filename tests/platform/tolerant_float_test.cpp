/*
 * Checks that float comparisons treat close values as equal. Around 1.0 a difference of 0.00009 is
 * within the tolerance and 0.0002 is not; the "Clearly" forms hold only beyond it.
 */
#include "platform/tolerant_float.h"

#include <gtest/gtest.h>

TEST(TolerantFloat, ComparesWithinTheTolerance)
{
    const TolerantFloat one(1.0f);
    EXPECT_TRUE(one.NearlyEqualValue(1.00009f));
    EXPECT_FALSE(one.NearlyEqualValue(1.0002f));
    EXPECT_TRUE(one.NotNearlyEqual(1.0002f));
    EXPECT_FALSE(one.ClearlyGreaterValue(0.99995f));
    EXPECT_TRUE(one.GreaterOrNearlyEqual(0.99995f));
    EXPECT_TRUE(one.ClearlyGreaterValue(0.9998f));
    EXPECT_TRUE(one.ClearlyLessValue(1.0002f));
    EXPECT_FALSE(one.ClearlyLess(TolerantFloat(1.00005f)));
    EXPECT_TRUE(one.LessOrNearlyEqual(1.00005f));
    EXPECT_FALSE(one.LessOrNearlyEqual(0.9998f));
}

TEST(TolerantFloat, ArithmeticKeepsTheValue)
{
    TolerantFloat t(3.0f);
    // Subtract changes t itself, so Difference below starts from 2.5 and gives 0.5.
    t.Subtract(TolerantFloat(0.5f));
    EXPECT_FLOAT_EQ(t.Value(), 2.5f);
    EXPECT_FLOAT_EQ(t.Difference(TolerantFloat(2.0f)).Value(), 0.5f);
    t.Assign(7.0f);
    EXPECT_TRUE(t.NearlyEqual(TolerantFloat(7.00005f)));
}
