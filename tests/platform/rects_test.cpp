#include "platform/rects.h"

#include <gtest/gtest.h>

TEST(Rects, PointInRectCountsLeftAndTopEdgesOnly)
{
    LongRect rect;
    MakeRect(rect, 10, 20, 30, 40);  // left, top, right, bottom
    ASSERT_EQ(rect, (LongRect{20, 10, 40, 30}));

    struct Case {
        int32_t x, y;
        bool inside;
    };
    const Case cases[] = {
        {10, 20, true},   // top-left corner
        {29, 39, true},   // last pixel inside
        {30, 25, false},  // right edge
        {15, 40, false},  // bottom edge
        {9, 25, false},   // left of the left edge
        {15, 19, false},  // above the top edge
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PointInRect(rect, c.x, c.y), c.inside) << c.x << "," << c.y;
    }
}

TEST(Rects, EmptyRectHoldsNoPoint)
{
    const LongRect empty{5, 5, 5, 5};
    EXPECT_FALSE(PointInRect(empty, 5, 5));
}

TEST(Rects, FieldsPassThroughSixteenBits)
{
    LongRect rect;
    MakeRect(rect, -3, 0, 70000, 32767);
    EXPECT_EQ(rect, (LongRect{0, -3, 32767, 70000 - 65536}));

    ShortRect narrow;
    NarrowRect(narrow, LongRect{1, 2, 3, 4});
    EXPECT_EQ(narrow, (ShortRect{1, 2, 3, 4}));
}
