#pragma once
// The tempo finder's search, one bar after another: a tempo window seeded
// from the metronome, and the bar tracker, which starts from the tempo or a
// bar of the grid and measures each next bar from the onsets of the three
// bars after its start. Only the bar grid changes (Start writes bar 0).
//
// Threads: single-threaded; the caller holds the DocumentLock for a whole search.

#include <cstdint>

#include "dormant/bar_measurer.h"
#include "dormant/tempo_finder_state.h"

namespace dormant {

struct TempoWindow {
  const TimeSignatureValue* timeSignature = nullptr;  // the state's
  int32_t tempo = 0;
  float beatPeriod = 0.0f;
  float barPeriod = 0.0f;

  // Seeds the window and the estimator from the metronome tempo.
  static void InitFromTempo(TempoWindow& window);
  // The bar from bar line barIndex: the measured match, or start .. target
  // when the match ends more than a bar period after the target.
  static void NextBar(BeatInterval& interval, const TempoWindow& window, uint32_t barIndex, BarMeasurer& measurer);
};

class BarTracker {
 public:
  explicit BarTracker(BarMeasurer& measurer);

  // Seeds from the tempo (at bar 0, or before any onset estimate) and
  // measures bar 0, leaving a grid of that one bar; else starts at the
  // grid's bar.
  void Start(uint32_t& bar, bool seedFromTempo);
  // Starts at the grid's bar with the estimator reset.
  void StartAtBar(uint32_t bar);
  // Measures the bar after the interval.
  void Continue(const BeatInterval& interval, uint32_t bar);
  // The length of the bar from start, measured over span; the current
  // length when nothing better is found.
  double Advance(double start, double span);

  uint32_t BarIndex() const { return barIndex_; }
  const BeatInterval& CurrentBar() const { return current_; }
  double BeatPeriod() const { return beatPeriod_; }
  double Tempo() const { return tempo_; }
  // The tempo a seeded search starts from (90 BPM unless set): its beat
  // and bar windows reach 30 BPM either side.
  void SetTempo(double tempo) { tempo_ = tempo; }

 private:
  void FromGrid(uint32_t bar, bool reset);
  void MeasureFrom(double start, double length);

  BarMeasurer& measurer_;
  uint32_t barIndex_ = 0;
  BeatInterval current_;
  double beatPeriod_ = 0.0;
  TimeSignatureValue timeSignature_;
  double tempo_ = 90.0;
};

}  // namespace dormant
