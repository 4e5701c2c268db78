// The program's icon: a sound wave on the left that turns into note bars
// on the right, on a rounded tile, drawn in a 256-unit box and scaled to
// each size the desktop installs.
#include <cmath>

#include "art.h"

namespace view_assets {

namespace {

constexpr double kBox = 256.0;

void Tile(cairo_t* cr) {
    cairo_pattern_t* ground = cairo_pattern_create_linear(0, 8, 0, kBox - 8);
    cairo_pattern_add_color_stop_rgb(ground, 0, 0.17, 0.19, 0.42);
    cairo_pattern_add_color_stop_rgb(ground, 1, 0.04, 0.40, 0.50);
    RoundedRectPath(cr, 8, 8, kBox - 16, kBox - 16, 48);
    cairo_set_source(cr, ground);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(ground);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
    cairo_set_line_width(cr, 4);
    cairo_stroke(cr);
}

// A wave whose swing grows from nothing and fades again.
void Wave(cairo_t* cr) {
    constexpr double x0 = 34, x1 = 132, middle = 132, swing = 58;
    for (double x = x0; x <= x1; x += 1.0) {
        const double t = (x - x0) / (x1 - x0);
        const double y = middle - swing * std::sin(M_PI * t) * std::sin(2 * M_PI * 3.5 * t);
        if (x == x0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
    cairo_set_source_rgba(cr, 1, 1, 1, 0.92);
    cairo_set_line_width(cr, 9);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

// Notes as a piano roll shows them: bars at their pitches.
void NoteBars(cairo_t* cr) {
    struct Bar {
        double x, y, width;
    };
    constexpr Bar kBars[] = {{146, 74, 46}, {164, 118, 56}, {150, 162, 40}, {196, 162, 28}};
    cairo_set_source_rgb(cr, 0.99, 0.66, 0.22);
    for (const Bar& bar : kBars) {
        RoundedRectPath(cr, bar.x, bar.y, bar.width, 22, 11);
        cairo_fill(cr);
    }
}

}  // namespace

void DrawAppIcon(cairo_t* cr, const AssetSpec& asset) {
    cairo_save(cr);
    cairo_scale(cr, asset.width / kBox, asset.height / kBox);
    Tile(cr);
    Wave(cr);
    NoteBars(cr);
    cairo_restore(cr);
}

}  // namespace view_assets
