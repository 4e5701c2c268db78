#pragma once
// Where something lies inside a bar of the score: a start and a length in
// grid steps of the bar. Every operation is plain unsigned 32-bit
// arithmetic, so a span whose end lies before its start wraps as unsigned
// values do; the score code only ever makes spans that end inside the bar.

#include <cstdint>
#include <string>
#include <utility>

struct NotationSpan {
  uint32_t start = 0;
  uint32_t length = 0;

  void Set(uint32_t newStart, uint32_t newLength)
  {
    start = newStart;
    length = newLength;
  }
  void Clear() { Set(0, 0); }
  bool IsClear() const { return start == 0 && length == 0; }
  uint32_t Start() const { return start; }
  uint32_t Length() const { return length; }
  uint32_t End() const { return start + length; }

  // From the start of this span to the end of later.
  NotationSpan JoinedWith(const NotationSpan& later) const { return {start, later.End() - start}; }
  bool EndsBefore(const NotationSpan& other) const { return End() < other.End(); }
  // start < step < end.
  bool StrictlyContains(uint32_t step) const { return start < step && step < End(); }
  // This span begins inside other (or at its start) and runs past its end:
  // it crosses other's end boundary.
  bool RunsPastEndOf(const NotationSpan& other) const
  {
    return start >= other.start && start < other.End() && other.End() < End();
  }
  // The two pieces on either side of a step strictly inside the span.
  std::pair<NotationSpan, NotationSpan> SplitAt(uint32_t step) const
  {
    return {{start, step - start}, {step, End() - step}};
  }
  // The gap from the end of earlier to the start of this span; {0, 0} when
  // this span begins before earlier ends (equal spans included).
  NotationSpan GapAfter(const NotationSpan& earlier) const
  {
    if (start < earlier.End()) return {};
    return {earlier.End(), start - earlier.End()};
  }

  // "<start,length>", the text form of the span lists.
  std::string Text() const;

  friend bool operator==(const NotationSpan&, const NotationSpan&) = default;
};

// floor(value + 0.5) as a step count: 0 for a value below 0 or NaN, the
// largest count for values beyond it. Times read from a Rip file may be
// anything, and a converted out-of-range float is undefined.
uint32_t RoundToSteps(double value);
