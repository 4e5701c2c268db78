#pragma once
// What the bar tracker asks of the onsets: a bar estimate over a span (is
// there enough to measure, the best bar length and beat period, a bar
// extrapolated from periods) and the match of a bar end near a target.
// The tracker is made with one; the onset matching implements it.
//
// Threads: single-threaded; the caller holds the DocumentLock for a whole search.

#include "dormant/tempo_finder_state.h"

namespace dormant {

class BarMeasurer {
 public:
  virtual ~BarMeasurer() = default;
  // Starts an estimate over start .. start + span.
  virtual void Init(double start, double span) = 0;
  // The estimate has too few onsets to measure a bar.
  virtual bool TooFew() const = 0;
  // The measured bar length for a bar of targetBeats beats.
  virtual double Run(int32_t targetBeats) = 0;
  // The beat period the last Run found best.
  virtual double BestPeriod() const = 0;
  // A bar length extrapolated from the mean periods.
  virtual double FindBarFromPeriod(double bar, double beat) = 0;
  // The bar from origin whose end matches the onsets near target.
  virtual BeatInterval MatchAt(double origin, double target, double beat) = 0;
};

}  // namespace dormant
