/*
 * Carries out the brushes and the pen by setting sources and stroke styles on a Cairo context. A
 * linear gradient keeps its axis, two colours and optional blend, and becomes a Cairo pattern when
 * SetGradientSource first needs one; the pattern is then reused until SetBlend drops it. A pen
 * holds its own copy of a solid or gradient brush, so later changes to the caller's brush don't
 * reach it. ApplyStrokeStyle sets no source, so the stroke's colour or gradient has to be put into
 * the context separately.
 */
#include "view/drawing_layer_brushes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace MacGdiplus {

namespace {

void SetSourceColor(cairo_t* context, const Color& color)
{
    cairo_set_source_rgba(context, color.red, color.green, color.blue, color.alpha);
}

// Factor 0 gives from and 1 gives to, alpha included: red 0.2 and 0.6 at factor 0.25 give 0.3.
Color Mix(const Color& from, const Color& to, float factor)
{
    return {from.red + factor * (to.red - from.red), from.green + factor * (to.green - from.green),
            from.blue + factor * (to.blue - from.blue), from.alpha + factor * (to.alpha - from.alpha)};
}

void AddStop(cairo_pattern_t* pattern, double offset, const Color& color)
{
    cairo_pattern_add_color_stop_rgba(pattern, offset, color.red, color.green, color.blue, color.alpha);
}

bool InUnitRange(float value)
{
    return value >= 0.0f && value <= 1.0f;  // false for NaN as well
}

}  // namespace

const LinearGradientBrush* AsLinearGradient(const Brush* brush)
{
    // A null brush gives null too, as dynamic_cast passes a null pointer through.
    return dynamic_cast<const LinearGradientBrush*>(brush);
}

// ---- Brush, SolidBrush ----

void Brush::ApplyFillColor(cairo_t* context) const
{
    cairo_set_source_rgba(context, 1.0, 1.0, 1.0, 1.0);
}

void Brush::GetColor(Color*) const {}

void SolidBrush::ApplyFillColor(cairo_t* context) const
{
    SetSourceColor(context, color_);
}

void SolidBrush::GetColor(Color* color) const
{
    *color = color_;
}

// ---- LinearGradientBrush ----

LazyPattern& LazyPattern::operator=(const LazyPattern&)
{
    // The target's own pattern was made from the ramp being replaced, so it is dropped and made
    // afresh on next use.
    Reset();
    return *this;
}

void LazyPattern::Reset()
{
    if (pattern_ != nullptr) {
        cairo_pattern_destroy(pattern_);
        pattern_ = nullptr;
    }
}

// Takes over the caller's reference without adding one, so the caller must not destroy the pattern
// afterwards.
void LazyPattern::Adopt(cairo_pattern_t* pattern)
{
    Reset();
    pattern_ = pattern;
}

LinearGradientBrush::LinearGradientBrush(const PointF& start, const PointF& end, const Color& color1,
                                         const Color& color2)
    : Brush(kBrushLinearGradient, Color{}), color1_(color1), color2_(color2)
{
    SetAxis(start, end);
}

LinearGradientBrush::LinearGradientBrush(const RectF& rect, const Color& color1, const Color& color2,
                                         GradientMode mode)
    : Brush(kBrushLinearGradient, Color{}), color1_(color1), color2_(color2)
{
    SetAxisFromRect(rect, mode);
}

LinearGradientBrush::LinearGradientBrush(const RectF& rect, const Color& color1, const Color& color2,
                                         float angleDegrees)
    : Brush(kBrushLinearGradient, Color{}), color1_(color1), color2_(color2)
{
    SetAxisFromRect(rect, angleDegrees <= 90.0f ? GradientMode::kDiagonal : GradientMode::kAntiDiagonal);
    // Has to follow SetAxisFromRect, which may store the angle of the rectangle's diagonal. With
    // 30 degrees the axis is still that diagonal, but GetAngle answers 30.
    angle_ = angleDegrees;
}

void LinearGradientBrush::SetAxis(const PointF& start, const PointF& end)
{
    start_ = start;
    end_ = end;
    const float run = end.x - start.x;
    const float rise = end.y - start.y;
    // Keeps a zero run out of the division; an axis along x or y leaves the angle as it was. A run
    // of -100 with a rise of 100 gives -45 degrees.
    if (run != 0.0f && rise != 0.0f) {
        angle_ = static_cast<float>(std::atan(rise / run) * 180.0 / std::numbers::pi);
    }
}

void LinearGradientBrush::SetAxisFromRect(const RectF& rect, GradientMode mode)
{
    mode_ = mode;
    const float left = rect.x;
    const float top = rect.y;
    const float right = rect.x + rect.width;
    const float bottom = rect.y + rect.height;
    switch (mode) {
    case GradientMode::kVertical:
        SetAxis({left, top}, {left, bottom});
        break;
    case GradientMode::kAntiDiagonal:
        SetAxis({right, top}, {left, bottom});
        break;
    case GradientMode::kDiagonal:
        SetAxis({left, top}, {right, bottom});
        break;
    default:
        // An unlisted mode is stored as horizontal, so that GetMode agrees with the axis.
        mode_ = GradientMode::kHorizontal;
        SetAxis({left, top}, {right, top});
        break;
    }
}

bool LinearGradientBrush::SetBlend(const float* factors, const float* positions, int32_t count)
{
    // All checks come before the first assignment, so a refused call leaves the old blend whole.
    if (factors == nullptr || positions == nullptr || count < 1 || count > kMaxBlendEntries) {
        return false;
    }
    if (!std::all_of(factors, factors + count, InUnitRange) ||
        !std::all_of(positions, positions + count, InUnitRange)) {
        return false;
    }
    blendFactors_.assign(factors, factors + count);
    blendPositions_.assign(positions, positions + count);
    blendSet_ = true;
    // The cached pattern holds the old stops and would go on being drawn without this.
    pattern_.Reset();
    return true;
}

cairo_pattern_t* LinearGradientBrush::Pattern() const
{
    if (pattern_.get() != nullptr) {
        return pattern_.get();
    }
    cairo_pattern_t* pattern = cairo_pattern_create_linear(start_.x, start_.y, end_.x, end_.y);
    if (!blendSet_) {
        AddStop(pattern, 0.0, color1_);
        AddStop(pattern, 1.0, color2_);
    } else {
        // Each copy along the axis holds its end colours flat beyond the
        // blend's first and last positions, rather than running into the
        // next copy's colours. Cairo keeps stops of one offset in the order
        // they were added.
        size_t first = 0;
        size_t last = 0;
        // Positions may come unsorted, so the lowest and highest are searched for. On a tie the
        // first entry wins at the low end and the last at the high end, matching the order Cairo
        // keeps. Positions 0.2, 0.8, 0.8 give first = 0 and last = 2, so the third factor's colour
        // holds from 0.8 to 1.
        for (size_t i = 1; i < blendPositions_.size(); ++i) {
            if (blendPositions_[i] < blendPositions_[first]) {
                first = i;
            }
            if (blendPositions_[i] >= blendPositions_[last]) {
                last = i;
            }
        }
        AddStop(pattern, 0.0, Mix(color1_, color2_, blendFactors_[first]));
        for (size_t i = 0; i < blendPositions_.size(); ++i) {
            AddStop(pattern, blendPositions_[i], Mix(color1_, color2_, blendFactors_[i]));
        }
        AddStop(pattern, 1.0, Mix(color1_, color2_, blendFactors_[last]));
    }
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    // pattern_ now owns the pattern; the returned pointer is borrowed and lasts until the next
    // Reset.
    pattern_.Adopt(pattern);
    return pattern;
}

void LinearGradientBrush::SetGradientSource(cairo_t* context) const
{
    // Without length the axis has no direction for a ramp to follow.
    if (start_ == end_) {
        SetSourceColor(context, color1_);
        return;
    }
    cairo_set_source(context, Pattern());
}

// ---- Pen ----

BrushCopy::BrushCopy(const Brush& brush)
{
    // The concrete type decides which copy is made, since copying as a Brush would lose the
    // gradient's axis, colours and blend.
    if (const LinearGradientBrush* gradient = AsLinearGradient(&brush)) {
        brush_ = std::make_unique<LinearGradientBrush>(*gradient);
    } else if (const auto* solid = dynamic_cast<const SolidBrush*>(&brush)) {
        brush_ = std::make_unique<SolidBrush>(*solid);
    }
}

BrushCopy::BrushCopy(const BrushCopy& other)
{
    // Clones through the constructor above and moves the result in; an empty source leaves this
    // copy empty.
    if (other.brush_ != nullptr) {
        *this = BrushCopy(*other.brush_);
    }
}

BrushCopy& BrushCopy::operator=(const BrushCopy& other)
{
    // The right-hand side below is a temporary, so the move assignment takes it and this operator
    // doesn't call itself.
    if (this != &other) {
        *this = BrushCopy(other);
    }
    return *this;
}

Pen::Pen(const Color& color, float width) : color_(color), width_(width) {}

Pen::Pen(const Brush& brush, float width) : width_(width)
{
    // A solid brush writes its colour here. A gradient inherits the plain GetColor, which writes
    // nothing, so color_ keeps its default.
    brush.GetColor(&color_);
    SetBrush(brush);
}

void Pen::SetIntegerWidth(int32_t width)
{
    // Widths of 0 or -3 both become 1; SetWidth has no such floor.
    width_ = static_cast<float>(std::max(width, 1));
}

void Pen::SetBrush(const Brush& brush)
{
    // Copying first lets a plain brush be turned away before the present brush or mode is touched.
    BrushCopy copy(brush);
    if (copy.get() == nullptr) {
        return;
    }
    brush_ = std::move(copy);
    drawingMode_ = kPathFillStroke;
}

void Pen::SetLineCap(int32_t cap)
{
    switch (cap) {
    case 1:
        cap_ = CAIRO_LINE_CAP_ROUND;
        break;
    case 2:
        cap_ = CAIRO_LINE_CAP_SQUARE;
        break;
    default:
        cap_ = CAIRO_LINE_CAP_BUTT;
        break;
    }
}

void Pen::SetLineJoin(int32_t join)
{
    switch (join) {
    case 1:
        join_ = CAIRO_LINE_JOIN_ROUND;
        break;
    case 2:
        break;
    default:
        join_ = CAIRO_LINE_JOIN_MITER;
        break;
    }
}

void Pen::SetDashPattern(const float* lengths, int32_t count)
{
    if (lengths == nullptr || count <= 0) {
        dashed_ = false;
        dashLengths_.clear();
        return;
    }
    // Cairo puts the whole context into an error state for such a pattern.
    const bool valid = std::all_of(lengths, lengths + count, [](float l) { return std::isfinite(l) && l >= 0.0f; }) &&
                       std::any_of(lengths, lengths + count, [](float l) { return l > 0.0f; });
    if (!valid) {
        return;
    }
    // Widened to double here because cairo_set_dash reads an array of doubles.
    dashLengths_.assign(lengths, lengths + count);
    dashed_ = true;
}

void Pen::ApplyStrokeStyle(cairo_t* context) const
{
    cairo_set_line_width(context, width_);
    cairo_set_line_cap(context, cap_);
    cairo_set_line_join(context, join_);
    if (dashed_) {
        cairo_set_dash(context, dashLengths_.data(), static_cast<int>(dashLengths_.size()), dashPhase_);
    } else {
        // Clears any dash that an earlier pen left in the context.
        cairo_set_dash(context, nullptr, 0, 0.0);
    }
}

Color Pen::StrokeColor() const
{
    Color color = color_;
    // A solid brush takes precedence over color_, so SetColor doesn't alter the stroke while the
    // pen holds one. With a gradient the pen's own colour is the answer.
    if (brush_.get() != nullptr && brush_.get()->GetType() == kBrushSolid) {
        brush_.get()->GetColor(&color);
    }
    return color;
}

}  // namespace MacGdiplus
