/*
 * Fits a line in closed form from five running sums, and tests phase continuity by advancing both
 * phases linearly over the span; neither function calls the other.
 */
#include "engine/line_fit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "document/track_store.h"

bool WeightedLinearFit(const float* x, const float* y, const float* weights, uint32_t n, float& slope,
                       float& intercept)
{
  float w = 0.0f;
  float sx = 0.0f;
  float sy = 0.0f;
  float sxx = 0.0f;
  float sxy = 0.0f;
  for (uint32_t i = 0; i < n; ++i) {
    w += weights[i];
    sx += weights[i] * x[i];
    sy += weights[i] * y[i];
    sxx += weights[i] * x[i] * x[i];
    sxy += weights[i] * x[i] * y[i];
  }
  // Determinant of the normal equations. Points (0, 1) and (1, 3) of weight 1 give d = 1, slope 2
  // and intercept 1.
  const float d = sxx * w - sx * sx;
  // Weights that are all 0 end here too, before the divisions by d.
  if (d == 0.0f) {
    slope = 0.0f;
    intercept = 0.0f;
    return false;
  }
  slope = (w * sxy - sx * sy) / d;
  intercept = (sxx * sy - sxy * sx) / d;
  return true;
}

bool WVPhaseContinues(float frequency1, float frequency2, float phase1, float phase2, double a, double b,
                      float span)
{
  if (frequency1 == 0.0f || frequency2 == 0.0f) return false;
  double seconds = span;
  if (span == 0.0f) {
    const TrackRecord* track = TrackAt(-1);
    seconds = track != nullptr ? track->secondsPerFrame : 0.0;
  }
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  // The two phases carried across the span; not wrapped, so a whole-turn
  // difference counts as a break.
  const double d = (kTwoPi * frequency2 * seconds + phase2) - (kTwoPi * frequency1 * seconds + phase1);
  // A span of 0 seconds makes e 0, so any finite phases then pass.
  const double e = frequency1 * (std::abs(d) + std::abs(double{phase2} - phase1)) * seconds;
  // The limit stays at pi / 4 until a + b exceeds 128; at 256 it is pi / 8.
  return std::numbers::pi / std::max(4.0, (a + b) * 0.03125) > e;
}
