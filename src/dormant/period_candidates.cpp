/*
 * Turns raw period candidates into a short choice by measuring how close their ratios come to a
 * list of simple multiples. Candidates enter through AddPeriodCandidate, which folds near-equal
 * periods together. RankPeriodCandidates then orders the list and sets the rank weights that both
 * choosers read through SeededScore, so ranking has to come before choosing. Each chooser narrows
 * the ranked list with FilterByWindows and returns rescaled copies, leaving the ranked list as it
 * was. Lower scores are better throughout.
 */
#include "dormant/period_candidates.h"

#include <algorithm>
#include <cmath>

namespace dormant {

namespace {

constexpr double kSimilarRatio = 1.15;

// Folds a ratio onto 1 and above, so that 0.5 and 2 count as equally far from 1. A ratio of 0,
// used by the callers for a missing period, passes through unchanged.
double Inverted(double x) { return x > 0.0 && x < 1.0 ? 1.0 / x : x; }

// The sum over the ranked candidates of (rank weight + ratio distance) / 2.
double SeededScore(const PeriodCandidate& own, const PeriodCandidates& ranked, bool compound)
{
  // With own at 0.5 and ranked periods 0.5 (weight 0.5) and 1.0 (weight 1), both ratios hit a
  // multiple exactly and the score is 0.5 / 2 + 1 / 2 = 0.75.
  double score = 0.0;
  for (const PeriodCandidate& other : ranked) {
    const double ratio = own.period > 0.0 ? Inverted(other.period / own.period) : 0.0;
    score += (other.rankWeight + NearestMultipleDistance(RatioMultiples(compound), ratio)) / 2.0;
  }
  return score;
}

}  // namespace

// Both lists must stay ascending and non-empty: NearestMultipleDistance reads the front and stops
// at the first distance that does not shrink.
const std::vector<double>& RatioMultiples(bool compound)
{
  static const std::vector<double> simple{1.0, 1.5, 2.0, 4.0, 8.0};
  static const std::vector<double> compoundRatios{1.0, 1.5, 2.0, 3.0, 6.0};
  return compound ? compoundRatios : simple;
}

const std::vector<double>& PeriodMultiples(bool compound)
{
  static const std::vector<double> simple{1.0, 0.5, 2.0};
  static const std::vector<double> compoundMultiples{1.0};
  return compound ? compoundMultiples : simple;
}

double QuantisedRatio(double period, double unit)
{
  double r = unit > 0.0 ? period / unit : 0.0;
  if (!std::isfinite(r) || r <= 0.0) return 0.0;
  const bool inverted = r < 1.0;
  if (inverted) r = 1.0 / r;
  // Odd quarters are kept when they fit within 0.1, else the value moves on to the half or whole
  // beyond r: 1.30 gives 1.25, but 1.36 is 0.11 away from 1.25 and becomes 1.5.
  double q = std::floor(r * 4.0 + 0.5) / 4.0;
  const int64_t quarters = static_cast<int64_t>(std::llround(q * 4.0));
  if (quarters % 2 != 0 && std::fabs(q - r) > 0.1) q += r > q ? 0.25 : -0.25;
  return inverted && q > 0.0 ? 1.0 / q : q;
}

bool SimilarPeriods(const PeriodCandidate& a, const PeriodCandidate& b)
{
  // The test is symmetric thanks to the inversion: 0.50 and 0.56 give 1.12 and are similar, 0.50
  // and 0.60 give 1.2 and are not.
  const double ratio = b.period > 0.0 ? Inverted(a.period / b.period) : 0.0;
  return ratio < kSimilarRatio;
}

void MergePeriods(PeriodCandidate& a, const PeriodCandidate& b)
{
  const double total = static_cast<double>(a.count) + b.count;
  // The mean is weighted by count and needs the old a.count, so the count is raised afterwards:
  // 0.50 seen three times and 0.54 once give 0.51 with count 4.
  if (total > 0.0) a.period = (a.period * a.count + b.period * b.count) / total;
  a.count += b.count;
}

void AddPeriodCandidate(PeriodCandidates& list, const PeriodCandidate& candidate)
{
  // The first similar entry takes the candidate, so the result depends on the order of insertion.
  // Merging shifts that entry's mean, and the entries are not compared with one another again.
  for (PeriodCandidate& present : list) {
    if (SimilarPeriods(present, candidate)) {
      MergePeriods(present, candidate);
      return;
    }
  }
  list.push_back(candidate);
}

double NearestMultipleDistance(const std::vector<double>& ratios, double x)
{
  double best = std::fabs(ratios.front() - x);
  for (size_t i = 1; i < ratios.size(); ++i) {
    const double distance = std::fabs(ratios[i] - x);
    if (!(distance < best)) break;
    best = distance;
  }
  return best;
}

void RankPeriodCandidates(PeriodCandidates& list, bool compound)
{
  for (size_t i = 0; i < list.size(); ++i) {
    list[i].score = 0.0;
    list[i].scoreTerms = 0;
    for (size_t j = 0; j < list.size(); ++j) {
      // A candidate is not scored against itself; a list of one keeps score 0 and gets rank weight
      // 1.
      if (i == j) continue;
      const double ratio = list[i].period > 0.0 ? Inverted(list[j].period / list[i].period) : 0.0;
      list[i].score += NearestMultipleDistance(RatioMultiples(compound), ratio);
      ++list[i].scoreTerms;
    }
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const PeriodCandidate& a, const PeriodCandidate& b) { return a.score < b.score; });
  for (size_t k = 0; k < list.size(); ++k) {
    // Weights rise with rank from 1/n to 1: four candidates get 0.25, 0.5, 0.75 and 1.
    list[k].rankWeight = static_cast<double>(k + 1) / static_cast<double>(list.size());
  }
}

PeriodCandidates FilterByWindows(const PeriodCandidates& list, const PeriodEstimator& estimator, int32_t beatsPerBar,
                                 bool compound)
{
  PeriodCandidates accepted;
  for (const double m : PeriodMultiples(compound)) {
    for (const PeriodCandidate& candidate : list) {
      const double asBar = candidate.period * beatsPerBar / m;
      const bool inBeat = estimator.beatLow * m <= candidate.period && candidate.period <= estimator.beatHigh * m;
      const bool inBar = estimator.barLow <= asBar && asBar <= estimator.barHigh;
      // One candidate can pass at several multiples and then yields several entries. With a beat
      // window of 0.4 to 0.6, a period of 0.25 fails at 1 but passes at 0.5 (0.2 to 0.3) and is
      // stored as 0.25 / 0.5 = 0.5.
      if (inBeat || inBar) accepted.push_back({candidate.period / m, 1, 0.0, 0, 0.0, 0.0});
    }
  }
  return accepted;
}

PeriodCandidates ChooseSeeded(const PeriodCandidates& ranked, const PeriodEstimator& estimator, int32_t beatsPerBar,
                              bool compound)
{
  PeriodCandidates filtered = FilterByWindows(ranked, estimator, beatsPerBar, compound);
  if (filtered.size() <= 1) return filtered;
  for (PeriodCandidate& candidate : filtered) {
    candidate.score = SeededScore(candidate, ranked, compound);
    candidate.scoreTerms = static_cast<int32_t>(ranked.size());
  }
  std::stable_sort(filtered.begin(), filtered.end(),
                   [](const PeriodCandidate& a, const PeriodCandidate& b) { return a.score < b.score; });
  PeriodCandidates chosen;
  // Walking from the best score down, a candidate similar to one already chosen is dropped, so the
  // four places go to clearly different periods.
  for (const PeriodCandidate& candidate : filtered) {
    if (chosen.size() >= 4) break;
    const bool similar = std::any_of(chosen.begin(), chosen.end(),
                                     [&](const PeriodCandidate& c) { return SimilarPeriods(c, candidate); });
    if (!similar) chosen.push_back(candidate);
  }
  return chosen;
}

PeriodCandidates ChooseByEstimator(const PeriodCandidates& ranked, const PeriodEstimator& estimator,
                                   int32_t beatsPerBar, bool compound)
{
  PeriodCandidates filtered = FilterByWindows(ranked, estimator, beatsPerBar, compound);
  if (filtered.empty()) return {};
  // The score sums one term per ranked candidate: it is averaged over them
  // (the filtered copies carry no terms of their own).
  const double terms = static_cast<double>(std::max<size_t>(ranked.size(), 1));
  size_t best = 0;
  for (size_t i = 0; i < filtered.size(); ++i) {
    PeriodCandidate& candidate = filtered[i];
    candidate.score = SeededScore(candidate, ranked, compound);
    candidate.scoreTerms = static_cast<int32_t>(ranked.size());
    candidate.finalScore =
        (ConsistencyWithEstimator(candidate, estimator, beatsPerBar) + candidate.score / terms) / 2.0;
    // At i = 0 the entry is compared with itself and stays best; on ties the earlier one wins, and
    // multiple 1 comes first in the filtered list.
    if (candidate.finalScore < filtered[best].finalScore) best = i;
  }
  return {filtered[best]};
}

double ConsistencyWithEstimator(const PeriodCandidate& candidate, const PeriodEstimator& estimator,
                                int32_t beatsPerBar)
{
  const double beat = estimator.MeanBeatPeriod();
  const double bar = estimator.MeanBarPeriod();
  // A perfect match scores 1, not 0. With a mean beat of 0.5, a mean bar of 2 and four beats, a
  // period of 0.6 gives (1.2 + 1.2) / 2 = 1.2. A mean of 0 contributes 0.
  const double a = beat > 0.0 ? Inverted(candidate.period / beat) : 0.0;
  const double b = bar > 0.0 ? Inverted(beatsPerBar * candidate.period / bar) : 0.0;
  return (a + b) / 2.0;
}

}  // namespace dormant
