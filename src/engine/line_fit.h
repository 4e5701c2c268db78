#pragma once
// Two small numeric functions shared by refinement, bar finding and
// editing: a weighted straight-line fit, and the test whether a sinusoid
// measured at one moment can run on into a second measurement without a
// phase break. Reentrant.

#include <cstdint>

// Weighted least-squares line y = slope x + intercept over n points, in
// 32-bit floats. False, with slope and intercept 0, when the points
// determine no line (n = 0, all x equal).
bool WeightedLinearFit(const float* x, const float* y, const float* weights, uint32_t n, float& slope,
                       float& intercept);

// True when a partial measured at frequency1 and phase1 (Hz, radians) can
// continue into a measurement at frequency2 and phase2 one span later
// (seconds; 0 means the current track's seconds per analysis frame, and
// 0 again when no track is current). The tolerated break shrinks as the
// two weights a and b (amplitudes or levels of the measurements) grow. A
// frequency of 0 never continues.
bool WVPhaseContinues(float frequency1, float frequency2, float phase1, float phase2, double a, double b,
                      float span);
