// Curve flattening (a cardinal curve through points, one Hermite segment
// between each pair) and the natural cubic spline of the drawing layer.
#pragma once

#include "view/drawing_layer_records.h"

#include <cstdint>
#include <vector>

namespace MacGdiplus {

inline constexpr int32_t kMaxCurveSteps = 79;

// One segment of a curve: it runs from p1 to p2, with p0 and p3 shaping
// its tangents.
struct CurveSegment {
    PointF p0;
    PointF p1;
    PointF p2;
    PointF p3;
    float tension = 0.0f;
    int32_t segmentCount = 5;  // steps from p1 to p2
    bool degenerate = false;   // all four controls equal: nothing to draw
    PointF points[kMaxCurveSteps + 1];
};

// 80 or more becomes 79; a negative count is ignored.
void SetCurveSegmentCount(CurveSegment& segment, int32_t count);

// Segment `index` of the curve through points[0 .. count - 1]: controls at
// the points index - 1, index, index + 1 and index + 2, each index held
// within the points.
CurveSegment MakeCurveSegment(const PointF* points, int32_t count, int32_t index, float tension);

// Sets the degenerate flag and, unless it is set, fills points[0 ..
// segmentCount] from p1 to p2: with s = (1 - tension) / 2 and c = (1 - s) / 2
// the tangents are c (p2 - p0) at p1 and c (p3 - p1) at p2.
void FlattenCurveSegment(CurveSegment& segment);

// The natural cubic spline (second derivative 0 at both ends) through the
// points taken in order of x, sampled `steps` times per interval: the first
// point, then each interval's samples ending on its last point. Of points
// with one x the last given is kept; points that are not finite are left
// out. Empty when fewer than 2 distinct x remain or steps < 1.
std::vector<PointF> FlattenSpline(const PointF* points, int32_t count, int32_t steps);

}  // namespace MacGdiplus
