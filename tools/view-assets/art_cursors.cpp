// The cursors: black shapes with a white outline, 32 x 32, each drawn so
// that the pixel it points with (its hot spot in the manifest) lies under
// the shape's tip or, for the arrows, under the middle of its shaft.
#include <cmath>

#include "art.h"

namespace view_assets {

namespace {

// Outlines the current path in white and fills it in black; where the
// path's parts overlap, the black covers the inner outline.
void InkShape(cairo_t* cr) {
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, 3);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_stroke_preserve(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_fill(cr);
}

// A polygon given in a frame whose origin is (x, y) and whose x axis
// points at angle (radians, y downwards).
void PolygonPath(cairo_t* cr, double x, double y, double angle, const double (*points)[2],
                 int count) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, angle);
    cairo_new_sub_path(cr);
    for (int i = 0; i < count; ++i)
        cairo_line_to(cr, points[i][0], points[i][1]);
    cairo_close_path(cr);
    cairo_restore(cr);
}

// A double-headed arrow through the middle of pixel (x, y).
void DoubleArrowPath(cairo_t* cr, int x, int y, double angle) {
    const double L = 12.5, head = 6.5, half = 5.5, shaft = 1.5;
    const double points[][2] = {
        {-L, 0},           {-L + head, -half},  {-L + head, -shaft}, {L - head, -shaft},
        {L - head, -half}, {L, 0},              {L - head, half},    {L - head, shaft},
        {-L + head, shaft}, {-L + head, half},
    };
    PolygonPath(cr, x + 0.5, y + 0.5, angle, points, 10);
}

// A pointer arrow whose tip lies in the middle of pixel (x, y).
void PointerPath(cairo_t* cr, int x, int y) {
    const double points[][2] = {
        {0, 0}, {0, 17}, {4, 13}, {7, 20}, {9.5, 19}, {6.5, 12}, {12, 12},
    };
    PolygonPath(cr, x + 0.5, y + 0.5, 0, points, 7);
}

// A tool held at 45 degrees with its point in the middle of pixel (x, y)
// and its handle towards the top right.
void PencilPath(cairo_t* cr, int x, int y) {
    const double points[][2] = {{0, 0}, {7, -3.2}, {23, -3.2}, {23, 3.2}, {7, 3.2}};
    PolygonPath(cr, x + 0.5, y + 0.5, -M_PI / 4, points, 5);
}

// Scissors with their closed blades pointing at the middle of pixel (x, y)
// and their two finger rings towards the top right.
void ScissorsPath(cairo_t* cr, int x, int y) {
    const double blades[][2] = {{0, 0}, {14, -3}, {16, 0}, {14, 3}};
    const double arms[][2] = {{14, -1.5}, {20, -5.5}, {21, -3.5}, {16, 0}, {21, 3.5}, {20, 5.5},
                              {14, 1.5}};
    PolygonPath(cr, x + 0.5, y + 0.5, -M_PI / 4, blades, 4);
    PolygonPath(cr, x + 0.5, y + 0.5, -M_PI / 4, arms, 7);
    cairo_save(cr);
    cairo_translate(cr, x + 0.5, y + 0.5);
    cairo_rotate(cr, -M_PI / 4);
    for (double side : {-1.0, 1.0}) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, 23.5, side * 6, 3.5, 0, 2 * M_PI);
    }
    cairo_restore(cr);
}

// A light line across the tool at distance `along` from its point.
void CrossMark(cairo_t* cr, int x, int y, double along, double half) {
    cairo_save(cr);
    cairo_translate(cr, x + 0.5, y + 0.5);
    cairo_rotate(cr, -M_PI / 4);
    cairo_move_to(cr, along, -half);
    cairo_line_to(cr, along, half);
    cairo_restore(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// A dashed selection frame.
void Marquee(cairo_t* cr, double x, double y, double w, double h) {
    cairo_rectangle(cr, x, y, w, h);
    cairo_set_line_width(cr, 3);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_stroke_preserve(cr);
    const double dash[] = {2.0, 2.0};
    cairo_set_dash(cr, dash, 2, 0);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
}

// A small page of script lines.
void ScriptBadge(cairo_t* cr, double x, double y) {
    cairo_rectangle(cr, x, y, 9, 11);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    for (double line : {3.0, 5.5, 8.0}) {
        cairo_move_to(cr, x + 2, y + line);
        cairo_line_to(cr, x + 7, y + line);
    }
    cairo_stroke(cr);
}

}  // namespace

void DrawCursor(cairo_t* cr, const AssetSpec& asset) {
    const int x = asset.hotSpotX, y = asset.hotSpotY;
    switch (asset.art) {
    case Art::DetailCursor:
        PencilPath(cr, x, y);
        InkShape(cr);
        CrossMark(cr, x, y, 7, 3.2);
        CrossMark(cr, x, y, 19, 3.2);
        break;
    case Art::SplitCursor:
        ScissorsPath(cr, x, y);
        InkShape(cr);
        break;
    case Art::SideArrowsCursor: {
        // Arrows out of both sides of a pair of upright bars.
        DoubleArrowPath(cr, x, y, 0);
        const double bars[][2] = {{-3.5, -9}, {-1, -9}, {-1, 9}, {-3.5, 9}};
        const double mirrored[][2] = {{1, -9}, {3.5, -9}, {3.5, 9}, {1, 9}};
        PolygonPath(cr, x + 0.5, y + 0.5, 0, bars, 4);
        PolygonPath(cr, x + 0.5, y + 0.5, 0, mirrored, 4);
        InkShape(cr);
        break;
    }
    case Art::SelectCursor:
        PointerPath(cr, x, y);
        InkShape(cr);
        Marquee(cr, 19.5, 19.5, 10, 9);
        break;
    case Art::WestEastCursor:
        DoubleArrowPath(cr, x, y, 0);
        InkShape(cr);
        break;
    case Art::NorthSouthCursor:
        DoubleArrowPath(cr, x, y, M_PI / 2);
        InkShape(cr);
        break;
    case Art::NorthWestSouthEastCursor:
        DoubleArrowPath(cr, x, y, M_PI / 4);
        InkShape(cr);
        break;
    case Art::SouthWestNorthEastCursor:
        DoubleArrowPath(cr, x, y, -M_PI / 4);
        InkShape(cr);
        break;
    case Art::AdjustCursor: {
        // An upward arrow standing on a level line.
        const double arrow[][2] = {{0, 0}, {6, 8}, {1.5, 8}, {1.5, 21}, {-1.5, 21}, {-1.5, 8},
                                   {-6, 8}};
        const double level[][2] = {{-7, 22}, {7, 22}, {7, 25}, {-7, 25}};
        PolygonPath(cr, x + 0.5, y + 0.5, 0, arrow, 7);
        PolygonPath(cr, x + 0.5, y + 0.5, 0, level, 4);
        InkShape(cr);
        break;
    }
    case Art::RipScriptCursor:
        PointerPath(cr, x, y);
        InkShape(cr);
        ScriptBadge(cr, 20.5, 19.5);
        break;
    default:
        break;
    }
}

}  // namespace view_assets
