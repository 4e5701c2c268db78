/*
 * Checks ear-style cutting of a polygon into triangles through properties that any correct cutting
 * must have, not through one fixed list of triangles. A table pairs each polygon with its signed
 * area and whether it can be cut; cut results must have the right count, winding and total area.
 * Separate checks cover equal results for both windings, the empty polygon and points on a
 * triangle's border.
 */
#include "view/polygon_triangulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using MacGdiplus::PointF;

namespace {

// Half the absolute cross product, so winding has no effect: (0,0), (1,0), (1,1) gives 0.5.
float TriangleArea(const PointF& a, const PointF& b, const PointF& c)
{
    return std::abs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2.0f;
}

}  // namespace

TEST(PolygonTriangulation, CutsSimplePolygonsAndRefusesTheRest)
{
    const std::vector<PointF> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const std::vector<PointF> squareClockwise = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    const std::vector<PointF> lShape = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    const std::vector<PointF> collinear = {{0, 0}, {1, 1}, {2, 2}};
    const std::vector<PointF> bowTie = {{0, 0}, {1, 1}, {1, 0}, {0, 1}};
    const std::vector<PointF> two = {{0, 0}, {1, 0}};
    struct Case {
        const char* name;
        const std::vector<PointF>* points;
        bool cut;
        float area;
    };
    // Areas are signed by winding, hence -1 for the clockwise square. The bow-tie's two halves
    // cancel to 0.
    const Case cases[] = {
        {"square", &square, true, 1.0f},
        {"square clockwise", &squareClockwise, true, -1.0f},
        {"L-shaped hexagon", &lShape, true, 3.0f},
        {"collinear", &collinear, false, 0.0f},
        {"bow-tie", &bowTie, false, 0.0f},
        {"two points", &two, false, 0.0f},
    };
    for (const Case& c : cases) {
        std::vector<PointF> triangles;
        EXPECT_EQ(TriangulatePolygon(*c.points, triangles), c.cut) << c.name;
        EXPECT_FLOAT_EQ(PolygonArea(*c.points), c.area) << c.name;
        if (!c.cut) {
            continue;
        }
        // A simple polygon of n points gives n - 2 triangles of three points: the hexagon gives 4
        // triangles, 12 entries.
        ASSERT_EQ(triangles.size(), 3 * (c.points->size() - 2)) << c.name;
        float sum = 0.0f;
        for (size_t i = 0; i < triangles.size(); i += 3) {
            EXPECT_GT(PolygonArea({&triangles[i], 3}), 0.0f) << c.name << ": triangles run counter-clockwise";
            sum += TriangleArea(triangles[i], triangles[i + 1], triangles[i + 2]);
        }
        // Unsigned areas cannot cancel, so overlapping triangles or ones outside the polygon would
        // make the sum too large.
        EXPECT_FLOAT_EQ(sum, std::abs(c.area)) << c.name;
    }

    std::vector<PointF> forward;
    std::vector<PointF> backward;
    ASSERT_TRUE(TriangulatePolygon(square, forward));
    ASSERT_TRUE(TriangulatePolygon(squareClockwise, backward));
    ASSERT_EQ(forward.size(), backward.size());
    for (size_t i = 0; i < forward.size(); ++i) {
        EXPECT_EQ(forward[i], backward[i]) << "either winding gives the same triangles";
    }
    EXPECT_EQ(PolygonArea({}), 0.0f);
}

TEST(PolygonTriangulation, InsideTriangleCountsTheEdges)
{
    const PointF a{0, 0};
    const PointF b{4, 0};
    const PointF c{0, 4};
    EXPECT_TRUE(IsInsideTriangle(a, b, c, {1, 1}));
    EXPECT_TRUE(IsInsideTriangle(a, b, c, {2, 0}));   // on an edge
    EXPECT_TRUE(IsInsideTriangle(a, b, c, {0, 0}));   // a corner
    // The long edge is x + y = 4, and 3 + 3 lies past it.
    EXPECT_FALSE(IsInsideTriangle(a, b, c, {3, 3}));  // beyond the long edge
    EXPECT_FALSE(IsInsideTriangle(a, b, c, {-1, 1}));
}
