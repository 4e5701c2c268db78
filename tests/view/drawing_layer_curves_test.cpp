/*
 * Checks the flattening of curves and splines against values worked by hand. A curve segment is
 * given its control points and tension, then a step count, then is flattened, which fills its
 * points and its degenerate flag; MakeCurveSegment instead picks the controls out of an array. A
 * spline comes back as one polyline, empty when there is nothing to draw. One test also strokes a
 * curve on a Cairo canvas.
 */
#include "view/drawing_layer_curves.h"
#include "view/drawing_layer_graphics.h"

#include "cairo_canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace MacGdiplus;

namespace {

void ExpectNear(const PointF& actual, const PointF& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4) << what;
}

}  // namespace

TEST(CurveSegment, FlattensByHermiteInterpolationWithTheTensionsTangents)
{
    struct Case {
        float tension;
        PointF middle;  // t = 0.5, worked by hand
    };
    // At t = 0.5 a Hermite curve is the mean of p1 and p2 plus an eighth of the tangents'
    // difference. For tension 0 the tangents are a quarter of p2 - p0 and p3 - p1, (5, 2.5) and
    // (2.5, 7.5), so (15, 5) moves to (15.3125, 4.375). Tension 0.5 raises the quarter to 0.375.
    for (const Case& c : {Case{0.0f, {15.3125f, 4.375f}}, Case{0.5f, {15.46875f, 4.0625f}}}) {
        CurveSegment segment;
        segment.p0 = {0, 0};
        segment.p1 = {10, 0};
        segment.p2 = {20, 10};
        segment.p3 = {20, 30};
        segment.tension = c.tension;
        // Four steps give five points, so index 2 falls on t = 0.5.
        SetCurveSegmentCount(segment, 4);
        FlattenCurveSegment(segment);
        ASSERT_FALSE(segment.degenerate);
        ExpectNear(segment.points[0], segment.p1, "starts on p1");
        ExpectNear(segment.points[2], c.middle, "middle");
        ExpectNear(segment.points[4], segment.p2, "ends on p2");
    }
}

TEST(CurveSegment, StepCountIsClampedAndEqualControlsAreDegenerate)
{
    CurveSegment segment;
    segment.p0 = {0, 0};
    segment.p1 = {0, 0};
    segment.p2 = {10, 0};
    segment.p3 = {10, 0};
    SetCurveSegmentCount(segment, 200);
    EXPECT_EQ(segment.segmentCount, 79);
    // The count must still be 79 from the call before, so this also shows that a refused count is
    // not clamped to a minimum.
    SetCurveSegmentCount(segment, -3);
    EXPECT_EQ(segment.segmentCount, 79) << "a negative count is ignored";
    FlattenCurveSegment(segment);
    ExpectNear(segment.points[79], segment.p2, "last of the 80 points");

    segment.p0 = segment.p1 = segment.p2 = segment.p3 = {3, 3};
    FlattenCurveSegment(segment);
    EXPECT_TRUE(segment.degenerate);
}

TEST(CurveSegment, ShortCurvesReadOnlyTheirOwnPoints)
{
    for (int n : {1, 2, 3}) {
        // Exactly n points on the heap, so that a read past them is caught.
        std::vector<PointF> points;
        for (int i = 0; i < n; ++i) {
            points.push_back({10.0f + 20.0f * i, 10.5f + i});
        }
        for (int i = 0; i < n; ++i) {
            const CurveSegment s = MakeCurveSegment(points.data(), n, i, 0.5f);
            EXPECT_EQ(s.p1, points[i]);
            // The look-ahead control stops at the last point: with n = 3 and i = 2, index 4
            // becomes 2.
            EXPECT_EQ(s.p3, points[std::min(i + 2, n - 1)]);
        }
        const CurveSegment first = MakeCurveSegment(points.data(), n, 0, 0.5f);
        EXPECT_EQ(first.p0, points[0]) << "the first segment is held at the start";
        if (n > 1) {
            EXPECT_EQ(MakeCurveSegment(points.data(), n, n - 2, 0.5f).p2, points[n - 1]) << "ends on the last point";
        }
    }

    CairoCanvas canvas(64, 64);
    MacGdiplus::Graphics graphics(canvas.context(), ShortRect{0, 0, 64, 64});
    graphics.Begin();
    const std::vector<PointF> two = {{10, 10.5f}, {50, 10.5f}};
    graphics.DrawCurve(Pen(Color{}), two.data(), 2, 0.5f);
    graphics.End();
    EXPECT_EQ(canvas.AtUser(30.5f, 10.5f).alpha, 255) << "a curve through 2 points is their line";
}

TEST(Spline, NaturalSplinePassesThroughItsPointsWithStraightEnds)
{
    // Through (0, 0), (1, 1), (2, 0) the natural spline has M1 = -3, so on
    // [0, 1] it is 1.5 x - 0.5 x^3: 0.6875 at x = 0.5.
    const std::vector<PointF> expected = {{0, 0}, {0.5f, 0.6875f}, {1, 1}, {1.5f, 0.6875f}, {2, 0}};
    const std::vector<PointF> sorted = {{0, 0}, {1, 1}, {2, 0}};
    const std::vector<PointF> unsorted = {{2, 0}, {0, 0}, {1, 1}};
    const std::vector<PointF> repeated = {{0, 0}, {1, 5}, {1, 1}, {2, 0}};  // the later (1, 1) is kept
    const std::vector<PointF> notFinite = {{0, 0}, {NAN, 3}, {1, 1}, {2, 0}};
    for (const auto* input : {&sorted, &unsorted, &repeated, &notFinite}) {
        // Two steps in each of the two intervals, plus the starting point, make the five expected
        // samples. The NaN point must vanish before sorting can matter.
        const std::vector<PointF> line = FlattenSpline(input->data(), static_cast<int32_t>(input->size()), 2);
        ASSERT_EQ(line.size(), expected.size());
        for (size_t i = 0; i < line.size(); ++i) {
            ExpectNear(line[i], expected[i], "spline sample");
        }
    }

    // Four knots: the second differences of fine samples vanish at both ends.
    const std::vector<PointF> wavy = {{0, 0}, {1, 2}, {3, -1}, {4, 1}};
    const std::vector<PointF> fine = FlattenSpline(wavy.data(), 4, 100);
    ASSERT_EQ(fine.size(), 301u);
    auto secondDifference = [&](size_t i) { return fine[i - 1].y - 2 * fine[i].y + fine[i + 1].y; };
    // The knot at x = 1 has a second derivative of -5.25, falling to 0 at the end. One step of
    // 0.01 in, the difference is about -5e-6; an end as curved as that knot would give about -5e-4
    // and fail.
    EXPECT_NEAR(secondDifference(1), 0.0, 1e-4);
    EXPECT_NEAR(secondDifference(fine.size() - 2), 0.0, 1e-4);
    EXPECT_GT(std::abs(secondDifference(100)), 1e-3) << "but not at an inner knot";
}

TEST(Spline, FewerThanTwoDistinctXDrawNothing)
{
    const std::vector<PointF> one = {{1, 1}};
    // Equal x values collapse into one knot, which leaves no interval to interpolate over.
    const std::vector<PointF> sameX = {{1, 1}, {1, 2}, {1, 3}};
    const std::vector<PointF> two = {{0, 0}, {1, 1}};
    EXPECT_TRUE(FlattenSpline(one.data(), 1, 4).empty());
    EXPECT_TRUE(FlattenSpline(sameX.data(), 3, 4).empty());
    EXPECT_TRUE(FlattenSpline(two.data(), 2, 0).empty()) << "no steps";
    EXPECT_EQ(FlattenSpline(two.data(), 2, 4).size(), 5u);
}
