/*
 * Cuts a simple polygon into triangles by ear clipping: it repeatedly finds a corner whose
 * triangle holds no other remaining corner, emits that triangle and drops the corner. The sign of
 * the area settles the walking direction first, since the convexity and containment tests work
 * only for counter-clockwise order.
 */
#include "view/polygon_triangulation.h"

#include <numeric>

using MacGdiplus::PointF;

namespace {

// Doubled signed area of the triangle a, b, c.
double DoubledArea(const PointF& a, const PointF& b, const PointF& c)
{
    // Positive when a, b, c turn counter-clockwise with y upwards: (0,0), (1,0), (0,1) gives 1.
    return (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
           (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
}

// The smallest doubled area of a corner that counts as convex.
constexpr double kConvexEpsilon = 1e-10;

}  // namespace

float PolygonArea(std::span<const PointF> points)
{
    double sum = 0.0;
    // With no points, prev wraps round but the loop never runs, so the area is 0.
    for (size_t cur = 0, prev = points.size() - 1; cur < points.size(); prev = cur++) {
        sum += static_cast<double>(points[prev].x) * points[cur].y - static_cast<double>(points[cur].x) * points[prev].y;
    }
    return static_cast<float>(sum / 2.0);
}

bool IsInsideTriangle(const PointF& a, const PointF& b, const PointF& c, const PointF& p)
{
    // Points on an edge count as inside, so a corner merely touching the triangle also blocks an
    // ear.
    return DoubledArea(b, c, p) >= 0.0 && DoubledArea(c, a, p) >= 0.0 && DoubledArea(a, b, p) >= 0.0;
}

bool IsEar(std::span<const PointF> points, std::span<const int32_t> working, int32_t u, int32_t v, int32_t w,
           int32_t n)
{
    const PointF& a = points[working[u]];
    const PointF& b = points[working[v]];
    const PointF& c = points[working[w]];
    if (DoubledArea(a, b, c) < kConvexEpsilon) {
        return false;
    }
    for (int32_t p = 0; p < n; ++p) {
        if (p != u && p != v && p != w && IsInsideTriangle(a, b, c, points[working[p]])) {
            return false;
        }
    }
    return true;
}

bool TriangulatePolygon(std::span<const PointF> points, std::vector<PointF>& output)
{
    const auto n = static_cast<int32_t>(points.size());
    if (n < 3) {
        return false;
    }
    // The corners are walked counter-clockwise.
    std::vector<int32_t> working(static_cast<size_t>(n));
    if (PolygonArea(points) > 0.0f) {
        std::iota(working.begin(), working.end(), 0);
    } else {
        std::iota(working.rbegin(), working.rend(), 0);
    }

    int32_t nv = n;
    // Allows two rounds without an ear, 8 tries for 4 corners, and is renewed after each cut.
    int32_t guard = 2 * nv;  // tries left before the polygon counts as uncuttable
    for (int32_t v = nv - 1; nv > 2;) {
        if (guard-- <= 0) {
            return false;
        }
        // After a cut, v may equal nv and wraps to 0.
        const int32_t u = v < nv ? v : 0;
        v = u + 1 < nv ? u + 1 : 0;
        const int32_t w = v + 1 < nv ? v + 1 : 0;
        if (IsEar(points, working, u, v, w, nv)) {
            // Triangles are appended, n - 2 on success: a square adds 6 points. After a failure,
            // those already cut stay in output.
            output.push_back(points[working[u]]);
            output.push_back(points[working[v]]);
            output.push_back(points[working[w]]);
            working.erase(working.begin() + v);
            --nv;
            guard = 2 * nv;
        }
    }
    return true;
}
