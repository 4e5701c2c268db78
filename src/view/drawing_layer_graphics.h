// The graphics object of the two-dimensional drawing layer: paths, and the
// drawing, filling and text operations over a Cairo context.
#pragma once

#include "platform/rects.h"
#include "platform/text16.h"
#include "view/drawing_layer_brushes.h"
#include "view/drawing_layer_records.h"

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace MacGdiplus {

// Fill rules of a path.
inline constexpr int32_t kFillWinding = 0;
inline constexpr int32_t kFillEvenOdd = 1;

// A path of our own, replayed into a Cairo context when it is filled or
// stroked. An empty path stands at the origin.
class GraphicsPath : public GdiplusBase {
public:
    GraphicsPath() = default;

    // kFillWinding or kFillEvenOdd; any other value gives kFillWinding.
    void SetFillMode(int32_t mode);
    int32_t GetFillMode() const { return fillMode_; }
    bool IsEmpty() const { return elements_.empty(); }
    PointF CurrentPoint() const { return current_; }

    void MoveTo(const PointF& p);
    void LineTo(const PointF& p);
    void CurveTo(const PointF& control1, const PointF& control2, const PointF& end);
    void CloseFigure();

    // Moves to `from` only when the path does not stand there already.
    void AddLine(const PointF& from, const PointF& to);
    // Connected lines through the points; nothing for fewer than 2.
    void AddLines(const PointF* points, int32_t count);
    // A closed figure through the points; nothing for fewer than 2.
    void AddPolygon(const PointF* points, int32_t count);
    void AddRectangle(const RectF& rect);
    // The ellipse inside the rectangle, as a closed figure of four cubics.
    void AddEllipse(const RectF& rect);
    // Through 1 + 3k points: a move to the first point when the path is
    // empty, then one cubic per following triple. A trailing incomplete
    // triple is left out.
    void AddBeziers(const PointF* points, int32_t count);
    // A tangent arc of the radius in the corner at `corner` between the line
    // from the current point to `corner` and the line from `corner` to `end`,
    // with a line from the current point to where the arc begins. A radius
    // that is not above 0, or a corner without one (the three points on one
    // line), gives a line to `corner`.
    void AddArcToPoint(const PointF& corner, const PointF& end, float radius);

    // Appends the path to the context's current path.
    void Replay(cairo_t* context) const;

private:
    enum class Kind { kMove, kLine, kCurve, kClose, kArc };
    struct Element {
        Kind kind;
        PointF points[3];  // kArc: the centre in points[0]
        float radius = 0.0f;
        double angle1 = 0.0;
        double angle2 = 0.0;
        bool negative = false;
    };

    std::vector<Element> elements_;
    PointF current_;
    PointF figureStart_;
    int32_t fillMode_ = kFillWinding;
};

// A font by fontconfig family name and size in drawing units.
struct Font {
    std::string family;
    float size = 12.0f;
};

// Smoothing modes and text hints: 4 switches smoothing on.
inline constexpr int32_t kSmoothingAntiAlias = 4;
inline constexpr int32_t kTextAntiAlias = 4;

// Draws into a Cairo context (which it holds a reference to) inside a
// drawing area. Without a context every operation does nothing. Between
// Begin and End the drawing area's origin is its bottom-left corner and y
// grows upwards.
class Graphics : public GdiplusBase {
public:
    Graphics(cairo_t* context, const ShortRect& area);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    // Saves the context, flips it onto the drawing area and switches
    // anti-aliasing off.
    void Begin();
    // Switches anti-aliasing on and restores the context saved by Begin.
    void End();
    void SetSmoothingMode(int32_t mode);
    // kTextAntiAlias switches font smoothing on; other values leave it.
    void SetTextRenderingHint(int32_t hint);

    // Each draw operation strokes the path it builds with the pen.
    void DrawLine(const Pen& pen, const Point& from, const Point& to);
    void DrawLine(const Pen& pen, const PointF& from, const PointF& to);
    void DrawLines(const Pen& pen, const Point* points, int32_t count);
    void DrawLines(const Pen& pen, const PointF* points, int32_t count);
    void DrawRectangle(const Pen& pen, const Rect& rect);
    void DrawRectangle(const Pen& pen, const RectF& rect);
    void DrawRectangles(const Pen& pen, const Rect* rects, int32_t count);
    void DrawRectangles(const Pen& pen, const RectF* rects, int32_t count);
    void DrawPolygon(const Pen& pen, const Point* points, int32_t count);
    void DrawPolygon(const Pen& pen, const PointF* points, int32_t count);
    void DrawEllipse(const Pen& pen, const Rect& rect);
    void DrawEllipse(const Pen& pen, const RectF& rect);
    void DrawBeziers(const Pen& pen, const Point* points, int32_t count);
    void DrawBeziers(const Pen& pen, const PointF* points, int32_t count);
    // A curve through the points, one segment per point, flattened in 5
    // steps per segment.
    void DrawCurve(const Pen& pen, const Point* points, int32_t count, float tension);
    void DrawCurve(const Pen& pen, const PointF* points, int32_t count, float tension);
    // The natural cubic spline through the points (see FlattenSpline).
    void DrawSpline(const Pen& pen, const Point* points, int32_t count, int32_t steps);
    void DrawSpline(const Pen& pen, const PointF* points, int32_t count, int32_t steps);
    // From `start`, a tangent arc into the corner at `corner` towards `end`
    // (see GraphicsPath::AddArcToPoint), drawn in the pen's path drawing
    // mode: stroked, or filled with the pen's brush and stroked.
    void DrawArcToPoint(const Pen& pen, const Point& start, const Point& corner, const Point& end, int32_t radius);
    void DrawArcToPoint(const Pen& pen, const PointF& start, const PointF& corner, const PointF& end, float radius);
    // The first `length` units of the text (all of it for a negative
    // length), its baseline starting at the point, in the brush's fill
    // colour. Nothing for a font size that is not above 0.
    void DrawString(const Text16* text, int32_t length, const Font& font, const Point& origin, const Brush& brush);
    void DrawString(const Text16* text, int32_t length, const Font& font, const PointF& origin,
                    const Brush& brush);
    // The ink box of the text drawn at the origin; empty without a context.
    RectF MeasureString(const Text16* text, int32_t length, const Font& font);

    void FillRectangle(const Brush& brush, const Rect& rect);
    void FillRectangle(const Brush& brush, const RectF& rect);
    void FillRectangles(const Brush& brush, const Rect* rects, int32_t count);
    void FillRectangles(const Brush& brush, const RectF* rects, int32_t count);
    void FillPolygon(const Brush& brush, const Point* points, int32_t count);
    void FillPolygon(const Brush& brush, const PointF* points, int32_t count);
    void FillEllipse(const Brush& brush, const Rect& rect);
    void FillEllipse(const Brush& brush, const RectF& rect);
    // With the path's fill rule.
    void FillPath(const Brush& brush, const GraphicsPath& path);

    // The bounding box of the last path filled or stroked with a gradient.
    RectF LastGradientBounds() const { return gradientBounds_; }

private:
    void StrokePath(const Pen& pen, const GraphicsPath& path);
    bool SelectFont(const Font& font);
    void RecordGradientBounds(double x1, double y1, double x2, double y2);

    cairo_t* context_ = nullptr;
    ShortRect area_;
    int32_t beginDepth_ = 0;
    RectF gradientBounds_;
};

}  // namespace MacGdiplus
