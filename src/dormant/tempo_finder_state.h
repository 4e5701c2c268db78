#pragma once
// The tempo finder's shared state: the value type of a measured interval,
// the running estimate of the beat and bar periods that keeps proposals
// within a tempo range, and the one state of a program run (metre, estimator,
// seeding, the target bar length of the search). Times are seconds, tempos
// beats per minute.
//
// Threads: single-threaded, no locks of its own; the caller holds the
// DocumentLock for a whole search (it reads the current track's notes).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "document/time_signature_value.h"

namespace dormant {

struct BeatInterval {
  double start = 0.0;
  double end = 0.0;
  double length = 0.0;
  double deviation = 0.0;

  static BeatInterval Make(double start, double end) { return {start, end, end - start, 0.0}; }
};

class PeriodEstimator {
 public:
  static constexpr double kBeatTolerance = 0.1;
  static constexpr double kBarTolerance = 0.15;

  // While seeded the windows come from the beat alone (the bar window is
  // beats per bar times the beat); otherwise the periods join the histories
  // and the windows come from their means.
  void AddEstimate(double beat, double bar, double beatsPerBar, bool seeded);
  void Reset();
  void SetLimits(double beatLow, double beatHigh, double barLow, double barHigh, double beatsPerBar);
  double MeanBeatPeriod() const;  // the seed while the history is empty
  double MeanBarPeriod() const;
  // The mean of at most the first n values, and how many were used.
  static std::pair<double, size_t> MeanOfFirst(const std::vector<double>& history, size_t n);
  bool InBeatWindow(double period) const;
  bool InBarWindow(double length, bool seeded) const;  // always true while seeded
  bool NearBarCentre(double length) const;

  double beatSeed = 0.0;
  double barSeed = 0.0;
  double beatsPerBar = 0.0;
  double beatLow = 0.0;
  double beatHigh = 0.0;
  double barLow = 0.0;
  double barHigh = 0.0;
  std::vector<double> beatHistory;
  std::vector<double> barHistory;
};

class TempoFinderState {
 public:
  // Made on first use from the current track's metre (track 0 without a
  // current track, 4/4 without any track; 0 read as 4).
  static TempoFinderState& Instance();
  static void Release();

  int32_t BeatsPerBar() const;

  TimeSignatureValue timeSignature;
  PeriodEstimator estimator;
  int32_t seeded = 1;
  int32_t hasOnsetEstimate = 0;
  double blendedBarLength = 0.0;
  double gapDivisor = 5.0;
  int32_t refineEnabled = 1;
};

// The metronome tempo of the document, a tempo of 0 or less read as 120.
int32_t MetronomeTempoValue();

// The beat period at a tempo (4 / denominator x 60 / tempo, three times that
// in compound metres) and the factor 4 / denominator. A tempo of 0 or less
// counts as 120; 0 in the metre as 4.
std::pair<double, double> BeatPeriodForTempo(const TimeSignatureValue& timeSignature, double tempo);
// The bar period of a beat period: x numerator, or x numerator / 3 rounded
// (halves up) in compound metres.
double BarPeriodForBeat(const TimeSignatureValue& timeSignature, double beat);
// The beat window's edges at a tempo: 60 / (tempo + 30) and 60 / (tempo -
// 30), the slow edge unbounded at or below 30 BPM.
std::pair<double, double> TempoBeatLimits(double tempo);

// Sets and answers the state's target bar length of a search.
double BlendBarLength(double bar, double beat);
// The interval's deviation from that target.
void SetDeviation(BeatInterval& interval);

}  // namespace dormant
