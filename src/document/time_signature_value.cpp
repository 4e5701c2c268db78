/*
 * Derives a signature's metre from small tables indexed by numerator, denominator or beats per
 * bar. The numerator alone decides the splits and beat counts; here the denominator matters only
 * to the support checks. Beat counts build on the beat split, and SplitAtLevel chains the splits
 * from the whole bar downwards.
 */
#include "document/time_signature_value.h"

#include <cmath>

namespace {

// Indexed by numerator - 2, for numerators 2 to 12.
constexpr int32_t kFirstNumerator = 2;
// The zeros stand at numerators 5, 7, 8, 10 and 11; the three numerator tables must stay aligned
// position by position.
constexpr int32_t kBarSplits[] = {2, 3, 2, 0, 2, 0, 0, 3, 0, 0, 2};
constexpr int32_t kBeatSplits[] = {2, 2, 2, 0, 3, 0, 0, 3, 0, 0, 3};
constexpr bool kNumeratorSupported[] = {true, true, true, false, true, false, false, true, false, false, true};

// Indexed by denominator - 2, for denominators 2 to 8.
constexpr int32_t kFirstDenominator = 2;
constexpr bool kDenominatorSupported[] = {true, false, true, false, false, false, true};

// Indexed by beats per bar - 2, for 2 to 4 beats.
constexpr int32_t kFewestBeats = 2;
constexpr int32_t kBeatGroups[] = {1, 1, 2};

constexpr int32_t kDefaultSplit = 2;  // deeper levels halve

template <typename T, int32_t N>
T TableEntry(const T (&table)[N], int32_t first, int32_t value)
{
  // Widened to 64 bits because subtracting from the lowest int32_t would overflow.
  const int64_t index = int64_t{value} - first;
  return index >= 0 && index < N ? table[index] : T{};
}

}  // namespace

int32_t TimeSignatureValue::HalfBarSplit() const { return numerator_ == 4 || numerator_ == 12 ? 2 : 0; }

int32_t TimeSignatureValue::BarSplit() const { return TableEntry(kBarSplits, kFirstNumerator, numerator_); }

int32_t TimeSignatureValue::BeatSplit() const { return TableEntry(kBeatSplits, kFirstNumerator, numerator_); }

int32_t TimeSignatureValue::SplitAtLevel(int32_t level) const
{
  // Numerator 12 gives 2, 2, 3 from level 0 on, and 6 gives 2, 3, 2. Numerator 5 gives 0 at levels
  // 0 and 1, so the result can be a zero divisor.
  const bool halves = HalfBarSplit() > 0;
  switch (level) {
    case 0:
      return halves ? HalfBarSplit() : BarSplit();
    case 1:
      return halves ? BarSplit() : BeatSplit();
    case 2:
      return halves ? BeatSplit() : kDefaultSplit;
    default:
      return kDefaultSplit;
  }
}

bool TimeSignatureValue::IsCompound() const { return BeatSplit() == 3; }

int32_t TimeSignatureValue::BeatsPerBar() const
{
  // Only 6, 9 and 12 are compound, so the division is exact: 2, 3 or 4 beats.
  return IsCompound() ? static_cast<int32_t>(std::trunc(numerator_ / 3.0)) : numerator_;
}

int32_t TimeSignatureValue::BeatGroupsPerBar() const { return TableEntry(kBeatGroups, kFewestBeats, BeatsPerBar()); }

bool TimeSignatureValue::IsNumeratorSupported() const
{
  return TableEntry(kNumeratorSupported, kFirstNumerator, numerator_);
}

bool TimeSignatureValue::IsDenominatorSupported() const
{
  return TableEntry(kDenominatorSupported, kFirstDenominator, denominator_);
}

bool TimeSignatureValue::IsSupported() const { return IsNumeratorSupported() && IsDenominatorSupported(); }
