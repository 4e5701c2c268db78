#pragma once
// The bar grid and metre as the transcription and the tempo finder read a
// track: a time signature with the unset 0 read as 4, bar lengths that are
// always usable as divisors, and a bar cursor that walks forward without ever
// leaving the grid.
//
// Threads: none of its own; the caller holds the DocumentLock for a whole run.

#include <cstdint>

#include "document/time_signature_value.h"

struct TrackRecord;

namespace dormant {

// The length a bar counts with when the grid has none, or when a Rip file
// holds a bar of length 0 or less or not finite.
inline constexpr float kFallbackBarLength = 2.0f;

// The metre with a 0 (or negative) numerator or denominator read as 4.
TimeSignatureValue FourWhenUnset(const TimeSignatureValue& timeSignature);

// The track's time signature, a 0 numerator or denominator read as 4.
TimeSignatureValue TrackTimeSignature(const TrackRecord& track);

// Beats per bar of that signature, at least 1.
int32_t TrackBeatsPerBar(const TrackRecord& track);

// The number of bars of the track, 0..kMaxBars.
int32_t TrackBarCount(const TrackRecord& track);

// The length of bar `bar` (bar line bar to bar line bar + 1), the bar
// clamped into the grid; kFallbackBarLength when the grid has no bars or the
// bar's length is 0 or less or not finite.
float BarLengthAt(const TrackRecord& track, int32_t bar);

// The bar whose lines hold `time` (bar line k at or before it, bar line
// k + 1 after it), searched from `hint`; clamped into the grid (the first bar
// before the origin, the last after the last bar line); 0 without bars.
int32_t BarHoldingTime(const TrackRecord& track, float time, int32_t hint);

// The first bar whose time (end) is at or after `time`; the last bar when
// none is (0 without bars).
int32_t FirstBarEndingAtOrAfter(const TrackRecord& track, float time);

// A forward-only cursor over the bars of a track. It starts at a bar
// (clamped into the grid) and moves on while the caller's test of the
// current bar's end time holds, stopping at the last bar.
class BarCursor {
 public:
  explicit BarCursor(const TrackRecord& track, int32_t bar = 0);

  int32_t Bar() const { return bar_; }
  // The end time of the current bar (its bar time); the origin without bars.
  float BarEnd() const;
  bool AtLastBar() const { return bar_ >= lastBar_; }

  // Moves to the next bar while `passed(BarEnd())` holds and a next bar
  // exists; answers the bar it stops at.
  template <typename Passed>
  int32_t AdvanceWhile(Passed passed)
  {
    while (!AtLastBar() && passed(BarEnd())) ++bar_;
    return bar_;
  }

 private:
  const TrackRecord* track_;
  int32_t bar_ = 0;
  int32_t lastBar_ = 0;
};

}  // namespace dormant
