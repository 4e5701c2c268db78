// Brushes (a solid colour, a linear gradient) and the pen of the
// two-dimensional drawing layer, over Cairo.
#pragma once

#include "view/drawing_layer_records.h"

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace MacGdiplus {

// Brush kinds as GetType answers them.
inline constexpr int32_t kBrushPlain = -1;
inline constexpr int32_t kBrushSolid = 0;
inline constexpr int32_t kBrushLinearGradient = 4;

class Brush : public GdiplusBase {
public:
    Brush() = default;
    virtual ~Brush() = default;

    // Makes the brush's colour the context's source for filling; the plain
    // brush fills opaque white.
    virtual void ApplyFillColor(cairo_t* context) const;
    // Copies the brush's colour into *color; the plain brush leaves it alone.
    virtual void GetColor(Color* color) const;

    int32_t GetType() const { return kind_; }

protected:
    Brush(int32_t kind, const Color& color) : kind_(kind), color_(color) {}
    Brush(const Brush&) = default;
    Brush& operator=(const Brush&) = default;

    int32_t kind_ = kBrushPlain;
    Color color_{};
};

class SolidBrush : public Brush {
public:
    SolidBrush() : Brush(kBrushSolid, Color{}) {}
    explicit SolidBrush(const Color& color) : Brush(kBrushSolid, color) {}

    void ApplyFillColor(cairo_t* context) const override;
    void GetColor(Color* color) const override;
};

// Where a gradient made from a rectangle {x, y, width, height} runs:
// horizontal from (x, y) to (x + width, y), vertical from (x, y) to
// (x, y + height), anti-diagonal from (x + width, y) to (x, y + height),
// diagonal from (x, y) to (x + width, y + height).
enum class GradientMode : int32_t { kHorizontal = 0, kVertical = 1, kAntiDiagonal = 2, kDiagonal = 3 };

inline constexpr int32_t kMaxBlendEntries = 256;

// A Cairo pattern made on first use. A copy starts unmade, so that copies
// never share one.
class LazyPattern {
public:
    LazyPattern() = default;
    LazyPattern(const LazyPattern&) {}
    LazyPattern& operator=(const LazyPattern&);
    ~LazyPattern() { Reset(); }

    cairo_pattern_t* get() const { return pattern_; }
    void Reset();
    void Adopt(cairo_pattern_t* pattern);

private:
    cairo_pattern_t* pattern_ = nullptr;
};

// A gradient from a start point to an end point, repeated along its axis in
// both directions with the axis vector as its period. Its fill slot and
// colour slot are the plain brush's: the gradient itself is drawn through
// SetGradientSource.
class LinearGradientBrush : public Brush {
public:
    LinearGradientBrush(const PointF& start, const PointF& end, const Color& color1, const Color& color2);
    LinearGradientBrush(const RectF& rect, const Color& color1, const Color& color2, GradientMode mode);
    // Keeps the angle; the axis is the diagonal one up to 90 degrees and the
    // anti-diagonal one above.
    LinearGradientBrush(const RectF& rect, const Color& color1, const Color& color2, float angleDegrees);

    // Reshapes the ramp: at positions[i] along the axis (0..1) the colour is
    // color1 + factors[i] (color2 - color1), linear in between. Refused,
    // keeping the blend in place, for more than kMaxBlendEntries entries,
    // fewer than 1, or any value outside 0..1.
    bool SetBlend(const float* factors, const float* positions, int32_t count);

    // The axis angle in degrees: the arctangent of rise over run, or the
    // angle the brush was made with; 0 when the axis runs along x or y.
    float GetAngle() const { return angle_; }
    GradientMode GetMode() const { return mode_; }

    // Makes the gradient the context's source in its user space. An axis of
    // no length gives the first colour alone.
    void SetGradientSource(cairo_t* context) const;

private:
    void SetAxis(const PointF& start, const PointF& end);
    void SetAxisFromRect(const RectF& rect, GradientMode mode);
    cairo_pattern_t* Pattern() const;

    PointF start_;
    PointF end_;
    Color color1_;
    Color color2_;
    GradientMode mode_ = GradientMode::kHorizontal;
    float angle_ = 0.0f;
    bool blendSet_ = false;
    std::vector<float> blendFactors_ = {0.0f, 0.0f};
    std::vector<float> blendPositions_ = {0.0f, 0.0f};
    // Kept until the ramp changes.
    mutable LazyPattern pattern_;
};

// How a pen's path is drawn: stroked, or filled with the pen's brush and
// then stroked.
inline constexpr int32_t kPathStroke = 2;
inline constexpr int32_t kPathFillStroke = 3;

// A pen's own copy of a solid or linear-gradient brush, copied with the pen.
class BrushCopy {
public:
    BrushCopy() = default;
    // Null for a plain brush.
    explicit BrushCopy(const Brush& brush);
    BrushCopy(const BrushCopy& other);
    BrushCopy& operator=(const BrushCopy& other);
    BrushCopy(BrushCopy&&) = default;
    BrushCopy& operator=(BrushCopy&&) = default;

    const Brush* get() const { return brush_.get(); }

private:
    std::unique_ptr<Brush> brush_;
};

class Pen : public GdiplusBase {
public:
    explicit Pen(const Color& color, float width = 1.0f);
    // Takes a copy of a solid or linear-gradient brush (its colour too, for a
    // solid one).
    explicit Pen(const Brush& brush, float width = 1.0f);

    void SetColor(const Color& color) { color_ = color; }
    void SetWidth(float width) { width_ = width; }
    // From an integer the width is at least 1.
    void SetIntegerWidth(int32_t width);
    // Keeps a copy of a solid or linear-gradient brush and switches to
    // filling and stroking; a plain brush changes nothing.
    void SetBrush(const Brush& brush);
    // 0 butt, 1 round, 2 square; any other value gives 0.
    void SetLineCap(int32_t cap);
    // 0 miter, 1 round; 2 leaves the join as it is; any other value gives 0.
    void SetLineJoin(int32_t join);
    // Dash lengths in drawing units, on and off in turn. A count of 0 (or no
    // lengths) draws solid lines; a pattern with a negative or non-finite
    // length, or with no length above 0, is refused and the old one kept.
    void SetDashPattern(const float* lengths, int32_t count);
    void SetDashOffset(float phase) { dashPhase_ = phase; }

    const Color& GetColor() const { return color_; }
    float GetWidth() const { return width_; }
    const Brush* GetBrush() const { return brush_.get(); }
    int32_t GetPathDrawingMode() const { return drawingMode_; }

    // Puts the width, cap, join and dash into the context.
    void ApplyStrokeStyle(cairo_t* context) const;
    // The colour a stroke without a gradient takes: the solid brush's, or
    // the pen's own.
    Color StrokeColor() const;

private:
    Color color_{};
    BrushCopy brush_;
    float width_ = 1.0f;
    cairo_line_cap_t cap_ = CAIRO_LINE_CAP_BUTT;
    cairo_line_join_t join_ = CAIRO_LINE_JOIN_MITER;
    bool dashed_ = false;
    float dashPhase_ = 0.0f;
    std::vector<double> dashLengths_;
    int32_t drawingMode_ = kPathStroke;
};

// The brush as a linear gradient, or null.
const LinearGradientBrush* AsLinearGradient(const Brush* brush);

}  // namespace MacGdiplus
