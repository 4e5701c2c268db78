/*
 * Builds lists of note values in a fixed array. Both value appends go through Append, which
 * refuses once the array is full, so neither writes past its end. Concatenate uses it too but
 * records the overflow as a cut, and Run hands that mark on together with the segments in use.
 */
#include "theory/segment_lists.h"

#include <bit>

#include "theory/notation_elements.h"

namespace {

constexpr uint8_t kWholeNoteValue = 7;
constexpr uint32_t kShortestDenominator = 128;

}  // namespace

template <size_t Capacity, uint32_t FreshCode>
NotationSegment* SegmentList<Capacity, FreshCode>::Append()
{
  if (count_ >= Capacity) return nullptr;
  return &segments_[count_++];
}

template <size_t Capacity, uint32_t FreshCode>
bool SegmentList<Capacity, FreshCode>::AppendPlain(uint32_t denominator)
{
  if (denominator == 0 || denominator > kShortestDenominator || !std::has_single_bit(denominator)) return false;
  NotationSegment* segment = Append();
  if (segment == nullptr) return false;
  // Each halving of the length lowers the value by one: denominator 1 gives 7, 8 gives 4 and 128
  // gives 0.
  segment->noteValue = static_cast<uint8_t>(kWholeNoteValue - std::countr_zero(denominator));
  return true;
}

template <size_t Capacity, uint32_t FreshCode>
bool SegmentList<Capacity, FreshCode>::AppendDotted(uint32_t a, uint32_t dots, uint32_t stepsPerWhole)
{
  if (dots < 1 || dots > 3) return false;
  const uint32_t divisor = (2u << dots) - 1;  // 3, 7, 15
  // One dot on 72 steps of 192: (72 + 24) / 2 = 48, and 192 / 48 appends a quarter.
  const uint32_t base = (a + a / divisor) / 2;
  if (base == 0 || !AppendPlain(stepsPerWhole / base)) return false;
  segments_[count_ - 1].dots = static_cast<uint8_t>(dots);
  return true;
}

template <size_t Capacity, uint32_t FreshCode>
void SegmentList<Capacity, FreshCode>::Concatenate(const SegmentList& other)
{
  for (size_t i = 0; i < other.count_; ++i) {
    NotationSegment* segment = Append();
    if (segment == nullptr) {
      cut_ = true;
      return;
    }
    *segment = other.segments_[i];
  }
  // A full copy of a cut list still lacks segments, so the mark carries over.
  cut_ = cut_ || other.cut_;
}

template <size_t Capacity, uint32_t FreshCode>
double SegmentList<Capacity, FreshCode>::Duration() const
{
  double sum = 0.0;
  for (size_t i = 0; i < count_; ++i) sum += SegmentWholeNotes(segments_[i]);
  return sum;
}

template <size_t Capacity, uint32_t FreshCode>
NotationSegmentRun SegmentList<Capacity, FreshCode>::Run() const
{
  NotationSegmentRun run(segments_.begin(), segments_.begin() + static_cast<std::ptrdiff_t>(count_));
  run.cut = cut_;
  return run;
}

// The member bodies are visible only here, so another capacity or fresh code needs its own
// instantiation to link.
template class SegmentList<kNotationSegmentCapacity, 2>;
template class SegmentList<kExtraNotationSegmentCapacity, 0>;
