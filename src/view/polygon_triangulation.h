// Cutting a simple polygon into triangles by ear clipping, for filling
// shapes with triangle primitives.
#pragma once

#include "view/drawing_layer_records.h"

#include <cstdint>
#include <span>
#include <vector>

// The signed area by the shoelace formula: positive for counter-clockwise
// vertices, 0 for none.
float PolygonArea(std::span<const MacGdiplus::PointF> points);

// True when p lies inside triangle a, b, c (counter-clockwise) or on its
// edges.
bool IsInsideTriangle(const MacGdiplus::PointF& a, const MacGdiplus::PointF& b, const MacGdiplus::PointF& c,
                      const MacGdiplus::PointF& p);

// True when the corner at positions u, v, w of the working list (indices
// into points; the first n are still in the polygon) is strictly convex and
// holds no other remaining vertex.
bool IsEar(std::span<const MacGdiplus::PointF> points, std::span<const int32_t> working, int32_t u, int32_t v,
           int32_t w, int32_t n);

// Appends n - 2 triangles, three points each, to output. False for fewer
// than 3 points or a polygon that cannot be cut (self-intersecting or
// degenerate); the triangles found until then stay appended.
bool TriangulatePolygon(std::span<const MacGdiplus::PointF> points, std::vector<MacGdiplus::PointF>& output);
