/*
 * Answers bar and metre questions about a track, with a fallback for gaps in its data: unset metre
 * values become 4, bar indices are clamped, and a track without bars is treated as standing at bar
 * 0.
 */
#include "dormant/grid_lookups.h"

#include <algorithm>
#include <cmath>

#include "document/bar_grid.h"
#include "document/track_store.h"

namespace dormant {

namespace {

int32_t FourWhenUnset(int32_t value) { return value <= 0 ? 4 : value; }

int32_t ClampBar(const TrackRecord& track, int32_t bar)
{
  // The inner max keeps the upper bound from falling to -1, below the lower one, when there are no
  // bars.
  return std::clamp(bar, 0, std::max(TrackBarCount(track) - 1, 0));
}

}  // namespace

TimeSignatureValue FourWhenUnset(const TimeSignatureValue& timeSignature)
{
  return TimeSignatureValue::Create(FourWhenUnset(timeSignature.Numerator()),
                                    FourWhenUnset(timeSignature.Denominator()));
}

TimeSignatureValue TrackTimeSignature(const TrackRecord& track)
{
  return FourWhenUnset(TimeSignatureValue::Create(track.timeSignatureNumerator, track.timeSignatureDenominator));
}

int32_t TrackBeatsPerBar(const TrackRecord& track) { return std::max(TrackTimeSignature(track).BeatsPerBar(), 1); }

int32_t TrackBarCount(const TrackRecord& track)
{
  return track.barEnds ? std::clamp(track.barCount, 0, kMaxBars) : 0;
}

float BarLengthAt(const TrackRecord& track, int32_t bar)
{
  if (TrackBarCount(track) == 0) return kFallbackBarLength;
  const float length = BarLengthOf(track, ClampBar(track, bar));
  return std::isfinite(length) && length > 0.0f ? length : kFallbackBarLength;
}

int32_t BarHoldingTime(const TrackRecord& track, float time, int32_t hint)
{
  const int32_t count = TrackBarCount(track);
  if (count == 0) return 0;
  // Walking from the hint is short when it lies near the time. A time on a bar line belongs to the
  // bar it opens; times outside the grid give the first or last bar.
  int32_t bar = ClampBar(track, hint);
  while (bar > 0 && !(BarLineOf(track, bar) <= time)) --bar;
  while (bar < count - 1 && BarLineOf(track, bar + 1) <= time) ++bar;
  return bar;
}

int32_t FirstBarEndingAtOrAfter(const TrackRecord& track, float time)
{
  // Halving needs bar ends in ascending order. With ends 2, 4 and 6, time 4 gives bar 1 and time 9
  // the last bar, 2.
  int32_t low = 0;
  int32_t high = std::max(TrackBarCount(track) - 1, 0);
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    if (BarEndOf(track, middle) >= time) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return low;
}

// The last bar is fixed here, and the track must outlive the cursor.
BarCursor::BarCursor(const TrackRecord& track, int32_t bar)
    : track_(&track), bar_(ClampBar(track, bar)), lastBar_(std::max(TrackBarCount(track) - 1, 0))
{
}

float BarCursor::BarEnd() const
{
  return TrackBarCount(*track_) == 0 ? track_->gridOrigin : BarEndOf(*track_, bar_);
}

}  // namespace dormant
