// The value records of the two-dimensional drawing layer (points,
// rectangles, colours) and the common base of its objects.
#pragma once

#include <cstdint>

namespace MacGdiplus {

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

struct PointF {
    float x = 0.0f;
    float y = 0.0f;

    friend bool operator==(const PointF&, const PointF&) = default;
};

struct Rect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct RectF {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    friend bool operator==(const RectF&, const RectF&) = default;
};

// Components in 0..1.
struct Color {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 1.0f;
};

inline PointF ToPointF(const Point& p)
{
    return {static_cast<float>(p.x), static_cast<float>(p.y)};
}

inline RectF ToRectF(const Rect& r)
{
    return {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
            static_cast<float>(r.height)};
}

// The common base of the layer's objects; it holds nothing.
class GdiplusBase {};

}  // namespace MacGdiplus
