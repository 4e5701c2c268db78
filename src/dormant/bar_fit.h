#pragma once
// How well a proposed bar fits the onsets inside it: the bar is divided into
// the metrical positions of its time signature in three levels (half bars,
// beats, subdivisions), each position gets a window a quarter of a
// subdivision wide on either side, and each window takes its nearest onset.
// Two proposals are compared level by level.
//
// Threads: single-threaded; the caller holds the DocumentLock for a whole search.

#include <array>
#include <cstdint>
#include <vector>

#include "dormant/tempo_finder_state.h"

namespace dormant {

struct FitOnset {
  double time = 0.0;
  int32_t state = 0;  // 0 free, 1 taken by a window, 2 taken from another onset
};

struct BeatWindow {
  double centre = 0.0;
  double low = 0.0;
  double high = 0.0;
  double bestTime = 0.0;
  double bestDistance = 0.0;
  int32_t empty = 1;

  static BeatWindow Make(double centre, double w) { return {centre, centre - w, centre + w, 0.0, 0.0, 1}; }
  // Offers the onset; answers the time of the onset it replaced (now free
  // again) or 0.
  double Offer(FitOnset& onset, std::vector<FitOnset>& onsets);
};

struct BeatGrid {
  std::vector<uint32_t> positions;  // 1 = the downbeat
  uint32_t divisions = 0;
  double w = 0.0;
  BeatInterval bar;
  std::vector<BeatWindow> windows;
  uint32_t filled = 0;
  double distanceSum = 0.0;

  void Match(std::vector<FitOnset>& onsets);
  static bool Equivalent(const BeatGrid& a, const BeatGrid& b);
  static bool Better(const BeatGrid& a, const BeatGrid& b);
};

class BarFit {
 public:
  static constexpr double kQuarterDivisor = 4.0;

  // Collects the onsets of the bar, builds the grids and evaluates; answers
  // whether the fit is good.
  bool Init(const BeatInterval& bar);
  static bool IsBetterThan(const BarFit& a, const BarFit& b);

  TimeSignatureValue timeSignature;
  BeatInterval bar;
  double w = 0.0;
  std::vector<FitOnset> onsets;
  std::array<BeatGrid, 3> grids;
  uint32_t unassigned = 0;
  bool good = false;

 private:
  void Collect();
  void BuildGrids();
};

}  // namespace dormant
