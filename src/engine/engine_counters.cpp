/*
 * Estimator calls gather in a plain per-thread counter and reach the atomic totals only in
 * AddWorkerCounts, which then zeroes it.
 */
#include "engine/engine_counters.h"

std::atomic<int64_t> EstimatorCallCount{0};
std::atomic<int64_t> SeedCapStopCount{0};

namespace {

thread_local int64_t threadEstimatorCalls = 0;

}  // namespace

void CountEstimatorCall() { ++threadEstimatorCalls; }

void AddWorkerCounts(int64_t seedCapStops) {
  EstimatorCallCount += threadEstimatorCalls;
  SeedCapStopCount += seedCapStops;
  threadEstimatorCalls = 0;
}
