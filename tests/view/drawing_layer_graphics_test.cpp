/*
 * Draws with pens, brushes, paths and text on a small Cairo canvas and reads pixels back to see
 * where the ink landed. Most tests follow one path: a Graphics is made for a context and an area,
 * Begin sets up the flipped system with y upwards, shapes are drawn, and End restores the context
 * before the pixels are examined. Sample points sit well inside or outside a shape, because
 * antialiased edges are neither full nor empty. Some tests look at state instead: the context's
 * line settings, or the bounds the last gradient fill recorded.
 */
#include "view/drawing_layer_graphics.h"

#include "cairo_canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

using namespace MacGdiplus;

namespace {

constexpr Color kRed{1.0f, 0.0f, 0.0f, 1.0f};
constexpr Color kBlue{0.0f, 0.0f, 1.0f, 1.0f};
constexpr Color kBlack{0.0f, 0.0f, 0.0f, 1.0f};

constexpr ShortRect kWholeCanvas{0, 0, 64, 64};

// Asks for full coverage. A partly covered edge pixel fails both this and Empty, so a sample that
// drifts onto an edge is noticed either way.
bool Inked(const CanvasPixel& pixel)
{
    return pixel.alpha == 255;
}

bool Empty(const CanvasPixel& pixel)
{
    return pixel.alpha == 0;
}

}  // namespace

TEST(DrawingArea, FillsLandInTheFlippedSystemOfTheArea)
{
    const ShortRect areas[] = {kWholeCanvas, ShortRect{8, 16, 40, 64}};
    for (const ShortRect& area : areas) {
        SCOPED_TRACE(area.left);
        // The ellipse reaches x = 60, so an area that starts at a left offset of 8 or more draws
        // past column 64; hence the wider canvas.
        CairoCanvas canvas(96, 64);
        // A point of the area, origin at its bottom-left, y upwards.
        auto at = [&](float x, float y) {
            // The column adds the area's left, but the row is only its height minus y, without its
            // top. In the first area (8.5, 5.5) is column 8, row 58.
            return canvas.At(static_cast<int>(area.left + x), static_cast<int>(area.bottom - area.top - y));
        };
        Graphics graphics(canvas.context(), area);
        graphics.Begin();
        const SolidBrush brush(kRed);
        graphics.FillRectangle(brush, Rect{4, 2, 10, 6});
        // The hypotenuse is the line x + y = 42. The sample (24.5, 6.5) sums to 31 and is inside,
        // (38.5, 20.5) sums to 59 and is outside.
        const PointF triangle[] = {{20, 2}, {40, 2}, {20, 22}};
        graphics.FillPolygon(brush, triangle, 3);
        graphics.FillEllipse(brush, RectF{44, 2, 16, 16});
        graphics.End();

        EXPECT_TRUE(Inked(at(8.5f, 5.5f)));
        EXPECT_EQ(at(8.5f, 5.5f).red, 255);
        EXPECT_TRUE(Empty(at(3.5f, 5.5f)));  // left of the rectangle
        EXPECT_TRUE(Empty(at(8.5f, 1.5f)));  // below it
        EXPECT_TRUE(Empty(at(8.5f, 8.5f)));  // above it
        EXPECT_TRUE(Inked(at(24.5f, 6.5f)));
        EXPECT_TRUE(Empty(at(38.5f, 20.5f)));  // beyond the hypotenuse
        EXPECT_TRUE(Inked(at(52.0f, 10.0f)));  // ellipse centre
        EXPECT_TRUE(Empty(at(44.5f, 2.5f)));   // its rectangle's corner

        cairo_matrix_t matrix;
        cairo_get_matrix(canvas.context(), &matrix);
        EXPECT_EQ(matrix.yy, 1.0) << "End restores the context";
        EXPECT_EQ(cairo_get_antialias(canvas.context()), CAIRO_ANTIALIAS_DEFAULT);
        // A cairo_restore without a matching cairo_save puts the context into a lasting error
        // state, so a second End must not reach it.
        graphics.End();  // unbalanced: no restore
        EXPECT_TRUE(canvas.healthy());
    }
}

TEST(DrawingArea, FillRuleDecidesTheCentreOfASelfOverlappingStar)
{
    struct Case {
        int32_t fillMode;
        bool centreFilled;
    };
    // The outline runs twice around the centre. A winding number of 2 is not zero, so the winding
    // rule fills it, but it is even, so the even-odd rule leaves a hole. The tips are enclosed
    // once and are filled by both.
    for (const Case& c : {Case{kFillWinding, true}, Case{kFillEvenOdd, false}}) {
        CairoCanvas canvas(64, 64);
        Graphics graphics(canvas.context(), kWholeCanvas);
        graphics.Begin();
        std::vector<PointF> star;
        for (int k = 0; k < 5; ++k) {
            // Steps of 144 degrees visit every second corner of a pentagon, which makes the edges
            // cross. The first corner is at 90 degrees, the top, (32, 60).
            const double angle = (90.0 + 144.0 * k) * std::numbers::pi / 180.0;
            star.push_back({static_cast<float>(32 + 28 * std::cos(angle)), static_cast<float>(32 + 28 * std::sin(angle))});
        }
        GraphicsPath path;
        path.SetFillMode(c.fillMode);
        path.AddPolygon(star.data(), 5);
        graphics.FillPath(SolidBrush(kRed), path);
        graphics.End();
        EXPECT_EQ(Inked(canvas.AtUser(32.0f, 32.0f)), c.centreFilled) << c.fillMode;
        EXPECT_TRUE(Inked(canvas.AtUser(32.0f, 54.0f))) << "a tip is filled by either rule";
    }
}

TEST(Pen, SettingsReachTheContextAsCairoValues)
{
    struct Case {
        const char* name;
        // Runs on a new black pen, so the columns a case does not touch show the defaults: width
        // 1, butt cap and miter join.
        std::function<void(Pen&)> setup;
        double width;
        cairo_line_cap_t cap;
        cairo_line_join_t join;
    };
    const Case cases[] = {
        {"integer width 0 becomes 1", [](Pen& p) { p.SetIntegerWidth(0); }, 1.0, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER},
        {"integer width", [](Pen& p) { p.SetIntegerWidth(3); }, 3.0, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER},
        {"float width", [](Pen& p) { p.SetWidth(2.5f); }, 2.5, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER},
        {"round cap", [](Pen& p) { p.SetLineCap(1); }, 1.0, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_MITER},
        {"square cap", [](Pen& p) { p.SetLineCap(2); }, 1.0, CAIRO_LINE_CAP_SQUARE, CAIRO_LINE_JOIN_MITER},
        {"cap 3 becomes butt",
         [](Pen& p) {
             // Butt is also the default, so the cap is first made square; otherwise an ignored 3
             // would look the same as a reset.
             p.SetLineCap(2);
             p.SetLineCap(3);
         },
         1.0, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER},
        {"round join", [](Pen& p) { p.SetLineJoin(1); }, 1.0, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_ROUND},
        {"join 2 keeps round",
         [](Pen& p) {
             // Round is set first to tell keeping from resetting: 2 leaves the join as it was,
             // while 7 in the next case puts it back to miter.
             p.SetLineJoin(1);
             p.SetLineJoin(2);
         },
         1.0, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_ROUND},
        {"join 7 becomes miter",
         [](Pen& p) {
             p.SetLineJoin(1);
             p.SetLineJoin(7);
         },
         1.0, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER},
    };
    for (const Case& c : cases) {
        CairoCanvas canvas(16, 16);
        Graphics graphics(canvas.context(), ShortRect{0, 0, 16, 16});
        Pen pen(kBlack);
        c.setup(pen);
        const Pen copy(pen);  // what the context gets comes from a copy
        // There is no Begin or End here on purpose of the reading below: End restores the context,
        // which would discard the line settings that DrawLine has just put there.
        graphics.DrawLine(copy, Point{1, 1}, Point{10, 10});
        EXPECT_EQ(cairo_get_line_width(canvas.context()), c.width) << c.name;
        EXPECT_EQ(cairo_get_line_cap(canvas.context()), c.cap) << c.name;
        EXPECT_EQ(cairo_get_line_join(canvas.context()), c.join) << c.name;
    }
}

TEST(Pen, DashedLineLeavesGapsOfTheDashLengths)
{
    CairoCanvas canvas(64, 64);
    Graphics graphics(canvas.context(), kWholeCanvas);
    graphics.Begin();
    Pen pen(kBlack);
    const float dashes[] = {4.0f, 2.0f};
    pen.SetDashPattern(dashes, 2);
    // The line lies on y = 10.5 with width 1, so it covers one pixel row exactly and a dash
    // reaches full alpha.
    graphics.DrawLine(pen, PointF{0.0f, 10.5f}, PointF{24.0f, 10.5f});
    const float refused[] = {0.0f, 0.0f};  // would leave Cairo in an error state
    pen.SetDashPattern(refused, 2);
    graphics.DrawLine(pen, PointF{0.0f, 20.5f}, PointF{24.0f, 20.5f});
    // An empty pattern is not refused like the zero lengths above: it removes the dashes.
    pen.SetDashPattern(nullptr, 0);
    graphics.DrawLine(pen, PointF{0.0f, 30.5f}, PointF{24.0f, 30.5f});
    graphics.End();

    EXPECT_TRUE(canvas.healthy());
    for (int x = 0; x < 24; ++x) {
        // The pattern has a period of 6 from the line's start: pixels 0 to 3 are inked, 4 and 5
        // are blank, and 6 begins the next dash.
        const bool dash = x % 6 < 4;
        EXPECT_EQ(Inked(canvas.AtUser(x + 0.5f, 10.5f)), dash) << x;
        EXPECT_EQ(Inked(canvas.AtUser(x + 0.5f, 20.5f)), dash) << "the old pattern stays: " << x;
        EXPECT_TRUE(Inked(canvas.AtUser(x + 0.5f, 30.5f))) << "solid again: " << x;
    }
}

TEST(Graphics, WithoutAContextEveryOperationDoesNothing)
{
    // Passing means mainly that none of the calls below crashes on the null context. Integer and
    // float overloads are called separately, since each is an entry point of its own.
    Graphics graphics(nullptr, kWholeCanvas);
    const Pen pen(kBlack);
    const SolidBrush brush(kRed);
    const LinearGradientBrush gradient(PointF{0, 0}, PointF{10, 0}, kRed, kBlue);
    // Four points are enough for one whole Bezier, so the calls are not cut short by having too
    // few points.
    const Point points[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const PointF pointsF[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const Rect rect{1, 1, 5, 5};
    const RectF rectF{1, 1, 5, 5};
    GraphicsPath path;
    path.AddRectangle(rectF);
    const Text16 text[] = u"text";

    graphics.Begin();
    graphics.SetSmoothingMode(kSmoothingAntiAlias);
    graphics.SetTextRenderingHint(kTextAntiAlias);
    graphics.DrawLine(pen, points[0], points[1]);
    graphics.DrawLine(pen, pointsF[0], pointsF[1]);
    graphics.DrawLines(pen, points, 4);
    graphics.DrawLines(pen, pointsF, 4);
    graphics.DrawRectangle(pen, rect);
    graphics.DrawRectangle(pen, rectF);
    graphics.DrawRectangles(pen, &rect, 1);
    graphics.DrawRectangles(pen, &rectF, 1);
    graphics.DrawPolygon(pen, points, 4);
    graphics.DrawPolygon(pen, pointsF, 4);
    graphics.DrawEllipse(pen, rect);
    graphics.DrawEllipse(pen, rectF);
    graphics.DrawBeziers(pen, points, 4);
    graphics.DrawBeziers(pen, pointsF, 4);
    graphics.DrawCurve(pen, points, 4, 0.5f);
    graphics.DrawCurve(pen, pointsF, 4, 0.5f);
    graphics.DrawSpline(pen, points, 4, 8);
    graphics.DrawSpline(pen, pointsF, 4, 8);
    graphics.DrawArcToPoint(pen, points[0], points[1], points[2], 3);
    graphics.DrawArcToPoint(pen, pointsF[0], pointsF[1], pointsF[2], 3.0f);
    graphics.DrawString(text, -1, Font{"DejaVu Sans", 12.0f}, points[0], brush);
    graphics.DrawString(text, -1, Font{"DejaVu Sans", 12.0f}, pointsF[0], brush);
    EXPECT_EQ(graphics.MeasureString(text, -1, Font{"DejaVu Sans", 12.0f}), RectF{});
    graphics.FillRectangle(gradient, rect);
    graphics.FillRectangle(brush, rectF);
    graphics.FillRectangles(brush, &rect, 1);
    graphics.FillRectangles(brush, &rectF, 1);
    graphics.FillPolygon(brush, points, 4);
    graphics.FillPolygon(brush, pointsF, 4);
    graphics.FillEllipse(brush, rect);
    graphics.FillEllipse(brush, rectF);
    graphics.FillPath(gradient, path);
    graphics.End();
    // Two gradient fills were asked for above, yet neither may record bounds when nothing can be
    // painted.
    EXPECT_EQ(graphics.LastGradientBounds(), RectF{});
}

TEST(Gradient, ModesRunFromTheFirstColourAtTheStartCornerToTheSecondAtTheEnd)
{
    struct Case {
        const char* name;
        LinearGradientBrush brush;
        PointF start;
        PointF end;
        // A brush made from an angle reports the nearest matching diagonal mode: 30 gives
        // kDiagonal and 120 gives kAntiDiagonal. A brush made from a mode reports a fixed angle,
        // and vertical reports 0 just as horizontal does, so the angle alone does not tell the
        // direction.
        GradientMode mode;
        float angle;
    };
    const RectF rect{8, 8, 48, 48};
    const Case cases[] = {
        {"horizontal", {rect, kRed, kBlue, GradientMode::kHorizontal}, {9.5f, 9.5f}, {54.5f, 9.5f}, GradientMode::kHorizontal, 0.0f},
        {"vertical", {rect, kRed, kBlue, GradientMode::kVertical}, {9.5f, 9.5f}, {9.5f, 54.5f}, GradientMode::kVertical, 0.0f},
        {"anti-diagonal", {rect, kRed, kBlue, GradientMode::kAntiDiagonal}, {54.5f, 9.5f}, {9.5f, 54.5f}, GradientMode::kAntiDiagonal, -45.0f},
        {"diagonal", {rect, kRed, kBlue, GradientMode::kDiagonal}, {9.5f, 9.5f}, {54.5f, 54.5f}, GradientMode::kDiagonal, 45.0f},
        {"angle 30", {rect, kRed, kBlue, 30.0f}, {9.5f, 9.5f}, {54.5f, 54.5f}, GradientMode::kDiagonal, 30.0f},
        {"angle 120", {rect, kRed, kBlue, 120.0f}, {54.5f, 9.5f}, {9.5f, 54.5f}, GradientMode::kAntiDiagonal, 120.0f},
    };
    for (const Case& c : cases) {
        CairoCanvas canvas(64, 64);
        Graphics graphics(canvas.context(), kWholeCanvas);
        graphics.Begin();
        graphics.FillRectangle(c.brush, rect);
        graphics.End();
        // Samples lie 1.5 inside the rectangle's 48 units, about 3% along the ramp. That gives a
        // red near 247 and a blue near 8 at the start, so the limits 230 and 25 leave room for
        // rounding.
        const CanvasPixel start = canvas.AtUser(c.start.x, c.start.y);
        const CanvasPixel end = canvas.AtUser(c.end.x, c.end.y);
        EXPECT_GT(start.red, 230) << c.name;
        EXPECT_LT(start.blue, 25) << c.name;
        EXPECT_GT(end.blue, 230) << c.name;
        EXPECT_LT(end.red, 25) << c.name;
        EXPECT_EQ(c.brush.GetMode(), c.mode) << c.name;
        EXPECT_FLOAT_EQ(c.brush.GetAngle(), c.angle) << c.name;
        EXPECT_EQ(graphics.LastGradientBounds(), rect) << c.name;
    }
}

TEST(Gradient, ShortGradientRepeatsWithItsVectorAsPeriod)
{
    CairoCanvas canvas(64, 64);
    Graphics graphics(canvas.context(), kWholeCanvas);
    graphics.Begin();
    const LinearGradientBrush brush(PointF{20, 0}, PointF{30, 0}, kRed, kBlue);
    graphics.FillRectangle(brush, Rect{0, 0, 64, 20});
    graphics.End();
    const CanvasPixel reference = canvas.AtUser(22.5f, 5.5f);
    // These are whole periods of 10 away from 22.5, to both sides. They also rule out a mirrored
    // repeat, in which 12.5 would take the colour of 27.5 instead.
    for (float x : {2.5f, 12.5f, 32.5f, 52.5f}) {
        const CanvasPixel copy = canvas.AtUser(x, 5.5f);
        EXPECT_EQ(copy.red, reference.red) << x;
        EXPECT_EQ(copy.blue, reference.blue) << x;
        EXPECT_EQ(copy.alpha, 255) << x;
    }
    // Guards against a flat fill, which would pass the loop too. The two samples are 25% and 75%
    // along the ramp, so their blues differ by about 127.
    EXPECT_GT(canvas.AtUser(27.5f, 5.5f).blue, reference.blue + 100);
}

TEST(Gradient, RefusedBlendKeepsTheOldRamp)
{
    LinearGradientBrush brush(PointF{0, 0}, PointF{40, 0}, kRed, kBlue);
    // The second colour is reached half way and then held, which makes this ramp easy to tell from
    // the plain one.
    const float factors[] = {0.0f, 1.0f, 1.0f};
    const float positions[] = {0.0f, 0.5f, 1.0f};
    ASSERT_TRUE(brush.SetBlend(factors, positions, 3));

    const float outOfRange[] = {0.0f, 1.5f};
    const float negative[] = {-0.1f, 1.0f};
    const float unit[] = {0.0f, 1.0f};
    // All the values are within range, so only the number of entries can be the reason for
    // refusing them. The other calls likewise have one bad argument each.
    const std::vector<float> many(257, 0.5f);
    EXPECT_FALSE(brush.SetBlend(unit, outOfRange, 2)) << "position 1.5";
    EXPECT_FALSE(brush.SetBlend(negative, unit, 2)) << "factor -0.1";
    EXPECT_FALSE(brush.SetBlend(many.data(), many.data(), 257)) << "257 entries";
    EXPECT_FALSE(brush.SetBlend(unit, unit, 0)) << "no entries";

    CairoCanvas canvas(64, 64);
    Graphics graphics(canvas.context(), kWholeCanvas);
    graphics.Begin();
    graphics.FillRectangle(brush, Rect{0, 0, 40, 10});
    graphics.End();
    const CanvasPixel late = canvas.AtUser(30.5f, 5.5f);  // past the blend's full second colour
    EXPECT_LT(late.red, 5);
    EXPECT_GT(late.blue, 250);
    // Position 10.5 of 40 is 0.2625, and the blend doubles it to a factor of 0.525: blue about 134
    // and red about 121. Had a refused call reset the ramp, blue would be about 67.
    const CanvasPixel early = canvas.AtUser(10.5f, 5.5f);  // a quarter along: half way in colour
    EXPECT_NEAR(early.blue, 133, 8);
    EXPECT_NEAR(early.red, 122, 8);
}

TEST(Gradient, AxisOfNoLengthFillsWithTheFirstColour)
{
    CairoCanvas canvas(64, 64);
    Graphics graphics(canvas.context(), kWholeCanvas);
    graphics.Begin();
    // Start and end coincide, so there is neither a direction nor a period to repeat. The fill
    // must still happen, and still record its bounds.
    graphics.FillRectangle(LinearGradientBrush(PointF{5, 5}, PointF{5, 5}, kRed, kBlue), Rect{0, 0, 20, 20});
    graphics.End();
    const CanvasPixel pixel = canvas.AtUser(10.5f, 10.5f);
    EXPECT_EQ(pixel.red, 255);
    EXPECT_EQ(pixel.blue, 0);
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(graphics.LastGradientBounds(), (RectF{0, 0, 20, 20}));
}

TEST(Gradient, PenWithAGradientColoursOnlyItsStroke)
{
    CairoCanvas canvas(64, 64);
    Graphics graphics(canvas.context(), kWholeCanvas);
    graphics.Begin();
    Pen pen(LinearGradientBrush(PointF{0, 0}, PointF{64, 0}, kRed, kBlue), 4.0f);
    EXPECT_EQ(pen.GetPathDrawingMode(), kPathFillStroke);
    // With width 4 the stroke reaches 2 units to each side of the outline. The left band covers x
    // from 14 to 18 and the right one 46 to 50, and the recorded bounds grow from 32 to 36 units,
    // starting at 14.
    graphics.DrawRectangle(pen, Rect{16, 16, 32, 32});
    graphics.End();

    const CanvasPixel left = canvas.AtUser(16.5f, 32.5f);
    const CanvasPixel right = canvas.AtUser(47.5f, 32.5f);
    EXPECT_EQ(left.alpha, 255);
    EXPECT_GT(left.red, left.blue);
    EXPECT_EQ(right.alpha, 255);
    EXPECT_GT(right.blue, right.red);
    EXPECT_TRUE(Empty(canvas.AtUser(32.5f, 32.5f))) << "inside the outline";
    EXPECT_TRUE(Empty(canvas.AtUser(12.5f, 32.5f))) << "outside the outline";
    EXPECT_EQ(graphics.LastGradientBounds(), (RectF{14, 14, 36, 36}));
}

TEST(ArcToPoint, TurnsTheCornerOnATangentArc)
{
    CairoCanvas canvas(64, 64);
    Graphics graphics(canvas.context(), kWholeCanvas);
    graphics.Begin();
    // Width 2 makes a line on a whole coordinate cover the full pixels on both sides of it, so y =
    // 40 inks rows 39 and 40.
    Pen pen(kBlack, 2.0f);
    // Right along y = 40, then down along x = 40: the arc's centre is (30, 30).
    graphics.DrawArcToPoint(pen, PointF{10, 40}, PointF{40, 40}, PointF{40, 10}, 10.0f);
    // Three points on one line: a plain line to the corner.
    graphics.DrawArcToPoint(pen, Point{10, 10}, Point{25, 10}, Point{30, 10}, 5);
    graphics.End();

    EXPECT_TRUE(Inked(canvas.AtUser(20.5f, 40.5f))) << "the line into the arc";
    // The arc's middle lies at 45 degrees from the centre: 30 + 10 * 0.7071 = 37.07 in both
    // directions.
    EXPECT_TRUE(Inked(canvas.AtUser(37.07f, 37.07f))) << "the middle of the arc";
    EXPECT_TRUE(Inked(canvas.AtUser(40.5f, 30.5f))) << "where the arc ends";
    EXPECT_TRUE(Empty(canvas.AtUser(39.5f, 39.5f))) << "the corner is cut";
    // This point is 9.5 left of the centre, within the stroke of the remaining three quarters of
    // the circle, so it would be inked if the arc went the long way round.
    EXPECT_TRUE(Empty(canvas.AtUser(20.5f, 30.5f))) << "the arc runs the short way";
    EXPECT_TRUE(Empty(canvas.AtUser(40.5f, 15.5f))) << "no line on to the end point";
    EXPECT_TRUE(Inked(canvas.AtUser(20.5f, 10.5f)));
    // The straight case stops at the corner, x = 25, and does not go on to the third point at 30.
    EXPECT_TRUE(Empty(canvas.AtUser(27.5f, 10.5f)));
}

TEST(Beziers, TrailingIncompleteTripleIsLeftOut)
{
    CairoCanvas canvas(64, 64);
    Graphics graphics(canvas.context(), kWholeCanvas);
    graphics.Begin();
    // 1 + 3 + 2 points, in a buffer of exactly that size.
    const std::vector<PointF> points = {{4, 10.5f}, {10, 10.5f}, {16, 10.5f}, {22, 10.5f}, {40, 10.5f}, {50, 10.5f}};
    graphics.DrawBeziers(Pen(kBlack), points.data(), static_cast<int32_t>(points.size()));
    graphics.End();
    // All the control points share one y, so the curve is a straight line from x = 4 to 22. A
    // segment made from the two spare points would ink x = 30.5.
    EXPECT_TRUE(Inked(canvas.AtUser(12.5f, 10.5f)));
    EXPECT_TRUE(Empty(canvas.AtUser(30.5f, 10.5f)));
}

TEST(Text, StandsUprightAtItsPointInTheBrushColour)
{
    CairoCanvas canvas(64, 64);
    Graphics graphics(canvas.context(), kWholeCanvas);
    graphics.Begin();
    const Font font{"DejaVu Sans", 40.0f};
    const Text16 text[] = u"TTT";
    const RectF ink = graphics.MeasureString(text, 1, font);
    EXPECT_GT(graphics.MeasureString(text, -1, font).width, 2.5f * ink.width) << "-1 is the whole text";
    graphics.DrawString(text, 1, font, PointF{12, 12}, SolidBrush(Color{0.0f, 1.0f, 0.0f, 1.0f}));
    // Drawn in red so that any trace of it trips the check for red in the scan below.
    graphics.DrawString(text, 1, Font{"DejaVu Sans", 0.0f}, PointF{12, 12}, SolidBrush(kRed));
    graphics.End();
    EXPECT_TRUE(canvas.healthy()) << "a font of size 0 is refused";

    // The limits start out inverted, so the first inked pixel replaces all four. With no ink at
    // all, bottom and right stay at -1 and the comparisons below fail.
    int top = canvas.height();
    int bottom = -1;
    int left = canvas.width();
    int right = -1;
    bool solidGreen = false;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const CanvasPixel p = canvas.At(x, y);
            if (p.alpha == 0) {
                continue;
            }
            ASSERT_EQ(p.red, 0);
            // Edge pixels are only partly covered, so one fully opaque pixel of pure green is
            // enough to prove the brush's colour.
            solidGreen = solidGreen || (p.alpha == 255 && p.green == 255);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    EXPECT_TRUE(solidGreen);
    // Baseline at device row 64 - 12: the letter stands above it, where its
    // measured box says.
    const float baseline = 64.0f - 12.0f;
    // Rows count downwards but the measured box has y upwards from the baseline, so its y is
    // subtracted. The 1 turns the last inked row into that row's lower edge; the tolerance allows
    // for antialiasing.
    EXPECT_NEAR(bottom + 1, baseline - ink.y, 1.5);
    EXPECT_NEAR(top, baseline - (ink.y + ink.height), 1.5);
    EXPECT_NEAR(left, 12.0f + ink.x, 1.5);
    EXPECT_NEAR(right + 1, 12.0f + ink.x + ink.width, 1.5);

    // A "T": the bar is at the top, much wider than the stem at the bottom.
    auto rowWidth = [&](int y) {
        int n = 0;
        for (int x = 0; x < canvas.width(); ++x) {
            // Counts pixels that are more than about half covered, so faint edges do not widen a
            // row.
            n += canvas.At(x, y).alpha > 128 ? 1 : 0;
        }
        return n;
    };
    // One row in from each end avoids partly covered rows. In the flipped system a glyph drawn
    // without turning it back would have its bar at the bottom and fail here.
    EXPECT_GT(rowWidth(top + 1), 3 * rowWidth(bottom - 1));
}
