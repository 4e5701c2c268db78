/*
 * Scores a proposed bar by matching onsets to its metrical positions, and ranks two scored bars.
 * BarFit::Init runs in a fixed order: Collect gathers the onsets, BuildGrids lays out fresh
 * windows, the grids match the same onset list in turn, and the onsets left at state 0 help decide
 * whether the fit is good. IsBetterThan then reads the filled counts and distance sums that Match
 * left in the grids.
 */
#include "dormant/bar_fit.h"

#include <algorithm>
#include <cmath>

#include "dormant/onset_list.h"
#include "platform/tolerant_float.h"

namespace dormant {

namespace {

constexpr double kSameTime = 0.0001;

// The grids' sums scaled to one window width.
std::pair<double, double> NormalisedSums(const BeatGrid& a, const BeatGrid& b)
{
  // A grid built without positions has width 0, which must not become a divisor.
  if (!(a.w > 0.0) || !(b.w > 0.0)) return {a.distanceSum, b.distanceSum};
  return {a.distanceSum * b.w / a.w, b.distanceSum * a.w / b.w};
}

}  // namespace

double BeatWindow::Offer(FitOnset& onset, std::vector<FitOnset>& onsets)
{
  double distance = std::fabs(onset.time - centre);
  // Within the tolerance the distance counts as 0. Since only a strictly smaller distance
  // displaces a holder, no later onset can then take the window.
  if (distance <= kSameTime) distance = 0.0;
  if (empty != 0) {
    empty = 0;
    bestTime = onset.time;
    bestDistance = distance;
    onset.state = 1;
    return 0.0;
  }
  if (!(distance < bestDistance)) return 0.0;
  const double replaced = bestTime;
  bestTime = onset.time;
  bestDistance = distance;
  onset.state = 2;
  // The loser goes back to state 0 so that Init counts it as unassigned; it is not offered to
  // another window.
  for (FitOnset& other : onsets) {
    if (&other != &onset && other.time == replaced) {
      other.state = 0;
      break;
    }
  }
  return replaced;
}

void BeatGrid::Match(std::vector<FitOnset>& onsets)
{
  for (FitOnset& onset : onsets) {
    for (BeatWindow& window : windows) {
      if (window.low <= onset.time && onset.time < window.high) {
        window.Offer(onset, onsets);
        break;
      }
    }
  }
  filled = 0;
  distanceSum = 0.0;
  for (const BeatWindow& window : windows) {
    if (window.empty != 0) continue;
    ++filled;
    distanceSum += window.bestDistance;
  }
}

bool BeatGrid::Equivalent(const BeatGrid& a, const BeatGrid& b)
{
  if (a.filled != b.filled) return false;
  const auto [first, second] = NormalisedSums(a, b);
  // The equality covers two sums of 0, which the strict 15 percent band would reject. With a first
  // sum of 1.0, 0.9 is equivalent and 0.8 is not.
  return first == second || (second > 0.85 * first && second < 1.15 * first);
}

bool BeatGrid::Better(const BeatGrid& a, const BeatGrid& b)
{
  if (a.filled != b.filled) return a.filled > b.filled;
  const auto [first, second] = NormalisedSums(a, b);
  return second > first;
}

bool BarFit::Init(const BeatInterval& proposal)
{
  TempoFinderState& state = TempoFinderState::Instance();
  timeSignature = state.timeSignature;
  bar = proposal;
  Collect();
  BuildGrids();
  for (BeatGrid& grid : grids) grid.Match(onsets);
  unassigned = static_cast<uint32_t>(std::count_if(onsets.begin(), onsets.end(), [](const FitOnset& o) {
    return o.state == 0;
  }));
  const size_t count = onsets.size();
  if (state.seeded != 0) {
    // Fewer than half the onsets may be free: 3 of 8 passes, 4 of 8 fails, and so does a bar
    // without onsets.
    good = 2 * static_cast<size_t>(unassigned) < count;
  } else {
    const size_t caught = grids[2].filled + 2 * static_cast<size_t>(grids[1].filled) + 2 * static_cast<size_t>(grids[0].filled);
    good = caught >= count && count >= 2 * static_cast<size_t>(unassigned);
  }
  return good;
}

void BarFit::Collect()
{
  onsets.clear();
  for (const uint32_t note : OnsetList()) {
    const double time = OnsetTime(note);
    // Stopping here relies on the list being in time order. An onset within tolerance of the bar's
    // end is left out.
    if (!TolerantFloat(static_cast<float>(time)).ClearlyLessValue(static_cast<float>(bar.end))) break;
    if (time >= bar.start) onsets.push_back({time, 0});
  }
}

void BarFit::BuildGrids()
{
  const int32_t half = timeSignature.HalfBarSplit();
  const int32_t barSplit = timeSignature.BarSplit();
  const int32_t positions = barSplit * timeSignature.BeatSplit() * (half > 0 ? half : 1);
  grids = {};
  // Numerators without bar or beat split have no positions: no windows.
  w = positions > 0 ? bar.length / positions / kQuarterDivisor : 0.0;
  if (positions <= 0) return;
  std::vector<bool> claimed(static_cast<size_t>(positions) + 1, false);
  const auto claim = [&](BeatGrid& grid, int32_t step) {
    if (step <= 0) return;
    for (int32_t p = 1; p <= positions; p += step) {
      if (claimed[static_cast<size_t>(p)]) continue;
      claimed[static_cast<size_t>(p)] = true;
      grid.positions.push_back(static_cast<uint32_t>(p));
    }
  };
  // Coarse levels claim first, so a finer grid gets only what is left. With half 2, bar split 2
  // and beat split 4 there are 16 positions: 1 and 9, then 5 and 13, then the other twelve.
  if (half > 0) claim(grids[0], positions / half);
  if (barSplit > 0) claim(grids[1], positions / ((half > 0 ? half : 1) * barSplit));
  claim(grids[2], 1);
  for (BeatGrid& grid : grids) {
    std::sort(grid.positions.begin(), grid.positions.end());
    grid.divisions = static_cast<uint32_t>(positions);
    grid.w = w;
    grid.bar = bar;
    for (const uint32_t p : grid.positions) {
      grid.windows.push_back(BeatWindow::Make(bar.start + bar.length / positions * (p - 1.0), w));
    }
  }
}

bool BarFit::IsBetterThan(const BarFit& a, const BarFit& b)
{
  // A fit that is not good never wins, and two such fits answer false both ways.
  if (!a.good || !b.good) return a.good;
  for (size_t level = 0; level < a.grids.size(); ++level) {
    const BeatGrid& first = a.grids[level];
    const BeatGrid& second = b.grids[level];
    if ((first.filled > 0 || second.filled > 0) && !BeatGrid::Equivalent(first, second)) {
      return BeatGrid::Better(first, second);
    }
  }
  return false;
}

}  // namespace dormant
