#pragma once
// The bar estimate of the tempo finder: the onset intervals of a stretch
// (normally three bars from the bar start) as period candidates, and for
// each chosen period the bar whose beats the onsets count out, the one whose
// beat grid fits best kept. OnsetBarMeasurer is the bar tracker's measurer
// over it.
//
// Threads: single-threaded; the caller holds the DocumentLock for a whole search.

#include <cstdint>
#include <utility>
#include <vector>

#include "dormant/bar_measurer.h"
#include "dormant/onset_cursor.h"
#include "dormant/period_candidates.h"

namespace dormant {

class BarEstimate;

// The onset times of one stretch.
class CTempoFinderDoc {
 public:
  virtual ~CTempoFinderDoc() = default;
  int32_t CollectOnsets(double start, double end);
  void AnalyseIntervals(BarEstimate& estimate);

  std::vector<double> onsetTimes;
  double referenceTime = 0.0;
};

class BarEstimate {
 public:
  struct Best {
    double period = 0.0;
    BeatInterval interval;
    int32_t unset = 1;
  };

  void Init(double start, double span);
  // The best bar and its length.
  std::pair<BeatInterval, double> Run(int32_t targetBeats);
  double FindBarFromPeriod(double bar, double beat);
  void MatchCandidate(int32_t targetBeats, BeatInterval& out);
  void KeepBest(const BeatInterval& interval, double period);
  double QuantisedGap(double gap) const;
  // The period being tried.
  double CurrentPeriod() const;

  PeriodCandidates candidates;
  PeriodCandidates chosen;
  size_t cursor = 0;
  int32_t maxChosen = 4;
  uint32_t beatsPerBar = 4;
  int32_t done = 0;
  double start = 0.0;
  Best best;
  int32_t tooFew = 0;
  int32_t minOnsets = 7;
};

class OnsetBarMeasurer : public BarMeasurer {
 public:
  void Init(double start, double span) override { estimate_.Init(start, span); }
  bool TooFew() const override { return estimate_.tooFew != 0; }
  double Run(int32_t targetBeats) override { return estimate_.Run(targetBeats).second; }
  double BestPeriod() const override { return estimate_.best.period; }
  double FindBarFromPeriod(double bar, double beat) override { return estimate_.FindBarFromPeriod(bar, beat); }
  BeatInterval MatchAt(double origin, double target, double beat) override;

 private:
  BarEstimate estimate_;
};

}  // namespace dormant
