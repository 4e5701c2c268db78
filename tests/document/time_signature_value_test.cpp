// What a time signature means metrically, as one table over numerators and
// one over denominators.
#include <gtest/gtest.h>

#include <vector>

#include "document/time_signature_value.h"

namespace {

// Checks how TimeSignatureValue derives beats, groups and splits from the numerator, and which
// numerators and denominators it supports. Each NumeratorCase row lists the expected answers for
// one numerator over 4, and a second test varies the denominator. The splits multiply up to the
// beats: 12 divides by 2, 2 and 3, giving 4 beats of three units.
struct NumeratorCase {
  int32_t numerator;
  // 0 means that the bar has no split into halves.
  int32_t halfBarSplit;
  std::vector<int32_t> splitsByLevel;  // levels 0, 1, 2, 3
  bool compound;
  int32_t beatsPerBar;
  int32_t beatGroups;
  bool supported;
};

TEST(TimeSignatureValueTest, NumeratorsDivideTheBarAsTheMetreSays)
{
  const NumeratorCase cases[] = {
      // The supported metres.
      {2, 0, {2, 2, 2, 2}, false, 2, 1, true},
      {3, 0, {3, 2, 2, 2}, false, 3, 1, true},
      {4, 2, {2, 2, 2, 2}, false, 4, 2, true},
      {6, 0, {2, 3, 2, 2}, true, 2, 1, true},
      {9, 0, {3, 3, 2, 2}, true, 3, 1, true},
      {12, 2, {2, 2, 3, 2}, true, 4, 2, true},
      // Numerators without a split: the beats are the numerator.
      {5, 0, {0, 0, 2, 2}, false, 5, 0, false},
      {7, 0, {0, 0, 2, 2}, false, 7, 0, false},
      {8, 0, {0, 0, 2, 2}, false, 8, 0, false},
      {10, 0, {0, 0, 2, 2}, false, 10, 0, false},
      {11, 0, {0, 0, 2, 2}, false, 11, 0, false},
      // Outside the tables.
      {1, 0, {0, 0, 2, 2}, false, 1, 0, false},
      {0, 0, {0, 0, 2, 2}, false, 0, 0, false},
      {-4, 0, {0, 0, 2, 2}, false, -4, 0, false},
      {13, 0, {0, 0, 2, 2}, false, 13, 0, false},
      {16, 0, {0, 0, 2, 2}, false, 16, 0, false},
  };
  for (const NumeratorCase& c : cases) {
    // The denominator stays at 4, a supported one, so IsSupported below depends on the numerator
    // alone.
    const TimeSignatureValue value = TimeSignatureValue::Create(c.numerator, 4);
    SCOPED_TRACE(testing::Message() << c.numerator << "/4");
    EXPECT_EQ(value.HalfBarSplit(), c.halfBarSplit);
    for (int32_t level = 0; level < 4; ++level) EXPECT_EQ(value.SplitAtLevel(level), c.splitsByLevel[level]) << level;
    // Levels outside the table, negative ones included, split in two.
    EXPECT_EQ(value.SplitAtLevel(-1), 2);
    EXPECT_EQ(value.SplitAtLevel(40), 2);
    EXPECT_EQ(value.IsCompound(), c.compound);
    EXPECT_EQ(value.BeatsPerBar(), c.beatsPerBar);
    EXPECT_EQ(value.BeatGroupsPerBar(), c.beatGroups);
    EXPECT_EQ(value.IsNumeratorSupported(), c.supported);
    EXPECT_EQ(value.IsSupported(), c.supported);
  }
}

TEST(TimeSignatureValueTest, OnlyHalvesQuartersAndEighthsAreSupportedDenominators)
{
  // The range takes in negatives, zero and near misses such as 3, 6, 16 and 32.
  for (int32_t denominator = -2; denominator <= 33; ++denominator) {
    const bool supported = denominator == 2 || denominator == 4 || denominator == 8;
    TimeSignatureValue value(3, 4);
    value.SetDenominator(denominator);
    EXPECT_EQ(value.IsDenominatorSupported(), supported) << denominator;
    EXPECT_EQ(value.IsSupported(), supported) << "3/" << denominator;
    // 5 is not a supported numerator, so the signature is refused even over 2, 4 or 8.
    value.SetNumerator(5);
    EXPECT_FALSE(value.IsSupported()) << "5/" << denominator;
  }
  TimeSignatureValue value;
  value.Set(6, 4);  // compound whatever the unit: two beats, one group
  EXPECT_EQ(value.BeatsPerBar(), 2);
  EXPECT_EQ(value.BeatGroupsPerBar(), 1);
  EXPECT_EQ(value.Numerator(), 6);
  EXPECT_EQ(value.Denominator(), 4);
}

}  // namespace
