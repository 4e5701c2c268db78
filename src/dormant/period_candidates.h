#pragma once
// Period candidates of the tempo finder: the short onset-to-onset intervals
// of a stretch merged into candidates, ranked by how simply they relate to
// one another, filtered by the running estimate's windows and chosen.
//
// Threads: single-threaded; the caller holds the DocumentLock for a whole search.

#include <cstdint>
#include <vector>

#include "dormant/tempo_finder_state.h"

namespace dormant {

struct PeriodCandidate {
  double period = 0.0;
  int32_t count = 1;
  double score = 0.0;
  int32_t scoreTerms = 0;
  double rankWeight = 0.0;
  double finalScore = 0.0;
};
using PeriodCandidates = std::vector<PeriodCandidate>;

// {1, 1.5, 2, 4} (compound {1, 1.5, 2, 3}) and twice the last value.
const std::vector<double>& RatioMultiples(bool compound);
// The window multiples: 1, 0.5, 2 (compound 1).
const std::vector<double>& PeriodMultiples(bool compound);

// The ratio p / u taken to quarters (inverted below 1); 0 for u <= 0.
double QuantisedRatio(double period, double unit);
bool SimilarPeriods(const PeriodCandidate& a, const PeriodCandidate& b);
void MergePeriods(PeriodCandidate& a, const PeriodCandidate& b);
void AddPeriodCandidate(PeriodCandidates& list, const PeriodCandidate& candidate);
double NearestMultipleDistance(const std::vector<double>& ratios, double x);
void RankPeriodCandidates(PeriodCandidates& list, bool compound);
// The candidates in the estimator's windows at each multiple, scaled.
PeriodCandidates FilterByWindows(const PeriodCandidates& list, const PeriodEstimator& estimator, int32_t beatsPerBar,
                                 bool compound);
// Up to four chosen periods while seeded.
PeriodCandidates ChooseSeeded(const PeriodCandidates& ranked, const PeriodEstimator& estimator, int32_t beatsPerBar,
                              bool compound);
// The one period most consistent with the running estimate.
PeriodCandidates ChooseByEstimator(const PeriodCandidates& ranked, const PeriodEstimator& estimator,
                                   int32_t beatsPerBar, bool compound);
double ConsistencyWithEstimator(const PeriodCandidate& candidate, const PeriodEstimator& estimator,
                                int32_t beatsPerBar);

}  // namespace dormant
