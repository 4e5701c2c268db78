#pragma once
// Work counts over every worker of the process, for the ripping benchmark:
// how often the partial estimator measured, and how often a seeding pass of
// the harmonic-set search stopped at its cap. A worker counts in its own
// thread and adds its counts here when it ends, so counting costs the
// analysis nothing.

#include <atomic>
#include <cstdint>

extern std::atomic<int64_t> EstimatorCallCount;
extern std::atomic<int64_t> SeedCapStopCount;

// Counts one estimator call of the calling thread.
void CountEstimatorCall();
// Adds the calling worker's counts to the totals (its estimator calls, and
// the seeding stops of its context) and starts its own count afresh.
void AddWorkerCounts(int64_t seedCapStops);
