// The keyboard strip's keys (stretched by the view, front edge to the
// right) and the particles' starbursts (white, tinted by the view).
#include <cmath>

#include "art.h"

namespace view_assets {

namespace {

// A key lies along x with its front at the right end. Its body is shaded
// from the back to the front (lighter towards the front for white keys),
// with a dark seam along the bottom that keeps neighbouring keys apart.
void Key(cairo_t* cr, const AssetSpec& asset, double back, double front, double seam) {
    const double w = asset.width, h = asset.height;
    cairo_pattern_t* body = cairo_pattern_create_linear(0, 0, w, 0);
    cairo_pattern_add_color_stop_rgba(body, 0, back, back, back * 1.01, 1);
    cairo_pattern_add_color_stop_rgba(body, 1, front, front, front * 1.01, 1);
    RoundedRectPath(cr, -8, 0, w + 8, h - 1, 3);
    cairo_set_source(cr, body);
    cairo_fill(cr);
    cairo_pattern_destroy(body);
    cairo_set_source_rgba(cr, seam, seam, seam, 1);
    cairo_rectangle(cr, 0, h - 1, w, 1);
    cairo_fill(cr);
}

void WhiteKey(cairo_t* cr, const AssetSpec& asset) {
    if (asset.look == Look::Down)
        Key(cr, asset, 0.55, 0.66, 0.30);
    else
        Key(cr, asset, 0.84, 1.0, 0.40);
}

// A black key, with a faint light edge along its top.
void BlackKey(cairo_t* cr, const AssetSpec& asset) {
    const bool down = asset.look == Look::Down;
    const double w = asset.width, h = asset.height;
    cairo_pattern_t* body = cairo_pattern_create_linear(0, 0, 0, h);
    const double top = down ? 0.10 : 0.32, bottom = down ? 0.02 : 0.10;
    cairo_pattern_add_color_stop_rgba(body, 0, top, top, top * 1.02, 1);
    cairo_pattern_add_color_stop_rgba(body, 1, bottom, bottom, bottom * 1.02, 1);
    RoundedRectPath(cr, -6, 0, w + 6, h, 2.5);
    cairo_set_source(cr, body);
    cairo_fill(cr);
    cairo_pattern_destroy(body);
    cairo_set_source_rgba(cr, 1, 1, 1, down ? 0.08 : 0.22);
    cairo_rectangle(cr, 0, 1, w - 3, 1);
    cairo_fill(cr);
}

// A white glow whose opacity falls off from the middle, with four faint
// rays.
void Starburst(cairo_t* cr, const AssetSpec& asset) {
    const double c = asset.width / 2.0, r = asset.width / 2.0;
    cairo_pattern_t* glow = cairo_pattern_create_radial(c, c, 0, c, c, r);
    cairo_pattern_add_color_stop_rgba(glow, 0.0, 1, 1, 1, 1.0);
    cairo_pattern_add_color_stop_rgba(glow, 0.2, 1, 1, 1, 0.8);
    cairo_pattern_add_color_stop_rgba(glow, 0.5, 1, 1, 1, 0.25);
    cairo_pattern_add_color_stop_rgba(glow, 1.0, 1, 1, 1, 0.0);
    cairo_set_source(cr, glow);
    cairo_paint(cr);
    for (int i = 0; i < 2; ++i) {
        cairo_save(cr);
        cairo_translate(cr, c, c);
        cairo_rotate(cr, i * M_PI / 2);
        cairo_scale(cr, 1, 0.08);
        cairo_arc(cr, 0, 0, r, 0, 2 * M_PI);
        cairo_restore(cr);
        cairo_set_source(cr, glow);
        cairo_fill(cr);
    }
    cairo_pattern_destroy(glow);
}

}  // namespace

void DrawKeyOrParticle(cairo_t* cr, const AssetSpec& asset) {
    switch (asset.art) {
    case Art::WhiteKey: WhiteKey(cr, asset); break;
    case Art::BlackKey: BlackKey(cr, asset); break;
    case Art::Starburst: Starburst(cr, asset); break;
    default: break;
    }
}

}  // namespace view_assets
