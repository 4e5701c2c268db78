// The rules by which ranges and iterators follow inserted, removed and
// moved items.

#include <gtest/gtest.h>

#include <climits>

#include "scripting/script_indexed_range.h"
#include "scripting/script_iterator.h"

namespace {

// Stands for both ends of a range never set up and for an iterator that has returned nothing yet;
// insertions, removals and moves hand it back unchanged.
constexpr int32_t kNotSet = INT_MAX;

// Ends are inclusive. A negative n removes: k 1 with n -3 takes items 1 to 3 away, so 2-5 keeps
// two items, now at 1-2.
struct ShiftCase {
    const char* what;
    int32_t first, last;
    // A whole range also takes in items put at its start or right behind its end: inserting 2 at 5
    // turns 0-4 into 0-6, while the plain range 3-6 ignores an insertion at 7.
    bool whole;
    int32_t k, n;
    int32_t newFirst, newLast;
    // The expected return value. It is true even for a removal behind the range that leaves both
    // ends alone, and false for a range that was empty or not set up and for a negative position.
    bool iteratorsShift;
};

TEST(IndexRulesTest, RangesFollowInsertionsAndRemovals) {
    const ShiftCase cases[] = {
        {"bars 2-5 after removing 1-3", 2, 5, false, 1, -3, 1, 2, true},
        {"bars 2-5 after removing 3-9", 2, 5, false, 3, -7, 2, 2, true},
        {"bars 2-5 after removing 2-5", 2, 5, false, 2, -4, -1, -2, true},
        {"removal over the range's start", 3, 6, false, 2, -3, 2, 3, true},
        {"removal inside the range", 3, 6, false, 4, -1, 3, 5, true},
        {"removal before the range", 3, 6, false, 0, -2, 1, 4, true},
        {"removal after the range", 3, 6, false, 10, -2, 3, 6, true},
        {"insertion before the range", 3, 6, false, 0, 2, 5, 8, true},
        {"insertion inside the range", 3, 6, false, 4, 1, 3, 7, true},
        {"insertion after the range", 3, 6, false, 7, 1, 3, 6, true},
        {"whole range after inserting 2 at 5", 0, 4, true, 5, 2, 0, 6, true},
        {"whole range after inserting at its start", 0, 4, true, 0, 1, 0, 5, true},
        {"empty whole range after inserting 3 at 0", -1, -2, true, 0, 3, 0, 2, false},
        {"empty range after an insertion", -1, -2, false, 0, 3, -1, -2, false},
        {"empty range after a removal", -1, -2, true, 0, -3, -1, -2, false},
        {"a range not set up", kNotSet, kNotSet, false, 0, 3, kNotSet, kNotSet, false},
        {"a negative position", 3, 6, false, -1, 2, 3, 6, false},
    };
    for (const ShiftCase& test : cases) {
        IndexedSpan span{test.first, test.last, test.whole};
        EXPECT_EQ(ShiftIndexedRange(span, test.k, test.n), test.iteratorsShift) << test.what;
        EXPECT_EQ(span.first, test.newFirst) << test.what;
        EXPECT_EQ(span.last, test.newLast) << test.what;
    }
}

// The place `to` is where the block's first item stands after the move: with 0, 3, 2 the block 0-1
// lands on 3-4, so a whole range 0-1 becomes 0-4, its first held at 0.
struct MoveCase {
    const char* what;
    int32_t first, last;
    bool whole;
    int32_t from, to, count;
    int32_t newFirst, newLast;
    RangeMoveEffect effect;
};

// Inside means that the range lies within the block and travels with it. Outside covers the other
// real moves, even one that changes neither end; None is for a move that does nothing and for an
// empty range.
TEST(IndexRulesTest, RangesFollowBlockMoves) {
    using enum RangeMoveEffect;
    const MoveCase cases[] = {
        {"inside the block", 4, 5, false, 4, 1, 3, 1, 2, Inside},
        {"a whole range inside the block keeps its first", 0, 1, true, 0, 3, 2, 0, 4, Inside},
        {"block moved in front of the range's start", 2, 6, false, 4, 1, 2, 4, 6, Outside},
        {"block moved out past the range's end", 2, 6, false, 4, 8, 2, 2, 4, Outside},
        {"block moved into the range from behind", 0, 3, false, 5, 2, 2, 0, 5, Outside},
        {"block moved out past the range from its front", 5, 9, false, 2, 6, 2, 3, 9, Outside},
        // Between the block's old and new places: the range follows its items.
        {"between, block moved forward", 4, 5, false, 2, 6, 2, 2, 3, Outside},
        {"between, block moved back", 2, 3, false, 5, 1, 2, 4, 5, Outside},
        {"far from the block", 10, 12, false, 2, 5, 2, 10, 12, Outside},
        {"no move", 2, 3, false, 4, 4, 2, 2, 3, None},
        {"nothing moved", 2, 3, false, 1, 4, 0, 2, 3, None},
        {"negative place", 2, 3, false, -1, 4, 2, 2, 3, None},
        {"empty range", -1, -2, false, 0, 4, 2, -1, -2, None},
    };
    for (const MoveCase& test : cases) {
        IndexedSpan span{test.first, test.last, test.whole};
        EXPECT_EQ(MoveIndexedRange(span, test.from, test.to, test.count), test.effect) << test.what;
        EXPECT_EQ(span.first, test.newFirst) << test.what;
        EXPECT_EQ(span.last, test.newLast) << test.what;
    }
}

// The pair -1, -2 is the one accepted form of an empty range. Otherwise both ends must be set,
// first may not exceed last, and a whole range must begin at 0.
TEST(IndexRulesTest, ValidRanges) {
    EXPECT_TRUE(IsIndexedRangeValid(-1, -2, false));
    EXPECT_TRUE(IsIndexedRangeValid(-1, -2, true));
    EXPECT_TRUE(IsIndexedRangeValid(0, 0, false));
    EXPECT_TRUE(IsIndexedRangeValid(0, 3, true));
    EXPECT_FALSE(IsIndexedRangeValid(1, 3, true));
    EXPECT_FALSE(IsIndexedRangeValid(2, 1, false));
    EXPECT_FALSE(IsIndexedRangeValid(-1, 0, false));
    EXPECT_FALSE(IsIndexedRangeValid(kNotSet, 3, false));
    EXPECT_FALSE(IsIndexedRangeValid(0, kNotSet, false));
}

// A position names the item returned last, not the next one.
struct IteratorCase {
    const char* what;
    int32_t position;
    int32_t expected;
};

TEST(IndexRulesTest, IteratorsFollowInsertionsAndRemovals) {
    // An iterator whose item went steps back to k - 1, so that its next item is the one now at k:
    // 5 becomes 3. Behind the gap the position drops by m: 7 becomes 4.
    const IteratorCase removals[] = {
        // Items 4 to 6 removed (k 4, m 3).
        {"returned 5: the next is the one now at 4", 5, 3},
        {"returned the last removed", 6, 3},
        {"returned the one after them", 7, 4},
        {"returned the one before them", 3, 3},
        {"returned an earlier one", 2, 2},
        {"nothing returned yet", kNotSet, kNotSet},
        {"invalid", -5, -5},
    };
    for (const IteratorCase& test : removals) {
        EXPECT_EQ(IteratorPositionAfterShift(test.position, 4, -3), test.expected) << test.what;
    }
    // Stepping back from k 0 would give -1, which reads as an invalid iterator, so the position
    // returns to not set and the next item is the one now at 0.
    EXPECT_EQ(IteratorPositionAfterShift(0, 0, -2), kNotSet) << "the returned first item removed";
    EXPECT_EQ(IteratorPositionAfterShift(3, 2, 2), 5);
    EXPECT_EQ(IteratorPositionAfterShift(1, 2, 2), 1);
    EXPECT_EQ(IteratorPositionAfterShift(kNotSet, 0, 2), kNotSet) << "stays before its first item";

    // The flag is true for a removal and false for an insertion.
    EXPECT_EQ(IteratorPositionAfterShiftByOne(0, 0, true), kNotSet);
    EXPECT_EQ(IteratorPositionAfterShiftByOne(3, 2, true), 2);
    EXPECT_EQ(IteratorPositionAfterShiftByOne(3, 2, false), 4);
    EXPECT_EQ(IteratorPositionAfterShiftByOne(1, 2, true), 1);
    EXPECT_EQ(IteratorPositionAfterShiftByOne(kNotSet, 0, true), kNotSet);
    EXPECT_EQ(IteratorPositionAfterShiftByOne(kNotSet, 0, false), kNotSet);
}

TEST(IndexRulesTest, IteratorsFollowBlockMoves) {
    // The flag says that the range was inside the block, so the iterator travels along: 5 - 4 + 1
    // is 2.
    EXPECT_EQ(IteratorPositionAfterMove(5, 4, 1, 3, true), 2) << "inside the moved block";
    EXPECT_EQ(IteratorPositionAfterMove(kNotSet, 4, 1, 3, true), kNotSet);
    EXPECT_EQ(IteratorPositionAfterMove(kNotSet, 0, 5, 2, false), kNotSet);
    // Outside: an iterator that returned an item of the block goes on after
    // the block's old place.
    EXPECT_EQ(IteratorPositionAfterMove(4, 4, 1, 3, false), 6);
    // Items 4 to 6 left for 8, so the iterator steps back to 3 and goes on with the old item 7,
    // now at 4.
    EXPECT_EQ(IteratorPositionAfterMove(4, 4, 8, 3, false), 3);
    EXPECT_EQ(IteratorPositionAfterMove(0, 0, 5, 2, false), kNotSet);
    EXPECT_EQ(IteratorPositionAfterMove(2, 4, 1, 3, false), 5) << "between, block moved back";
    EXPECT_EQ(IteratorPositionAfterMove(7, 2, 6, 2, false), 5) << "between, block moved forward";
    EXPECT_EQ(IteratorPositionAfterMove(20, 2, 6, 2, false), 20);
}

}  // namespace
