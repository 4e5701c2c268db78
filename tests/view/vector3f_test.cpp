/*
 * Checks in-place addition and subtraction and scaling by a float on each component, with operands
 * whose results are exact in binary, so EXPECT_EQ can compare them without a tolerance.
 */
#include "view/vector3f.h"

#include <gtest/gtest.h>

#include <type_traits>

TEST(Vector3f, AddsSubtractsAndScalesComponentwise)
{
    static_assert(std::is_trivially_default_constructible_v<Vector3f>);
    Vector3f v(1.0f, 2.0f, 3.0f);
    v += Vector3f(0.5f, -4.0f, 10.0f);
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.y, -2.0f);
    EXPECT_EQ(v.z, 13.0f);
    v -= Vector3f(1.5f, 1.0f, 3.0f);
    const Vector3f scaled = v * 2.0f;
    EXPECT_EQ(scaled.x, 0.0f);
    EXPECT_EQ(scaled.y, -6.0f);
    EXPECT_EQ(scaled.z, 20.0f);
    EXPECT_EQ(v.z, 10.0f) << "scaling returns a new vector";
}
