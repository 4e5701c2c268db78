// Frames, bars and handles that the view stretches: their shading runs
// across one axis only, so that any stretch keeps it clean.
#include <cmath>

#include "art.h"

namespace view_assets {

namespace {

// A vertical gradient of grey levels over the whole surface.
void FillVertical(cairo_t* cr, const AssetSpec& asset, double topGrey, double bottomGrey,
                  double alpha) {
    cairo_pattern_t* shade = cairo_pattern_create_linear(0, 0, 0, asset.height);
    cairo_pattern_add_color_stop_rgba(shade, 0, topGrey, topGrey, topGrey * 1.04, alpha);
    cairo_pattern_add_color_stop_rgba(shade, 1, bottomGrey, bottomGrey, bottomGrey * 1.04, alpha);
    cairo_set_source(cr, shade);
    cairo_paint(cr);
    cairo_pattern_destroy(shade);
}

// A white band whose opacity fades in and out over `soft` pixels at the
// top and bottom edges.
void SoftBand(cairo_t* cr, const AssetSpec& asset, double alpha, double soft) {
    const double h = asset.height;
    cairo_pattern_t* band = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgba(band, 0, 1, 1, 1, 0);
    cairo_pattern_add_color_stop_rgba(band, soft / h, 1, 1, 1, alpha);
    cairo_pattern_add_color_stop_rgba(band, 1 - soft / h, 1, 1, 1, alpha * 0.8);
    cairo_pattern_add_color_stop_rgba(band, 1, 1, 1, 1, 0);
    cairo_set_source(cr, band);
    cairo_paint(cr);
    cairo_pattern_destroy(band);
}

// The scroll thumb: a light bar with rounded ends over a height of 16; the
// left and right images are the two ends, the middle one is stretched.
void ScrollHandle(cairo_t* cr, const AssetSpec& asset) {
    const bool lit = asset.look == Look::Lit;
    const double top = 3, height = 10, r = height / 2;
    cairo_pattern_t* shade = cairo_pattern_create_linear(0, top, 0, top + height);
    const double level = lit ? 1.0 : 0.80;
    cairo_pattern_add_color_stop_rgba(shade, 0, level, level, level, lit ? 1.0 : 0.85);
    cairo_pattern_add_color_stop_rgba(shade, 1, level * 0.82, level * 0.82, level * 0.84,
                                      lit ? 1.0 : 0.85);
    cairo_set_source(cr, shade);
    // The ends are a bar with rounded ends that runs past the image on the
    // side that meets the middle.
    if (asset.art == Art::ScrollHandleMiddle)
        cairo_rectangle(cr, 0, top, asset.width, height);
    else if (asset.art == Art::ScrollHandleLeft)
        RoundedRectPath(cr, 1, top, asset.width + 2 * r, height, r);
    else
        RoundedRectPath(cr, -2 * r, top, asset.width + 2 * r - 1, height, r);
    cairo_fill(cr);
    cairo_pattern_destroy(shade);
}

// The progress bar of the busy panel: a light bar between soft margins of
// 4 pixels, the part that lies beyond the trough.
void BusyProgress(cairo_t* cr, const AssetSpec& asset) {
    cairo_pattern_t* shade = cairo_pattern_create_linear(0, 0, 0, asset.height);
    const double h = asset.height;
    cairo_pattern_add_color_stop_rgba(shade, 0, 1, 1, 1, 0.0);
    cairo_pattern_add_color_stop_rgba(shade, 4 / h, 1, 1, 1, 0.35);
    cairo_pattern_add_color_stop_rgba(shade, 6 / h, 0.95, 0.95, 0.96, 0.95);
    cairo_pattern_add_color_stop_rgba(shade, 0.5, 0.86, 0.87, 0.88, 0.95);
    cairo_pattern_add_color_stop_rgba(shade, 1 - 6 / h, 0.72, 0.73, 0.75, 0.95);
    cairo_pattern_add_color_stop_rgba(shade, 1 - 4 / h, 1, 1, 1, 0.35);
    cairo_pattern_add_color_stop_rgba(shade, 1, 1, 1, 1, 0.0);
    cairo_set_source(cr, shade);
    cairo_paint(cr);
    cairo_pattern_destroy(shade);
}

}  // namespace

void DrawFrame(cairo_t* cr, const AssetSpec& asset) {
    switch (asset.art) {
    case Art::MenuPanel:
        FillVertical(cr, asset, 0.20, 0.14, 0.94);
        break;
    case Art::Tooltip:
        FillVertical(cr, asset, 0.24, 0.19, 0.92);
        break;
    case Art::ToolbarInactive:
        FillVertical(cr, asset, 0.16, 0.11, 0.70);
        break;
    case Art::ToolbarActive:
        FillVertical(cr, asset, 0.28, 0.18, 0.85);
        break;
    case Art::MenuItem:
        SoftBand(cr, asset, asset.look == Look::Strong ? 0.55 : asset.look == Look::Lit ? 0.34 : 0.16,
                 3);
        break;
    case Art::MenuEdge: {
        // A thin upright light line that fades out at both ends: the edge
        // between a menu button's parts.
        cairo_pattern_t* line = cairo_pattern_create_linear(0, 0, 0, asset.height);
        cairo_pattern_add_color_stop_rgba(line, 0, 1, 1, 1, 0);
        cairo_pattern_add_color_stop_rgba(line, 0.5, 1, 1, 1, 0.45);
        cairo_pattern_add_color_stop_rgba(line, 1, 1, 1, 1, 0);
        cairo_set_source(cr, line);
        cairo_rectangle(cr, asset.width / 2 - 1, 0, 2, asset.height);
        cairo_fill(cr);
        cairo_pattern_destroy(line);
        break;
    }
    case Art::WindowBorder:
        cairo_set_source_rgba(cr, 0.30, 0.31, 0.33, 1.0);
        cairo_paint(cr);
        break;
    case Art::TitleBar:
        FillVertical(cr, asset, 0.24, 0.16, 1.0);
        break;
    case Art::SelectionBand:
        FillVertical(cr, asset, 1.0, 0.9, 0.28);
        break;
    case Art::ScrollHandleLeft: case Art::ScrollHandleMiddle: case Art::ScrollHandleRight:
        ScrollHandle(cr, asset);
        break;
    case Art::BusyProgress:
        BusyProgress(cr, asset);
        break;
    default:
        break;
    }
}

}  // namespace view_assets
