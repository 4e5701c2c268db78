/*
 * Flattens curves into short straight lines in two independent ways. For a cardinal curve, a
 * segment takes four neighbouring points, its step count may then be changed, and flattening fills
 * the segment's own buffer. For a spline, the points are sorted and thinned to knots, the second
 * derivatives at the knots are solved once, and each interval is evaluated from the two at its
 * ends.
 */
#include "view/drawing_layer_curves.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace MacGdiplus {

namespace {

// The count must be at least 1, or the clamp has no valid range. Of 4 points, index -1 gives the
// first and index 5 the last.
PointF ClampedPoint(const PointF* points, int32_t count, int32_t index)
{
    return points[std::clamp(index, 0, count - 1)];
}

// Hermite interpolation of one coordinate from a to b with tangents ta, tb.
float Hermite(float a, float b, float ta, float tb, float t)
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    // At t = 0 only h00 is 1 and at t = 1 only h01, so the curve meets a and b; at t = 0.5 the
    // four weights are 0.5, 0.125, 0.5 and -0.125.
    const float h00 = 2.0f * t3 - 3.0f * t2 + 1.0f;
    const float h10 = t3 - 2.0f * t2 + t;
    const float h01 = 3.0f * t2 - 2.0f * t3;
    const float h11 = t3 - t2;
    return h00 * a + h10 * ta + h01 * b + h11 * tb;
}

bool IsFinite(const PointF& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// The points sorted by x (stably), keeping the last of each run of one x.
std::vector<PointF> DistinctByX(const PointF* points, int32_t count)
{
    std::vector<PointF> sorted;
    // A NaN would break the ordering the sort requires, so such points are dropped before it.
    std::copy_if(points, points + count, std::back_inserter(sorted), IsFinite);
    std::stable_sort(sorted.begin(), sorted.end(), [](const PointF& a, const PointF& b) { return a.x < b.x; });
    std::vector<PointF> distinct;
    for (const PointF& p : sorted) {
        // Equal x keep their given order, so (1,5), (0,0), (1,7) becomes (0,0), (1,7). Distinct x
        // also keep the interval widths above 0 for the later divisions.
        if (!distinct.empty() && distinct.back().x == p.x) {
            distinct.back() = p;
        } else {
            distinct.push_back(p);
        }
    }
    return distinct;
}

// Second derivatives of the natural spline through the knots: 0 at both
// ends, the tridiagonal system solved for the interior ones.
std::vector<double> NaturalSecondDerivatives(const std::vector<PointF>& k)
{
    const size_t n = k.size();
    std::vector<double> second(n, 0.0);
    if (n < 3) {
        return second;
    }
    // Row i (1 .. n - 2): lower M[i-1] + diag M[i] + upper M[i+1] = rhs.
    std::vector<double> diag(n, 0.0);
    std::vector<double> upper(n, 0.0);
    std::vector<double> rhs(n, 0.0);
    for (size_t i = 1; i + 1 < n; ++i) {
        const double hPrev = static_cast<double>(k[i].x) - k[i - 1].x;
        const double hNext = static_cast<double>(k[i + 1].x) - k[i].x;
        const double lower = hPrev / 6.0;
        diag[i] = (hPrev + hNext) / 3.0;
        upper[i] = hNext / 6.0;
        rhs[i] = (static_cast<double>(k[i + 1].y) - k[i].y) / hNext - (static_cast<double>(k[i].y) - k[i - 1].y) / hPrev;
        // Forward elimination takes M[i-1] out of the row; row 1 needs none, as M[0] is 0.
        if (i > 1) {
            const double factor = lower / diag[i - 1];
            diag[i] -= factor * upper[i - 1];
            rhs[i] -= factor * rhs[i - 1];
        }
    }
    // Back substitution from the 0 at the last knot; stopping at 1 keeps the unsigned index from
    // wrapping. For knots (0,0), (1,1), (2,0) diag is 2/3 and rhs is -2, so the middle value is
    // -3.
    for (size_t i = n - 2; i >= 1; --i) {
        second[i] = (rhs[i] - upper[i] * second[i + 1]) / diag[i];
    }
    return second;
}

}  // namespace

void SetCurveSegmentCount(CurveSegment& segment, int32_t count)
{
    if (count < 0) {
        return;
    }
    // Flattening also writes the point at index segmentCount, so the cap keeps that on the
    // buffer's last slot.
    segment.segmentCount = std::min(count, kMaxCurveSteps);
}

CurveSegment MakeCurveSegment(const PointF* points, int32_t count, int32_t index, float tension)
{
    CurveSegment segment;
    segment.p0 = ClampedPoint(points, count, index - 1);
    segment.p1 = ClampedPoint(points, count, index);
    segment.p2 = ClampedPoint(points, count, index + 1);
    segment.p3 = ClampedPoint(points, count, index + 2);
    segment.tension = tension;
    return segment;
}

void FlattenCurveSegment(CurveSegment& s)
{
    s.degenerate = s.p0 == s.p1 && s.p1 == s.p2 && s.p2 == s.p3;
    // The buffer is left as it was here, so callers test the flag before reading it.
    if (s.degenerate) {
        return;
    }
    // Tension 0 gives c = 0.25 and tension 1 gives c = 0.5.
    const float shape = (1.0f - s.tension) / 2.0f;
    const float c = (1.0f - shape) / 2.0f;
    const PointF m1{c * (s.p2.x - s.p0.x), c * (s.p2.y - s.p0.y)};
    const PointF m2{c * (s.p3.x - s.p1.x), c * (s.p3.y - s.p1.y)};
    const int32_t steps = s.segmentCount;
    for (int32_t k = 0; k < steps; ++k) {
        const float t = static_cast<float>(k) / static_cast<float>(steps);
        s.points[k] = {Hermite(s.p1.x, s.p2.x, m1.x, m2.x, t), Hermite(s.p1.y, s.p2.y, m1.y, m2.y, t)};
    }
    // Copied, not computed, so the segment ends exactly on p2; with 0 steps it is the only point
    // written.
    s.points[steps] = s.p2;
}

std::vector<PointF> FlattenSpline(const PointF* points, int32_t count, int32_t steps)
{
    if (points == nullptr || count < 2 || steps < 1) {
        return {};
    }
    const std::vector<PointF> knots = DistinctByX(points, count);
    if (knots.size() < 2) {
        return {};
    }
    const std::vector<double> second = NaturalSecondDerivatives(knots);
    std::vector<PointF> line{knots.front()};
    for (size_t i = 1; i < knots.size(); ++i) {
        const double x0 = knots[i - 1].x;
        const double x1 = knots[i].x;
        const double h = x1 - x0;
        const double m0 = second[i - 1];
        const double m1 = second[i];
        // Step 0 is the previous knot, already in the line, and the end knot is appended as given:
        // 3 knots at 4 steps give 9 points.
        for (int32_t step = 1; step < steps; ++step) {
            const double x = x0 + h * step / steps;
            const double a = x1 - x;
            const double b = x - x0;
            const double y = (m0 * a * a * a + m1 * b * b * b) / (6.0 * h) + (knots[i - 1].y / h - m0 * h / 6.0) * a +
                             (knots[i].y / h - m1 * h / 6.0) * b;
            line.push_back({static_cast<float>(x), static_cast<float>(y)});
        }
        line.push_back(knots[i]);
    }
    return line;
}

}  // namespace MacGdiplus
