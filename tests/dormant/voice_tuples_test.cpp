/*
 * Pins down the contents of the voice tuple tables, which list the ways to hand out voices to a
 * group of a given size. Row n serves groups of n and holds tuples of n voices. The checks go from
 * the number of tuples per row, through rules that each tuple must keep, to chosen tuples compared
 * value by value. Position in a row matters as much as content, because a tuple choice reports an
 * index.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "dormant/voice_tuples.h"

namespace {

using namespace dormant;

static_assert(TwoStaffFallbackTuples.Row(7).count == 40, "the tables are built at compile time");

// Rows store bare arrays, so the length n has to be supplied; it is the row number itself.
std::vector<int32_t> TupleAt(const VoiceTupleTable& table, int32_t n, int32_t index)
{
  const int32_t* tuple = table.Row(n).tuples[index];
  return {tuple, tuple + n};
}

TEST(VoiceTuplesTest, RowsHoldTheirTupleCounts)
{
  const struct {
    const VoiceTupleTable* table;
    std::vector<int32_t> counts;
  } cases[] = {{&OneStaffTuples, {2, 1, 1, 1}},
               {&OneStaffFallbackTuples, {0, 1, 4, 4}},
               {&TwoStaffTuples, {4, 6, 4, 5, 6, 3, 2, 1}},
               {&TwoStaffFallbackTuples, {0, 2, 10, 14, 29, 36, 40, 31}}};
  for (const auto& c : cases) {
    ASSERT_EQ(c.table->rowCount, static_cast<int32_t>(c.counts.size()));
    // Rows are numbered from 1, while the expected counts are indexed from 0. A count of 0 is
    // valid: the fallback tables have no tuple for a single chord set.
    for (int32_t n = 1; n <= c.table->rowCount; ++n) EXPECT_EQ(c.table->Row(n).count, c.counts[n - 1]) << n;
  }
  EXPECT_EQ(FallbackOf(&OneStaffTuples), &OneStaffFallbackTuples);
  EXPECT_EQ(FallbackOf(&TwoStaffTuples), &TwoStaffFallbackTuples);
  EXPECT_EQ(FallbackOf(&TwoStaffFallbackTuples), nullptr);
}

TEST(VoiceTuplesTest, EveryTupleGivesDistinctVoicesOfItsStaves)
{
  for (const VoiceTupleTable* table :
       {&OneStaffTuples, &OneStaffFallbackTuples, &TwoStaffTuples, &TwoStaffFallbackTuples}) {
    // Four rows mean one staff with voices 0 to 3; the eight-row tables cover two staves with
    // voices 0 to 7.
    const int32_t highest = table->rowCount == 4 ? 3 : 7;
    for (int32_t n = 1; n <= table->rowCount; ++n) {
      std::set<std::vector<int32_t>> seen;
      for (int32_t t = 0; t < table->Row(n).count; ++t) {
        const std::vector<int32_t> tuple = TupleAt(*table, n, t);
        EXPECT_EQ(std::set<int32_t>(tuple.begin(), tuple.end()).size(), static_cast<size_t>(n));
        EXPECT_TRUE(std::all_of(tuple.begin(), tuple.end(), [&](int32_t v) { return v >= 0 && v <= highest; }));
        EXPECT_TRUE(seen.insert(tuple).second) << "row " << n << " repeats a tuple";
      }
    }
  }
}

// Guards the order of the tuples, which counts and distinctness cannot see. Row 1 of the fallback
// tables is left out, since an empty row has neither a first nor a last tuple.
TEST(VoiceTuplesTest, FirstAndLastTupleOfEachRowAsWritten)
{
  const struct {
    const VoiceTupleTable* table;
    int32_t n;
    std::vector<int32_t> first, last;
  } cases[] = {
      {&OneStaffTuples, 1, {0}, {1}},
      {&OneStaffTuples, 2, {0, 1}, {0, 1}},
      {&OneStaffTuples, 3, {0, 2, 1}, {0, 2, 1}},
      {&OneStaffTuples, 4, {0, 2, 3, 1}, {0, 2, 3, 1}},
      {&OneStaffFallbackTuples, 2, {1, 0}, {1, 0}},
      {&OneStaffFallbackTuples, 3, {2, 0, 1}, {1, 0, 2}},
      {&OneStaffFallbackTuples, 4, {0, 2, 1, 3}, {0, 3, 2, 1}},
      {&TwoStaffTuples, 1, {0}, {5}},
      {&TwoStaffTuples, 2, {0, 1}, {4, 5}},
      {&TwoStaffTuples, 3, {0, 1, 4}, {1, 4, 5}},
      {&TwoStaffTuples, 4, {0, 1, 4, 5}, {1, 4, 6, 5}},
      {&TwoStaffTuples, 5, {0, 2, 1, 4, 5}, {1, 4, 6, 7, 5}},
      {&TwoStaffTuples, 6, {0, 2, 1, 4, 6, 5}, {0, 1, 4, 6, 7, 5}},
      {&TwoStaffTuples, 7, {0, 2, 3, 1, 4, 6, 5}, {0, 2, 1, 4, 6, 7, 5}},
      {&TwoStaffTuples, 8, {0, 2, 3, 1, 4, 6, 7, 5}, {0, 2, 3, 1, 4, 6, 7, 5}},
      {&TwoStaffFallbackTuples, 2, {1, 0}, {5, 4}},
      {&TwoStaffFallbackTuples, 3, {1, 0, 4}, {2, 3, 0}},
      {&TwoStaffFallbackTuples, 4, {1, 0, 4, 5}, {2, 3, 0, 1}},
      {&TwoStaffFallbackTuples, 5, {2, 0, 1, 4, 5}, {2, 3, 0, 1, 5}},
      {&TwoStaffFallbackTuples, 6, {2, 0, 1, 4, 6, 5}, {2, 0, 4, 1, 5, 6}},
      {&TwoStaffFallbackTuples, 7, {2, 0, 3, 1, 4, 6, 5}, {2, 0, 4, 1, 6, 5, 7}},
      {&TwoStaffFallbackTuples, 8, {2, 0, 3, 1, 4, 6, 7, 5}, {2, 0, 1, 3, 6, 4, 5, 7}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TupleAt(*c.table, c.n, 0), c.first) << "row " << c.n;
    EXPECT_EQ(TupleAt(*c.table, c.n, c.table->Row(c.n).count - 1), c.last) << "row " << c.n;
  }
  // Samples from inside the longer rows, where a shift that leaves both ends alone would otherwise
  // pass unnoticed.
  EXPECT_EQ(TupleAt(TwoStaffFallbackTuples, 5, 12), (std::vector<int32_t>{0, 6, 4, 7, 5}));
  EXPECT_EQ(TupleAt(TwoStaffFallbackTuples, 6, 20), (std::vector<int32_t>{0, 2, 4, 1, 5, 6}));
  EXPECT_EQ(TupleAt(TwoStaffFallbackTuples, 7, 33), (std::vector<int32_t>{2, 0, 1, 3, 4, 5, 6}));
  EXPECT_EQ(TupleAt(TwoStaffFallbackTuples, 8, 15), (std::vector<int32_t>{0, 3, 2, 1, 4, 7, 6, 5}));
}

}  // namespace
