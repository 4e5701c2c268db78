/*
 * Records shapes as lists of path elements and paints them by replaying the list into a Cairo
 * context. Draw and fill calls with integer coordinates convert them and pass on to the float
 * versions, which build a temporary path and end in StrokePath or FillPath; there the source is
 * chosen, solid or gradient, and a gradient's bounds are recorded. Text bypasses the paths: a font
 * is selected on the context and Cairo shows or measures the string directly. Begin and End may
 * nest, and a depth counter pairs each save with one restore.
 */
#include "view/drawing_layer_graphics.h"

#include "view/drawing_layer_curves.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace MacGdiplus {

namespace {

// Control-point distance of a quarter-ellipse cubic, per unit of radius.
constexpr float kEllipseKappa = 0.5522847498f;

// A null array or a count below 1 gives an empty vector, so the float versions receive a count of
// 0 and need no separate error path.
std::vector<PointF> ToPointsF(const Point* points, int32_t count)
{
    std::vector<PointF> converted;
    if (points != nullptr && count > 0) {
        converted.reserve(static_cast<size_t>(count));
        std::transform(points, points + count, std::back_inserter(converted), ToPointF);
    }
    return converted;
}

std::vector<RectF> ToRectsF(const Rect* rects, int32_t count)
{
    std::vector<RectF> converted;
    if (rects != nullptr && count > 0) {
        converted.reserve(static_cast<size_t>(count));
        std::transform(rects, rects + count, std::back_inserter(converted), ToRectF);
    }
    return converted;
}

int32_t CountOf(const std::vector<PointF>& points)
{
    return static_cast<int32_t>(points.size());
}

int32_t CountOf(const std::vector<RectF>& rects)
{
    return static_cast<int32_t>(rects.size());
}

// The first `length` units (all for a negative length), never past the
// terminator, as UTF-8.
std::string TextAsUtf8(const Text16* text, int32_t length)
{
    // The text must not be null, which both callers test first. The length counts 16-bit units,
    // not characters: 5 asked of a text of 2 units gives 2.
    const size_t whole = Text16Length(text);
    const size_t used = length < 0 ? whole : std::min(static_cast<size_t>(length), whole);
    return U16ToUtf8(std::u16string_view(text, used));
}

}  // namespace

// ---- GraphicsPath ----

void GraphicsPath::SetFillMode(int32_t mode)
{
    fillMode_ = mode == kFillEvenOdd ? kFillEvenOdd : kFillWinding;
}

void GraphicsPath::MoveTo(const PointF& p)
{
    elements_.push_back({Kind::kMove, {p}});
    current_ = p;
    // Kept apart from the current point, because CloseFigure has to return here after lines and
    // curves have moved on.
    figureStart_ = p;
}

void GraphicsPath::LineTo(const PointF& p)
{
    elements_.push_back({Kind::kLine, {p}});
    current_ = p;
}

void GraphicsPath::CurveTo(const PointF& control1, const PointF& control2, const PointF& end)
{
    elements_.push_back({Kind::kCurve, {control1, control2, end}});
    current_ = end;
}

void GraphicsPath::CloseFigure()
{
    elements_.push_back({Kind::kClose, {}});
    // Matches Cairo, where closing a figure puts the current point back at its start, so a
    // following LineTo is recorded from the same place it will be drawn from.
    current_ = figureStart_;
}

void GraphicsPath::AddLine(const PointF& from, const PointF& to)
{
    // The comparison is exact. On a new path a line from (0,0) records no move, since the path
    // already stands there; Replay supplies the missing move.
    if (!(current_ == from)) {
        MoveTo(from);
    }
    LineTo(to);
}

void GraphicsPath::AddLines(const PointF* points, int32_t count)
{
    if (points == nullptr || count < 2) {
        return;
    }
    // Each line starts where the one before ended, so at most the first adds a move and the rest
    // stay one connected figure with joins at the points.
    for (int32_t i = 1; i < count; ++i) {
        AddLine(points[i - 1], points[i]);
    }
}

void GraphicsPath::AddPolygon(const PointF* points, int32_t count)
{
    if (points == nullptr || count < 2) {
        return;
    }
    MoveTo(points[0]);
    for (int32_t i = 1; i < count; ++i) {
        LineTo(points[i]);
    }
    // Closing draws the edge from the last point to the first and joins the corner there instead
    // of leaving two caps.
    CloseFigure();
}

void GraphicsPath::AddRectangle(const RectF& r)
{
    // Rectangles of positive width and height all run the same way round, so under the winding
    // rule the area where two overlap stays filled.
    MoveTo({r.x, r.y});
    LineTo({r.x + r.width, r.y});
    LineTo({r.x + r.width, r.y + r.height});
    LineTo({r.x, r.y + r.height});
    CloseFigure();
}

void GraphicsPath::AddEllipse(const RectF& r)
{
    // For the rectangle (0, 0, 20, 10) the radii are 10 and 5, the centre is (10, 5), and the
    // control distances are about 5.52 and 2.76. The figure starts at (20, 5) and its first cubic
    // ends at (10, 10).
    const float rx = r.width / 2.0f;
    const float ry = r.height / 2.0f;
    const float cx = r.x + rx;
    const float cy = r.y + ry;
    const float kx = rx * kEllipseKappa;
    const float ky = ry * kEllipseKappa;
    MoveTo({cx + rx, cy});
    CurveTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
    CurveTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
    CurveTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
    CurveTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
    CloseFigure();
}

void GraphicsPath::AddBeziers(const PointF* points, int32_t count)
{
    if (points == nullptr || count < 1) {
        return;
    }
    // On a path that already has elements the first point is not used: the first cubic starts at
    // the current point instead.
    if (IsEmpty()) {
        MoveTo(points[0]);
    }
    // With 6 points the loop takes 1, 2, 3 as one cubic and stops at i = 4, leaving out points 4
    // and 5.
    for (int32_t i = 1; i + 2 < count; i += 3) {
        CurveTo(points[i], points[i + 1], points[i + 2]);
    }
}

void GraphicsPath::AddArcToPoint(const PointF& corner, const PointF& end, float radius)
{
    // The two legs of the corner, pointing away from it.
    const double ax = static_cast<double>(current_.x) - corner.x;
    const double ay = static_cast<double>(current_.y) - corner.y;
    const double bx = static_cast<double>(end.x) - corner.x;
    const double by = static_cast<double>(end.y) - corner.y;
    const double lengthA = std::hypot(ax, ay);
    const double lengthB = std::hypot(bx, by);
    const double cross = ax * by - ay * bx;
    // The cross product is the leg lengths times the sine of the corner angle, so the limit
    // applies to the angle alone, whatever the scale. The test must precede the divisions below,
    // by the leg lengths, the tangent, the sine and the bisector length. Written as a negation, it
    // also catches a NaN radius.
    if (!(radius > 0.0f) || lengthA == 0.0 || lengthB == 0.0 || std::abs(cross) <= 1e-12 * lengthA * lengthB) {
        LineTo(corner);
        return;
    }
    const double ux = ax / lengthA;
    const double uy = ay / lengthA;
    const double vx = bx / lengthB;
    const double vy = by / lengthB;
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos would give
    // NaN.
    const double halfAngle = std::acos(std::clamp(ux * vx + uy * vy, -1.0, 1.0)) / 2.0;
    // The arc touches both legs at this distance from the corner, and its centre lies on the
    // bisector. From (10,0) round the corner (0,0) towards (0,10) with radius 2, the half angle is
    // 45 degrees, the tangent points are (2,0) and (0,2), and the centre is (2,2).
    const double tangentDistance = radius / std::tan(halfAngle);
    const double centreDistance = radius / std::sin(halfAngle);
    const double bisectorLength = std::hypot(ux + vx, uy + vy);
    const double cx = corner.x + (ux + vx) / bisectorLength * centreDistance;
    const double cy = corner.y + (uy + vy) / bisectorLength * centreDistance;
    const double t1x = corner.x + ux * tangentDistance;
    const double t1y = corner.y + uy * tangentDistance;
    const double t2x = corner.x + vx * tangentDistance;
    const double t2y = corner.y + vy * tangentDistance;

    // The line up to the arc is not recorded: Cairo's arc calls add one from the current point to
    // the arc's beginning.
    Element arc{Kind::kArc, {{static_cast<float>(cx), static_cast<float>(cy)}}};
    arc.radius = radius;
    // In the example above the angles are -90 and 180 degrees and cross is 100, so the arc runs
    // negatively from -90 to -180, a quarter turn. The other direction would take the remaining
    // three quarters.
    arc.angle1 = std::atan2(t1y - cy, t1x - cx);
    arc.angle2 = std::atan2(t2y - cy, t2x - cx);
    // Walking into the corner and out along the second leg turns by the
    // sign of -cross; a positive turn runs the arc towards larger angles.
    arc.negative = cross > 0.0;
    elements_.push_back(arc);
    // The path now stands at the second tangent point, not at `end`; a caller wanting the rest of
    // that leg adds a line.
    current_ = {static_cast<float>(t2x), static_cast<float>(t2y)};
}

void GraphicsPath::Replay(cairo_t* context) const
{
    // Without a current point Cairo treats a first line as a mere move, and the line from the
    // origin would be lost.
    if (!elements_.empty() && elements_.front().kind != Kind::kMove) {
        cairo_move_to(context, 0.0, 0.0);
    }
    for (const Element& e : elements_) {
        const PointF* p = e.points;
        switch (e.kind) {
        case Kind::kMove:
            cairo_move_to(context, p[0].x, p[0].y);
            break;
        case Kind::kLine:
            cairo_line_to(context, p[0].x, p[0].y);
            break;
        case Kind::kCurve:
            cairo_curve_to(context, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
            break;
        case Kind::kClose:
            cairo_close_path(context);
            break;
        case Kind::kArc:
            if (e.negative) {
                cairo_arc_negative(context, p[0].x, p[0].y, e.radius, e.angle1, e.angle2);
            } else {
                cairo_arc(context, p[0].x, p[0].y, e.radius, e.angle1, e.angle2);
            }
            break;
        }
    }
}

// ---- Graphics: state ----

Graphics::Graphics(cairo_t* context, const ShortRect& area)
    : context_(context == nullptr ? nullptr : cairo_reference(context)), area_(area)
{
}

Graphics::~Graphics()
{
    // Undoes each Begin still open, because the context can outlive this object and would
    // otherwise keep the flip. The loop ends even without a context, as Begin raises the depth
    // only when there is one.
    while (beginDepth_ > 0) {
        End();
    }
    if (context_ != nullptr) {
        cairo_destroy(context_);
    }
}

void Graphics::Begin()
{
    if (context_ == nullptr) {
        return;
    }
    cairo_save(context_);
    ++beginDepth_;
    // The order matters: a point is flipped first and then shifted. With left 10, top 0 and bottom
    // 100, the point (5, 30) lands at (15, 70); scaling before translating would turn the vertical
    // shift round as well.
    cairo_translate(context_, area_.left, area_.bottom - area_.top);
    cairo_scale(context_, 1.0, -1.0);
    cairo_set_antialias(context_, CAIRO_ANTIALIAS_NONE);
}

void Graphics::End()
{
    // A restore without its save would put the context into an error state.
    if (context_ == nullptr || beginDepth_ == 0) {
        return;
    }
    SetSmoothingMode(kSmoothingAntiAlias);
    // The restore brings back the matrix, source, font and anti-aliasing in force before the
    // matching Begin, so settings made in between do not last beyond it.
    cairo_restore(context_);
    --beginDepth_;
}

void Graphics::SetSmoothingMode(int32_t mode)
{
    if (context_ == nullptr) {
        return;
    }
    // This governs lines and fills only; Cairo takes the smoothing of text from the font options.
    // Any mode but kSmoothingAntiAlias switches it off.
    cairo_set_antialias(context_, mode == kSmoothingAntiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void Graphics::SetTextRenderingHint(int32_t hint)
{
    if (context_ == nullptr || hint != kTextAntiAlias) {
        return;
    }
    cairo_font_options_t* options = cairo_font_options_create();
    // Starting from the options in force changes the anti-aliasing alone and keeps the other font
    // settings. Cairo copies what it is given, so the local object can be destroyed afterwards.
    cairo_get_font_options(context_, options);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(context_, options);
    cairo_font_options_destroy(options);
}

void Graphics::RecordGradientBounds(double x1, double y1, double x2, double y2)
{
    // Cairo reports two opposite corners, while the stored rectangle holds a corner and a size.
    gradientBounds_ = {static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2 - x1),
                       static_cast<float>(y2 - y1)};
}

// ---- Graphics: stroking and filling ----

void Graphics::StrokePath(const Pen& pen, const GraphicsPath& path)
{
    if (context_ == nullptr) {
        return;
    }
    // Drops whatever path the context still holds, since Replay only appends.
    cairo_new_path(context_);
    path.Replay(context_);
    // Must come before the extents are taken, because Cairo works them out from the line width,
    // joins and caps in force. A solid stroke leaves the recorded bounds as they were.
    pen.ApplyStrokeStyle(context_);
    if (const LinearGradientBrush* gradient = AsLinearGradient(pen.GetBrush())) {
        // The gradient source covers the whole plane, so stroking with it
        // colours exactly the stroke's outline.
        double x1, y1, x2, y2;
        cairo_stroke_extents(context_, &x1, &y1, &x2, &y2);
        RecordGradientBounds(x1, y1, x2, y2);
        gradient->SetGradientSource(context_);
    } else {
        const Color color = pen.StrokeColor();
        cairo_set_source_rgba(context_, color.red, color.green, color.blue, color.alpha);
    }
    cairo_stroke(context_);
}

void Graphics::FillPath(const Brush& brush, const GraphicsPath& path)
{
    if (context_ == nullptr) {
        return;
    }
    cairo_new_path(context_);
    path.Replay(context_);
    // Set for each fill, since the rule stays on the context and would otherwise carry over from
    // the path before. It also precedes the extents, which depend on it.
    cairo_set_fill_rule(context_,
                        path.GetFillMode() == kFillEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    if (const LinearGradientBrush* gradient = AsLinearGradient(&brush)) {
        double x1, y1, x2, y2;
        cairo_fill_extents(context_, &x1, &y1, &x2, &y2);
        RecordGradientBounds(x1, y1, x2, y2);
        gradient->SetGradientSource(context_);
    } else {
        brush.ApplyFillColor(context_);
    }
    cairo_fill(context_);
}

// ---- Graphics: draw operations ----

void Graphics::DrawLine(const Pen& pen, const Point& from, const Point& to)
{
    DrawLine(pen, ToPointF(from), ToPointF(to));
}

void Graphics::DrawLine(const Pen& pen, const PointF& from, const PointF& to)
{
    GraphicsPath path;
    path.AddLine(from, to);
    StrokePath(pen, path);
}

void Graphics::DrawLines(const Pen& pen, const Point* points, int32_t count)
{
    const std::vector<PointF> converted = ToPointsF(points, count);
    DrawLines(pen, converted.data(), CountOf(converted));
}

void Graphics::DrawLines(const Pen& pen, const PointF* points, int32_t count)
{
    if (points == nullptr || count < 2) {
        return;
    }
    GraphicsPath path;
    path.AddLines(points, count);
    StrokePath(pen, path);
}

void Graphics::DrawRectangle(const Pen& pen, const Rect& rect)
{
    DrawRectangle(pen, ToRectF(rect));
}

void Graphics::DrawRectangle(const Pen& pen, const RectF& rect)
{
    DrawRectangles(pen, &rect, 1);
}

void Graphics::DrawRectangles(const Pen& pen, const Rect* rects, int32_t count)
{
    const std::vector<RectF> converted = ToRectsF(rects, count);
    DrawRectangles(pen, converted.data(), CountOf(converted));
}

void Graphics::DrawRectangles(const Pen& pen, const RectF* rects, int32_t count)
{
    if (rects == nullptr || count < 1) {
        return;
    }
    GraphicsPath path;
    // All rectangles go into one path and one stroke, so a translucent pen does not darken where
    // outlines cross, and gradient bounds cover them together.
    std::for_each(rects, rects + count, [&path](const RectF& r) { path.AddRectangle(r); });
    StrokePath(pen, path);
}

void Graphics::DrawPolygon(const Pen& pen, const Point* points, int32_t count)
{
    const std::vector<PointF> converted = ToPointsF(points, count);
    DrawPolygon(pen, converted.data(), CountOf(converted));
}

void Graphics::DrawPolygon(const Pen& pen, const PointF* points, int32_t count)
{
    if (points == nullptr || count < 2) {
        return;
    }
    GraphicsPath path;
    path.AddPolygon(points, count);
    StrokePath(pen, path);
}

void Graphics::DrawEllipse(const Pen& pen, const Rect& rect)
{
    DrawEllipse(pen, ToRectF(rect));
}

void Graphics::DrawEllipse(const Pen& pen, const RectF& rect)
{
    GraphicsPath path;
    path.AddEllipse(rect);
    StrokePath(pen, path);
}

void Graphics::DrawBeziers(const Pen& pen, const Point* points, int32_t count)
{
    const std::vector<PointF> converted = ToPointsF(points, count);
    DrawBeziers(pen, converted.data(), CountOf(converted));
}

void Graphics::DrawBeziers(const Pen& pen, const PointF* points, int32_t count)
{
    GraphicsPath path;
    // Needs no check of its own: null or empty input leaves the path empty, and fewer than 4
    // points leave only a move without a cubic.
    path.AddBeziers(points, count);
    StrokePath(pen, path);
}

void Graphics::DrawCurve(const Pen& pen, const Point* points, int32_t count, float tension)
{
    const std::vector<PointF> converted = ToPointsF(points, count);
    DrawCurve(pen, converted.data(), CountOf(converted), tension);
}

void Graphics::DrawCurve(const Pen& pen, const PointF* points, int32_t count, float tension)
{
    // A count of at least 1 is what MakeCurveSegment needs to hold its indexes within the points.
    if (context_ == nullptr || points == nullptr || count < 1) {
        return;
    }
    GraphicsPath path;
    for (int32_t i = 0; i < count; ++i) {
        CurveSegment segment = MakeCurveSegment(points, count, i, tension);
        FlattenCurveSegment(segment);
        // A degenerate segment has no samples to read. A single point always ends here, as its
        // four controls are the same, so nothing is drawn for it.
        if (segment.degenerate) {
            continue;
        }
        for (int32_t k = 0; k < segment.segmentCount; ++k) {
            // Each step is a figure of its own, so the pen puts caps on each short line and no
            // joins between them. 4 points without repeats give 4 segments and 20 such lines.
            path.MoveTo(segment.points[k]);
            path.LineTo(segment.points[k + 1]);
        }
    }
    StrokePath(pen, path);
}

void Graphics::DrawSpline(const Pen& pen, const Point* points, int32_t count, int32_t steps)
{
    const std::vector<PointF> converted = ToPointsF(points, count);
    DrawSpline(pen, converted.data(), CountOf(converted), steps);
}

void Graphics::DrawSpline(const Pen& pen, const PointF* points, int32_t count, int32_t steps)
{
    if (context_ == nullptr) {
        return;
    }
    const std::vector<PointF> line = FlattenSpline(points, count, steps);
    // Too few distinct x or steps below 1 yield an empty line, which DrawLines rejects. Unlike
    // DrawCurve, the samples form one connected figure with joins.
    DrawLines(pen, line.data(), CountOf(line));
}

void Graphics::DrawArcToPoint(const Pen& pen, const Point& start, const Point& corner, const Point& end,
                              int32_t radius)
{
    DrawArcToPoint(pen, ToPointF(start), ToPointF(corner), ToPointF(end), static_cast<float>(radius));
}

void Graphics::DrawArcToPoint(const Pen& pen, const PointF& start, const PointF& corner, const PointF& end,
                              float radius)
{
    GraphicsPath path;
    path.MoveTo(start);
    path.AddArcToPoint(corner, end, radius);
    // The fill comes first so that the stroke lies on top. The figure is open, so Cairo fills it
    // as if a straight line ran from the arc's end back to the start. Filling uses up the
    // context's path, and StrokePath replays it again.
    if (pen.GetPathDrawingMode() == kPathFillStroke && pen.GetBrush() != nullptr) {
        FillPath(*pen.GetBrush(), path);
    }
    StrokePath(pen, path);
}

// ---- Graphics: text ----

bool Graphics::SelectFont(const Font& font)
{
    // A size of 0 would make the font matrix singular, which leaves the
    // context in an error state.
    if (context_ == nullptr || !(font.size > 0.0f) || !std::isfinite(font.size)) {
        // Callers stop on false; true also assures them that the context is not null, which they
        // do not test themselves.
        return false;
    }
    cairo_select_font_face(context_, font.family.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    // Flipped so that glyphs stand upright in the flipped drawing area.
    cairo_matrix_t matrix;
    // Size 12 gives the scales 12 and -12, and the minus cancels the -1 that Begin puts on y.
    cairo_matrix_init(&matrix, font.size, 0.0, 0.0, -font.size, 0.0, 0.0);
    cairo_set_font_matrix(context_, &matrix);
    return true;
}

void Graphics::DrawString(const Text16* text, int32_t length, const Font& font, const Point& origin,
                          const Brush& brush)
{
    DrawString(text, length, font, ToPointF(origin), brush);
}

void Graphics::DrawString(const Text16* text, int32_t length, const Font& font, const PointF& origin,
                          const Brush& brush)
{
    // The null test comes first because measuring the length reads the text up to its terminator.
    if (text == nullptr || !SelectFont(font)) {
        return;
    }
    // Gradient brushes get no branch of their own here, unlike in FillPath: the text takes the
    // source this call sets.
    brush.ApplyFillColor(context_);
    cairo_new_path(context_);
    cairo_move_to(context_, origin.x, origin.y);
    cairo_show_text(context_, TextAsUtf8(text, length).c_str());
    // Showing text leaves a current point after the last glyph; this clears it so that it cannot
    // join later drawing on the context.
    cairo_new_path(context_);
}

RectF Graphics::MeasureString(const Text16* text, int32_t length, const Font& font)
{
    // Measuring selects the font on the context just as drawing does, and it stays selected
    // afterwards.
    if (text == nullptr || !SelectFont(font)) {
        return {};
    }
    cairo_text_extents_t extents;
    cairo_text_extents(context_, TextAsUtf8(text, length).c_str(), &extents);
    // With the flipped font matrix y_bearing is the lowest y of the ink, about 0 for letters
    // without descenders, and the height extends upwards. Trailing spaces add no width, as the
    // advance is not returned.
    return {static_cast<float>(extents.x_bearing), static_cast<float>(extents.y_bearing),
            static_cast<float>(extents.width), static_cast<float>(extents.height)};
}

// ---- Graphics: fill operations ----

void Graphics::FillRectangle(const Brush& brush, const Rect& rect)
{
    FillRectangle(brush, ToRectF(rect));
}

void Graphics::FillRectangle(const Brush& brush, const RectF& rect)
{
    FillRectangles(brush, &rect, 1);
}

void Graphics::FillRectangles(const Brush& brush, const Rect* rects, int32_t count)
{
    const std::vector<RectF> converted = ToRectsF(rects, count);
    FillRectangles(brush, converted.data(), CountOf(converted));
}

void Graphics::FillRectangles(const Brush& brush, const RectF* rects, int32_t count)
{
    if (rects == nullptr || count < 1) {
        return;
    }
    GraphicsPath path;
    // One path and one fill: where rectangles of positive size overlap, a translucent brush still
    // paints only once.
    std::for_each(rects, rects + count, [&path](const RectF& r) { path.AddRectangle(r); });
    FillPath(brush, path);
}

void Graphics::FillPolygon(const Brush& brush, const Point* points, int32_t count)
{
    const std::vector<PointF> converted = ToPointsF(points, count);
    FillPolygon(brush, converted.data(), CountOf(converted));
}

void Graphics::FillPolygon(const Brush& brush, const PointF* points, int32_t count)
{
    if (points == nullptr || count < 2) {
        return;
    }
    GraphicsPath path;
    // The new path keeps the winding rule, so the middle of a five-pointed star drawn in one
    // stroke is filled. For the even-odd rule a caller sets it on its own path and uses FillPath.
    path.AddPolygon(points, count);
    FillPath(brush, path);
}

void Graphics::FillEllipse(const Brush& brush, const Rect& rect)
{
    FillEllipse(brush, ToRectF(rect));
}

void Graphics::FillEllipse(const Brush& brush, const RectF& rect)
{
    GraphicsPath path;
    path.AddEllipse(rect);
    FillPath(brush, path);
}

}  // namespace MacGdiplus
